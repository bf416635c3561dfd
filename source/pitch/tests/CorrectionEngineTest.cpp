// The correction unit's per-sample mechanics on generated voices: preparation and latency,
// input faults, the stereo-to-mono decision, the wet amount with the correction off, suspended
// or gated, Tune Pitch and the limits of the shift, unvoiced gaps, status and reset.

#include "pitch/CorrectionEngine.h"

#include "pitch/tests/support/CorrectionRun.h"
#include "pitch/tests/support/PitchEstimator.h"
#include "pitch/tests/support/Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace morvaskelde::vudozizudiru {
namespace {

using namespace test_support;

constexpr double kRate = 48000.0;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

std::vector<float> sungNote(double f0, double seconds, float rms = 0.1f) {
    VoiceParams p;
    p.f0 = f0;
    p.rms = rms;
    return voice(p, samplesFor(seconds, kRate));
}

void prepareUnit(CorrectionEngine& unit, const CorrectionSettings& settings, int profile = 0) {
    unit.applySettings(settings);
    ASSERT_TRUE(unit.prepare(setupForProfile(profile, kRate)));
}

std::size_t at(double seconds) {
    return samplesFor(seconds, kRate);
}

TEST(CorrectionEngine, BeforePrepareGivesSilenceAndUnitGain) {
    CorrectionEngine unit;
    CorrectionOutput out{1.0f, 1.0f, 1.0f, 0.0f};
    unit.processSample(out, 0.5f, -0.5f);
    EXPECT_EQ(out.wetLeft, 0.0f);
    EXPECT_EQ(out.wetRight, 0.0f);
    EXPECT_EQ(out.wetAmount, 0.0f);
    EXPECT_EQ(out.gain, 1.0f);
    CorrectionStatus status;
    unit.getStatus(status);
    EXPECT_EQ(status.latencySamples, 0u);
}

TEST(CorrectionEngine, RefusesSetupsTheDetectorOrShifterCannotRun) {
    struct Case {
        const char* name;
        CorrectionSetup setup;
    };
    const auto with = [](auto change) {
        CorrectionSetup s;
        change(s);
        return s;
    };
    const Case cases[] = {
        {"rate 15999", with([](CorrectionSetup& s) { s.sampleRate = 15999.0; })},
        {"rate 192001", with([](CorrectionSetup& s) { s.sampleRate = 192001.0; })},
        {"rate NaN", with([](CorrectionSetup& s) { s.sampleRate = kNaN; })},
        {"quality 3", with([](CorrectionSetup& s) { s.quality = 3; })},
        {"low latency 2", with([](CorrectionSetup& s) { s.lowLatency = 2; })},
        {"ultra-low 2", with([](CorrectionSetup& s) { s.ultraLow = 2; })},
        {"pitch range reversed", with([](CorrectionSetup& s) {
             s.minPitchHz = 800.0f;
             s.maxPitchHz = 100.0f;
         })},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CorrectionEngine unit;
        EXPECT_FALSE(unit.prepare(c.setup));
        EXPECT_FALSE(unit.isPrepared());
        CorrectionOutput out;
        unit.processSample(out, 0.5f, 0.5f);
        EXPECT_EQ(out.wetLeft, 0.0f);
        EXPECT_EQ(out.wetAmount, 0.0f);
    }
}

TEST(CorrectionEngine, LatencyIsTheShifterFrameAndTheWetPathIsDelayedByIt) {
    struct Case {
        int profile;
        double rate;
        std::uint64_t latency;
    };
    const Case cases[] = {
        {0, 48000.0, 2048}, {1, 48000.0, 256}, {2, 48000.0, 256}, {0, 44100.0, 2048},
        {2, 44100.0, 256},  {1, 96000.0, 512}, {2, 25600.0, 128},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.profile) + " at " + std::to_string(c.rate));
        CorrectionEngine unit;
        unit.applySettings(defaultCorrectionSettings());
        ASSERT_TRUE(unit.prepare(setupForProfile(c.profile, c.rate)));
        CorrectionStatus status;
        unit.getStatus(status);
        EXPECT_EQ(status.latencySamples, c.latency);
        EXPECT_EQ(unit.latencySamples(), c.latency);

