#include "pitch/Fft.h"
#include "pitch/tests/support/ReferenceFft.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <complex>
#include <cstring>
#include <numbers>
#include <random>
#include <thread>
#include <vector>

namespace morvaskelde::vudozizudiru {
namespace {

using Complex = std::complex<float>;

// Sizes in use: the shifter and envelope analyser (64..16384, inverse divided by the size), the
// 256- and 1024-point instances (no inverse scaling) and the spectrum analyser's 4096 points.
struct SizeCase {
    std::size_t size;
    FftTables::InverseScale scale;
};

std::vector<SizeCase> sizesInUse() {
    std::vector<SizeCase> cases;
    for (std::size_t n = 64; n <= 16384; n *= 2) {
        cases.push_back({n, FftTables::InverseScale::DivideBySize});
    }
    for (std::size_t n : {256u, 1024u, 4096u}) {
        cases.push_back({n, FftTables::InverseScale::None});
    }
    return cases;
}

AlignedVector<Complex> randomSignal(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    AlignedVector<Complex> x(n);
    for (auto& v : x) {
        v = {dist(rng), dist(rng)};
    }
    return x;
}

// Naive DFT in double precision: X_k = sum_i x_i e^(-+2 pi i k i / n), from a table of the n
// roots of unity.
class NaiveDft {
public:
    explicit NaiveDft(std::size_t n) : roots(n) {
        for (std::size_t m = 0; m < n; ++m) {
            roots[m] = std::polar(1.0, -2.0 * std::numbers::pi * static_cast<double>(m) / static_cast<double>(n));
        }
    }

