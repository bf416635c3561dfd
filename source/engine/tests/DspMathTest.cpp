// The shared numeric helpers: the parabolic sine against the exact sine, the saturator's
// limits and slope, the noise sequence, the one-pole coefficient, the glide that reaches its
// target, phase wrapping and the reverb LFO.

#include "engine/DspMath.h"
#include "engine/ReverbModLfo.h"
#include "engine/SineLanes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numbers>

namespace morvaskelde::vudozizudiru {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(ParabolicSine, ExactAtTheQuarterPeriods) {
    struct Case {
        float x;
        float expected;
    };
    for (const Case c : {Case{0.0f, 0.0f}, Case{0.25f, 1.0f}, Case{0.5f, 0.0f}, Case{0.75f, -1.0f}, Case{-0.25f, -1.0f},
                         Case{3.25f, 1.0f}}) {
        EXPECT_FLOAT_EQ(parabolicSine(c.x), c.expected) << "x = " << c.x;
    }
    EXPECT_FLOAT_EQ(parabolicCosine(0.0f), 1.0f);
    EXPECT_FLOAT_EQ(parabolicCosine(0.5f), -1.0f);
}

TEST(ParabolicSine, FollowsTheSineOverAnyPeriod) {
    for (float x = -2.0f; x <= 2.0f; x += 0.001f) {
        const double exact = std::sin(2.0 * std::numbers::pi * x);
        ASSERT_NEAR(parabolicSine(x), exact, 0.0011) << "x = " << x;
        ASSERT_NEAR(parabolicCosine(x), std::cos(2.0 * std::numbers::pi * x), 0.0011) << "x = " << x;
    }
    // The position values of the effect chain use it for a quarter turn of 1/8: 0.7078125.
    EXPECT_FLOAT_EQ(parabolicCosine(0.125f), 0.7078125f);
    EXPECT_FLOAT_EQ(parabolicSine(kNaN), 0.0f);
    EXPECT_FLOAT_EQ(parabolicSine(kInf), 0.0f);
}

// Four sines at a time give the scalar sine bit for bit in every lane: phases within one
// cycle and far beyond it, negative, huge and non-finite ones, alone and mixed in one call.
TEST(ParabolicSine, FourLanesGiveTheScalarSineBitForBit) {
    const auto same = [](float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; };
    const auto check = [&](float a, float b, float c, float d) {
        const SineFour four = parabolicSineFour(a, b, c, d);
        EXPECT_TRUE(same(four.a, parabolicSine(a))) << a;
        EXPECT_TRUE(same(four.b, parabolicSine(b))) << b;
        EXPECT_TRUE(same(four.c, parabolicSine(c))) << c;
        EXPECT_TRUE(same(four.d, parabolicSine(d))) << d;
    };
    std::uint32_t seed = 0x2545F491u;
    for (int i = 0; i < 20000; ++i) {
        const float a = 0.5f + 0.5f * xorshiftNoise(seed);
        const float b = 40.0f * (1.0f + xorshiftNoise(seed));
        const float c = a + 0.25f;
        const float d = 1e-6f * static_cast<float>(i);
        check(a, b, c, d);
    }
    check(0.0f, 0.25f, 0.5f, 0.75f);
    check(-0.0f, 1.0f, 4194303.5f, 4194304.0f);
    check(-0.25f, 0.3f, -1e-30f, 2.0f);
    check(kNaN, 0.1f, kInf, -kInf);
    check(1e30f, -3.7f, 0.9999999f, 1e-40f);
}

TEST(SoftSaturate, UnitSlopeAtZeroAndFullScaleFromThree) {
    const float h = 1e-3f;
    EXPECT_NEAR((softSaturate(h) - softSaturate(-h)) / (2.0f * h), 1.0f, 1e-4f);
    for (float x : {3.0f, 3.5f, 100.0f, kInf}) {
        EXPECT_FLOAT_EQ(softSaturate(x), 1.0f) << x;
        EXPECT_FLOAT_EQ(softSaturate(-x), -1.0f) << x;
    }
    float previous = -1.0f;
    for (float x = -3.0f; x <= 3.0f; x += 0.01f) {
        const float y = softSaturate(x);
        ASSERT_GE(y, previous - 1e-6f) << x;
        ASSERT_LE(std::abs(y), std::abs(x) + 1e-6f) << x;
        previous = y;
    }
    EXPECT_FLOAT_EQ(softSaturate(kNaN), 0.0f);
}

TEST(XorshiftNoise, KnownSequenceInRange) {
    std::uint32_t seed = 1;
    EXPECT_FLOAT_EQ(xorshiftNoise(seed), static_cast<float>(270369.0 / 2147483648.0 - 1.0));
    EXPECT_EQ(seed, 270369u);

    seed = 0x057A11CEu;
    double sum = 0.0;
    constexpr int kCount = 100000;
    for (int i = 0; i < kCount; ++i) {
        const float v = xorshiftNoise(seed);
        ASSERT_GE(v, -1.0f);
        ASSERT_LE(v, 1.0f);
        sum += v;
    }
    EXPECT_NEAR(sum / kCount, 0.0, 0.01);
}

TEST(OnePoleCoefficient, TimeConstantInSamples) {
    struct Case {
        double rate, ms, expected;
    };
    for (const Case c : {Case{48000.0, 20.0, std::exp(-1.0 / 960.0)}, Case{44100.0, 8.0, std::exp(-1.0 / 352.8)},
                         Case{48000.0, 0.0, std::exp(-1.0)},  // never faster than one sample
                         Case{48000.0, 0.01, std::exp(-1.0)}, Case{48000.0, std::nan(""), std::exp(-1.0)}}) {
        EXPECT_NEAR(onePoleCoefficient(c.rate, c.ms), c.expected, 1e-7) << c.rate << " " << c.ms;
    }
}

// A single-precision one-pole glide stalls short of 1; the landing glide reaches it exactly, in
// about the time the time constant predicts, and one with a snap distance lands once within it.
TEST(GlideAndSnap, ReachesItsTargetExactly) {
    const float coefficient = glideCoefficient(48000.0, 5.0);
    float plain = 0.0f;
    float landing = 0.0f;
    int samplesToLand = -1;
    for (int n = 1; n <= 48000; ++n) {
        plain += (1.0f - plain) * coefficient;
        glideAndSnap(landing, 1.0f, coefficient);
        if (landing == 1.0f && samplesToLand < 0) {
            samplesToLand = n;
        }
        ASSERT_LE(landing, 1.0f);
    }
    EXPECT_LT(plain, 1.0f);
    EXPECT_EQ(landing, 1.0f);
    // Within 1e-5 of the target after about 11.5 time constants of 240 samples.
    EXPECT_GT(samplesToLand, 2400);
    EXPECT_LT(samplesToLand, 4800);

    float snapping = 0.0f;
    int samplesToSnap = 0;
    while (snapping != 1.0f && samplesToSnap < 48000) {
        glideAndSnap(snapping, 1.0f, coefficient, 0.01f);
        ++samplesToSnap;
    }
    // exp(-n / 240) <= 0.01 from n = 1106 on.
    EXPECT_NEAR(samplesToSnap, 1106, 2);
}

TEST(FractionalPart, WrapsAnyPhaseIntoZeroToOne) {
    struct Case {
        float x, expected;
    };
    for (const Case c : {Case{0.25f, 0.25f}, Case{3.75f, 0.75f}, Case{-0.25f, 0.75f}, Case{-2.0f, 0.0f},
                         Case{-1e-9f, 0.0f}, Case{kInf, 0.0f}, Case{kNaN, 0.0f}}) {
        const float f = fractionalPart(c.x);
        EXPECT_FLOAT_EQ(f, c.expected) << "x = " << c.x;
        EXPECT_TRUE(f >= 0.0f && f < 1.0f) << "x = " << c.x;
    }
}

TEST(ReverbModLfo, PlainAndInterpolatedFollowTheSine) {
    const float rate = 0.3f / 48000.0f;
    const float offset = 0.2f;
    ReverbModLfo plain;
    ReverbModLfo stepped;
    float phase = 0.0f;
    for (int n = 0; n < 48000; ++n) {
        phase += rate;
        if (phase >= 1.0f) {
            phase -= 1.0f;
        }
        const float exact = parabolicSine(phase + offset);
        ASSERT_FLOAT_EQ(plain.process(phase, rate, offset, false), exact);
        const float interpolated = stepped.process(phase, rate, offset, true);
        if (n % 8 == 0) {
            // Each 8-sample segment starts on the sine itself.
            ASSERT_FLOAT_EQ(interpolated, exact) << n;
        } else {
            ASSERT_NEAR(interpolated, exact, 1e-6f) << n;
        }
    }
}

}  // namespace
}  // namespace morvaskelde::vudozizudiru
