#include "pitch/FastPhase.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

namespace morvaskelde::vudozizudiru {
namespace {

// Over the whole plane (every direction, magnitudes from 1e-30 to 1e30) the polynomial stays
// within 3.5e-7 rad of the exact angle (the float nearest to pi is itself 8.7e-8 off, and a
// unit in the last place there is 2.4e-7). A phase error of that size moves a frame's frequency
// estimate by 3.5e-7 / hop rad per sample: below 1e-4 Hz at 48 kHz even for the shortest hop,
// far under anything audible.
TEST(FastPhase, StaysWithinAThirdOfAMicroRadianOfAtan2) {
    double worst = 0.0;
    for (int i = 0; i < 200000; ++i) {
        const double angle = -std::numbers::pi + 2.0 * std::numbers::pi * (i + 0.5) / 200000.0;
        for (double magnitude : {1e-30, 1e-3, 1.0, 7.5e4, 1e30}) {
            const auto x = static_cast<float>(magnitude * std::cos(angle));
            const auto y = static_cast<float>(magnitude * std::sin(angle));
            const double exact = std::atan2(static_cast<double>(y), static_cast<double>(x));
            worst = std::max(worst, std::fabs(fastAtan2(y, x) - exact));
        }
    }
    EXPECT_LT(worst, 3.5e-7);
}

TEST(FastPhase, AxesSignedZerosAndNanAsAtan2) {
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        float y;
        float x;
    } cases[] = {{0.0f, 0.0f},  {-0.0f, 0.0f}, {0.0f, -0.0f},  {-0.0f, -0.0f},   {0.0f, 2.0f},
                 {-0.0f, 2.0f}, {0.0f, -2.0f}, {-0.0f, -2.0f}, {3.0f, 0.0f},     {-3.0f, 0.0f},
                 {3.0f, -0.0f}, {1.0f, 1.0f},  {-1.0f, -1.0f}, {1e-38f, -1e38f}, {5.0f, inf}};
    for (const auto& c : cases) {
        const float expected = std::atan2(c.y, c.x);
        const float got = fastAtan2(c.y, c.x);
        EXPECT_NEAR(got, expected, 3.5e-7f) << c.y << ", " << c.x;
        EXPECT_EQ(std::signbit(got), std::signbit(expected)) << c.y << ", " << c.x;
    }
    EXPECT_TRUE(std::isnan(fastAtan2(std::nanf(""), 1.0f)));
    EXPECT_TRUE(std::isnan(fastAtan2(1.0f, std::nanf(""))));
}

}  // namespace
}  // namespace morvaskelde::vudozizudiru
