#include "pitch/DifferenceSums.h"

#include <algorithm>
#include <immintrin.h>

namespace morvaskelde::vudozizudiru {
namespace {

double total(__m128d a, __m128d b) noexcept {
    const __m128d sum = _mm_add_pd(a, b);
    return _mm_cvtsd_f64(_mm_add_sd(sum, _mm_unpackhi_pd(sum, sum)));
}

// The same sums four double lanes at a time, on machines with AVX (chosen at run time; the
// bundle runs on any x86-64). No fused multiply-adds: every term stays exactly as above.
__attribute__((target("avx"))) double total(__m256d a, __m256d b) noexcept {
    const __m256d sum = _mm256_add_pd(a, b);
    return total(_mm256_castpd256_pd128(sum), _mm256_extractf128_pd(sum, 1));
}

// The samples left after the last full group of lanes, one at a time, added to `sum`.
inline double squaredDifferenceTail(double sum, const float* a, const float* b, int j, int n) noexcept {
    for (; j < n; ++j) {
        const double d = static_cast<double>(a[j]) - b[j];
        sum += d * d;
    }
    return sum;
}

inline double interpolatedDifferenceTail(double sum, const float* f, const float* s, const double (&w)[8], int j,
                                         int n) noexcept {
    for (; j < n; ++j) {
        const float* x = s + j;
        const double y = w[0] * x[0] + w[1] * x[1] + w[2] * x[2] + w[3] * x[3] + w[4] * x[4] + w[5] * x[5] +
                         w[6] * x[6] + w[7] * x[7];
        const double d = f[j] - y;
        sum += d * d;
    }
    return sum;
}

}  // namespace

namespace differenceSums {

__attribute__((target("avx"))) double squaredDifferenceSumAvx(const float* a, const float* b, int n) noexcept {
    __m256d first = _mm256_setzero_pd();
    __m256d second = _mm256_setzero_pd();
    int j = 0;
    for (; j + 8 <= n; j += 8) {
        const __m256d d0 = _mm256_sub_pd(_mm256_cvtps_pd(_mm_loadu_ps(a + j)), _mm256_cvtps_pd(_mm_loadu_ps(b + j)));
        const __m256d d1 =
            _mm256_sub_pd(_mm256_cvtps_pd(_mm_loadu_ps(a + j + 4)), _mm256_cvtps_pd(_mm_loadu_ps(b + j + 4)));
        first = _mm256_add_pd(first, _mm256_mul_pd(d0, d0));
        second = _mm256_add_pd(second, _mm256_mul_pd(d1, d1));
    }
    return squaredDifferenceTail(total(first, second), a, b, j, n);
}

// One group of eight terms for both lags: acc[0], acc[1] are the two accumulators of lag b,
// acc[2], acc[3] those of lag b + 1.
__attribute__((target("avx"))) inline void pairGroup(const float* a, const float* b, int j,
                                                     __m256d (&acc)[4]) noexcept {
    const __m256d x0 = _mm256_cvtps_pd(_mm_loadu_ps(a + j));
    const __m256d x1 = _mm256_cvtps_pd(_mm_loadu_ps(a + j + 4));
    const __m256d d00 = _mm256_sub_pd(x0, _mm256_cvtps_pd(_mm_loadu_ps(b + j)));
    const __m256d d01 = _mm256_sub_pd(x1, _mm256_cvtps_pd(_mm_loadu_ps(b + j + 4)));
    const __m256d d10 = _mm256_sub_pd(x0, _mm256_cvtps_pd(_mm_loadu_ps(b + j + 1)));
    const __m256d d11 = _mm256_sub_pd(x1, _mm256_cvtps_pd(_mm_loadu_ps(b + j + 5)));
    acc[0] = _mm256_add_pd(acc[0], _mm256_mul_pd(d00, d00));
    acc[1] = _mm256_add_pd(acc[1], _mm256_mul_pd(d01, d01));
    acc[2] = _mm256_add_pd(acc[2], _mm256_mul_pd(d10, d10));
    acc[3] = _mm256_add_pd(acc[3], _mm256_mul_pd(d11, d11));
}

__attribute__((target("avx"))) void squaredDifferenceSumPairAvx(const float* a, const float* b, int n, double (&out)[2],
                                                                int m, double* within) noexcept {
    // Two independent pairs of accumulators, one pair per lag, each taking exactly the terms
    // and additions of squaredDifferenceSumAvx; a is loaded and converted once for both. The
    // sums over the first m terms are what the accumulators hold once the groups within m are
    // added, finished with their own remainder.
    __m256d acc[4] = {_mm256_setzero_pd(), _mm256_setzero_pd(), _mm256_setzero_pd(), _mm256_setzero_pd()};
    int j = 0;
    if (within != nullptr) {
        for (; j + 8 <= m; j += 8) {
            pairGroup(a, b, j, acc);
        }
        within[0] = squaredDifferenceTail(total(acc[0], acc[1]), a, b, j, m);
        within[1] = squaredDifferenceTail(total(acc[2], acc[3]), a, b + 1, j, m);
    }
    for (; j + 8 <= n; j += 8) {
        pairGroup(a, b, j, acc);
    }
    out[0] = squaredDifferenceTail(total(acc[0], acc[1]), a, b, j, n);
    out[1] = squaredDifferenceTail(total(acc[2], acc[3]), a, b + 1, j, n);
}

__attribute__((target("avx"))) double interpolatedDifferenceSumAvx(const float* f, const float* s, const double (&w)[8],
                                                                   int n) noexcept {
    // Each group of eight outputs reads s[j .. j + 14] at eight offsets: the samples are
    // converted to double once per block into a buffer on the stack (the conversion is exact),
    // instead of once per offset. Blocks of kBlock outputs, a multiple of eight, so that the
    // groups and the order of every addition stay as they were.
    constexpr int kBlock = 256;
    alignas(32) double converted[kBlock + 8];
    __m256d weights[8];
    for (int m = 0; m < 8; ++m) {
        weights[m] = _mm256_set1_pd(w[m]);
    }
    __m256d first = _mm256_setzero_pd();
    __m256d second = _mm256_setzero_pd();
    int j = 0;
    for (int blockStart = 0; blockStart + 8 <= n; blockStart += kBlock) {
        const int blockEnd = blockStart + std::min(kBlock, (n - blockStart) / 8 * 8);
        // s[blockStart .. blockEnd + 7): what the groups of this block read.
        const int count = blockEnd - blockStart + 7;
        const float* x = s + blockStart;
        int i = 0;
        for (; i + 4 <= count; i += 4) {
            _mm256_store_pd(converted + i, _mm256_cvtps_pd(_mm_loadu_ps(x + i)));
        }
        for (; i < count; ++i) {
            converted[i] = x[i];
        }
        for (j = blockStart; j < blockEnd; j += 8) {
            const double* y = converted + (j - blockStart);
            // The first term starts the sum as it is (0 + t is t, also for -0).
            __m256d y0 = _mm256_mul_pd(weights[0], _mm256_loadu_pd(y));
            __m256d y1 = _mm256_mul_pd(weights[0], _mm256_loadu_pd(y + 4));
#pragma GCC unroll 7
            for (int m = 1; m < 8; ++m) {
                y0 = _mm256_add_pd(y0, _mm256_mul_pd(weights[m], _mm256_loadu_pd(y + m)));
                y1 = _mm256_add_pd(y1, _mm256_mul_pd(weights[m], _mm256_loadu_pd(y + m + 4)));
            }
            const __m256d d0 = _mm256_sub_pd(_mm256_cvtps_pd(_mm_loadu_ps(f + j)), y0);
            const __m256d d1 = _mm256_sub_pd(_mm256_cvtps_pd(_mm_loadu_ps(f + j + 4)), y1);
            first = _mm256_add_pd(first, _mm256_mul_pd(d0, d0));
            second = _mm256_add_pd(second, _mm256_mul_pd(d1, d1));
        }
    }
    return interpolatedDifferenceTail(total(first, second), f, s, w, j, n);
}

bool avxAvailable() noexcept {
    // Decided once when the library is loaded (no lock on the audio thread later).
    static const bool available = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx") != 0;
    }();
    return available;
}

}  // namespace differenceSums

