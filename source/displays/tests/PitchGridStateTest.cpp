// The pitch grid's model fed as the view feeds it: telemetry delivered into a real edit
// controller as a host forwards the processor's output parameters, polled on a 33 ms timer, with
// time from the UI layer's monotonic clock.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "DisplayTestRig.h"
#include "displays/ControllerAccess.h"
#include "displays/PitchGridState.h"
#include "frame/registry/ParameterIds.h"

using namespace morvaskelde::vudozizudiru;
using namespace morvaskelde::vudozizudiru::gui;
using namespace morvaskelde::vudozizudiru::test_support;

namespace {

constexpr std::uint64_t kTickNs = 33'000'000;

double hzOf(double midi, double reference = 440.0) {
    return reference * std::exp2((midi - 69.0) / 12.0);
}

class PitchGridStateTest : public ::testing::Test {
protected:
    // One timer tick after `ns` nanoseconds.
    VoiceReading tick(std::uint64_t ns = kTickNs) {
        clock.advanceNanos(ns);
        state->pollTelemetry(rig.get());
        return state->followLatestEntry();
    }

    TestClock clock;
    ControllerRig rig;
    std::unique_ptr<PitchGridState> state = std::make_unique<PitchGridState>();
};

TEST_F(PitchGridStateTest, AnEditorOpenedAfterTheTransportStoppedWaitsForNewTelemetry) {
    // The controller still holds the last send of a sung A4 at 0 dB.
    TelemetrySend a4{hzOf(69.0), 69.0, true, 0.0, -6.0};
    rig.send(a4);
    for (int i = 0; i < 30; ++i) {
        const VoiceReading v = tick();
        ASSERT_FALSE(v.live) << i;
        EXPECT_FALSE(state->fresh);
        EXPECT_FALSE(state->model.latestEntry().hasInput);
    }
    EXPECT_EQ(state->model.inputPeakDb(), -90.0);
    EXPECT_EQ(state->model.meter(1).fast, -90.0);
    EXPECT_STREQ(pitchGridGateWord(rig.get(), state->fresh), "WAIT");
    EXPECT_EQ(infoBoxText(state->followLatestEntry(), state->model.shownNote()), "WAITING FOR HOST F0");

    // The transport starts: the next send is live.
    rig.send(a4);
    const VoiceReading v = tick();
    EXPECT_TRUE(v.live);
    EXPECT_TRUE(v.liveTarget);
    EXPECT_STREQ(pitchGridGateWord(rig.get(), state->fresh), "OPEN");
    EXPECT_EQ(infoBoxText(v, state->model.shownNote()), "INPUT A4 / TARGET A4");
    EXPECT_STREQ(tuningStatusText(v), "IN TUNE");
    EXPECT_EQ(state->model.inputPeakDb(), 0.0);
}

TEST_F(PitchGridStateTest, NothingFlickersAtTheSendPeriodOf512SampleBlocks) {
    // 512-sample blocks at 48 kHz: a send every 2048 samples (42.7 ms); the timer ticks every 33 ms,
    // so about one tick in four brings nothing new. A voice 20 cents above E4 with target E4.
    const TelemetrySend e4{hzOf(64.2), 64.0, true, -12.0, -18.0};
    const double sendNs = 2048.0 * 1e9 / 48000.0;
    std::uint64_t elapsed = 0;
    int sends = 0;
    int heldTicks = 0;
    double presence = 0.0;
    std::vector<std::string> statuses;
    for (int i = 0; i < 90; ++i) {
        elapsed += kTickNs;
        while ((sends + 1) * sendNs <= static_cast<double>(elapsed)) {
            rig.send(e4);
            ++sends;
        }
        const VoiceReading v = tick();
        if (i < 2)
            continue;  // the first send is the baseline
        heldTicks += state->model.latestEntry().held;
        EXPECT_TRUE(v.live) << i;
        EXPECT_TRUE(v.liveTarget) << i;
        EXPECT_EQ(v.state, kTuningClose) << i;
        EXPECT_EQ(state->model.shownNote(), 64) << i;
        EXPECT_EQ(centsText(v, state->model.shownCents()), "20 ct") << i;
        EXPECT_GE(state->model.presence(), presence) << i;
        presence = state->model.presence();
    }
    EXPECT_GT(heldTicks, 10);

    // The transport stops: after the held 68 ms the voice is gone; 0.3 s after the last change
    // the telemetry is stale.
    const std::uint64_t lastChange = clock.now();
    int ticks = 0;
    while (state->fresh) {
        const VoiceReading v = tick();
        ++ticks;
        if (clock.now() - lastChange > 68'000'000) {
            EXPECT_FALSE(v.live);
        }
    }
    EXPECT_LE(ticks, 10);
    EXPECT_STREQ(tuningStatusText(state->followLatestEntry()), "NO INPUT");
    EXPECT_STREQ(pitchGridGateWord(rig.get(), state->fresh), "WAIT");
}

TEST_F(PitchGridStateTest, TheDetectorGateAndTheReferenceDecideTheInput) {
    rig.send({});
    tick();
    // Gate on (default), closed: no input.
    TelemetrySend closed{hzOf(57.0), 57.0};
    closed.gateOpen = false;
    rig.send(closed);
    EXPECT_FALSE(tick().live);
    // Open but more than 6 dB under the threshold (-42 dB): no input.
    TelemetrySend quiet{hzOf(57.0), 57.0};
    quiet.gateLevelDb = -48.5;
    rig.send(quiet);
    EXPECT_FALSE(tick().live);
    quiet.gateLevelDb = -47.5;
    rig.send(quiet);
    EXPECT_TRUE(tick().live);
    // Gate off: the gate readouts do not matter.
    rig.set(kGateEnabledId, 0.0);
    rig.send(closed);
    EXPECT_TRUE(tick().live);
    EXPECT_STREQ(pitchGridGateWord(rig.get(), state->fresh), "OFF");
    // A4 = 442 Hz: 442 Hz reads as A4 exactly.
    rig.set(kTuneReferenceId, plainToNormalized(kTuneReferenceId, 442.0));
    rig.send({442.0, 69.0});
    const VoiceReading v = tick();
    EXPECT_NEAR(v.inputPitch, 69.0, 1e-4);
    EXPECT_NEAR(v.cents, 0.0, 1e-2);
}

TEST_F(PitchGridStateTest, TheWindowFollowsTheVoiceAndThePianoUsesTheWindowOfTheLastDraw) {
    rig.send({});
    tick();
    for (int i = 0; i < 40; ++i) {
        rig.send({hzOf(80.0), 80.0});
        tick();
    }
    EXPECT_EQ(state->window.targetBottom, 69.0);
    EXPECT_EQ(state->drawnBottom, 69.0);
    EXPECT_EQ(state->geometry(1200, 342).bottom, 69.0);
    // Polling alone does not move the drawn window.
    for (int i = 0; i < 30; ++i) {
        rig.send({hzOf(30.0), 30.0});
        clock.advanceNanos(kTickNs);
        state->pollTelemetry(rig.get());
    }
    EXPECT_EQ(state->drawnBottom, 69.0);
    state->followLatestEntry();
    EXPECT_LT(state->drawnBottom, 69.0);
}

TEST_F(PitchGridStateTest, WithoutAControllerNothingIsEverFresh) {
    for (int i = 0; i < 10; ++i) {
        clock.advanceNanos(kTickNs);
        state->pollTelemetry(nullptr);
    }
    EXPECT_FALSE(state->fresh);
    EXPECT_EQ(state->model.count(), 10u);
    EXPECT_FALSE(state->model.latestEntry().hasInput);
    EXPECT_STREQ(pitchGridGateWord(nullptr, false), "OFF");
}

TEST_F(PitchGridStateTest, AClockSetBackResetsTheModel) {
    rig.send({});
    tick();
    rig.send({hzOf(60.0), 60.0});
    ASSERT_TRUE(tick().live);
    clock.advanceNanos(static_cast<std::uint64_t>(-2'000'000'000LL));  // two seconds back
    state->pollTelemetry(rig.get());
    EXPECT_LT(state->now(), 0.0);
    EXPECT_EQ(state->model.count(), 1u);
    EXPECT_FALSE(state->fresh);
}

}  // namespace