        // A click leaves the wet path exactly N samples later.
        std::vector<float> x(3 * c.latency + 500, 0.0f);
        x[300] = 0.5f;
        const UnitRun run = runUnit(unit, x);
        const auto peak = std::max_element(run.wet.begin(), run.wet.end(),
                                           [](float a, float b) { return std::fabs(a) < std::fabs(b); });
        EXPECT_EQ(static_cast<std::uint64_t>(peak - run.wet.begin()), 300 + c.latency);
        EXPECT_NEAR(*peak, 0.5f, 0.01f);
    }
}

TEST(CorrectionEngine, CountsInputFaultsAndNeverPassesThemOn) {
    struct Fault {
        std::size_t index;
        float left;
        float right;
    };
    struct Case {
        const char* name;
        std::vector<Fault> faults;
        std::uint64_t events;
        std::uint64_t samples;
    };
    const Case cases[] = {
        {"NaN left, valid right", {{1000, kNaN, 0.1f}}, 1, 1},
        {"run of five infinities",
         {{1000, kInf, -kInf}, {1001, kInf, 0.0f}, {1002, 0.0f, -kInf}, {1003, kInf, kInf}, {1004, kNaN, kNaN}},
         1,
         5},
        {"second fault inside the 6 ms mute", {{1000, kNaN, 0.0f}, {1200, 0.0f, kNaN}}, 1, 2},
        {"second fault after the mute", {{1000, kNaN, 0.0f}, {1289, 0.0f, kNaN}}, 2, 2},
        {"beyond +-8", {{1000, 0.0f, 8.5f}, {3000, -9.0f, 0.0f}}, 2, 2},
        {"exactly 8 is in range", {{1000, 8.0f, -8.0f}}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CorrectionEngine unit;
        prepareUnit(unit, defaultCorrectionSettings());
        std::vector<float> left = sungNote(225.0, 0.1);
        std::vector<float> right = left;
        for (const Fault& f : c.faults) {
            left[f.index] = f.left;
            right[f.index] = f.right;
        }
        const UnitRun run = runUnit(unit, left, right);
        EXPECT_EQ(unit.faultEvents(), c.events);
        EXPECT_EQ(unit.faultSamples(), c.samples);
        for (std::size_t i = 0; i < left.size(); ++i) {
            ASSERT_TRUE(std::isfinite(run.wet[i]) && std::isfinite(run.wetAmount[i]) &&
                        std::isfinite(run.totalCents[i]))
                << i;
        }
    }
}

TEST(CorrectionEngine, FaultsHoldBackNoteDecisionsForSixMilliseconds) {
    // NaN samples placed at upward zero crossings of the voice (so that the zero they become
    // hardly disturbs the detector). Closer together than the 288-sample mute they form one
    // event and no note is ever decided; 1000 samples apart the voice is corrected.
    struct Case {
        std::size_t spacing;
        bool targetExpected;
    };
    for (const Case& c : {Case{200, false}, Case{1000, true}}) {
        SCOPED_TRACE(c.spacing);
        CorrectionEngine unit;
        prepareUnit(unit, defaultCorrectionSettings());
        std::vector<float> x = sungNote(225.0, 0.5);
        std::size_t next = 2000;
        std::uint64_t faults = 0;
        for (std::size_t i = 1; i < x.size(); ++i) {
            if (i >= next && x[i - 1] < 0.0f && x[i] >= 0.0f) {
                x[i] = kNaN;
                next = i + c.spacing;
                ++faults;
            }
        }
        const UnitRun run = runUnit(unit, x);
        if (c.targetExpected) {
            EXPECT_EQ(unit.faultEvents(), faults);
            EXPECT_EQ(run.targetNote.back(), 57.0f);
        } else {
            EXPECT_EQ(unit.faultEvents(), 1u);
            EXPECT_EQ(std::count(run.hasTarget.begin(), run.hasTarget.end(), 1), 0);
        }
    }
}

TEST(CorrectionEngine, DetectsAVoiceThatCancelsInTheMidFromTheLeftChannel) {
    CorrectionEngine unit;
    prepareUnit(unit, defaultCorrectionSettings());
    const std::vector<float> left = sungNote(225.0, 0.4);
    std::vector<float> right(left.size());
    std::transform(left.begin(), left.end(), right.begin(), [](float v) { return -v; });
    runUnit(unit, left, right);
    CorrectionStatus status;
    unit.getStatus(status);
    EXPECT_NEAR(status.detectedHz, 225.0f, 0.5f);
    EXPECT_EQ(status.targetNote, 57.0f);
    EXPECT_EQ(status.hasTarget, 1);
}

TEST(CorrectionEngine, SwitchedOffItShiftsNothingAndFadesTheWetOutIn20Ms) {
    // Correcting, then the correction is switched off together with a Tune Pitch of +12: the
    // shift glides from the correction down to 0 (no transposition), the wet amount
    // decays with the 20 ms one-pole and the mix becomes the delayed input.
    CorrectionEngine unit;
    CorrectionSettings s = defaultCorrectionSettings();
    prepareUnit(unit, s);
    const std::vector<float> x = sungNote(225.0, 1.0);
    const std::size_t split = at(0.5);
    const UnitRun before = runUnit(unit, std::span<const float>(x).first(split));
    ASSERT_EQ(before.wetAmount.back(), 1.0f);

    s.enabled = 0;
    s.tunePitchSemitones = 12.0f;
    unit.applySettings(s);
    const UnitRun after = runUnit(unit, std::span<const float>(x).subspan(split));
    float previous = std::fabs(before.totalCents.back());
    for (std::size_t i = 0; i < after.totalCents.size(); ++i) {
        ASSERT_LE(std::fabs(after.totalCents[i]), previous) << i;
        previous = std::fabs(after.totalCents[i]);
        ASSERT_EQ(after.hasTarget[i], 0) << i;
    }
    EXPECT_LT(std::fabs(after.totalCents[at(0.1)]), 1e-6f);
    EXPECT_NEAR(after.wetAmount[at(0.020) - 1], std::exp(-1.0f), 0.01f);
    EXPECT_EQ(after.wetAmount.back(), 0.0f);
    const std::size_t latency = unit.latencySamples();
    for (std::size_t i = at(0.4); i < after.mix.size(); ++i) {
        ASSERT_EQ(after.mix[i], x[split + i - latency]) << i;
    }
}

TEST(CorrectionEngine, TunePitchTransposesOnceTheShifterIsPrimed) {
    // A voice exactly on A3 needs no correction; Tune Pitch +12 moves it up an octave with the
    // wet amount at 0 until N samples have entered, then 1.
    for (int profile : {0, 1}) {
        SCOPED_TRACE(profile);
        CorrectionEngine unit;
        CorrectionSettings s = defaultCorrectionSettings();
        s.tunePitchSemitones = 12.0f;
        prepareUnit(unit, s, profile);
        const std::vector<float> x = sungNote(220.0, 0.8);
        const UnitRun run = runUnit(unit, x);
        const std::size_t latency = unit.latencySamples();
        for (std::size_t i = 0; i + 1 < latency; ++i) {
            ASSERT_EQ(run.wetAmount[i], 0.0f) << i;
        }
        EXPECT_GT(run.wetAmount[latency + at(0.005)], 0.0f);
        EXPECT_EQ(run.wetAmount.back(), 1.0f);
        EXPECT_NEAR(run.totalCents.back(), 1200.0f, 0.5f);
        const PitchReading out = measurePitch(std::span<const float>(run.mix).subspan(at(0.5)), kRate);
        EXPECT_NEAR(centsBetween(out.hz, 440.0), 0.0, 4.0);
    }
}

TEST(CorrectionEngine, SettingsChangedOnASteadyNoteStillReachTheShift) {
    // Half a second on a steady note, 39 cents above A3, lets every smoothed setting settle;
    // a setting changed then still glides into the shift handed to the shifter: a transposition
    // adds to the correction, depth 0 takes the correction out, and a vibrato of 40 cents at
    // aggression 0.5 swings the shift by 2 x 40 x (1 - 0.5) cents from peak to peak.
    struct Case {
        const char* name;
        void (*change)(CorrectionSettings&);
        float addedCents;  // the steady shift after the change minus the one before
        float swingCents;  // peak to peak over the last 0.3 s
        bool correctionKept;
    };
    const Case cases[] = {
        {"Tune Pitch +7", [](CorrectionSettings& s) { s.tunePitchSemitones = 7.0f; }, 700.0f, 0.0f, true},
        {"depth 0", [](CorrectionSettings& s) { s.depth = 0.0f; }, 0.0f, 0.0f, false},
        {"vibrato 40 cents", [](CorrectionSettings& s) { s.vibratoDepthCents = 40.0f; }, 0.0f, 40.0f, true},
    };
    const std::vector<float> x = sungNote(225.0, 1.2);
    const std::size_t split = at(0.5);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CorrectionEngine unit;
        CorrectionSettings s = defaultCorrectionSettings();
        s.aggression = 0.5f;
        prepareUnit(unit, s);
        const UnitRun before = runUnit(unit, std::span<const float>(x).first(split));
        const float correction = before.totalCents.back();
        ASSERT_NEAR(correction, -38.9f, 2.0f);  // 1200 log2(220 / 225)
        c.change(s);
        unit.applySettings(s);
        const UnitRun after = runUnit(unit, std::span<const float>(x).subspan(split));
        const auto tail = std::span<const float>(after.totalCents).last(at(0.3));
        const auto [lowest, highest] = std::minmax_element(tail.begin(), tail.end());
        const float middle = 0.5f * (*lowest + *highest);
        EXPECT_NEAR(middle, c.addedCents + (c.correctionKept ? correction : 0.0f), 1.5f);
        EXPECT_NEAR(*highest - *lowest, c.swingCents, 0.1f * c.swingCents + 1.0f);
    }
}

