// The motion stage on steady tones: tremolo depth, rate and stereo phase, the auto-pan's
// sweep and the positions set by the side-chain and the pan variation, the gain, the choice
// between moving the whole sum or only the dry voice, the fade out; and the alignment
// variation's delays.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "SignalProbe.h"
#include "VoiceSignals.h"
#include "engine/MotionStage.h"

namespace morvaskelde::vudozizudiru {
namespace {

constexpr double kRate = 48000.0;

using probe::Stereo;

// Nothing moves unless a case asks for it.
MotionSettings still() {
    MotionSettings s;
    s.tremoloMix = 0.0f;
    s.panMix = 0.0f;
    s.gainDb = 0.0f;
    return s;
}

struct Stage {
    std::unique_ptr<MotionStage> stage = std::make_unique<MotionStage>();

    explicit Stage(const MotionSettings& settings) {
        stage->prepare(kRate);
        stage->configure(settings);
        stage->reset();
    }

    // The pair (wet sum) and the dry voice it contains.
    Stereo run(const std::vector<float>& left, const std::vector<float>& right, const std::vector<float>& dryLeft,
               const std::vector<float>& dryRight, float intensity = 0.0f, float key = 0.0f, bool sidechain = false) {
        Stereo out{left, right};
        for (std::size_t n = 0; n < left.size(); ++n) {
            stage->process(out.left[n], out.right[n], dryLeft[n], dryRight[n], intensity, key, sidechain);
        }
        return out;
    }

