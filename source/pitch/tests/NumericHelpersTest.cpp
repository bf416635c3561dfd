#include "pitch/NumericHelpers.h"

#include "pitch/FloatEnvironment.h"
#include "pitch/SampleHelpers.h"
#include "pitch/tests/support/Signals.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <vector>

namespace morvaskelde::vudozizudiru {
namespace {

using test_support::rmsOf;
using test_support::sine;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kPi = std::numbers::pi_v<float>;

// Steady-state gain of the cascade for a sine, measured on the signal.
float measuredGain(const ButterworthSections& sections, double hz, double rate) {
    const std::size_t n = static_cast<std::size_t>(rate);  // one second
    const std::vector<float> in = sine(hz, rate, n, 0.5f);
    std::vector<float> out(n);
    ButterworthState state{};
    for (std::size_t i = 0; i < n; ++i) {
        out[i] = cascadeStep(sections, state, in[i]);
    }
    const std::span<const float> tailIn(in.data() + n / 2, n / 2);
    const std::span<const float> tailOut(out.data() + n / 2, n / 2);
    return rmsOf(tailOut) / rmsOf(tailIn);
}

TEST(Butterworth, MinusThreeDecibelsAtTheCutoffAndUnityAtDc) {
    ScopedFlushDenormals ftz;
    const struct {
        double cutoff;
        double rate;
    } cases[] = {{12000.0, 48000.0}, {6500.0, 44100.0}, {1000.0, 48000.0}, {3000.0, 16000.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.cutoff) + " Hz at " + std::to_string(c.rate));
        const ButterworthSections s = butterworthLowpass(c.cutoff, c.rate);
        const float wc = static_cast<float>(2.0 * std::numbers::pi * c.cutoff / c.rate);
        EXPECT_NEAR(std::abs(cascadeResponse(s, wc)), 1.0f / std::sqrt(2.0f), 1e-3f);
        EXPECT_NEAR(std::abs(cascadeResponse(s, 0.0f)), 1.0f, 1e-5f);

        // The same on signals: a sine at the cutoff comes out 3 dB down, a tenth of it passes
        // unchanged, two octaves above it is 72 dB down (36 dB per octave).
        EXPECT_NEAR(measuredGain(s, c.cutoff, c.rate), 1.0f / std::sqrt(2.0f), 2e-3f);
        EXPECT_NEAR(measuredGain(s, 0.1 * c.cutoff, c.rate), 1.0f, 2e-3f);
        if (4.0 * c.cutoff < 0.45 * c.rate) {
            EXPECT_LT(measuredGain(s, 4.0 * c.cutoff, c.rate), std::pow(10.0f, -70.0f / 20.0f));
        }
        // A constant input settles at the same constant.
        ButterworthState state{};
        float y = 0.0f;
        for (int i = 0; i < 20000; ++i) {
            y = cascadeStep(s, state, 0.25f);
        }
        EXPECT_NEAR(y, 0.25f, 1e-5f);
    }
}

TEST(Butterworth, DecayEndsInExactSilence) {
    // No ScopedFlushDenormals here: the section itself stores tiny states as zero.
    const ButterworthSections s = butterworthLowpass(2000.0, 48000.0);
    ButterworthState state{};
    cascadeStep(s, state, 1.0f);
    float y = 1.0f;
    for (int i = 0; i < 48000; ++i) {
        y = cascadeStep(s, state, 0.0f);
    }
    EXPECT_EQ(y, 0.0f);
    for (const SectionState& st : state) {
        EXPECT_EQ(st.s1, 0.0f);
        EXPECT_EQ(st.s2, 0.0f);
    }
}

TEST(CascadeResponse, DegenerateDenominatorGivesNaN) {
    // a1 = -2, a2 = 1 puts a double pole at DC: the denominator is 0 at omega = 0.
    const LowpassSection pole{0.5f, -2.0f, 1.0f};
    const std::vector<LowpassSection> sections = {pole};
    EXPECT_TRUE(std::isnan(cascadeResponse(sections, 0.0f).real()));
    const std::vector<LowpassSection> infinite = {LowpassSection{0.5f, kInf, 0.0f}};
    EXPECT_TRUE(std::isnan(cascadeResponse(infinite, 0.3f).real()));
    // Nothing in the cascade: unity.
    EXPECT_EQ(cascadeResponse({}, 0.3f), std::complex<float>(1.0f, 0.0f));
}

TEST(NumericHelpers, SampleCleaning) {
    // The unit, the detector and the shifter read an infinity as silence; the analysers, which
    // only ever see cleaned samples from their owners, read it as the limit.
    const struct {
        float in;
        float cleaned;
        float clamped;
    } cases[] = {{0.5f, 0.5f, 0.5f}, {-8.0f, -8.0f, -8.0f}, {9.0f, 8.0f, 8.0f},  {-1e30f, -8.0f, -8.0f},
                 {kNaN, 0.0f, 0.0f}, {kInf, 0.0f, 8.0f},    {-kInf, 0.0f, -8.0f}};
    for (const auto& c : cases) {
        EXPECT_EQ(cleanSample(c.in), c.cleaned) << c.in;
        EXPECT_EQ(clampSample(c.in), c.clamped) << c.in;
        EXPECT_EQ(finiteOrZero(c.in), std::isfinite(c.in) ? c.in : 0.0f) << c.in;
    }
}

TEST(NumericHelpers, OnePoleFollowerReachesOneMinusOneOverEAfterItsTimeConstant) {
    for (double rate : {16000.0, 48000.0, 192000.0}) {
        for (double seconds : {0.0015, 0.02}) {
            const float c = timeConstantCoefficient(seconds, rate);
            float y = 0.0f;
            const auto n = static_cast<int>(std::lround(seconds * rate));
            for (int i = 0; i < n; ++i) {
                y += (1.0f - y) * c;
            }
            EXPECT_NEAR(y, 1.0f - std::exp(-1.0f), 1e-3f) << seconds << " s at " << rate;
        }
    }
}

TEST(NumericHelpers, GainFromLog) {
    EXPECT_EQ(gainFromLog(kNaN), 1.0f);
    EXPECT_EQ(gainFromLog(kInf), 1.0f);
    EXPECT_EQ(gainFromLog(-kInf), 1.0f);
    EXPECT_NEAR(gainFromLog(10.0f), 8.0f, 1e-5f);
    EXPECT_NEAR(gainFromLog(-10.0f), 0.01f, 1e-7f);
    EXPECT_EQ(gainFromLog(0.0f), 1.0f);
    EXPECT_NEAR(gainFromLog(std::log(2.0f)), 2.0f, 1e-6f);
}

TEST(NumericHelpers, Smoothstep) {
    const struct {
        float in;
        float out;
    } cases[] = {{-1.0f, 0.0f},     {0.0f, 0.0f}, {0.25f, 0.15625f}, {0.5f, 0.5f},
                 {0.75f, 0.84375f}, {1.0f, 1.0f}, {2.0f, 1.0f},      {kNaN, 0.0f}};
    for (const auto& c : cases) {
        EXPECT_FLOAT_EQ(smoothstep(c.in), c.out) << c.in;
    }
}

TEST(NumericHelpers, WrapPhase) {
    const struct {
        float in;
        float out;
    } cases[] = {{0.0f, 0.0f},
                 {kPi / 2, kPi / 2},
                 {3 * kPi / 2, -kPi / 2},
                 {-3 * kPi / 2, kPi / 2},
                 {10 * kPi + 0.3f, 0.3f},
                 {-10 * kPi - 0.3f, -0.3f},
                 {1000.0f, static_cast<float>(1000.0 - 159.0 * 6.2831855f)}};
    for (const auto& c : cases) {
        const float w = wrapPhase(c.in);
        EXPECT_NEAR(w, c.out, 1e-4f) << c.in;
        EXPECT_LE(std::fabs(w), kPi + 1e-6f);
    }
}

TEST(NumericHelpers, WrapPhaseIsTheIeeeRemainder) {
    // Bit for bit, over small and large phases, exact multiples and half-way points of the
    // period, their float neighbours, and non-finite values.
    const float period = 6.2831855f;
    std::vector<float> values = {0.0f,          -0.0f,         period, -period,    0.5f * period, -0.5f * period,
                                 1.5f * period, 2.5f * period, 1e6f,   1048576.0f, 3e7f,          1e30f};
    for (int k = -300; k <= 300; ++k) {
        const float half = (static_cast<float>(k) + 0.5f) * period;
        values.insert(values.end(),
                      {half, std::nextafter(half, 0.0f), std::nextafter(half, 1e9f), static_cast<float>(k) * period});
    }
    for (float x = -2000.0f; x < 2000.0f; x += 0.37f) {
        values.push_back(x);
    }
    for (float v : values) {
        const float expected = std::remainder(v, period);
        EXPECT_EQ(std::bit_cast<std::uint32_t>(wrapPhase(v)), std::bit_cast<std::uint32_t>(expected)) << v;
    }
    for (float v : {kNaN, std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()}) {
        EXPECT_TRUE(std::isnan(wrapPhase(v)));
    }
}

TEST(NumericHelpers, Frac) {
    EXPECT_DOUBLE_EQ(frac(2.75), 0.75);
    EXPECT_DOUBLE_EQ(frac(-0.25), 0.75);
    EXPECT_DOUBLE_EQ(frac(3.0), 0.0);
    EXPECT_DOUBLE_EQ(frac(1e9 + 0.5), 0.5);
}

TEST(RetimeFrameCoefficient, FollowsTheElapsedTime) {
    constexpr double rate = 48000.0;
    constexpr float c = 0.055f;
    // One 8 ms frame: unchanged.
    EXPECT_EQ(retimeFrameCoefficient(c, 384, rate), c);
    // Two 4 ms steps move a follower exactly as far as one 8 ms step, and one 16 ms step as
    // far as two 8 ms steps.
    const double half = retimeFrameCoefficient(c, 192, rate);
    EXPECT_NEAR((1.0 - half) * (1.0 - half), 1.0 - c, 1e-6);
    const double twice = retimeFrameCoefficient(c, 768, rate);
    EXPECT_NEAR(1.0 - twice, (1.0 - c) * (1.0 - c), 1e-6);
    // The same at another rate: the time counts, not the samples.
    EXPECT_NEAR(retimeFrameCoefficient(c, 3072, 192000.0), twice, 1e-6);
    // Very long gaps count as at most 500 ms.
    EXPECT_NEAR(retimeFrameCoefficient(0.01f, 48000 * 10, rate), 1.0 - std::pow(0.99, 62.5), 1e-5);
}

TEST(RetimeFrameCoefficient, EdgeCasesReturnTheCleanCoefficient) {
    const struct {
        float c;
        std::uint64_t elapsed;
        double rate;
        float expected;
    } cases[] = {
        {0.3f, 0, 48000.0, 0.3f},    // nothing elapsed
        {0.0f, 999, 48000.0, 0.0f},  // no movement stays none
        {1.0f, 10, 48000.0, 1.0f},   // a jump stays a jump
        {kNaN, 999, 48000.0, 0.0f},
        {1.5f, 999, 48000.0, 1.0f},
        {-0.5f, 999, 48000.0, 0.0f},
        {0.3f, 999, 0.0, 0.3f},
        {0.3f, 999, std::numeric_limits<double>::infinity(), 0.3f},
    };
    for (const auto& k : cases) {
        EXPECT_EQ(retimeFrameCoefficient(k.c, k.elapsed, k.rate), k.expected)
            << k.c << " " << k.elapsed << " " << k.rate;
    }
}

}  // namespace
}  // namespace morvaskelde::vudozizudiru
