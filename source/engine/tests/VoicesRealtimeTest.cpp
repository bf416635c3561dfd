// Every voice and motion block under automation: settings changed at random every 64-sample
// block (also beyond their ranges and non-finite), a hot input with non-finite samples. Nothing
// on the audio path may allocate, and every output stays finite and within its block's bound.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>

#include "AllocationCounter.h"
#include "engine/Ambience.h"
#include "engine/DoublerVoice.h"
#include "engine/DspMath.h"
#include "engine/MotionShapes.h"
#include "engine/MotionStage.h"
#include "engine/ScatterVoice.h"
#include "engine/UnisonLayers.h"
#include "engine/WhisperVoice.h"

namespace morvaskelde::vudozizudiru {
namespace {

// Random values for the settings: mostly within [lo, hi], now and then beyond it or NaN.
struct Dice {
    // A fixed seed, so every run draws the same settings and readings in the same order.
    std::uint32_t seed = 0x2468ACE1u;

    // Halves xorshiftNoise(seed) and adds one half, so a noise value in -1..1 lands in 0..1; each
    // call advances the seed.
    float unit() { return 0.5f * (xorshiftNoise(seed) + 1.0f); }

    // About 1% of draws give NaN and about 2% give a value far past the range; in(0, 20) gives 20
    // + 20 * 3 = 80 there. Otherwise a second draw spreads the value across [lo, hi], so a call
    // uses one or two draws.
    float in(float lo, float hi) {
        const float u = unit();
        if (u < 0.01f) {
            return std::numeric_limits<float>::quiet_NaN();
        }
        if (u < 0.03f) {
            return hi + (hi - lo) * 3.0f;
        }
        return lo + (hi - lo) * unit();
    }

    // Truncating unit() * (hi - lo + 5) gives 0..hi-lo+4, so the result runs from lo - 2 to hi +
    // 2; pick(1, 10) yields -1..12.
    int pick(int lo, int hi) { return lo - 2 + static_cast<int>(unit() * static_cast<float>(hi - lo + 5)); }
    bool coin() { return unit() < 0.5f; }
};

// The largest absolute output seen so far for each group, kept across every sample of one rate and
// checked against the limits after the loop.
struct Bounds {
    float doublers = 0.0f;
    float whisper = 0.0f;
    float ambience = 0.0f;
    float unison = 0.0f;
    float motion = 0.0f;
};

// Every block together with its per-block settings. The test creates it with make_unique before
// the allocation counter starts, so that allocation is not counted.
struct AllVoices {
    std::array<DoublerVoice, 4> doublers;
    std::array<ScatterVoice, 6> scatter;
    WhisperVoice whisper;
    Ambience ambience;
    UnisonLayers unison;
    MotionStage motion;
    VoiceDrift drift;
    float micro[3]{};  // delay, cents, humanize
    float scatterValues[2]{};
    Dice dice;
    Bounds peak;

    void prepare(double rate) {
        for (auto& d : doublers) {
            d.prepare(rate);
        }
        // Each scatter voice takes the tap at its own index in kScatterTaps.
        for (std::size_t i = 0; i < scatter.size(); ++i) {
            scatter[i].prepare(rate);
            scatter[i].setTap(kScatterTaps[i]);
        }
        whisper.prepare(rate);
        ambience.prepare(rate);
        unison.prepare(rate);
        motion.prepare(rate);
    }

