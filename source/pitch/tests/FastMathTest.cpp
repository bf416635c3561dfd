#include "pitch/FastMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace morvaskelde::vudozizudiru {
namespace {

void sinCos(float angle, float& s, float& c) {
    __m128 sv;
    __m128 cv;
    sinCosPs(_mm_set1_ps(angle), sv, cv);
    s = _mm_cvtss_f32(sv);
    c = _mm_cvtss_f32(cv);
}

// Sine and cosine within 1.5e-7 of the exact values for the synthesis phases a frame forms
// (up to a few thousand radians: a long frame's phases refer to its centre). A rotation that far
// off changes a bin by -136 dB at most.
TEST(FastMath, SineAndCosineWithinOneAndAHalfTenMillionths) {
    double worst = 0.0;
    for (int i = -400000; i <= 400000; ++i) {
        const float angle = static_cast<float>(i) * 0.0125f + 0.001f * static_cast<float>(i % 7);
        float s = 0.0f;
        float c = 0.0f;
        sinCos(angle, s, c);
        worst = std::max(worst, std::fabs(s - std::sin(static_cast<double>(angle))));
        worst = std::max(worst, std::fabs(c - std::cos(static_cast<double>(angle))));
    }
    EXPECT_LT(worst, 1.5e-7);
    float s = 1.0f;
    float c = 1.0f;
    sinCos(0.0f, s, c);
    EXPECT_EQ(s, 0.0f);
    EXPECT_EQ(c, 1.0f);
    sinCos(std::numeric_limits<float>::infinity(), s, c);
    EXPECT_TRUE(std::isnan(s) && std::isnan(c));
    sinCos(std::nanf(""), s, c);
    EXPECT_TRUE(std::isnan(s) && std::isnan(c));
}

// exp within 3e-7 relative over the formant gains' range (ln 1/16 .. ln 16) and beyond; exp(0)
// is exactly 1, so a bin without formant work keeps its magnitude bit for bit.
TEST(FastMath, ExpWithinThreeTenMillionthsRelative) {
    double worst = 0.0;
    for (int i = -200000; i <= 200000; ++i) {
        const float x = static_cast<float>(i) * 1e-4f;
        const float got = _mm_cvtss_f32(expPs(_mm_set1_ps(x)));
        const double exact = std::exp(static_cast<double>(x));
        worst = std::max(worst, std::fabs(got - exact) / exact);
    }
    EXPECT_LT(worst, 3e-7);
    EXPECT_EQ(_mm_cvtss_f32(expPs(_mm_set1_ps(0.0f))), 1.0f);
}

// ln within 2e-7 (relative above ln x = 1) over the ratios the harmonic envelope's roll-off
// takes (1 up to the Nyquist frequency over the lowest analysed top, and far beyond) and across
// the float range; ln 1 is exactly 0, so a frequency at the top rolls off by exactly nothing.
TEST(FastMath, LogWithinTwoTenMillionths) {
    double worst = 0.0;
    for (int i = 0; i <= 400000; ++i) {
        const float x = 1.0f + static_cast<float>(i) * 2.5e-4f;
        const float got = _mm_cvtss_f32(logPs(_mm_set1_ps(x)));
        const double exact = std::log(static_cast<double>(x));
        worst = std::max(worst, std::fabs(got - exact) / std::max(1.0, std::fabs(exact)));
    }
    for (int i = -250; i <= 250; ++i) {
        const float x = std::ldexp(1.37f, i / 2);
        const float got = _mm_cvtss_f32(logPs(_mm_set1_ps(x)));
        const double exact = std::log(static_cast<double>(x));
        worst = std::max(worst, std::fabs(got - exact) / std::max(1.0, std::fabs(exact)));
    }
    EXPECT_LT(worst, 2e-7);
    EXPECT_EQ(_mm_cvtss_f32(logPs(_mm_set1_ps(1.0f))), 0.0f);
}

}  // namespace
}  // namespace morvaskelde::vudozizudiru