TEST(CorrectionEngine, LimitsTheShiftByCharacter) {
    // A note range that ends at note 40 puts the target of a voice at C4 (note 60) 20 semitones
    // down. Natural corrects by at most 1200 cents before Tune Pitch is added; SuperTune does
    // not, but its total stays within 1200 + 100 |Tune Pitch| cents.
    struct Case {
        std::uint8_t mode;
        float tunePitch;
        float totalCents;
    };
    const Case cases[] = {
        {kModeNatural, 0.0f, -1200.0f},
        {kModeSuperTune, 0.0f, -1200.0f},
        {kModeNatural, 12.0f, 0.0f},
        {kModeSuperTune, 12.0f, -800.0f},
    };
    const std::vector<float> x = sungNote(261.63, 0.5);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + " Tune Pitch " + std::to_string(c.tunePitch));
        CorrectionEngine unit;
        CorrectionSettings s = defaultCorrectionSettings(c.mode);
        s.highestNote = 40;
        s.tunePitchSemitones = c.tunePitch;
        prepareUnit(unit, s);
        const UnitRun run = runUnit(unit, x);
        EXPECT_EQ(run.targetNote.back(), 40.0f);
        EXPECT_NEAR(run.totalCents.back(), c.totalCents, 1.0f);
        const float limit = 1200.0f + 100.0f * c.tunePitch;
        for (float cents : run.totalCents) {
            ASSERT_LE(std::fabs(cents), limit);
        }
    }
}

