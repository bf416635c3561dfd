#include "pitch/Fft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <numbers>
#include <random>
#include <vector>

namespace morvaskelde::vudozizudiru {
namespace {

using Complex = std::complex<float>;

// Sizes in use: the shifter and envelope analyser (64..16384, single-precision twiddles) and the
// 256- and 1024-point instances (double-precision twiddles, no inverse scaling).
struct SizeCase {
    std::size_t size;
    FftTables::TwiddlePrecision precision;
    FftTables::InverseScale scale;
};

std::vector<SizeCase> sizesInUse()
{
    std::vector<SizeCase> cases;
    for (std::size_t n = 64; n <= 16384; n *= 2) {
        cases.push_back(
            {n, FftTables::TwiddlePrecision::Single, FftTables::InverseScale::DivideBySize});
    }
    cases.push_back({256, FftTables::TwiddlePrecision::Double, FftTables::InverseScale::None});
    cases.push_back({1024, FftTables::TwiddlePrecision::Double, FftTables::InverseScale::None});
    return cases;
}

std::vector<Complex> randomSignal(std::size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<Complex> x(n);
    for (auto& v : x) {
        v = {dist(rng), dist(rng)};
    }
    return x;
}

// Naive DFT in double precision: X_k = sum_i x_i e^(-+2 pi i k i / n), from a table of the n
// roots of unity.
class NaiveDft {
public:
    explicit NaiveDft(std::size_t n) : roots_(n)
    {
        for (std::size_t m = 0; m < n; ++m) {
            roots_[m] = std::polar(1.0, -2.0 * std::numbers::pi * static_cast<double>(m)
                                            / static_cast<double>(n));
        }
    }