namespace {

const bool haveAvx = differenceSums::avxAvailable();

}  // namespace

using namespace differenceSums;

double squaredDifferenceSum(const float* a, const float* b, int n) noexcept {
    return haveAvx ? squaredDifferenceSumAvx(a, b, n) : squaredDifferenceSumSse2(a, b, n);
}

void squaredDifferenceSumPair(const float* a, const float* b, int n, double (&out)[2], int m, double* within) noexcept {
    if (haveAvx) {
        squaredDifferenceSumPairAvx(a, b, n, out, m, within);
    } else {
        out[0] = squaredDifferenceSumSse2(a, b, n);
        out[1] = squaredDifferenceSumSse2(a, b + 1, n);
        if (within != nullptr) {
            within[0] = squaredDifferenceSumSse2(a, b, m);
            within[1] = squaredDifferenceSumSse2(a, b + 1, m);
        }
    }
}

double interpolatedDifferenceSum(const float* f, const float* s, const double (&w)[8], int n) noexcept {
    return haveAvx ? interpolatedDifferenceSumAvx(f, s, w, n) : interpolatedDifferenceSumSse2(f, s, w, n);
}

namespace differenceSums {

double squaredDifferenceSumSse2(const float* a, const float* b, int n) noexcept {
    __m128d lowSum = _mm_setzero_pd();
    __m128d highSum = _mm_setzero_pd();
    int j = 0;
    for (; j + 4 <= n; j += 4) {
        const __m128 x = _mm_loadu_ps(a + j);
        const __m128 y = _mm_loadu_ps(b + j);
        const __m128d low = _mm_sub_pd(_mm_cvtps_pd(x), _mm_cvtps_pd(y));
        const __m128d high = _mm_sub_pd(_mm_cvtps_pd(_mm_movehl_ps(x, x)), _mm_cvtps_pd(_mm_movehl_ps(y, y)));
        lowSum = _mm_add_pd(lowSum, _mm_mul_pd(low, low));
        highSum = _mm_add_pd(highSum, _mm_mul_pd(high, high));
    }
    return squaredDifferenceTail(total(lowSum, highSum), a, b, j, n);
}

}  // namespace differenceSums