TEST(CorrectionEngine, SuspendFadesTheWetOutLinearlyIn20Ms) {
    CorrectionEngine unit;
    prepareUnit(unit, defaultCorrectionSettings());
    const std::vector<float> x = sungNote(225.0, 0.6);
    const std::size_t split = at(0.5);
    const UnitRun before = runUnit(unit, std::span<const float>(x).first(split));
    ASSERT_EQ(before.wetAmount.back(), 1.0f);
    CorrectionOutput out;
    std::vector<float> wet;
    for (std::size_t i = split; i < x.size(); ++i) {
        unit.processSample(out, x[i], x[i], true);
        wet.push_back(out.wetAmount);
    }
    // 1/960 per sample; single-precision rounding may leave a few millionths for one more
    // sample.
    EXPECT_NEAR(wet[at(0.010) - 1], 0.5f, 1e-3f);
    EXPECT_NEAR(wet[at(0.020) - 2], 1.0f / 960.0f, 1e-4f);
    EXPECT_LT(wet[at(0.020) - 1], 1e-5f);
    EXPECT_EQ(wet[at(0.020)], 0.0f);
    EXPECT_EQ(wet.back(), 0.0f);
}

TEST(CorrectionEngine, BridgesShortUnvoicedGapsAndEndsTheNoteAfter50Ms) {
    // A gap of silence in a corrected note (Studio; the gate stays open through it). SuperTune
    // bridges (12 + 26 glue) ms of unvoiced frames, Natural 16 ms; 50 ms of them end the note.
    struct Case {
        std::uint8_t mode;
        float glue;
        double gapMs;
        bool wetHolds;  // the wet amount stays at 1 through the gap
        bool noteKept;
    };
    const Case cases[] = {
        {kModeSuperTune, 0.0f, 10.0, true, true}, {kModeSuperTune, 0.0f, 30.0, false, true},
        {kModeSuperTune, 1.0f, 30.0, true, true}, {kModeSuperTune, 0.0f, 80.0, false, false},
        {kModeNatural, 0.0f, 10.0, true, true},   {kModeNatural, 0.0f, 80.0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + " glue " + std::to_string(c.glue) + " gap " + std::to_string(c.gapMs));
        CorrectionEngine unit;
        CorrectionSettings s = defaultCorrectionSettings(c.mode);
        s.glue = c.glue;
        prepareUnit(unit, s);
        std::vector<float> x = sungNote(225.0, 0.8);
        const std::size_t gap = at(0.5);
        std::fill_n(x.begin() + static_cast<std::ptrdiff_t>(gap), at(c.gapMs / 1000.0), 0.0f);
        const UnitRun run = runUnit(unit, x);
        ASSERT_EQ(run.wetAmount[gap - 1], 1.0f);
        const auto from = run.wetAmount.begin() + static_cast<std::ptrdiff_t>(gap);
        const float lowestWet = *std::min_element(from, from + static_cast<std::ptrdiff_t>(at(0.2)));
        const auto held = run.hasTarget.begin() + static_cast<std::ptrdiff_t>(gap);
        const bool noteKept = std::count(held, held + static_cast<std::ptrdiff_t>(at(0.2)), 0) == 0;
        EXPECT_EQ(lowestWet == 1.0f, c.wetHolds) << lowestWet;
        EXPECT_EQ(noteKept, c.noteKept);
        if (!c.noteKept) {
            EXPECT_LT(lowestWet, 0.01f);
        }
    }
}

