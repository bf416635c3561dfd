// The pitch-grid model: which ticks carry an input pitch (accepted, held, none), the shown note,
// the correction readout, the level meters, the history ring and the window that follows the
// voice. Times are passed in seconds as the view's clock gives them.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "displays/PitchGridLayout.h"
#include "displays/PitchGridModel.h"

using namespace morvaskelde::vudozizudiru::gui;

namespace {

constexpr double kRef = 440.0;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

double hzOf(double midi) {
    return kRef * std::exp2((midi - 69.0) / 12.0);
}

// Feeds a model ticks as the view's timer does, with a sequence that changes on every send.
struct ModelRig {
    std::unique_ptr<PitchGridModel> model = std::make_unique<PitchGridModel>();
    double sequence = 0.0;
    PitchTelemetrySample sample;

    ModelRig() {
        sample.gatePass = true;
        sample.freshVoiced = true;
        // A first tick takes the baseline of the sequence (left over from before: not new data).
        tick(0.0, false);
    }
    // A tick at time t; `newSend` moves the sequence on (the processor sent since the last tick).
    void tick(double t, bool newSend = true) {
        if (newSend)
            sequence += 1.0 / 1048576.0;
        sample.sequence = sequence;
        model->updateModel(sample, t, kRef);
    }
    void voice(double midi, double target = -1.0) {
        sample.inputHz = hzOf(midi);
        sample.hasTarget = target >= 0.0;
        sample.targetNote = target >= 0.0 ? target : 0.0;
    }
    const PitchHistoryEntry& latest() const { return model->latestEntry(); }
};

TEST(PitchGridModel, AcceptsAVoicedPitchFromNewTelemetryWithItsTarget) {
    ModelRig rig;
    rig.voice(60.25, 60.0);
    rig.tick(0.033);
    const PitchHistoryEntry& e = rig.latest();
    EXPECT_TRUE(rig.model->fresh());
    EXPECT_TRUE(e.hasInput);
    EXPECT_FALSE(e.held);
    EXPECT_NEAR(e.inputPitch, 60.25, 1e-9);
    EXPECT_TRUE(e.hasTarget);
    EXPECT_EQ(e.targetNote, 60.0);
    EXPECT_EQ(rig.model->shownNote(), 60);
    EXPECT_NEAR(rig.model->shownCents(), 25.0, 1e-6);  // the first correction jumps in
}

TEST(PitchGridModel, RefusesInputThatIsNotFreshVoicedGatedOrOutOfRange) {
    struct Case {
        const char* what;
        double hz;
        bool voiced;
        bool gate;
        double reference;
    };
    const Case cases[] = {
        {"not fresh voiced", 440.0, false, true, kRef},
        {"gate closed", 440.0, true, false, kRef},
        {"zero Hz", 0.0, true, true, kRef},
        {"NaN Hz", kNaN, true, true, kRef},
        {"below MIDI 0", hzOf(-0.5), true, true, kRef},
        {"above MIDI 127", hzOf(127.5), true, true, kRef},
        {"no reference", 440.0, true, true, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PitchGridModel model;
        PitchTelemetrySample s;
        s.sequence = 0.25;
        model.updateModel(s, 0.0, kRef);  // baseline
        s.sequence = 0.5;
        s.inputHz = c.hz;
        s.freshVoiced = c.voiced;
        s.gatePass = c.gate;
        model.updateModel(s, 0.033, c.reference);
        EXPECT_TRUE(model.fresh());
        EXPECT_FALSE(model.latestEntry().hasInput);
        EXPECT_EQ(model.shownNote(), -1);
    }
    // The edges of the MIDI range are accepted; a target outside 0..127 leaves the input without one.
    for (double midi : {0.0, 127.0}) {
        ModelRig rig;
        rig.voice(midi, 128.0);
        rig.tick(0.033);
        EXPECT_TRUE(rig.latest().hasInput) << midi;
        EXPECT_FALSE(rig.latest().hasTarget) << midi;
    }
}

TEST(PitchGridModel, HoldsTheLastPitchAndTargetFor68MillisecondsOnTicksWithoutNewTelemetry) {
    for (const auto& [delay, held] : {std::pair{0.033, true}, {0.068, true}, {0.0685, false}, {0.1, false}}) {
        SCOPED_TRACE(delay);
        ModelRig rig;
        rig.voice(64.1, 64.0);
        rig.tick(1.0);
        rig.tick(1.0 + delay, false);
        const PitchHistoryEntry& e = rig.latest();
        EXPECT_EQ(e.hasInput, held);
        EXPECT_EQ(e.held, held);
        if (held) {
            // A held tick is live and shows the last accepted target.
            EXPECT_NEAR(e.inputPitch, 64.1, 1e-9);
            EXPECT_TRUE(e.hasTarget);
            EXPECT_EQ(e.targetNote, 64.0);
            const VoiceReading v = readVoice(e, rig.model->fresh());
            EXPECT_TRUE(v.live);
            EXPECT_TRUE(v.liveTarget);
            EXPECT_EQ(v.state, kTuningInTune);
            EXPECT_EQ(rig.model->shownNote(), 64);
        } else {
            EXPECT_FALSE(e.hasTarget);
            EXPECT_EQ(rig.model->shownNote(), -1);
            EXPECT_FALSE(readVoice(e, rig.model->fresh()).live);
        }
    }
}

TEST(PitchGridModel, AHeldTickDoesNotRestartTheCorrectionReadout) {
    // The correction moves from +50 to +10 cents under one target while every other tick brings
    // no new telemetry (sends slower than the timer). The readout glides; it is never restarted
    // by a held tick (a restart would make the next value jump in).
    ModelRig rig;
    rig.voice(60.5, 60.0);
    rig.tick(0.0);
    EXPECT_NEAR(rig.model->shownCents(), 50.0, 1e-9);
    rig.voice(60.1, 60.0);
    double previous = rig.model->shownCents();
    double presence = rig.model->presence();
    for (int i = 1; i <= 6; ++i) {
        rig.tick(0.033 * i, i % 2 == 0);
        const double shown = rig.model->shownCents();
        EXPECT_LT(shown, previous + 1e-9) << i;
        EXPECT_GT(shown, 10.0 + 1e-6) << i;
        EXPECT_GE(rig.model->presence(), presence) << i;
        previous = shown;
        presence = rig.model->presence();
    }
}

TEST(PitchGridModel, ShowsANewNoteOnlyAfterItHeld55Milliseconds) {
    ModelRig rig;
    rig.voice(60.0);
    rig.tick(1.0);
    ASSERT_EQ(rig.model->shownNote(), 60);
    // Wandering within 0.6 semitone keeps the note, even past the rounding point.
    rig.voice(60.58);
    rig.tick(1.005);
    rig.tick(1.1);
    EXPECT_EQ(rig.model->shownNote(), 60);
    // A move to 61.2 shows after 55 ms of it.
    rig.voice(61.2);
    double t = 1.2;
    rig.tick(t);
    EXPECT_EQ(rig.model->shownNote(), 60);
    rig.tick(t + 0.030);
    EXPECT_EQ(rig.model->shownNote(), 60);
    rig.tick(t + 0.054);
    EXPECT_EQ(rig.model->shownNote(), 60);
    rig.tick(t + 0.055);
    EXPECT_EQ(rig.model->shownNote(), 61);
    // A candidate that changes restarts its 55 ms.
    rig.voice(63.0);
    rig.tick(2.0);
    rig.voice(64.0);
    rig.tick(2.040);
    rig.tick(2.080);
    EXPECT_EQ(rig.model->shownNote(), 61);
    rig.tick(2.095);
    EXPECT_EQ(rig.model->shownNote(), 64);
}

TEST(CorrectionSmoother, HoldsBackALargeJumpFor60MillisecondsAndGlidesToANewTarget) {
    CorrectionSmoother s;
    EXPECT_EQ(smoothCorrection(s, 20.0, true, 60.0, 0.01), 20.0);
    // A jump of 100 cents under the same target: the readout keeps its value for 60 ms.
    for (int i = 0; i < 5; ++i)
        EXPECT_NEAR(smoothCorrection(s, 120.0, true, 60.0, 0.01), 20.0, 1e-9) << i;
    // A jump value that moves by more than 35 cents restarts the wait.
    EXPECT_NEAR(smoothCorrection(s, 170.0, true, 60.0, 0.01), 20.0, 1e-9);
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(smoothCorrection(s, 170.0, true, 60.0, 0.01), 20.0, 1e-9) << i;
    const double accepted = smoothCorrection(s, 170.0, true, 60.0, 0.01);  // 60 ms of 170
    EXPECT_NEAR(accepted, 20.0 + (1.0 - std::exp(-0.01 / 0.085)) * 150.0, 1e-9);
    // A new target glides in with 55 ms.
    const double before = s.shownCents;
    EXPECT_NEAR(smoothCorrection(s, -30.0, true, 61.0, 0.02),
                before + (1.0 - std::exp(-0.02 / 0.055)) * (-30.0 - before), 1e-9);
    // Without a target the value stays and the needle's presence fades.
    const double presence = s.presence;
    const double shown = s.shownCents;
    EXPECT_EQ(smoothCorrection(s, 0.0, false, 0.0, 0.1), shown);
    EXPECT_NEAR(s.presence, presence * std::exp(-0.1 / 0.18), 1e-12);
    EXPECT_FALSE(s.active);
    // The next target's value jumps in again.
    EXPECT_EQ(smoothCorrection(s, 5.0, true, 62.0, 0.03), 5.0);
}

TEST(LevelMeterBallistics, RisesFallsAndHoldsItsPeakAt30TicksPerSecond) {
    const double dt = 1.0 / 30.0;
    LevelMeterBallistics m;
    updateMeters(m, 0.0, dt);
    EXPECT_NEAR(m.fast, -14.13, 0.005);
    EXPECT_EQ(m.peakHold, 0.0);
    EXPECT_EQ(m.slow, m.fast);  // never below the fast bar

    LevelMeterBallistics f;
    f.fast = f.slow = f.peakHold = 0.0;
    updateMeters(f, -90.0, dt);
    EXPECT_NEAR(f.fast, -15.21, 0.005);
    EXPECT_NEAR(f.slow, -90.0 + 90.0 * std::exp(-dt / 0.46), 1e-9);

    // The peak holds for 0.24 s, then falls at 30 dB per second.
    LevelMeterBallistics h;
    updateMeters(h, -10.0, dt);
    double t = 0.0;
    while (t < 0.24 - 1e-9) {
        updateMeters(h, -60.0, dt);
        t += dt;
        EXPECT_EQ(h.peakHold, -10.0) << t;
    }
    updateMeters(h, -60.0, dt);
    EXPECT_NEAR(h.peakHold, -11.0, 1e-9);
    updateMeters(h, -60.0, dt);
    EXPECT_NEAR(h.peakHold, -12.0, 1e-9);
    // Non-finite levels read as -90 dB; levels above +6 dB as +6.
    LevelMeterBallistics n;
    updateMeters(n, 20.0, 1.0);
    EXPECT_EQ(n.peakHold, 6.0);
    const double fast = n.fast;
    updateMeters(n, kNaN, kNaN);
    EXPECT_DOUBLE_EQ(n.fast, fast);  // a non-finite step moves nothing
}

TEST(PitchGridModel, LevelReadoutsFollowFreshTelemetryAndFallWhenItStops) {
    ModelRig rig;
    rig.sample.inputPeak = (0.0 + 90.0) / 96.0;    // 0 dB
    rig.sample.outputPeak = (-6.0 + 90.0) / 96.0;  // -6 dB
    rig.sample.inputRms = (-12.0 + 90.0) / 96.0;
    rig.tick(0.033);
    EXPECT_NEAR(rig.model->inputPeakDb(), 0.0, 1e-9);  // peaks rise at once
    EXPECT_NEAR(rig.model->outputPeakDb(), -6.0, 1e-9);
    EXPECT_NEAR(rig.model->inputRmsDb(), -12.0 + (-90.0 + 12.0) * std::exp(-0.033 / 0.045), 1e-9);
    EXPECT_GT(rig.model->meter(0).fast, rig.model->meter(1).fast);
    EXPECT_EQ(&rig.model->meter(7), &rig.model->meter(1));
    // Telemetry stops: after 0.3 s the readouts fall towards -90 dB.
    double t = 0.033;
    for (int i = 0; i < 60; ++i)
        rig.tick(t += 0.033, false);
    EXPECT_FALSE(rig.model->fresh());
    EXPECT_LT(rig.model->inputPeakDb(), -80.0);
    EXPECT_LT(rig.model->meter(0).fast, -80.0);
}

TEST(PitchGridModel, KeepsTheLast2048TicksInItsRing) {
    const auto owner = std::make_unique<PitchGridModel>();
    PitchGridModel& model = *owner;
    EXPECT_EQ(model.count(), 0u);
    EXPECT_EQ(model.latestEntry().time, 0.0);
    EXPECT_FALSE(model.entryAt(5).hasInput);
    PitchTelemetrySample s;
    for (int i = 0; i < 2100; ++i)
        model.updateModel(s, i * 0.033, kRef);
    EXPECT_EQ(model.count(), 2048u);
    EXPECT_NEAR(model.entryAt(0).time, 52 * 0.033, 1e-9);
    EXPECT_NEAR(model.entryAt(2047).time, 2099 * 0.033, 1e-9);
    EXPECT_EQ(&model.entryAt(99999), &model.latestEntry());
}

TEST(PitchGridModel, ResetsOnATimeThatGoesBackOrIsNotFiniteButKeepsItsHistoryLength) {
    ModelRig rig;
    rig.model->setHistorySeconds(30);
    rig.voice(60.0);
    rig.tick(1.0);
    rig.tick(1.033);
    rig.model->updateModel(rig.sample, kNaN, kRef);
    EXPECT_EQ(rig.model->count(), 0u);
    EXPECT_EQ(rig.model->shownNote(), -1);
    EXPECT_EQ(rig.model->historySeconds(), 30);
    rig.tick(2.0);  // a new baseline: no input yet
    rig.tick(2.033);
    EXPECT_TRUE(rig.latest().hasInput);
    rig.tick(0.5);  // time went back: reset, new baseline, one entry
    EXPECT_EQ(rig.model->count(), 1u);
    EXPECT_FALSE(rig.latest().hasInput);
    EXPECT_EQ(rig.model->historySeconds(), 30);
}

TEST(PitchGridModel, HistoryLengthIs5_10Or30Seconds) {
    const auto owner = std::make_unique<PitchGridModel>();
    PitchGridModel& model = *owner;
    EXPECT_EQ(model.historySeconds(), 5);
    for (const auto& [asked, kept] : {std::pair{30, 30}, {10, 10}, {7, 5}, {0, 5}, {-30, 5}, {5, 5}}) {
        model.setHistorySeconds(asked);
        EXPECT_EQ(model.historySeconds(), kept) << asked;
    }
}

TEST(PitchWindow, FollowsTheVoiceWhenItLeavesTheMiddleOfTheWindow) {
    struct Case {
        double centre;
        double bottom;
    };
    for (const Case& c :
         {Case{60.0, 48.0}, {52.0, 48.0}, {67.0, 48.0}, {51.9, 40.0}, {80.0, 69.0}, {5.0, 0.0}, {125.0, 104.0}}) {
        SCOPED_TRACE(c.centre);
        PitchWindow w;
        followWindow(w, 0.0, c.centre - 1.0, c.centre + 1.0, true);
        EXPECT_EQ(w.targetBottom, c.bottom);
        // It glides there with 0.14 s and snaps within 0.015.
        double t = 0.0;
        for (int i = 0; i < 60; ++i)
            followWindow(w, t += 1.0 / 30.0, c.centre, c.centre, true);
        EXPECT_EQ(w.bottom, c.bottom);
    }
    PitchWindow w;
    followWindow(w, 0.0, 80.0, 80.0, true);
    EXPECT_NEAR(w.bottom, 48.0 + (1.0 - std::exp(-(1.0 / 30.0) / 0.14)) * 21.0, 1e-9);
    // Not live: the target stays; a time that goes back restarts at 48; a NaN time changes nothing.
    PitchWindow still;
    followWindow(still, 0.0, 90.0, 90.0, false);
    EXPECT_EQ(still.targetBottom, 48.0);
    followWindow(w, 1.0, 80.0, 80.0, true);
    followWindow(w, 0.5, 60.0, 60.0, true);
    EXPECT_EQ(w.targetBottom, 48.0);
    const PitchWindow before = w;
    followWindow(w, kNaN, 100.0, 100.0, true);
    EXPECT_EQ(w.bottom, before.bottom);
    EXPECT_EQ(w.lastTime, before.lastTime);
}

}  // namespace
