#include "pitch/DifferenceSums.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace morvaskelde::vudozizudiru {
namespace {

std::vector<float> noise(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> x(n);
    for (float& v : x) {
        v = dist(rng);
    }
    return x;
}

// Lengths the detector uses (its windows of 64 to 512 and overlaps of 32 to 256) and ones that
// leave a remainder after the groups of four or eight; the sums (both implementations where the
// machine has AVX) agree with the plain loops to a few units in the last place of a double.
TEST(DifferenceSums, AgreeWithThePlainLoops) {
    const std::vector<float> f = noise(1200, 1);
    const double w[8] = {-0.012, 0.055, -0.16, 0.87, 0.29, -0.07, 0.021, -0.004};
    for (int n : {0, 1, 3, 4, 5, 32, 63, 64, 192, 255, 256, 512}) {
        SCOPED_TRACE(n);
        double plain = 0.0;
        double difference = 0.0;
        double energy = 0.0;
        double interpolated = 0.0;
        for (int j = 0; j < n; ++j) {
            const double d = static_cast<double>(f[j]) - f[j + 97];
            plain += d * d;
            const double a = f[j];
            const double b = f[j + 97];
            difference += (a - b) * (a - b);
            energy += a * a + b * b;
            const float* s = f.data() + 40 + j;
            const double y = w[0] * s[0] + w[1] * s[1] + w[2] * s[2] + w[3] * s[3] + w[4] * s[4] + w[5] * s[5] +
                             w[6] * s[6] + w[7] * s[7];
            interpolated += (f[j] - y) * (f[j] - y);
        }
        const double tolerance = 1e-14;
        EXPECT_NEAR(squaredDifferenceSum(f.data(), f.data() + 97, n), plain, tolerance * plain);
        EXPECT_NEAR(differenceSums::squaredDifferenceSumSse2(f.data(), f.data() + 97, n), plain, tolerance * plain);
        EXPECT_NEAR(differenceSums::interpolatedDifferenceSumSse2(f.data(), f.data() + 40, w, n), interpolated,
                    tolerance * interpolated);
        if (differenceSums::avxAvailable()) {
            EXPECT_NEAR(differenceSums::squaredDifferenceSumAvx(f.data(), f.data() + 97, n), plain, tolerance * plain);
            EXPECT_NEAR(differenceSums::interpolatedDifferenceSumAvx(f.data(), f.data() + 40, w, n), interpolated,
                        tolerance * interpolated);
        }
        const DifferenceAndEnergy sums = differenceAndEnergySum(f.data(), f.data() + 97, n);
        EXPECT_NEAR(sums.difference, difference, tolerance * difference);
        EXPECT_NEAR(sums.energy, energy, tolerance * energy);
        EXPECT_NEAR(interpolatedDifferenceSum(f.data(), f.data() + 40, w, n), interpolated, tolerance * interpolated);
    }
}

// The pair of lags gives for each lag the bits the single sum gives (the detector's scan
// takes two lags at once and must find the same differences), and so do its sums over a
// shorter newest part taken in the same pass (Studio's short window), with the AVX form and
// the form the machine picks, for lengths with and without a remainder after groups of eight.
TEST(DifferenceSums, PairOfLagsIsBitForBitTwoSingleSums) {
    const std::vector<float> f = noise(1200, 3);
    const struct {
        int n;
        int m;
    } lengths[] = {{0, 0},     {1, 0},     {7, 1},     {8, 7},    {9, 8},    {63, 9},    {64, 63}, {100, 64},
                   {192, 100}, {255, 192}, {256, 255}, {512, 64}, {512, 99}, {512, 512}, {300, 0}};
    for (const auto& length : lengths) {
        for (int lag : {1, 2, 31, 97, 400}) {
            const int n = length.n;
            const int m = length.m;
            SCOPED_TRACE(testing::Message() << "n " << n << ", m " << m << ", lag " << lag);
            const float* a = f.data();
            const float* b = f.data() + lag;
            double pair[2] = {-1.0, -1.0};
            squaredDifferenceSumPair(a, b, n, pair);
            EXPECT_EQ(pair[0], squaredDifferenceSum(a, b, n));
            EXPECT_EQ(pair[1], squaredDifferenceSum(a, b + 1, n));
            double both[2] = {-1.0, -1.0};
            double within[2] = {-1.0, -1.0};
            squaredDifferenceSumPair(a, b, n, both, m, within);
            EXPECT_EQ(both[0], pair[0]);
            EXPECT_EQ(both[1], pair[1]);
            EXPECT_EQ(within[0], squaredDifferenceSum(a, b, m));
            EXPECT_EQ(within[1], squaredDifferenceSum(a, b + 1, m));
            if (differenceSums::avxAvailable()) {
                double wide[2] = {-1.0, -1.0};
                double wideWithin[2] = {-1.0, -1.0};
                differenceSums::squaredDifferenceSumPairAvx(a, b, n, wide, m, wideWithin);
                EXPECT_EQ(wide[0], differenceSums::squaredDifferenceSumAvx(a, b, n));
                EXPECT_EQ(wide[1], differenceSums::squaredDifferenceSumAvx(a, b + 1, n));
                EXPECT_EQ(wideWithin[0], differenceSums::squaredDifferenceSumAvx(a, b, m));
                EXPECT_EQ(wideWithin[1], differenceSums::squaredDifferenceSumAvx(a, b + 1, m));
            }
        }
    }
}

// The AVX interpolated sum adds its terms in a fixed order: eight outputs at a time, outputs
// j + 0..3 and j + 4..7 into two sums of four lanes each, those added lane by lane, then the
// lanes from the lowest, then the remainder one at a time. The same order written out plainly
// gives the same bits, for lengths within and beyond the sum's internal blocks.
TEST(DifferenceSums, AvxInterpolatedSumKeepsItsOrder) {
    if (!differenceSums::avxAvailable()) {
        GTEST_SKIP() << "no AVX";
    }
    const std::vector<float> f = noise(2200, 2);
    const double w[8] = {-0.012, 0.055, -0.16, 0.87, 0.29, -0.07, 0.021, -0.004};
    for (int n : {0, 7, 8, 15, 192, 255, 256, 264, 511, 512, 700, 1030}) {
        SCOPED_TRACE(n);
        const float* s = f.data() + 40;
        const auto term = [&](int j) {
            const float* x = s + j;
            double y = w[0] * x[0];
            for (int m = 1; m < 8; ++m) {
                y += w[m] * x[m];
            }
            const double d = f[static_cast<std::size_t>(j)] - y;
            return d * d;
        };
        double lanes[8] = {};
        int j = 0;
        for (; j + 8 <= n; j += 8) {
            for (int lane = 0; lane < 8; ++lane) {
                lanes[lane] += term(j + lane);
            }
        }
        double sums[4];
        for (int lane = 0; lane < 4; ++lane) {
            sums[lane] = lanes[lane] + lanes[lane + 4];
        }
        const double low = sums[0] + sums[2];
        const double high = sums[1] + sums[3];
        double expected = low + high;
        for (; j < n; ++j) {
            expected += term(j);
        }
        EXPECT_EQ(differenceSums::interpolatedDifferenceSumAvx(f.data(), s, w, n), expected);
    }
}

}  // namespace
}  // namespace morvaskelde::vudozizudiru