DifferenceAndEnergy differenceAndEnergySum(const float* a, const float* b, int n) noexcept {
    __m128d numLow = _mm_setzero_pd();
    __m128d numHigh = _mm_setzero_pd();
    __m128d denLow = _mm_setzero_pd();
    __m128d denHigh = _mm_setzero_pd();
    int j = 0;
    for (; j + 4 <= n; j += 4) {
        const __m128 x = _mm_loadu_ps(a + j);
        const __m128 y = _mm_loadu_ps(b + j);
        const __m128d xl = _mm_cvtps_pd(x);
        const __m128d yl = _mm_cvtps_pd(y);
        const __m128d xh = _mm_cvtps_pd(_mm_movehl_ps(x, x));
        const __m128d yh = _mm_cvtps_pd(_mm_movehl_ps(y, y));
        const __m128d dl = _mm_sub_pd(xl, yl);
        const __m128d dh = _mm_sub_pd(xh, yh);
        numLow = _mm_add_pd(numLow, _mm_mul_pd(dl, dl));
        numHigh = _mm_add_pd(numHigh, _mm_mul_pd(dh, dh));
        denLow = _mm_add_pd(denLow, _mm_add_pd(_mm_mul_pd(xl, xl), _mm_mul_pd(yl, yl)));
        denHigh = _mm_add_pd(denHigh, _mm_add_pd(_mm_mul_pd(xh, xh), _mm_mul_pd(yh, yh)));
    }
    DifferenceAndEnergy sums{total(numLow, numHigh), total(denLow, denHigh)};
    for (; j < n; ++j) {
        const double x = a[j];
        const double y = b[j];
        sums.difference += (x - y) * (x - y);
        sums.energy += x * x + y * y;
    }
    return sums;
}

namespace differenceSums {

double interpolatedDifferenceSumSse2(const float* f, const float* s, const double (&w)[8], int n) noexcept {
    __m128d lowSum = _mm_setzero_pd();
    __m128d highSum = _mm_setzero_pd();
    int j = 0;
    for (; j + 4 <= n; j += 4) {
        __m128d yLow = _mm_setzero_pd();
        __m128d yHigh = _mm_setzero_pd();
        for (int m = 0; m < 8; ++m) {
            const __m128 x = _mm_loadu_ps(s + j + m);
            const __m128d weight = _mm_set1_pd(w[m]);
            const __m128d termLow = _mm_mul_pd(weight, _mm_cvtps_pd(x));
            const __m128d termHigh = _mm_mul_pd(weight, _mm_cvtps_pd(_mm_movehl_ps(x, x)));
            // The first term starts the sum as it is (0 + t is t, also for -0).
            yLow = m == 0 ? termLow : _mm_add_pd(yLow, termLow);
            yHigh = m == 0 ? termHigh : _mm_add_pd(yHigh, termHigh);
        }
        const __m128 target = _mm_loadu_ps(f + j);
        const __m128d dLow = _mm_sub_pd(_mm_cvtps_pd(target), yLow);
        const __m128d dHigh = _mm_sub_pd(_mm_cvtps_pd(_mm_movehl_ps(target, target)), yHigh);
        lowSum = _mm_add_pd(lowSum, _mm_mul_pd(dLow, dLow));
        highSum = _mm_add_pd(highSum, _mm_mul_pd(dHigh, dHigh));
    }
    return interpolatedDifferenceTail(total(lowSum, highSum), f, s, w, j, n);
}

}  // namespace differenceSums
}  // namespace morvaskelde::vudozizudiru