    // Called once per 64-sample block. The live and lowCpu choices are drawn once and shared by
    // all blocks, so the profiles stay consistent within a block.
    void automate() {
        const bool live = dice.coin();
        const bool lowCpu = dice.coin();
        for (auto& d : doublers) {
            // The doubler window comes from doublingWindowMs, so it stays in range. The scatter
            // windows below use in(), so they can fall out of range or be NaN.
            d.setWindow(doublingWindowMs(dice.coin() ? DoublingModule::Micro : DoublingModule::Clone, live));
            d.setLowCpu(lowCpu);
        }
        for (auto& s : scatter) {
            s.setWindow(dice.in(0.0f, 20.0f));
            s.setLowCpu(lowCpu);
        }
        drift = {dice.in(0.0f, 15.0f), dice.in(0.0f, 30.0f), dice.in(0.0f, 1.0f), dice.in(0.0f, 1.0f)};
        micro[0] = dice.in(0.05f, 8000.0f);
        micro[1] = dice.in(-120.0f, 120.0f);
        micro[2] = dice.in(0.0f, 1.0f);
        scatterValues[0] = dice.in(0.05f, 4000.0f);
        scatterValues[1] = dice.in(-100.0f, 100.0f);

        // The eleventh field comes from pick(1, 10), so it can reach -1..12, beyond its range at
        // both ends.
        whisper.configure({dice.in(0.05f, 8000.0f), dice.in(0.05f, 8000.0f), dice.in(-100, 100), dice.in(-100, 100),
                           dice.in(0, 1), dice.in(0, 1), dice.in(0, 1), dice.in(0, 1), dice.in(20, 3000),
                           dice.in(20, 4000), dice.pick(1, 10), dice.in(0, 1), dice.in(0, 1), dice.in(0.05f, 3.0f),
                           dice.in(0, 1), dice.in(20, 300), live, lowCpu});
        ambience.configure({dice.in(0, 60), dice.in(1, 120), dice.pick(1, 20), dice.in(0, 1), dice.in(0, 1),
                            dice.in(0, 1), dice.in(0, 1), dice.in(0, 2), dice.in(0, 1.5f), dice.in(0, 1.5f),
                            dice.in(-24, 18), dice.coin()});
        UnisonSettings u;
        // Unison is enabled in about 80% of blocks, so the disabled path is also exercised.
        u.enabled = dice.unit() < 0.8f;
        u.liveProfile = live;
        u.lowCpu = lowCpu;
        u.v117Mode = dice.coin();
        for (auto& layer : u.layers) {
            layer = {dice.in(-24, 24), dice.in(0, 2400), dice.in(0, 650), dice.in(0, 1.5f), dice.in(-1, 1)};
        }
        u.formantSemitones = dice.in(-12, 12);
        u.throat = dice.in(-1, 1);
        u.vowel = dice.in(-1, 1);
        unison.configure(u);
        motion.configure({dice.unit() < 0.8f, dice.coin(),    dice.in(0, 1),      dice.in(0, 1),
                          dice.in(0.05f, 20), dice.in(0, 1),  dice.in(0, 1),      dice.in(0, 1),
                          dice.in(0.01f, 8),  dice.in(0, 1),  dice.in(0, 1),      dice.in(0, 1),
                          dice.in(-18, 18),   dice.coin(),    dice.in(0.01f, 12), dice.in(0, 1),
                          dice.pick(1, 50),   dice.coin(),    dice.pick(1, 20),   dice.pick(1, 50),
                          dice.in(0, 1),      dice.in(0, 24), dice.in(12, 2000),  dice.in(-1, 1),
                          dice.in(0, 30),     dice.in(0, 30)});
    }