TEST(CorrectionEngine, AVoiceBelowTheGateIsNeverCorrected) {
    // -50 dB against the -42 dB gate: no target, the wet amount stays 0, and the mix is the
    // input delayed by N exactly.
    for (int profile : {0, 2}) {
        SCOPED_TRACE(profile);
        CorrectionEngine unit;
        prepareUnit(unit, defaultCorrectionSettings(), profile);
        const std::vector<float> x = sungNote(225.0, 0.5, 0.00316f);
        const UnitRun run = runUnit(unit, x);
        const std::size_t latency = unit.latencySamples();
        for (std::size_t i = 0; i < x.size(); ++i) {
            ASSERT_EQ(run.gateOpen[i], 0) << i;
            ASSERT_EQ(run.targetNote[i], 0.0f) << i;
            ASSERT_EQ(run.wetAmount[i], 0.0f) << i;
            ASSERT_EQ(run.mix[i], i >= latency ? x[i - latency] : 0.0f) << i;
        }
    }
}

TEST(CorrectionEngine, ClosingTheGateEndsTheNoteButKeepsTheSamplesInFlight) {
    // A corrected voice drops to -54 dB, below the gate but still detected. When the gate
    // closes (hold 80 ms + release 100 ms later) the target goes at once and no later frame
    // decides one; the wet amount falls to 0 and the mix becomes the input delayed by N
    // exactly. The shifter is not reset: the N samples in flight still come out, so the mix
    // does not drop out while the wet fades.
    CorrectionEngine unit;
    prepareUnit(unit, defaultCorrectionSettings());
    std::vector<float> x = sungNote(225.0, 1.2);
    const std::size_t drop = at(0.5);
    for (std::size_t i = drop; i < x.size(); ++i) {
        x[i] *= 0.02f;
    }
    const UnitRun run = runUnit(unit, x);
    const auto closing = static_cast<std::size_t>(
        std::find(run.gateOpen.begin() + static_cast<std::ptrdiff_t>(drop), run.gateOpen.end(), 0) -
        run.gateOpen.begin());
    ASSERT_LT(closing, x.size());
    EXPECT_GT(closing, drop + at(0.18));
    EXPECT_EQ(run.targetNote[closing - 1], 57.0f);
    for (std::size_t i = closing; i < x.size(); ++i) {
        ASSERT_EQ(run.targetNote[i], 0.0f) << i;
        ASSERT_EQ(run.hasTarget[i], 0) << i;
    }

    const std::size_t latency = unit.latencySamples();
    const std::span<const float> mix(run.mix);
    const std::span<const float> dry(run.dry);
    EXPECT_NEAR(rmsOf(mix.subspan(closing, latency)), rmsOf(dry.subspan(closing, latency)),
                0.25f * rmsOf(dry.subspan(closing, latency)));

    const auto settled = static_cast<std::size_t>(
        std::find(run.wetAmount.begin() + static_cast<std::ptrdiff_t>(closing), run.wetAmount.end(), 0.0f) -
        run.wetAmount.begin());
    ASSERT_LT(settled, closing + at(0.3));
    for (std::size_t i = settled; i < x.size(); ++i) {
        ASSERT_EQ(run.wetAmount[i], 0.0f) << i;
        ASSERT_EQ(run.mix[i], x[i - latency]) << i;
    }
}