    std::complex<double> bin(const AlignedVector<Complex>& x, std::size_t k, bool inverse) const {
        const std::size_t n = x.size();
        std::complex<double> sum = 0.0;
        for (std::size_t i = 0; i < n; ++i) {
            const std::complex<double> r = roots[(k * i) % n];
            sum += std::complex<double>(x[i]) * (inverse ? std::conj(r) : r);
        }
        return sum;
    }

private:
    std::vector<std::complex<double>> roots;
};

// Relative RMS error of `got` against the naive DFT over a set of bins (every bin up to 4096
// points, an evenly spread set of 256 bins above).
double errorAgainstDft(const AlignedVector<Complex>& input, const AlignedVector<Complex>& got, bool inverse,
                       double outputScale) {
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

TEST(Fft, MatchesTheNaiveDftForEverySizeInUse) {
    for (const SizeCase& c : sizesInUse()) {
        SCOPED_TRACE("size " + std::to_string(c.size));
        FftTables tables;
        ASSERT_TRUE(tables.prepare(c.size, c.scale));
        const AlignedVector<Complex> input = randomSignal(c.size, static_cast<unsigned>(c.size));

        AlignedVector<Complex> forward = input;
        fft(tables, forward.data(), false);
        EXPECT_LT(errorAgainstDft(input, forward, false, 1.0), 2e-6);

        AlignedVector<Complex> inverse = input;
        fft(tables, inverse.data(), true);
        const double scale = c.scale == FftTables::InverseScale::DivideBySize ? 1.0 / static_cast<double>(c.size) : 1.0;
        EXPECT_LT(errorAgainstDft(input, inverse, true, scale), 2e-6);
    }
}

TEST(Fft, ImpulseTransformsToAllOnesAndBack) {
    for (const SizeCase& c : sizesInUse()) {
        SCOPED_TRACE("size " + std::to_string(c.size));
        FftTables tables;
        ASSERT_TRUE(tables.prepare(c.size, c.scale));
        AlignedVector<Complex> x(c.size);
        x[0] = 1.0f;
        fft(tables, x.data(), false);
        for (const Complex& v : x) {
            ASSERT_EQ(v, Complex(1.0f, 0.0f));
        }
        fft(tables, x.data(), true);
        const float peak = c.scale == FftTables::InverseScale::DivideBySize ? 1.0f : static_cast<float>(c.size);
        EXPECT_EQ(x[0], Complex(peak, 0.0f));
        for (std::size_t i = 1; i < c.size; ++i) {
            ASSERT_EQ(x[i], Complex(0.0f, 0.0f)) << "index " << i;
        }
    }
}

TEST(Fft, RoundTripScalesAsTheInstanceSays) {
    const struct {
        FftTables::InverseScale scale;
        float factor;
    } cases[] = {{FftTables::InverseScale::DivideBySize, 1.0f}, {FftTables::InverseScale::None, 256.0f}};
    for (const auto& c : cases) {
        FftTables tables;
        ASSERT_TRUE(tables.prepare(256, c.scale));
        const AlignedVector<Complex> input = randomSignal(256, 3);
        AlignedVector<Complex> x = input;
        fft(tables, x.data(), false);
        fft(tables, x.data(), true);
        for (std::size_t i = 0; i < x.size(); ++i) {
            EXPECT_NEAR(x[i].real(), c.factor * input[i].real(), 2e-5f * c.factor);
            EXPECT_NEAR(x[i].imag(), c.factor * input[i].imag(), 2e-5f * c.factor);
        }
    }
}

TEST(Fft, TwoPointsIsOneButterflyWithUnitTwiddle) {
    FftTables tables;
    ASSERT_TRUE(tables.prepare(2, FftTables::InverseScale::DivideBySize));
    AlignedVector<Complex> x = {{3.0f, 1.0f}, {0.5f, -2.0f}};
    fft(tables, x.data(), false);
    EXPECT_EQ(x[0], Complex(3.5f, -1.0f));
    EXPECT_EQ(x[1], Complex(2.5f, 3.0f));
}

// The largest difference of any bin from the oracle, relative to the oracle's RMS bin
// magnitude.
double worstBinError(const AlignedVector<Complex>& got, const std::vector<Complex>& oracle, std::size_t bins) {
    double power = 0.0;
    double worst = 0.0;
    for (std::size_t k = 0; k < bins; ++k) {
        power += std::norm(std::complex<double>(oracle[k]));
        worst = std::max(worst, std::abs(std::complex<double>(got[k]) - std::complex<double>(oracle[k])));
    }
    return worst / std::sqrt(power / static_cast<double>(bins));
}

// The radix-2 transform the engine used before is the oracle: every transform in use, complex
// and real, forward and inverse, agrees with it bin by bin within about a micro-part of the
// spectrum's RMS level (the radix-2 transform's own rounding is of that order at 16384 points).
TEST(Fft, AgreesWithTheRadixTwoOracleBinByBin) {
    const auto bound = [](std::size_t n) { return 1.5e-7 * std::log2(static_cast<double>(n)); };
    for (const SizeCase& c : sizesInUse()) {
        SCOPED_TRACE("size " + std::to_string(c.size));
        const std::size_t n = c.size;
        const std::size_t half = n / 2;
        FftTables tables;
        ASSERT_TRUE(tables.prepare(n, c.scale));
        const float scale = c.scale == FftTables::InverseScale::DivideBySize ? 1.0f / static_cast<float>(n) : 1.0f;
        const AlignedVector<Complex> input = randomSignal(n, 5);

        for (bool inverse : {false, true}) {
            std::vector<Complex> oracle(input.begin(), input.end());
            test_support::referenceFft(n, oracle.data(), inverse);
            for (Complex& v : oracle) {
                v *= inverse ? scale : 1.0f;
            }
            AlignedVector<Complex> x = input;
            fft(tables, x.data(), inverse);
            EXPECT_LT(worstBinError(x, oracle, n), bound(n)) << (inverse ? "inverse" : "forward");
        }

        // Real forward: bins 0..n/2 of the complex transform of (x, 0).
        AlignedVector<float> real(n);
        std::vector<Complex> oracle(n);
        for (std::size_t i = 0; i < n; ++i) {
            real[i] = input[i].real();
            oracle[i] = {real[i], 0.0f};
        }
        test_support::referenceFft(n, oracle.data(), false);
        AlignedVector<Complex> bins(half + 1);
        forwardReal(tables, real.data(), bins.data());
        EXPECT_LT(worstBinError(bins, oracle, half + 1), bound(n)) << "real forward";

        // Real inverse: the real part of the inverse of the Hermitian spectrum that bins
        // 0..n/2 give; the imaginary parts of bins 0 and n/2 do not count.
        AlignedVector<Complex> spectrum(input.begin(), input.begin() + static_cast<long>(half + 1));
        std::vector<Complex> hermitian(n);
        hermitian[0] = {spectrum[0].real(), 0.0f};
        hermitian[half] = {spectrum[half].real(), 0.0f};
        for (std::size_t k = 1; k < half; ++k) {
            hermitian[k] = spectrum[k];
            hermitian[n - k] = std::conj(spectrum[k]);
        }
        test_support::referenceFft(n, hermitian.data(), true);
        AlignedVector<Complex> expected(n);
        for (std::size_t i = 0; i < n; ++i) {
            expected[i] = {hermitian[i].real() * scale, 0.0f};
        }
        AlignedVector<float> out(n);
        inverseReal(tables, spectrum.data(), out.data());
        AlignedVector<Complex> got(n);
        for (std::size_t i = 0; i < n; ++i) {
            got[i] = {out[i], 0.0f};
        }
        EXPECT_LT(worstBinError(got, std::vector<Complex>(expected.begin(), expected.end()), n), bound(n))
            << "real inverse";
    }
}

bool bitIdentical(const AlignedVector<Complex>& a, const AlignedVector<Complex>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(Complex)) == 0;
}

// Instances of equal size agree bit for bit, and so does a buffer at another alignment (it
// goes through the instance's own buffer); the reference arithmetic gives the oracle's bits.
TEST(Fft, EqualSizesAgreeBitForBitAtAnyAlignment) {
    for (std::size_t n : {4u, 64u, 2048u}) {
        for (bool inverse : {false, true}) {
            SCOPED_TRACE("size " + std::to_string(n) + (inverse ? " inverse" : " forward"));
            FftTables tables;
            ASSERT_TRUE(tables.prepare(n, FftTables::InverseScale::None));
            const AlignedVector<Complex> input = randomSignal(n, 11);
            AlignedVector<Complex> first = input;
            fft(tables, first.data(), inverse);

            FftTables other;
            ASSERT_TRUE(other.prepare(n, FftTables::InverseScale::None));
            AlignedVector<Complex> again = input;
            fft(other, again.data(), inverse);
            EXPECT_TRUE(bitIdentical(again, first));

            AlignedVector<Complex> shifted(n + 1);
            std::copy(input.begin(), input.end(), shifted.begin() + 1);
            fft(other, shifted.data() + 1, inverse);
            EXPECT_EQ(std::memcmp(shifted.data() + 1, first.data(), n * sizeof(Complex)), 0);

            std::vector<Complex> oracle(input.begin(), input.end());
            test_support::referenceFft(n, oracle.data(), inverse);
            AlignedVector<Complex> referenced = input;
            {
                test_support::ScopedReferenceArithmetic reference;
                EXPECT_TRUE(referenceArithmetic());
                fft(tables, referenced.data(), inverse);
            }
            EXPECT_FALSE(referenceArithmetic());
            EXPECT_EQ(std::memcmp(referenced.data(), oracle.data(), n * sizeof(Complex)), 0);
        }
    }
}

// Instances prepared, used and destroyed on several threads at once (several processors being
// set up in one host) stay correct: the planner is used under one lock for the whole process.
TEST(Fft, InstancesMadeOnSeveralThreadsAtOnceTransformCorrectly) {
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (unsigned t = 0; t < 4; ++t) {
        threads.emplace_back([t, &wrong] {
            for (int round = 0; round < 40; ++round) {
                const std::size_t n = std::size_t{64} << ((t + static_cast<unsigned>(round)) % 6);
                FftTables tables;
                if (!tables.prepare(n, FftTables::InverseScale::DivideBySize)) {
                    ++wrong;
                    continue;
                }
                AlignedVector<Complex> x(n);
                x[1] = 1.0f;
                fft(tables, x.data(), false);
                fft(tables, x.data(), true);
                if (std::abs(x[1] - Complex(1.0f, 0.0f)) > 1e-5f || std::abs(x[0]) > 1e-5f) {
                    ++wrong;
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(wrong.load(), 0);
}

TEST(Fft, RefusesSizesThatAreNotPowersOfTwo) {
    FftTables tables;
    for (std::size_t n : {0u, 1u, 3u, 100u, 1000u}) {
        EXPECT_FALSE(tables.prepare(n, FftTables::InverseScale::None)) << n;
        EXPECT_FALSE(tables.prepared());
    }
    EXPECT_TRUE(tables.prepare(512, FftTables::InverseScale::None));
    EXPECT_EQ(tables.size(), 512u);
}

}  // namespace
}  // namespace morvaskelde::vudozizudiru