    // One sample through every block; false when an output is not finite.
    bool run(float left, float right) {
        // Four doublers and six scatter voices fill the first 10 slots; k counts them.
        float out[16];
        std::size_t k = 0;
        for (std::size_t i = 0; i < doublers.size(); ++i) {
            // Even doublers take the left input and odd ones the right, with the flag set for the
            // odd ones.
            out[k++] = doublers[i].process(i % 2 == 0 ? left : right, micro[0], micro[1], micro[2], i % 2 == 1, drift);
        }
        for (std::size_t i = 0; i < scatter.size(); ++i) {
            // The first three scatter voices take the left input and the last three the right,
            // with i % 3 giving each side the indices 0, 1 and 2.
            out[k++] = scatter[i].process(i < 3 ? left : right, scatterValues[0], scatterValues[1], micro[2],
                                          static_cast<int>(i % 3), i >= 3, drift);
        }
        // peak.doublers also covers the scatter outputs, since both groups share out.
        for (std::size_t i = 0; i < k; ++i) {
            peak.doublers = std::max(peak.doublers, std::abs(out[i]));
        }
        // These per-sample readings come from unit(), so they stay within 0..1 and are never NaN.
        const float consonant = dice.unit();
        const float level = dice.unit();
        float wl = 0, wr = 0, al = 0, ar = 0, ul = 0, ur = 0;
        whisper.process(left, right, consonant, level, dice.unit(), wl, wr);
        ambience.process(left, right, wl, wr, dice.unit(), al, ar);
        unison.process(left, right, ul, ur);
        // The motion stage processes the dry input plus the whisper and unison outputs in place,
        // so ml and mr hold its output. The ambience is not part of this sum.
        float ml = left + wl + ul;
        float mr = right + wr + ur;
        motion.process(ml, mr, left, right, dice.unit(), level, dice.coin());
        const auto delays = motion.alignmentDelays();
        peak.whisper = std::max({peak.whisper, std::abs(wl), std::abs(wr)});
        peak.ambience = std::max({peak.ambience, std::abs(al), std::abs(ar)});
        peak.unison = std::max({peak.unison, std::abs(ul), std::abs(ur)});
        peak.motion = std::max({peak.motion, std::abs(ml), std::abs(mr)});
        // The alignment delays must be finite, the left one at least zero, and the right one at
        // most kLongestAlignmentMs.
        bool finite = std::isfinite(delays.leftMs) && std::isfinite(delays.rightMs) && delays.leftMs >= 0.0f &&
                      delays.rightMs <= MotionStage::kLongestAlignmentMs;
        for (float v : {wl, wr, al, ar, ul, ur, ml, mr}) {
            finite = finite && std::isfinite(v);
        }
        for (std::size_t i = 0; i < k; ++i) {
            finite = finite && std::isfinite(out[i]);
        }
        return finite;
    }
};

// In each stretch of 211 samples, sample 17 is NaN, sample 88 is +inf and sample 89 is -inf. All
// other samples are noise scaled to magnitude 4. The seed advances only for noise.
float hotSample(std::uint32_t& seed, int n) {
    switch (n % 211) {
        case 17:
            return std::numeric_limits<float>::quiet_NaN();
        case 88:
            return std::numeric_limits<float>::infinity();
        case 89:
            return -std::numeric_limits<float>::infinity();
        default:
            return 4.0f * xorshiftNoise(seed);
    }
}

TEST(VoicesRealtime, AutomatedBlocksStayFiniteBoundedAndAllocateNothing) {
    // The sample counts are 48000, 8000 and 48000 respectively.
    for (const auto& [rate, seconds] : {std::pair{48000.0, 1.0}, std::pair{16000.0, 0.5}, std::pair{192000.0, 0.25}}) {
        auto voices = std::make_unique<AllVoices>();
        voices->prepare(rate);
        std::uint32_t seed = 0x1234567u;
        const int count = static_cast<int>(rate * seconds);
        bool finite = true;
        // The counter starts after prepare, so only allocations made by automate and run are
        // counted.
        morvaskelde::vudozizudiru::test_support::ScopedAllocationCounter counter;
        for (int n = 0; n < count; ++n) {
            if (n % 64 == 0) {
                voices->automate();
            }
            const float left = hotSample(seed, n);
            // Every third sample the right input equals the left. Otherwise the right is read at n
            // + 5, so its non-finite samples fall at n % 211 of 12, 83 and 84. run is evaluated
            // before the &&, so it still runs after a failure.
            finite = voices->run(left, n % 3 == 0 ? left : hotSample(seed, n + 5)) && finite;
        }
        EXPECT_EQ(counter.allocations(), 0u) << rate;
        EXPECT_TRUE(finite) << rate;
        // Inputs reach 4 in magnitude: the doublers pass them on (with interpolation overshoot),
        // the whisper's feedback lines hold at most 8, the ambience is soft-limited before its
        // levels and gain, the layers stop at 6, and the motion gain reaches 18 dB.
        EXPECT_LE(voices->peak.doublers, 8.0f) << rate;
        EXPECT_LE(voices->peak.whisper, 12.0f) << rate;
        // The bound is about 99.45.
        EXPECT_LE(voices->peak.ambience, 8.34f * 1.5f * 7.95f) << rate;
        EXPECT_LE(voices->peak.unison, 6.0f) << rate;
        // The three bounds above are summed, matching the sum fed to the motion stage, giving
        // about 293.5.
        EXPECT_LE(voices->peak.motion, (8.0f + 12.0f + 6.0f) * 7.95f * 1.42f) << rate;
        // These lower bounds show that unison and whisper actually produced sound, so the finite
        // and bounded checks cannot be met by silence alone.
        EXPECT_GT(voices->peak.unison, 0.5f) << rate;
        EXPECT_GT(voices->peak.whisper, 0.01f) << rate;
    }
}

// x runs from -50 to about 224. The index arguments start at -1, one below zero, and reach 21 and
// 51. A single non-finite term would make sum non-finite.
TEST(VoicesRealtime, ShapesAndVariationsAllocateNothing) {
    float sum = 0.0f;
    morvaskelde::vudozizudiru::test_support::ScopedAllocationCounter counter;
    for (int i = 0; i < 20000; ++i) {
        const float x = static_cast<float>(i) * 0.0137f - 50.0f;
        sum += motionShape(x, i % 23 - 1, 0.3f, -0.2f) + motionVariation(i % 53 - 1, x, i % 6);
    }
    EXPECT_EQ(counter.allocations(), 0u);
    EXPECT_TRUE(std::isfinite(sum));
}

}  // namespace
}  // namespace morvaskelde::vudozizudiru