TEST(CorrectionEngine, StatusDescribesTheVoice) {
    struct Case {
        const char* name;
        std::vector<float> signal;
        float detectedHz;
        std::uint8_t hum;
    };
    const Case cases[] = {
        {"sung note", sungNote(225.0, 0.5), 225.0f, 0},
        {"60 Hz hum", sine(60.0, kRate, at(0.5), 0.1f), 60.0f, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CorrectionEngine unit;
        prepareUnit(unit, defaultCorrectionSettings());
        runUnit(unit, c.signal);
        CorrectionStatus status;
        unit.getStatus(status);
        EXPECT_NEAR(status.detectedHz, c.detectedHz, 0.5f);
        EXPECT_GE(status.confidence, 0.85f);
        EXPECT_EQ(status.hum, c.hum);
        EXPECT_EQ(status.gateOpen, 1);
        EXPECT_EQ(status.gateEnabled, 1);
        // The gate's envelope rises in 2 ms and falls in 20 ms: it reads between the RMS and
        // the peak level.
        const float peak = std::fabs(*std::max_element(c.signal.begin(), c.signal.end(),
                                                       [](float a, float b) { return std::fabs(a) < std::fabs(b); }));
        EXPECT_GE(status.gateLevelDb, 20.0f * std::log10(rmsOf(c.signal)) - 1.0f);
        EXPECT_LE(status.gateLevelDb, 20.0f * std::log10(peak) + 1.0f);
        EXPECT_EQ(status.goodFrameSeen, 1);
        EXPECT_LE(status.samplesSinceGoodFrame, 384u);
        EXPECT_EQ(status.latencySamples, 2048u);
    }
}

TEST(CorrectionEngine, ResetForgetsEverythingThatCameBefore) {
    // After a stereo voice with vibrato has run, reset leaves the unit as a freshly prepared
    // one: the same input then gives the same output, sample for sample.
    for (int profile : {0, 1}) {
        SCOPED_TRACE(profile);
        CorrectionSettings s = defaultCorrectionSettings();
        s.vibratoDepthCents = 20.0f;
        s.aggression = 0.5f;
        CorrectionEngine used;
        CorrectionEngine fresh;
        prepareUnit(used, s, profile);
        prepareUnit(fresh, s, profile);

        VoiceParams p;
        p.f0 = 225.0;
        p.vibratoHz = 5.0;
        p.vibratoCents = 30.0;
        const std::vector<float> left = voice(p, at(0.4));
        std::vector<float> right(left.size());
        std::transform(left.begin(), left.end(), right.begin(), [](float v) { return -0.9f * v; });
        runUnit(used, left, right);
        used.reset();

        const std::vector<float> x = sungNote(180.0, 0.4);
        std::vector<float> half(x.size());
        std::transform(x.begin(), x.end(), half.begin(), [](float v) { return 0.5f * v; });
        const UnitRun a = runUnit(used, x, half);
        const UnitRun b = runUnit(fresh, x, half);
        EXPECT_EQ(a.wet, b.wet);
        EXPECT_EQ(a.wetAmount, b.wetAmount);
        EXPECT_EQ(a.totalCents, b.totalCents);
    }
}

// A phrase that leaves every path of the unit in the middle of its work: a stereo voice with
// vibrato, a plain 220 Hz tone, and 256 samples of silence. Its length is no multiple of the
// shifter's hop nor of the wavetable path's design interval.
struct StereoPhrase {
    std::vector<float> left;
    std::vector<float> right;
};

StereoPhrase phraseWithVibratoToneAndSilence() {
    VoiceParams p;
    p.f0 = 225.0;
    p.vibratoHz = 5.0;
    p.vibratoCents = 30.0;
    StereoPhrase phrase;
    phrase.left = voice(p, at(0.15));
    const std::vector<float> tone = sine(220.0, kRate, at(0.15), 0.3f);
    phrase.left.insert(phrase.left.end(), tone.begin(), tone.end());
    phrase.left.resize(phrase.left.size() + 256, 0.0f);
    phrase.right.resize(phrase.left.size());
    std::transform(phrase.left.begin(), phrase.left.end(), phrase.right.begin(), [](float v) { return 0.8f * v; });
    return phrase;
}

// The first sample at which two runs differ in any recorded value, bit for bit; the run's
// length when they agree throughout.
std::size_t firstDifference(const UnitRun& a, const UnitRun& b) {
    const auto same = [](float x, float y) {
        return std::bit_cast<std::uint32_t>(x) == std::bit_cast<std::uint32_t>(y);
    };
    for (std::size_t i = 0; i < a.wet.size(); ++i) {
        if (!same(a.wet[i], b.wet[i]) || !same(a.wetAmount[i], b.wetAmount[i]) ||
            !same(a.totalCents[i], b.totalCents[i]) || !same(a.targetNote[i], b.targetNote[i]) ||
            !same(a.confidence[i], b.confidence[i]) || a.hasTarget[i] != b.hasTarget[i] ||
            a.gateOpen[i] != b.gateOpen[i]) {
            return i;
        }
    }
    return a.wet.size();
}

TEST(CorrectionEngine, AResetOrPreparedAgainUnitSoundsExactlyLikeAFreshOne) {
    // A host that stops and restarts playback prepares the unit again; one that bounces a
    // track resets it. Either way the next pass must sound exactly like the first: after a
    // phrase, reset and a second prepare each leave the unit bit for bit as a freshly
    // constructed one that was prepared and then given its settings.
    struct Variant {
        const char* name;
        float tunePitch;
        float formant;
    };
    const Variant variants[] = {{"correction", 0.0f, 0.0f}, {"formant shift", 0.0f, 3.0f}, {"Tune Pitch", -5.0f, 0.0f}};
    const StereoPhrase phrase = phraseWithVibratoToneAndSilence();
    for (int profile : {0, 1, 2}) {
        for (std::uint8_t mode : {kModeNatural, kModeSuperTune}) {
            for (const Variant& v : variants) {
                SCOPED_TRACE(testing::Message() << "profile " << profile << ", mode " << int{mode} << ", " << v.name);
                CorrectionSettings s = defaultCorrectionSettings(mode);
                s.vibratoDepthCents = 15.0f;
                s.tunePitchSemitones = v.tunePitch;
                s.formantSemitones = v.formant;
                const CorrectionSetup setup = setupForProfile(profile, kRate);

                CorrectionEngine fresh;
                ASSERT_TRUE(fresh.prepare(setup));
                fresh.applySettings(s);
                const UnitRun first = runUnit(fresh, phrase.left, phrase.right);

                // Nothing is requested of the analyser before the first sample, as in a new
                // unit: the requests come with every sample.
                const auto nothingRequested = [](const CorrectionEngine& unit) {
                    const VoiceEnvelopeAnalyzer& a = unit.analyzer();
                    return !a.correctionRequest() && !a.octaveRequest() && !a.enabledRequest();
                };
                fresh.reset();
                EXPECT_TRUE(nothingRequested(fresh)) << "after reset";
                EXPECT_EQ(firstDifference(runUnit(fresh, phrase.left, phrase.right), first), phrase.left.size())
                    << "after reset";
                ASSERT_TRUE(fresh.prepare(setup));
                EXPECT_TRUE(nothingRequested(fresh)) << "after a second prepare";
                EXPECT_EQ(firstDifference(runUnit(fresh, phrase.left, phrase.right), first), phrase.left.size())
                    << "after a second prepare";
            }
        }
    }
}

}  // namespace
}  // namespace morvaskelde::vudozizudiru