    Stereo run(const std::vector<float>& voice, float intensity = 0.0f, float key = 0.0f, bool sidechain = false) {
        return run(voice, voice, voice, voice, intensity, key, sidechain);
    }
};

// Tremolo on a 1 kHz tone: the level dips by q = (0.48 + 0.72 c) x depth (scaled by the mix)
// at (0.72 + 1.1 x response x c) x rate, with c the motion intensity and response
// 0.82 x kPanResponse + 0.18; the right side runs the stereo phase ahead.
TEST(MotionStage, TremoloDepthRateAndStereoPhase) {
    struct Case {
        float mix;
        float depth;
        float rateHz;
        float intensity;
        float stereoPhase;
        double expectedDepth;
        double expectedHz;
    };
    const Case cases[] = {
        {1.0f, 1.0f, 5.0f, 0.0f, 0.25f, 0.48, 3.6},
        {1.0f, 1.0f, 5.0f, 1.0f, 0.1f, 1.0, 6.845},
        {0.5f, 0.5f, 10.0f, 0.0f, 0.4f, 0.12, 7.2},
        {1.0f, 0.6f, 2.0f, 0.5f, 0.0f, 0.504, 2.089},
    };
    for (const auto& c : cases) {
        MotionSettings s = still();
        s.tremoloMix = c.mix;
        s.tremoloDepth = c.depth;
        s.tremoloRateHz = c.rateHz;
        s.tremoloStereoPhase = c.stereoPhase;
        Stage stage(s);
        const auto tone = probe::tone(1000.0, kRate, 96000 + 9600, 0.5);
        const auto out = stage.run(tone, c.intensity);
        // 1 ms blocks hold whole cycles of the tone.
        const auto left = voiceprobe::blockRms(std::span(out.left).subspan(9600), 48);
        const auto right = voiceprobe::blockRms(std::span(out.right).subspan(9600), 48);
        EXPECT_NEAR(voiceprobe::modulationDepth(left), c.expectedDepth, 0.01) << c.depth << " " << c.intensity;
        EXPECT_NEAR(voiceprobe::modulationDepth(right), c.expectedDepth, 0.01) << c.depth << " " << c.intensity;
        const double hz = voiceprobe::modulationRate(left, 1000.0, 0.5, 30.0);
        EXPECT_NEAR(hz, c.expectedHz, 0.01 * c.expectedHz) << c.depth << " " << c.intensity;
        // The left side repeats the right one stereo-phase cycles later.
        const double periodBlocks = 1000.0 / hz;
        const double lag = voiceprobe::lagAtFrequency(right, left, hz, 1000.0);
        EXPECT_NEAR(
            std::fmod(lag - c.stereoPhase * periodBlocks + 1.5 * periodBlocks, periodBlocks) - 0.5 * periodBlocks, 0.0,
            0.002 * periodBlocks)
            << "stereo phase " << c.stereoPhase;
    }
}

// Position of a mono tone from the levels of its two sides, per 10 ms.
std::vector<double> positions(const Stereo& out, std::size_t begin) {
    const auto left = voiceprobe::blockRms(std::span(out.left).subspan(begin), 480);
    const auto right = voiceprobe::blockRms(std::span(out.right).subspan(begin), 480);
    std::vector<double> p(left.size());
    for (std::size_t i = 0; i < p.size(); ++i) {
        p[i] = voiceprobe::panPosition(left[i], right[i]);
    }
    return p;
}

// With the singing quiet (intensity 0) the auto-pan sweeps +-0.45 x depth at 0.62 x rate.
TEST(MotionStage, AutoPanSweepsAtItsRate) {
    MotionSettings s = still();
    s.panMix = 1.0f;
    s.panDepth = 1.0f;
    s.panRateHz = 2.0f;
    Stage stage(s);
    const auto tone = probe::tone(1000.0, kRate, 144000, 0.5);
    const auto p = positions(stage.run(tone), 9600);
    const auto [lo, hi] = std::minmax_element(p.begin(), p.end());
    EXPECT_NEAR(*hi, 0.45, 0.005);
    EXPECT_NEAR(*lo, -0.45, 0.005);
    std::vector<float> series(p.begin(), p.end());
    EXPECT_NEAR(probe::dominantFrequency(series, 100.0, 0.3, 10.0, 0, series.size()), 1.24, 0.02);
}

// Held positions (pan oscillator at rest): the side-chain level places the voice from left
// (silent key) to right (key at 0.1333 and above), and the pan variation offsets it by the
// algorithm's value x variation depth x pan depth.
TEST(MotionStage, PanPositionsFromSidechainAndVariation) {
    struct Case {
        const char* label;
        bool sidechain;
        float key;
        bool variation;
        int algorithm;
        float variationDepth;
        double expected;
    };
    const Case cases[] = {
        {"silent key", true, 0.0f, false, 1, 0.0f, -0.45},
        {"key at a quarter", true, 1.0f / 30.0f, false, 1, 0.0f, 0.0},
        {"loud key", true, 0.5f, false, 1, 0.0f, 0.45},
        {"no side-chain", false, 0.5f, false, 1, 0.0f, 0.0},
        {"variation 1", false, 0.0f, true, 1, 1.0f, 0.45 * 0.25813},
        {"variation 21", false, 0.0f, true, 21, 0.5f, 0.45 * 0.5 * 0.78455},
        {"variation 31", false, 0.0f, true, 31, 1.0f, 0.45 * -0.83106},
    };
    for (const auto& c : cases) {
        MotionSettings s = still();
        s.panMix = 1.0f;
        s.panDepth = 1.0f;
        s.panRateHz = 0.0f;
        s.panResponse = 1.0f;
        s.panSidechain = 1.0f;
        s.panVariationEnabled = c.variation;
        s.panVariationAlgorithm = c.algorithm;
        s.panVariationDepth = c.variationDepth;
        s.panVariationRateHz = 0.0f;
        Stage stage(s);
        const auto tone = probe::tone(1000.0, kRate, 24000, 0.5);
        const auto p = positions(stage.run(tone, 0.0f, c.key, c.sidechain), 14400);
        EXPECT_NEAR(p.back(), c.expected, 0.003) << c.label;
    }
}

// Gain and the input choice: with "wet in" the whole pair is moved, without it only the dry
// voice inside it (the voices added to it pass unchanged).
TEST(MotionStage, GainAndWetIn) {
    struct Case {
        float gainDb;
        bool wetIn;
        double dryGain;
        double wetGain;
    };
    const Case cases[] = {
        {6.0f, true, 1.99526, 1.99526},
        {6.0f, false, 1.99526, 1.0},
        {30.0f, true, 7.94328, 7.94328},  // at most 18 dB
        {-12.0f, false, 0.251189, 1.0},
    };
    const auto dry = probe::tone(300.0, kRate, 24000, 0.2);
    const auto voices = probe::tone(1100.0, kRate, 24000, 0.2);
    std::vector<float> sum(dry.size());
    for (std::size_t n = 0; n < sum.size(); ++n) {
        sum[n] = dry[n] + voices[n];
    }
    for (const auto& c : cases) {
        MotionSettings s = still();
        s.gainDb = c.gainDb;
        s.wetIn = c.wetIn;
        Stage stage(s);
        const auto out = stage.run(sum, sum, dry, dry);
        EXPECT_NEAR(probe::amplitudeAt(out.left, 300.0, kRate, 9600, 24000) / 0.2, c.dryGain, 1e-3 * c.dryGain);
        EXPECT_NEAR(probe::amplitudeAt(out.right, 1100.0, kRate, 9600, 24000) / 0.2, c.wetGain, 1e-3 * c.wetGain);
    }
}

// Switched off, the stage fades out over its 20 ms glide and then passes the pair untouched;
// while it has audible work it says so.
TEST(MotionStage, SwitchedOffFadesOutThenPassesThrough) {
    MotionSettings s = still();
    s.gainDb = 6.0f;
    s.tremoloMix = 1.0f;
    Stage stage(s);
    const auto tone = probe::tone(1000.0, kRate, 24000, 0.5);
    stage.run(tone);
    EXPECT_TRUE(stage.stage->pendingWork(0.0f));

    s.enabled = false;
    stage.stage->configure(s);
    const auto out = stage.run(tone);
    EXPECT_GT(probe::peak(std::span(out.left).subspan(0, 480)), 0.6);  // still louder 10 ms later
    const std::vector<float> settledIn(tone.begin() + 14400, tone.end());
    const std::vector<float> settledOut(out.left.begin() + 14400, out.left.end());
    EXPECT_EQ(settledOut, settledIn);
    EXPECT_FALSE(stage.stage->pendingWork(0.0f));

    Stage idle(still());
    idle.run(tone);
    EXPECT_FALSE(idle.stage->pendingWork(0.0f));
    EXPECT_TRUE(idle.stage->pendingWork(0.3f));  // the chain's phase fine glide counts too
}

// After a reset the stage starts transparent (its amount, mixes and depths at 0, gain 0 dB)
// and glides in, so that a prepared or reset chain never starts with a jump.
TEST(MotionStage, StartsTransparentAfterReset) {
    MotionSettings s = still();
    s.gainDb = 12.0f;
    s.tremoloMix = 1.0f;
    s.tremoloDepth = 1.0f;
    s.panMix = 1.0f;
    s.panDepth = 1.0f;
    Stage stage(s);
    const auto tone = probe::tone(1000.0, kRate, 9600, 0.5);
    const auto out = stage.run(tone);
    for (std::size_t n = 0; n < 24; ++n) {
        EXPECT_NEAR(out.left[n], tone[n], 0.01 * 0.5) << n;
        EXPECT_NEAR(out.right[n], tone[n], 0.01 * 0.5) << n;
    }
    EXPECT_GT(probe::peak(std::span(out.left).subspan(4800)), 1.0);  // and then it moves
}

// The alignment delays (ms) the stage asks for, sample by sample.
Stereo alignment(const MotionSettings& s, std::size_t count) {
    MotionStage stage;
    stage.prepare(kRate);
    stage.configure(s);
    stage.reset();
    Stereo run;
    for (std::size_t n = 0; n < count; ++n) {
        const auto d = stage.alignmentDelays();
        run.left.push_back(d.leftMs);
        run.right.push_back(d.rightMs);
    }
    return run;
}

// With a sine shape and no torque, each alignment delay sweeps from its alignment value to
// that plus the depth, once per variation time; the right side runs shift/2 cycles ahead (a
// negative shift puts it behind: phases below 0 wrap with floor).
TEST(MotionStage, AlignmentVariationSweepsTheDelays) {
    for (float shift : {0.5f, -0.5f}) {
        MotionSettings s = still();
        s.alignVariationEnabled = true;
        s.alignShape = 1;
        s.alignTorque = 0.0f;
        s.alignDepthMs = 10.0f;
        s.alignTimeMs = 1000.0f;
        s.alignShift = shift;
        s.outputAlignLeftMs = 5.0f;
        s.outputAlignRightMs = 20.0f;
        const auto run = alignment(s, 192000);
        const std::span<const float> left = std::span(run.left).subspan(48000);
        const std::span<const float> right = std::span(run.right).subspan(48000);
        const auto [lo, hi] = std::minmax_element(left.begin(), left.end());
        EXPECT_NEAR(*lo, 5.0, 0.05);
        EXPECT_NEAR(*hi, 15.0, 0.05);
        const auto [rlo, rhi] = std::minmax_element(right.begin(), right.end());
        EXPECT_NEAR(*rlo, 20.0, 0.05);
        EXPECT_NEAR(*rhi, 30.0, 0.05);
        // One cycle per second; the left side follows the right one shift/2 cycles later.
        const auto leftEnvelope = voiceprobe::blockRms(left, 480);
        EXPECT_NEAR(voiceprobe::modulationRate(leftEnvelope, 100.0, 0.3, 10.0), 1.0, 0.01);
        const double expected = (shift > 0.0f ? 0.25 : 0.75) * kRate;
        EXPECT_NEAR(voiceprobe::lagAtFrequency(right.subspan(0, 96000), left.subspan(0, 96000), 1.0, kRate), expected,
                    10.0)
            << "shift " << shift;
    }
}

TEST(MotionStage, AlignmentDelaysStayWithinTheLine) {
    struct Case {
        bool enabled;
        bool motion;
        int shape;
        float torque;
        float left;
        float right;
        float lowest;
        float highest;
    };
    const Case cases[] = {
        {false, true, 1, 0.0f, 7.0f, 3.0f, 7.0f, 7.0f},       // off: the alignment values alone
        {true, false, 1, 0.0f, 7.0f, 3.0f, 7.0f, 7.0f},       // motion off: no variation either
        {true, true, 3, 0.0f, 115.0f, 0.0f, 115.0f, 120.0f},  // square wave, limited to 120 ms
        {true, true, 19, 1.0f, 0.0f, 0.0f, 0.0f, 10.0f},      // the variation algorithm alone
    };
    for (const auto& c : cases) {
        MotionSettings s = still();
        s.enabled = c.motion;
        s.alignVariationEnabled = c.enabled;
        s.alignShape = c.shape;
        s.alignAlgorithm = 37;
        s.alignTorque = c.torque;
        s.alignDepthMs = 10.0f;
        s.alignTimeMs = 1000.0f;
        s.outputAlignLeftMs = c.left;
        s.outputAlignRightMs = c.right;
        const auto run = alignment(s, 96000);
        const auto [lo, hi] = std::minmax_element(run.left.begin() + 4800, run.left.end());
        EXPECT_GE(*lo, c.lowest - 1e-4f) << c.shape;
        EXPECT_LE(*hi, c.highest + 1e-4f) << c.shape;
        if (c.highest > c.lowest) {
            EXPECT_GT(*hi - *lo, 0.3f * (c.highest - c.lowest)) << c.shape;
        }
    }
}

TEST(MotionStage, NonFiniteInputAndSettingsGiveFiniteOutput) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    MotionSettings bad{true, true, nan, inf, nan,  nan, inf, nan, -inf, nan, nan, nan, inf,
                       true, nan,  nan, 99,  true, -4,  77,  nan, inf,  nan, nan, inf, nan};
    for (const MotionSettings& s : {bad, MotionSettings{}}) {
        Stage stage(s);
        auto input = probe::tone(300.0, kRate, 9600, 0.5);
        input[10] = nan;
        input[500] = inf;
        const auto out = stage.run(input, nan, inf, true);
        EXPECT_TRUE(probe::allFinite(out.left));
        EXPECT_TRUE(probe::allFinite(out.right));
        const auto run = alignment(s, 4800);
        EXPECT_TRUE(probe::allFinite(run.left));
        EXPECT_TRUE(probe::allFinite(run.right));
    }
}

}  // namespace
}  // namespace morvaskelde::vudozizudiru