    std::complex<double> bin(const std::vector<Complex>& x, std::size_t k, bool inverse) const
    {
        const std::size_t n = x.size();
        std::complex<double> sum = 0.0;
        for (std::size_t i = 0; i < n; ++i) {
            const std::complex<double> r = roots_[(k * i) % n];
            sum += std::complex<double>(x[i]) * (inverse ? std::conj(r) : r);
        }
        return sum;
    }

private:
    std::vector<std::complex<double>> roots_;
};

// Relative RMS error of `got` against the naive DFT over a set of bins (every bin up to 4096
// points, an evenly spread set of 256 bins above).
double errorAgainstDft(const std::vector<Complex>& input, const std::vector<Complex>& got,
                       bool inverse, double outputScale)
{
    const std::size_t n = input.size();
    const NaiveDft dft(n);
    const std::size_t step = n <= 4096 ? 1 : n / 256;
    double err = 0.0;
    double ref = 0.0;
    for (std::size_t k = 0; k < n; k += step) {
        const std::size_t bin = (k + (step > 1 ? 7 : 0)) % n;
        const std::complex<double> expected = dft.bin(input, bin, inverse) * outputScale;
        err += std::norm(std::complex<double>(got[bin]) - expected);
        ref += std::norm(expected);
    }
    return std::sqrt(err / ref);
}

TEST(Fft, MatchesTheNaiveDftForEverySizeInUse)
{
    for (const SizeCase& c : sizesInUse()) {
        SCOPED_TRACE("size " + std::to_string(c.size));
        FftTables tables;
        ASSERT_TRUE(tables.prepare(c.size, c.precision, c.scale));
        const std::vector<Complex> input = randomSignal(c.size, static_cast<unsigned>(c.size));

        std::vector<Complex> forward = input;
        fft(tables, forward.data(), false);
        EXPECT_LT(errorAgainstDft(input, forward, false, 1.0), 2e-6);

        std::vector<Complex> inverse = input;
        fft(tables, inverse.data(), true);
        const double scale = c.scale == FftTables::InverseScale::DivideBySize
            ? 1.0 / static_cast<double>(c.size)
            : 1.0;
        EXPECT_LT(errorAgainstDft(input, inverse, true, scale), 2e-6);
    }
}

TEST(Fft, ImpulseTransformsToAllOnesAndBack)
{
    for (const SizeCase& c : sizesInUse()) {
        SCOPED_TRACE("size " + std::to_string(c.size));
        FftTables tables;
        ASSERT_TRUE(tables.prepare(c.size, c.precision, c.scale));
        std::vector<Complex> x(c.size);
        x[0] = 1.0f;
        fft(tables, x.data(), false);
        for (const Complex& v : x) {
            ASSERT_EQ(v, Complex(1.0f, 0.0f));
        }
        fft(tables, x.data(), true);
        const float peak = c.scale == FftTables::InverseScale::DivideBySize
                               ? 1.0f
                               : static_cast<float>(c.size);
        EXPECT_EQ(x[0], Complex(peak, 0.0f));
        for (std::size_t i = 1; i < c.size; ++i) {
            ASSERT_EQ(x[i], Complex(0.0f, 0.0f)) << "index " << i;
        }
    }
}

TEST(Fft, RoundTripScalesAsTheInstanceSays)
{
    const struct {
        FftTables::InverseScale scale;
        float factor;
    } cases[]
        = {{FftTables::InverseScale::DivideBySize, 1.0f}, {FftTables::InverseScale::None, 256.0f}};
    for (const auto& c : cases) {
        FftTables tables;
        ASSERT_TRUE(tables.prepare(256, FftTables::TwiddlePrecision::Double, c.scale));
        const std::vector<Complex> input = randomSignal(256, 3);
        std::vector<Complex> x = input;
        fft(tables, x.data(), false);
        fft(tables, x.data(), true);
        for (std::size_t i = 0; i < x.size(); ++i) {
            EXPECT_NEAR(x[i].real(), c.factor * input[i].real(), 2e-5f * c.factor);
            EXPECT_NEAR(x[i].imag(), c.factor * input[i].imag(), 2e-5f * c.factor);
        }
    }
}

TEST(Fft, TwoPointsIsOneButterflyWithUnitTwiddle)
{
    FftTables tables;
    ASSERT_TRUE(tables.prepare(
        2, FftTables::TwiddlePrecision::Single, FftTables::InverseScale::DivideBySize));
    std::vector<Complex> x = {{3.0f, 1.0f}, {0.5f, -2.0f}};
    fft(tables, x.data(), false);
    EXPECT_EQ(x[0], Complex(3.5f, -1.0f));
    EXPECT_EQ(x[1], Complex(2.5f, 3.0f));
}

// The butterfly loop exactly as the transform is defined, stage by stage.
void referenceButterflies(std::vector<Complex>& x, const FftTables& tables, bool inverse)
{
    const std::size_t n = x.size();
    const auto tw = tables.twiddles();
    for (std::size_t b = 2; b <= n; b *= 2) {
        for (std::size_t c = 0; c < n; c += b) {
            for (std::size_t i = 0; i < b / 2; ++i) {
                const Complex w = tw[i * n / b];
                const float wr = w.real();
                const float wi = inverse ? -w.imag() : w.imag();
                const Complex y = x[c + i + b / 2];
                const Complex t(wr * y.real() - wi * y.imag(), wr * y.imag() + wi * y.real());
                const Complex u = x[c + i];
                x[c + i + b / 2] = Complex(u.real() - t.real(), u.imag() - t.imag());
                x[c + i] = Complex(u.real() + t.real(), u.imag() + t.imag());
            }
        }
    }
}

bool bitIdentical(const std::vector<Complex>& a, const std::vector<Complex>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(Complex)) == 0;
}

TEST(Fft, KeepsTheStageButterflyOrderBitForBit)
{
    for (std::size_t n : {4u, 64u, 2048u}) {
        for (bool inverse : {false, true}) {
            SCOPED_TRACE("size " + std::to_string(n) + (inverse ? " inverse" : " forward"));
            FftTables tables;
            ASSERT_TRUE(tables.prepare(
                n, FftTables::TwiddlePrecision::Single, FftTables::InverseScale::None));
            const std::vector<Complex> input = randomSignal(n, 11);

            std::vector<Complex> expected(n);
            for (std::size_t i = 0; i < n; ++i) {
                expected[tables.bitReverse()[i]] = input[i];
            }
            referenceButterflies(expected, tables, inverse);

            std::vector<Complex> natural = input;
            fft(tables, natural.data(), inverse);
            EXPECT_TRUE(bitIdentical(natural, expected));

            // Written straight to the bit-reversed positions, without the swap pass.
            std::vector<Complex> reversed(n);
            for (std::size_t i = 0; i < n; ++i) {
                reversed[tables.bitReverse()[i]] = input[i];
            }
            fftBitReversed(tables, reversed.data(), inverse);
            EXPECT_TRUE(bitIdentical(reversed, expected));

            FftTables other;
            ASSERT_TRUE(other.prepare(
                n, FftTables::TwiddlePrecision::Single, FftTables::InverseScale::None));
            std::vector<Complex> again = input;
            fft(other, again.data(), inverse);
            EXPECT_TRUE(bitIdentical(again, natural));
        }
    }
}

TEST(Fft, RefusesSizesThatAreNotPowersOfTwo)
{
    FftTables tables;
    for (std::size_t n : {0u, 1u, 3u, 100u, 1000u}) {
        EXPECT_FALSE(
            tables.prepare(n, FftTables::TwiddlePrecision::Single, FftTables::InverseScale::None))
            << n;
        EXPECT_FALSE(tables.prepared());
    }
    EXPECT_TRUE(
        tables.prepare(512, FftTables::TwiddlePrecision::Single, FftTables::InverseScale::None));
    EXPECT_EQ(tables.size(), 512u);
    EXPECT_EQ(tables.swapPairs().size(), (512u - 32u) / 2u);  // 2^9: 32 palindromic indices
}

} // namespace
} // namespace morvaskelde::vudozizudiru
