// The once-per-hop frame of the phase-vocoder shifter: analysis, peak-locked frequency shift,
// formant reshaping, noisy-band bypass, energy limiter and overlap-add.

#include "pitch/FastMath.h"
#include "pitch/FastPhase.h"
#include "pitch/FormantRatio.h"
#include "pitch/NumericHelpers.h"
#include "pitch/SampleHelpers.h"
#include "pitch/VocoderPitchShifter.h"
#include "pitch/WideVectors.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace morvaskelde::vudozizudiru {
namespace {

constexpr float kTwoPi = 6.2831855f;
constexpr float kPi = 3.14159265f;
constexpr float kUnityTolerance = 1e-6f;
// Eight shifted Hann^2 windows sum to 3.
constexpr float kOverlapGain = 1.0f / 3.0f;

// std::lround(x) as a float: the nearest whole number, halves away from zero. The frame asks
// for it for every bin; for 0 <= x < 2^23 it is found without the library call (the
// difference x - trunc(x) is exact there).
float harmonicNumber(float x) {
    if (!(x >= 0.0f && x < 8388608.0f)) {
        return static_cast<float>(std::lround(x));
    }
    const auto whole = static_cast<float>(static_cast<std::int32_t>(x));
    return x - whole >= 0.5f ? whole + 1.0f : whole;
}

// Four lanes at once, each exactly as the scalar forms above and in NumericHelpers.h compute
// it (basic operations round alike in scalar and vector registers; no fused multiply-adds).
// Each returns false, computing nothing, when a lane lies outside the range where the vector
// form is exact; the caller then takes the scalar forms.

// harmonicNumber for 0 <= x < 2^23.
inline __attribute__((always_inline)) bool harmonicNumberPs(__m128 x, __m128& out) {
    const __m128 inRange = _mm_and_ps(_mm_cmpge_ps(x, _mm_setzero_ps()), _mm_cmplt_ps(x, _mm_set1_ps(8388608.0f)));
    if (_mm_movemask_ps(inRange) != 0xF) {
        return false;
    }
    const __m128 whole = _mm_cvtepi32_ps(_mm_cvttps_epi32(x));
    const __m128 up = _mm_cmpge_ps(_mm_sub_ps(x, whole), _mm_set1_ps(0.5f));
    out = _mm_add_ps(whole, _mm_and_ps(up, _mm_set1_ps(1.0f)));
    return true;
}

// wrapPhase for |phi| < 2^20, a zero keeping the sign of phi.
inline __attribute__((always_inline)) bool wrapPhasePs(__m128 phi, __m128& out) {
    const __m128 signMask = _mm_set1_ps(-0.0f);
    const __m128 inRange = _mm_cmplt_ps(_mm_andnot_ps(signMask, phi), _mm_set1_ps(1048576.0f));
    if (_mm_movemask_ps(inRange) != 0xF) {
        return false;
    }
    const __m128d period = _mm_set1_pd(static_cast<double>(kTwoPi));
    const __m128d roundingShift = _mm_set1_pd(6755399441055744.0);
    const __m128d lo = _mm_cvtps_pd(phi);
    const __m128d hi = _mm_cvtps_pd(_mm_movehl_ps(phi, phi));
    const __m128d nLo = _mm_sub_pd(_mm_add_pd(_mm_div_pd(lo, period), roundingShift), roundingShift);
    const __m128d nHi = _mm_sub_pd(_mm_add_pd(_mm_div_pd(hi, period), roundingShift), roundingShift);
    const __m128 r = _mm_movelh_ps(_mm_cvtpd_ps(_mm_sub_pd(lo, _mm_mul_pd(nLo, period))),
                                   _mm_cvtpd_ps(_mm_sub_pd(hi, _mm_mul_pd(nHi, period))));
    const __m128 zero = _mm_cmpeq_ps(r, _mm_setzero_ps());
    out = _mm_or_ps(_mm_andnot_ps(zero, r), _mm_and_ps(zero, _mm_and_ps(phi, signMask)));
    return true;
}

// finiteOrZero.
__m128 finiteOrZeroPs(__m128 x) {
    return _mm_and_ps(x, _mm_cmpeq_ps(_mm_sub_ps(x, x), _mm_setzero_ps()));
}

// a where the mask is set, else b.
__m128 selectPs(__m128 mask, __m128 a, __m128 b) {
    return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b));
}

// The phase wrap of analysePhases on eight lanes: x - n 2pi with n the nearest integer to
// x / 2pi (ties to even), in double precision.
__attribute__((target("avx2"))) inline __m256 wrapPhasesWide(__m256 x) {
    const __m256d period = _mm256_set1_pd(static_cast<double>(kTwoPi));
    const __m256d roundingShift = _mm256_set1_pd(6755399441055744.0);
    const __m256d lo = _mm256_cvtps_pd(_mm256_castps256_ps128(x));
    const __m256d hi = _mm256_cvtps_pd(_mm256_extractf128_ps(x, 1));
    const __m256d nLo = _mm256_sub_pd(_mm256_add_pd(_mm256_div_pd(lo, period), roundingShift), roundingShift);
    const __m256d nHi = _mm256_sub_pd(_mm256_add_pd(_mm256_div_pd(hi, period), roundingShift), roundingShift);
    const __m128 rLo = _mm256_cvtpd_ps(_mm256_sub_pd(lo, _mm256_mul_pd(nLo, period)));
    const __m128 rHi = _mm256_cvtpd_ps(_mm256_sub_pd(hi, _mm256_mul_pd(nHi, period)));
    return _mm256_insertf128_ps(_mm256_castps128_ps256(rLo), rHi, 1);
}

// The four-lane helpers above on eight lanes, each lane through the same operations.
__attribute__((target("avx2"))) inline bool harmonicNumberPs8(__m256 x, __m256& out) {
    const __m256 inRange = _mm256_and_ps(_mm256_cmp_ps(x, _mm256_setzero_ps(), _CMP_GE_OS),
                                         _mm256_cmp_ps(x, _mm256_set1_ps(8388608.0f), _CMP_LT_OS));
    if (_mm256_movemask_ps(inRange) != 0xFF) {
        return false;
    }
    const __m256 whole = _mm256_cvtepi32_ps(_mm256_cvttps_epi32(x));
    const __m256 up = _mm256_cmp_ps(_mm256_sub_ps(x, whole), _mm256_set1_ps(0.5f), _CMP_GE_OS);
    out = _mm256_add_ps(whole, _mm256_and_ps(up, _mm256_set1_ps(1.0f)));
    return true;
}

__attribute__((target("avx2"))) inline bool wrapPhasePs8(__m256 phi, __m256& out) {
    const __m256 signMask = _mm256_set1_ps(-0.0f);
    const __m256 inRange = _mm256_cmp_ps(_mm256_andnot_ps(signMask, phi), _mm256_set1_ps(1048576.0f), _CMP_LT_OS);
    if (_mm256_movemask_ps(inRange) != 0xFF) {
        return false;
    }
    const __m256 r = wrapPhasesWide(phi);
    const __m256 zero = _mm256_cmp_ps(r, _mm256_setzero_ps(), _CMP_EQ_OQ);
    out = _mm256_or_ps(_mm256_andnot_ps(zero, r), _mm256_and_ps(zero, _mm256_and_ps(phi, signMask)));
    return true;
}

__attribute__((target("avx2"))) inline __m256 finiteOrZeroPs8(__m256 x) {
    return _mm256_and_ps(x, _mm256_cmp_ps(_mm256_sub_ps(x, x), _mm256_setzero_ps(), _CMP_EQ_OQ));
}

__attribute__((target("avx2"))) inline __m256 selectPs8(__m256 mask, __m256 a, __m256 b) {
    return _mm256_or_ps(_mm256_and_ps(mask, a), _mm256_andnot_ps(mask, b));
}

// Real and imaginary parts of eight complex values, in their order.
__attribute__((target("avx2"))) inline void splitComplexWide(const std::complex<float>* x, __m256& re, __m256& im) {
    const float* f = reinterpret_cast<const float*>(x);
    const __m256 first = _mm256_loadu_ps(f);
    const __m256 second = _mm256_loadu_ps(f + 8);
    // Within each half: values 0, 1, 4, 5 and 2, 3, 6, 7; the pairs are put back in order.
    re = _mm256_castpd_ps(_mm256_permute4x64_pd(
        _mm256_castps_pd(_mm256_shuffle_ps(first, second, _MM_SHUFFLE(2, 0, 2, 0))), _MM_SHUFFLE(3, 1, 2, 0)));
    im = _mm256_castpd_ps(_mm256_permute4x64_pd(
        _mm256_castps_pd(_mm256_shuffle_ps(first, second, _MM_SHUFFLE(3, 1, 3, 1))), _MM_SHUFFLE(3, 1, 2, 0)));
}

// What analysePhases' four-lane loop computes, eight bins at a time, for bins 0 up to the
// last multiple of eight in `bins`; returns that bin.
struct PhaseAnalysis {
    std::size_t bins;
    float perHop;
    const float* expectedAdvance;
    const float* binOmega;
    const std::complex<float>* spectrum[2];
    float* prevPhase[2];
    float* power;
    float* instFrequency;
};

__attribute__((target("avx2"))) std::size_t analysePhasesWide(const PhaseAnalysis& a) {
    const __m256 perHop = _mm256_set1_ps(a.perHop);
    const __m256 powerFloor = _mm256_set1_ps(1e-16f);
    const __m256 zero = _mm256_setzero_ps();
    const std::size_t wideBins = a.bins & ~std::size_t{7};
    for (std::size_t k = 0; k < wideBins; k += 8) {
        const __m256 expected = _mm256_loadu_ps(a.expectedAdvance + k);
        __m256 p = zero;
        __m256 weighted = zero;
        for (std::size_t ch = 0; ch < 2; ++ch) {
            __m256 re;
            __m256 im;
            splitComplexWide(a.spectrum[ch] + k, re, im);
            const __m256 phase = atan2Ps8(im, re);
            float* previous = a.prevPhase[ch] + k;
            __m256 deviation = wrapPhasesWide(_mm256_sub_ps(_mm256_sub_ps(phase, _mm256_loadu_ps(previous)), expected));
            _mm256_storeu_ps(previous, phase);
            deviation = _mm256_and_ps(deviation, _mm256_cmp_ps(_mm256_sub_ps(deviation, deviation), zero, _CMP_EQ_OQ));
            const __m256 magnitude2 = _mm256_add_ps(_mm256_mul_ps(re, re), _mm256_mul_ps(im, im));
            p = _mm256_add_ps(p, magnitude2);
            weighted = _mm256_add_ps(
                weighted, _mm256_mul_ps(_mm256_mul_ps(magnitude2, _mm256_add_ps(deviation, expected)), perHop));
        }
        _mm256_storeu_ps(a.power + k, p);
        const __m256 voiced = _mm256_cmp_ps(p, powerFloor, _CMP_GT_OS);
        const __m256 frequency = _mm256_or_ps(_mm256_and_ps(voiced, _mm256_div_ps(weighted, p)),
                                              _mm256_andnot_ps(voiced, _mm256_loadu_ps(a.binOmega + k)));
        _mm256_storeu_ps(a.instFrequency + k, frequency);
    }
    return wideBins;
}

// inverseAndOverlapAdd's sum into the ring eight samples at a time (the same operations):
// samples from..to-1 of the frame into the cells from `cells` on; returns the first sample
// not added.
__attribute__((target("avx2"))) std::size_t overlapAddWide(const float* window, const float* frame, float* cells,
                                                           std::size_t from, std::size_t to) {
    const __m256 gain = _mm256_set1_ps(kOverlapGain);
    std::size_t i = from;
    for (; i + 8 <= to; i += 8) {
        const __m256 v = _mm256_mul_ps(_mm256_mul_ps(_mm256_loadu_ps(window + i), _mm256_loadu_ps(frame + i)), gain);
        const __m256 finite = _mm256_cmp_ps(_mm256_sub_ps(v, v), _mm256_setzero_ps(), _CMP_EQ_OQ);
        float* cell = cells + (i - from);
        _mm256_storeu_ps(cell, _mm256_add_ps(_mm256_loadu_ps(cell), _mm256_and_ps(v, finite)));
    }
    return i;
}

// The synthesis's rotations (sine and cosine of theta) and gains (exp of the logarithms, the
// first only with gains, the second only with bin gains) eight at a time up to the last multiple of eight; returns it.
__attribute__((target("avx2"))) std::size_t rotationsAndGainsWide(const float* theta, const float* logGain0,
                                                                  const float* logGain1, bool firstGain,
                                                                  bool secondGain, std::size_t count, float* sine,
                                                                  float* cosine, float* gain0, float* gain1) {
    const std::size_t wide = count & ~std::size_t{7};
    for (std::size_t i = 0; i < wide; i += 8) {
        __m256 s;
        __m256 c;
        sinCosPs8(_mm256_load_ps(theta + i), s, c);
        _mm256_store_ps(sine + i, s);
        _mm256_store_ps(cosine + i, c);
        if (firstGain) {
            _mm256_store_ps(gain0 + i, expPs8(_mm256_load_ps(logGain0 + i)));
        }
        if (secondGain) {
            _mm256_store_ps(gain1 + i, expPs8(_mm256_load_ps(logGain1 + i)));
        }
    }
    return wide;
}

// The synthesis's contributions of a chunk's source bins: for each bin and its two target
// bins, both channels' rotated and weighted values as (left re, left im, right re, right im),
// and the target (|w|, or the spare bin N/2 + 1 where the amplitude is 0 or |w| > N/2).
constexpr std::size_t kContributionChunk = 64;
struct ContributionPass {
    const float* fraction;
    const float* share;
    const float* cosine;
    const float* sine;
    const std::int32_t* first;
    const float* weight[2];            // null: 1
    const std::complex<float>* in[2];  // the chunk's first source bin, left and right
    std::size_t wideCount;             // a multiple of eight
    std::int32_t half;
    float (*contribution)[kContributionChunk][4];
    std::int32_t (*target)[kContributionChunk];
};

// The four-lane pass's arithmetic on eight bins at a time, for bins 0..wideCount-1 of the
// chunk; returns wideCount.
__attribute__((target("avx2"))) std::size_t contributionsWide(const ContributionPass& p) {
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256 zero = _mm256_setzero_ps();
    const __m256 signMask = _mm256_set1_ps(-0.0f);
    const __m256i halfBins = _mm256_set1_epi32(p.half);
    const __m256i spareBin = _mm256_set1_epi32(p.half + 1);
    for (std::size_t i = 0; i < p.wideCount; i += 8) {
        const __m256 fraction = _mm256_load_ps(p.fraction + i);
        const __m256 s = _mm256_load_ps(p.share + i);
        const __m256 cos8 = _mm256_load_ps(p.cosine + i);
        const __m256 sin8 = _mm256_load_ps(p.sine + i);
        __m256 re[2];
        __m256 im[2];
        splitComplexWide(p.in[0] + i, re[0], im[0]);
        splitComplexWide(p.in[1] + i, re[1], im[1]);
        const __m256i first = _mm256_load_si256(reinterpret_cast<const __m256i*>(p.first + i));
        for (int step = 0; step < 2; ++step) {
            const __m256 amplitude = step == 0 ? _mm256_sub_ps(one, fraction) : _mm256_xor_ps(fraction, signMask);
            const __m256 w8 = p.weight[step] != nullptr ? _mm256_load_ps(p.weight[step] + i) : one;
            const __m256 scale = _mm256_mul_ps(_mm256_mul_ps(w8, amplitude), s);
            const __m256 gr = _mm256_mul_ps(scale, cos8);
            const __m256 gi = _mm256_mul_ps(scale, sin8);
            const __m256i w = _mm256_add_epi32(first, _mm256_set1_epi32(step));
            const __m256 conjugate =
                _mm256_and_ps(_mm256_castsi256_ps(_mm256_cmpgt_epi32(_mm256_setzero_si256(), w)), signMask);
            const __m256 leftRe = _mm256_sub_ps(_mm256_mul_ps(re[0], gr), _mm256_mul_ps(im[0], gi));
            const __m256 leftIm =
                _mm256_xor_ps(_mm256_add_ps(_mm256_mul_ps(im[0], gr), _mm256_mul_ps(re[0], gi)), conjugate);
            const __m256 rightRe = _mm256_sub_ps(_mm256_mul_ps(re[1], gr), _mm256_mul_ps(im[1], gi));
            const __m256 rightIm =
                _mm256_xor_ps(_mm256_add_ps(_mm256_mul_ps(im[1], gr), _mm256_mul_ps(re[1], gi)), conjugate);
            // A 4 x 4 transpose within each half: rows of bins 0..3 and 4..7.
            const __m256 t0 = _mm256_unpacklo_ps(leftRe, leftIm);
            const __m256 t1 = _mm256_unpackhi_ps(leftRe, leftIm);
            const __m256 t2 = _mm256_unpacklo_ps(rightRe, rightIm);
            const __m256 t3 = _mm256_unpackhi_ps(rightRe, rightIm);
            const __m256 rows[4] = {
                _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0)), _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2)),
                _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0)), _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(3, 2, 3, 2))};
            for (std::size_t r = 0; r < 4; ++r) {
                _mm_store_ps(p.contribution[step][i + r], _mm256_castps256_ps128(rows[r]));
                _mm_store_ps(p.contribution[step][i + 4 + r], _mm256_extractf128_ps(rows[r], 1));
            }
            const __m256i negative = _mm256_srai_epi32(w, 31);
            const __m256i magnitude = _mm256_sub_epi32(_mm256_xor_si256(w, negative), negative);
            const __m256i dropped = _mm256_or_si256(_mm256_castps_si256(_mm256_cmp_ps(amplitude, zero, _CMP_EQ_OQ)),
                                                    _mm256_cmpgt_epi32(magnitude, halfBins));
            _mm256_store_si256(reinterpret_cast<__m256i*>(p.target[step] + i),
                               _mm256_blendv_epi8(magnitude, spareBin, dropped));
        }
    }
    return p.wideCount;
}

// The energy limiter's inner sums (bins 1..N/2-1) of both channels side by side: the left
// channel's real and imaginary parts in lanes 0 and 1, the right's in lanes 2 and 3, each lane
// adding its squares in double precision in bin order, as the two-lane loop does per channel.
struct LimiterSums {
    __m128d in[2];
    __m128d out[2];
};

__attribute__((target("avx2"))) LimiterSums limiterInnerSumsWide(const std::complex<float>* const spectrum[2],
                                                                 const std::complex<float>* const synthesis[2],
                                                                 std::size_t half) {
    // One bin of both channels: left re, im, right re, im.
    const auto pair = [](const std::complex<float>* left, const std::complex<float>* right) {
        return _mm_loadh_pi(_mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(left))),
                            reinterpret_cast<const __m64*>(right));
    };
    __m256d in = _mm256_setzero_pd();
    __m256d out = _mm256_setzero_pd();
    for (std::size_t k = 1; k < half; ++k) {
        const __m256d x = _mm256_cvtps_pd(pair(spectrum[0] + k, spectrum[1] + k));
        const __m256d y = _mm256_cvtps_pd(pair(synthesis[0] + k, synthesis[1] + k));
        in = _mm256_add_pd(in, _mm256_mul_pd(x, x));
        out = _mm256_add_pd(out, _mm256_mul_pd(y, y));
    }
    return {{_mm256_castpd256_pd128(in), _mm256_extractf128_pd(in, 1)},
            {_mm256_castpd256_pd128(out), _mm256_extractf128_pd(out, 1)}};
}

// The peak search of findPeakRegions eight bins at a time from bin 1 (the same comparisons);
// appends the peaks found in ascending order and returns the first bin not searched.
__attribute__((target("avx2"))) std::size_t findPeaksWide(const float* power, std::size_t half, std::uint32_t* peaks,
                                                          std::size_t& peakCount) {
    const __m256 floor = _mm256_set1_ps(1e-12f);
    std::size_t k = 1;
    for (; k + 8 <= half; k += 8) {
        const __m256 p = _mm256_loadu_ps(power + k);
        const __m256 peak = _mm256_and_ps(_mm256_and_ps(_mm256_cmp_ps(p, _mm256_loadu_ps(power + k - 1), _CMP_GE_OS),
                                                        _mm256_cmp_ps(p, _mm256_loadu_ps(power + k + 1), _CMP_GT_OS)),
                                          _mm256_cmp_ps(p, floor, _CMP_GT_OS));
        int bits = _mm256_movemask_ps(peak);
        while (bits != 0) {
            const int lane = __builtin_ctz(static_cast<unsigned>(bits));
            peaks[peakCount++] = static_cast<std::uint32_t>(k + static_cast<std::size_t>(lane));
            bits &= bits - 1;
        }
    }
    return k;
}

}  // namespace

// Placements of up to one chunk of source bins, as arrays.
struct VocoderPitchShifter::PlacementChunk {
    static constexpr std::size_t kSize = 64;
    alignas(32) float theta[kSize];
    alignas(32) float fraction[kSize];
    alignas(32) float sourceHz[kSize];
    alignas(32) std::int32_t first[kSize];
};

void VocoderPitchShifter::analysePhases() {
    if (referenceArithmetic()) {
        analysePhasesExact();
        return;
    }
    // Four bins at a time: the phases by the polynomial atan2, everything else in exactly the
    // order and precision of the scalar form below (the phase wrap in double precision, which
    // is exact here).
    const std::size_t bins = fftLength / 2 + 1;
    // The hop is a power of two: multiplying by its reciprocal divides exactly.
    const __m128 perHop = _mm_set1_ps(1.0f / static_cast<float>(hopLength));
    const __m128d period = _mm_set1_pd(static_cast<double>(kTwoPi));
    const __m128d roundingShift = _mm_set1_pd(6755399441055744.0);
    const __m128 powerFloor = _mm_set1_ps(1e-16f);
    // x - n 2pi with n the nearest integer to x / 2pi (ties to even), exact for |x| < 2^20.
    const auto wrap = [&](__m128 x) {
        const __m128d lo = _mm_cvtps_pd(x);
        const __m128d hi = _mm_cvtps_pd(_mm_movehl_ps(x, x));
        const __m128d nLo = _mm_sub_pd(_mm_add_pd(_mm_div_pd(lo, period), roundingShift), roundingShift);
        const __m128d nHi = _mm_sub_pd(_mm_add_pd(_mm_div_pd(hi, period), roundingShift), roundingShift);
        const __m128 rLo = _mm_cvtpd_ps(_mm_sub_pd(lo, _mm_mul_pd(nLo, period)));
        const __m128 rHi = _mm_cvtpd_ps(_mm_sub_pd(hi, _mm_mul_pd(nHi, period)));
        return _mm_movelh_ps(rLo, rHi);
    };
    const std::size_t vectorBins = bins & ~std::size_t{3};
    std::size_t done = 0;
    if (wideVectors()) {
        PhaseAnalysis wide{bins,
                           1.0f / static_cast<float>(hopLength),
                           expectedAdvance.data(),
                           binOmega.data(),
                           {channels[0].spectrum.data(), channels[1].spectrum.data()},
                           {channels[0].prevPhase.data(), channels[1].prevPhase.data()},
                           power.data(),
                           instFrequency.data()};
        done = analysePhasesWide(wide);
    }
    for (std::size_t k = done; k < vectorBins; k += 4) {
        const __m128 expected = _mm_loadu_ps(expectedAdvance.data() + k);
        __m128 p = _mm_setzero_ps();
        __m128 weighted = _mm_setzero_ps();
        for (Channel& c : channels) {
            const float* x = reinterpret_cast<const float*>(c.spectrum.data() + k);
            const __m128 first = _mm_loadu_ps(x);
            const __m128 second = _mm_loadu_ps(x + 4);
            const __m128 re = _mm_shuffle_ps(first, second, _MM_SHUFFLE(2, 0, 2, 0));
            const __m128 im = _mm_shuffle_ps(first, second, _MM_SHUFFLE(3, 1, 3, 1));
            const __m128 phase = atan2Ps(im, re);
            float* previous = c.prevPhase.data() + k;
            __m128 deviation = wrap(_mm_sub_ps(_mm_sub_ps(phase, _mm_loadu_ps(previous)), expected));
            _mm_storeu_ps(previous, phase);
            // A non-finite deviation counts as 0 (x - x is 0 only for finite x).
            deviation = _mm_and_ps(deviation, _mm_cmpeq_ps(_mm_sub_ps(deviation, deviation), _mm_setzero_ps()));
            const __m128 magnitude2 = _mm_add_ps(_mm_mul_ps(re, re), _mm_mul_ps(im, im));
            p = _mm_add_ps(p, magnitude2);
            weighted =
                _mm_add_ps(weighted, _mm_mul_ps(_mm_mul_ps(magnitude2, _mm_add_ps(deviation, expected)), perHop));
        }
        _mm_storeu_ps(power.data() + k, p);
        const __m128 voiced = _mm_cmpgt_ps(p, powerFloor);
        const __m128 frequency = _mm_or_ps(_mm_and_ps(voiced, _mm_div_ps(weighted, p)),
                                           _mm_andnot_ps(voiced, _mm_loadu_ps(binOmega.data() + k)));
        _mm_storeu_ps(instFrequency.data() + k, frequency);
    }
    for (std::size_t k = vectorBins; k < bins; ++k) {
        analyseBin(k, [](float y, float x) { return fastAtan2(y, x); });
    }
}

void VocoderPitchShifter::analysePhasesExact() {
    const std::size_t bins = fftLength / 2 + 1;
    for (std::size_t k = 0; k < bins; ++k) {
        analyseBin(k, [](float y, float x) { return std::atan2(y, x); });
    }
}

template <typename Atan2>
void VocoderPitchShifter::analyseBin(std::size_t k, Atan2 atan2) noexcept {
    const auto hop = static_cast<float>(hopLength);
    float p = 0.0f;
    float weighted = 0.0f;
    for (Channel& c : channels) {
        const std::complex<float> x = c.spectrum[k];
        const float phase = atan2(x.imag(), x.real());
        float deviation = wrapPhase(phase - c.prevPhase[k] - expectedAdvance[k]);
        c.prevPhase[k] = phase;
        const float magnitude2 = std::norm(x);
        if (!std::isfinite(deviation)) {
            deviation = 0.0f;
        }
        p += magnitude2;
        weighted += magnitude2 * (deviation + expectedAdvance[k]) / hop;
    }
    power[k] = p;
    instFrequency[k] = p > 1e-16f ? weighted / p : binOmega[k];
}

bool VocoderPitchShifter::twinAnalysisMatches() const {
    // Equal rings at the same position give equal spectra; equal previous phases then give
    // equal powers, frequencies and phases (analysePhases reads nothing else that differs
    // between two shifters of the same size). Compared bit for bit.
    const VocoderPitchShifter* t = analysisTwin;
    if (t == nullptr || t == this || t->analysisFresh == 0 || t->fftLength != fftLength || t->hopLength != hopLength ||
        t->inputPos != inputPos) {
        return false;
    }
    const std::size_t bins = fftLength / 2 + 1;
    for (std::size_t ch = 0; ch < channels.size(); ++ch) {
        const Channel& mine = channels[ch];
        const Channel& theirs = t->channels[ch];
        if (std::memcmp(mine.input.data(), theirs.input.data(), fftLength * sizeof(float)) != 0 ||
            std::memcmp(mine.prevPhase.data(), theirs.phaseBefore.data(), bins * sizeof(float)) != 0) {
            return false;
        }
    }
    return true;
}

void VocoderPitchShifter::findPeakRegions() {
    const std::size_t half = fftLength / 2;
    peakCount = 0;
    if (fftLength >= 4) {
        // Four bins compared at a time; the peaks found are taken in ascending order.
        const __m128 floor = _mm_set1_ps(1e-12f);
        std::size_t k = 1;
        if (wideVectors()) {
            k = findPeaksWide(power.data(), half, peaks.data(), peakCount);
        }
        for (; k + 4 <= half; k += 4) {
            const __m128 p = _mm_loadu_ps(power.data() + k);
            const __m128 peak = _mm_and_ps(_mm_and_ps(_mm_cmpge_ps(p, _mm_loadu_ps(power.data() + k - 1)),
                                                      _mm_cmpgt_ps(p, _mm_loadu_ps(power.data() + k + 1))),
                                           _mm_cmpgt_ps(p, floor));
            int bits = _mm_movemask_ps(peak);
            while (bits != 0) {
                const int lane = __builtin_ctz(static_cast<unsigned>(bits));
                peaks[peakCount++] = static_cast<std::uint32_t>(k + static_cast<std::size_t>(lane));
                bits &= bits - 1;
            }
        }
        for (; k < half; ++k) {
            const float p = power[k];
            if (p >= power[k - 1] && p > power[k + 1] && p > 1e-12f) {
                peaks[peakCount++] = static_cast<std::uint32_t>(k);
            }
        }
    }
    if (peakCount == 0) {
        peaks[0] = 1;
        peakCount = 1;
    }
    // Each bin belongs to the nearest peak; a bin half-way between two belongs to the lower:
    // peak j holds the bins up to (peak j + peak j+1) / 2, the last peak the rest.
    std::size_t k = 0;
    for (std::size_t j = 0; j + 1 < peakCount && k <= half; ++j) {
        const std::size_t end = std::min<std::size_t>((peaks[j] + peaks[j + 1]) / 2, half);
        if (end >= k) {
            std::fill(peakOfBin.begin() + static_cast<std::ptrdiff_t>(k),
                      peakOfBin.begin() + static_cast<std::ptrdiff_t>(end + 1), peaks[j]);
            k = end + 1;
        }
    }
    if (k <= half) {
        std::fill(peakOfBin.begin() + static_cast<std::ptrdiff_t>(k),
                  peakOfBin.begin() + static_cast<std::ptrdiff_t>(half + 1), peaks[peakCount - 1]);
    }
}

void VocoderPitchShifter::advancePeakPhases(float ratio) {
    const auto hop = static_cast<float>(hopLength);
    for (std::size_t i = 0; i < peakCount; ++i) {
        const std::uint32_t p = peaks[i];
        const std::uint32_t q = prevPeakOfBin[p];
        // A peak that moved by at most two bins carries its phase on.
        const std::uint32_t distance = q > p ? q - p : p - q;
        const float previous = distance <= 2 ? prevPhaseOffset[q] : prevPhaseOffset[p];
        const float offset = wrapPhase((ratio - 1.0f) * instFrequency[p] * hop + previous);
        phaseOffset[p] = finiteOrZero(offset);
    }
}

float VocoderPitchShifter::limiterGainFor() const {
    const std::size_t half = fftLength / 2;
    double in = 0.0;
    double out = 0.0;
    if (referenceArithmetic()) {
        for (const Channel& c : channels) {
            for (std::size_t k = 0; k <= half; ++k) {
                const double weight = (k == 0 || k == half) ? 1.0 : 2.0;
                in += weight * std::norm(std::complex<double>(c.spectrum[k]));
                out += weight * std::norm(std::complex<double>(c.synthesis[k]));
            }
        }
    } else {
        // The same squares in double precision, the real and the imaginary parts summed in
        // two lanes and the inner bins doubled once at the end: the sums differ from the
        // serial ones in their last bits only.
        __m128d inLanes = _mm_setzero_pd();
        __m128d outLanes = _mm_setzero_pd();
        const auto squaredLanes = [](const std::complex<float>* x) {
            const __m128d v = _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(x))));
            return _mm_mul_pd(v, v);
        };
        // With AVX2 both channels' inner sums at once.
        const bool wide = wideVectors();
        LimiterSums both{};
        if (wide) {
            const std::complex<float>* const spectra[2] = {channels[0].spectrum.data(), channels[1].spectrum.data()};
            const std::complex<float>* const syntheses[2] = {channels[0].synthesis.data(),
                                                             channels[1].synthesis.data()};
            both = limiterInnerSumsWide(spectra, syntheses, half);
        }
        for (std::size_t ch = 0; ch < channels.size(); ++ch) {
            const Channel& c = channels[ch];
            const std::complex<float>* spectrum = c.spectrum.data();
            const std::complex<float>* synthesis = c.synthesis.data();
            // Bins 0 and N/2 once, the others twice.
            __m128d inEdge = _mm_add_pd(squaredLanes(spectrum), squaredLanes(spectrum + half));
            __m128d outEdge = _mm_add_pd(squaredLanes(synthesis), squaredLanes(synthesis + half));
            __m128d inInner = _mm_setzero_pd();
            __m128d outInner = _mm_setzero_pd();
            if (wide) {
                inInner = both.in[ch];
                outInner = both.out[ch];
            }
            for (std::size_t k = 1; k < half && !wide; ++k) {
                inInner = _mm_add_pd(inInner, squaredLanes(spectrum + k));
                outInner = _mm_add_pd(outInner, squaredLanes(synthesis + k));
            }
            const __m128d two = _mm_set1_pd(2.0);
            inLanes = _mm_add_pd(inLanes, _mm_add_pd(inEdge, _mm_mul_pd(two, inInner)));
            outLanes = _mm_add_pd(outLanes, _mm_add_pd(outEdge, _mm_mul_pd(two, outInner)));
        }
        in = _mm_cvtsd_f64(_mm_add_sd(inLanes, _mm_unpackhi_pd(inLanes, inLanes)));
        out = _mm_cvtsd_f64(_mm_add_sd(outLanes, _mm_unpackhi_pd(outLanes, outLanes)));
    }
    if (!std::isfinite(in) || !std::isfinite(out) || in < 0.0 || out < 0.0) {
        return 0.0f;
    }
    if (out > 4.0 * in && out > 1e-30) {
        return static_cast<float>(std::sqrt(4.0 * in / out));
    }
    return 1.0f;
}

void VocoderPitchShifter::inverseAndOverlapAdd(Channel& channel, std::vector<float>& ring) {
    const std::size_t n = fftLength;
    inverseReal(tables, channel.synthesis.data(), frame.data());
    const std::size_t ringMask = 2 * n - 1;
    // The ring in two contiguous parts, four samples at a time; a non-finite sample adds 0
    // (the ring's cells are never -0, so adding +0 leaves them as skipping would).
    const std::size_t start = (outputPos + 1) & ringMask;
    const std::size_t firstPart = std::min(n, 2 * n - start);
    const __m128 gain = _mm_set1_ps(kOverlapGain);
    const auto add = [&](std::size_t from, std::size_t to) {
        float* cells = ring.data() + ((start + from) & ringMask);  // cell of sample `from`
        std::size_t i = from;
        if (wideVectors()) {
            i = overlapAddWide(window.data(), frame.data(), cells, from, to);
        }
        for (; i + 4 <= to; i += 4) {
            const __m128 v =
                _mm_mul_ps(_mm_mul_ps(_mm_loadu_ps(window.data() + i), _mm_loadu_ps(frame.data() + i)), gain);
            const __m128 finite = _mm_cmpeq_ps(_mm_sub_ps(v, v), _mm_setzero_ps());
            float* cell = cells + (i - from);
            _mm_storeu_ps(cell, _mm_add_ps(_mm_loadu_ps(cell), _mm_and_ps(v, finite)));
        }
        for (; i < to; ++i) {
            const float v = window[i] * frame[i] * kOverlapGain;
            if (std::isfinite(v)) {
                cells[i - from] += v;
            }
        }
    };
    add(0, firstPart);
    add(firstPart, n);
}

VocoderPitchShifter::BinPlacement VocoderPitchShifter::placeBin(std::size_t m, const SynthesisContext& f) {
    const auto hop = static_cast<float>(hopLength);
    const auto size = static_cast<float>(fftLength);
    float t = 0.0f;
    float o = 0.0f;
    if (f.harmonic) {
        float h = 1.0f;
        if (m != 1) {
            h = std::max(1.0f, harmonicNumber(binOmega[m] / f.omega0));
        }
        t = h * f.omega0;
        o = h * fundamentalPhase;
        if (octaveMode != 0) {
            // A bin that now belongs to another harmonic takes that harmonic's phase: the
            // phase it accumulated for the old one would leave it out of phase with the
            // other bins of its new harmonic (with the voice's pitch moving, the bins
            // between two harmonics change sides, and the fundamental and the odd
            // harmonics cancelled until the voice sounded an octave up).
            o = harmonicPhasesValid != 0 && harmonicOfBin[m] == h
                    ? wrapPhase(f.shiftFactor * t * hop + harmonicPhase[m])
                    : wrapPhase(o);
            harmonicPhase[m] = finiteOrZero(o);
            harmonicOfBin[m] = h;
        }
    } else {
        const std::uint32_t p = peakOfBin[m];
        t = instFrequency[p];
        o = phaseOffset[p];
    }
    if (!f.lowLatency) {
        o -= f.shiftFactor * t * size * 0.5f;  // phases refer to the frame centre
    }
    if (f.unity) {
        o = 0.0f;
    }
    float target = 0.0f;
    if (m > 0) {
        target = static_cast<float>(m) + f.shiftFactor * t * size / kTwoPi;
        if (!std::isfinite(target)) {
            target = static_cast<float>(m);
        }
    }
    const float base = std::floor(target);
    BinPlacement placement;
    placement.fraction = std::clamp(target - base, 0.0f, 1.0f);
    placement.first = static_cast<long>(base);
    placement.sourceHz = f.unity ? static_cast<float>(m) * (sampleRate / size) : std::fabs(t) * sampleRate / kTwoPi;
    placement.theta = placement.fraction * kPi + (m > 0 ? o : 0.0f);
    return placement;
}

void VocoderPitchShifter::placeBins(std::size_t start, std::size_t count, const SynthesisContext& f,
                                    PlacementChunk& out) {
    std::size_t i = 0;
    if (wideVectors()) {
        // Eight at a time where every lane is in range, else as below.
        for (; i + 8 <= count && placeEightBins(start + i, f, out, i); i += 8) {}
    }
    for (; i + 4 <= count; i += 4) {
        if (placeFourBins(start + i, f, out, i)) {
            continue;
        }
        for (std::size_t j = i; j < i + 4; ++j) {
            const BinPlacement p = placeBin(start + j, f);
            out.theta[j] = p.theta;
            out.fraction[j] = p.fraction;
            out.sourceHz[j] = p.sourceHz;
            out.first[j] = static_cast<std::int32_t>(p.first);
        }
    }
    for (; i < count; ++i) {
        const BinPlacement p = placeBin(start + i, f);
        out.theta[i] = p.theta;
        out.fraction[i] = p.fraction;
        out.sourceHz[i] = p.sourceHz;
        out.first[i] = static_cast<std::int32_t>(p.first);
    }
}

bool VocoderPitchShifter::placeFourBins(std::size_t m, const SynthesisContext& f, PlacementChunk& out, std::size_t at) {
    const __m128 hop = _mm_set1_ps(static_cast<float>(hopLength));
    const __m128 size = _mm_set1_ps(static_cast<float>(fftLength));
    const __m128 shiftFactor = _mm_set1_ps(f.shiftFactor);
    const __m128 zero = _mm_setzero_ps();
    const __m128 one = _mm_set1_ps(1.0f);
    const auto firstBin = static_cast<float>(m);
    const __m128 bin = _mm_set_ps(firstBin + 3.0f, firstBin + 2.0f, firstBin + 1.0f, firstBin);
    const __m128 positive = _mm_cmpgt_ps(bin, zero);
    __m128 t;
    __m128 o;
    __m128 h = zero;
    __m128 keptPhase = zero;
    if (f.harmonic) {
        const __m128 omega0 = _mm_set1_ps(f.omega0);
        __m128 number;
        if (!harmonicNumberPs(_mm_div_ps(_mm_loadu_ps(binOmega.data() + m), omega0), number)) {
            return false;
        }
        h = _mm_max_ps(one, number);
        // Bin 1 is the fundamental's.
        h = selectPs(_mm_cmpeq_ps(bin, one), one, h);
        t = _mm_mul_ps(h, omega0);
        o = _mm_mul_ps(h, _mm_set1_ps(fundamentalPhase));
        if (octaveMode != 0) {
            // A bin still on its harmonic carries its phase on; the others restart from the
            // fundamental's. Only the forms some lane takes are computed.
            const __m128 same =
                harmonicPhasesValid != 0 ? _mm_cmpeq_ps(_mm_loadu_ps(harmonicOfBin.data() + m), h) : zero;
            const int carriedLanes = _mm_movemask_ps(same);
            __m128 carried = zero;
            __m128 restarted = zero;
            if (carriedLanes != 0 && !wrapPhasePs(_mm_add_ps(_mm_mul_ps(_mm_mul_ps(shiftFactor, t), hop),
                                                             _mm_loadu_ps(harmonicPhase.data() + m)),
                                                  carried)) {
                return false;
            }
            if (carriedLanes != 0xF && !wrapPhasePs(o, restarted)) {
                return false;
            }
            o = selectPs(same, carried, restarted);
            keptPhase = finiteOrZeroPs(o);
        }
    } else {
        alignas(16) float frequency[4];
        alignas(16) float offset[4];
        for (std::size_t j = 0; j < 4; ++j) {
            const std::uint32_t p = peakOfBin[m + j];
            frequency[j] = instFrequency[p];
            offset[j] = phaseOffset[p];
        }
        t = _mm_load_ps(frequency);
        o = _mm_load_ps(offset);
    }
    if (!f.lowLatency) {
        // Phases refer to the frame centre.
        o = _mm_sub_ps(o, _mm_mul_ps(_mm_mul_ps(_mm_mul_ps(shiftFactor, t), size), _mm_set1_ps(0.5f)));
    }
    if (f.unity) {
        o = zero;
    }
    __m128 target = _mm_add_ps(bin, _mm_div_ps(_mm_mul_ps(_mm_mul_ps(shiftFactor, t), size), _mm_set1_ps(kTwoPi)));
    target = selectPs(_mm_cmpeq_ps(_mm_sub_ps(target, target), zero), target, bin);
    target = _mm_and_ps(positive, target);
    // The floor, exact below 2^23.
    const __m128 signMask = _mm_set1_ps(-0.0f);
    if (_mm_movemask_ps(_mm_cmplt_ps(_mm_andnot_ps(signMask, target), _mm_set1_ps(8388608.0f))) != 0xF) {
        return false;
    }
    const __m128i truncated = _mm_cvttps_epi32(target);
    const __m128 above = _mm_cmpgt_ps(_mm_cvtepi32_ps(truncated), target);
    const __m128i first = _mm_add_epi32(truncated, _mm_castps_si128(above));
    __m128 base = _mm_cvtepi32_ps(first);
    base = _mm_or_ps(base, _mm_and_ps(_mm_cmpeq_ps(base, zero), _mm_and_ps(target, signMask)));
    const __m128 fraction = _mm_min_ps(_mm_max_ps(zero, _mm_sub_ps(target, base)), one);
    const __m128 sourceHz =
        f.unity ? _mm_mul_ps(bin, _mm_set1_ps(sampleRate / static_cast<float>(fftLength)))
                : _mm_div_ps(_mm_mul_ps(_mm_andnot_ps(signMask, t), _mm_set1_ps(sampleRate)), _mm_set1_ps(kTwoPi));
    const __m128 theta = _mm_add_ps(_mm_mul_ps(fraction, _mm_set1_ps(kPi)), _mm_and_ps(positive, o));

    if (f.harmonic && octaveMode != 0) {
        _mm_storeu_ps(harmonicPhase.data() + m, keptPhase);
        _mm_storeu_ps(harmonicOfBin.data() + m, h);
    }
    _mm_store_ps(out.theta + at, theta);
    _mm_store_ps(out.fraction + at, fraction);
    _mm_store_ps(out.sourceHz + at, sourceHz);
    _mm_store_si128(reinterpret_cast<__m128i*>(out.first + at), first);
    return true;
}

__attribute__((target("avx2"))) bool VocoderPitchShifter::placeEightBins(std::size_t m, const SynthesisContext& f,
                                                                         PlacementChunk& out, std::size_t at) {
    const __m256 hop = _mm256_set1_ps(static_cast<float>(hopLength));
    const __m256 size = _mm256_set1_ps(static_cast<float>(fftLength));
    const __m256 shiftFactor = _mm256_set1_ps(f.shiftFactor);
    const __m256 zero = _mm256_setzero_ps();
    const __m256 one = _mm256_set1_ps(1.0f);
    const auto firstBin = static_cast<float>(m);
    const __m256 bin = _mm256_set_ps(firstBin + 7.0f, firstBin + 6.0f, firstBin + 5.0f, firstBin + 4.0f,
                                     firstBin + 3.0f, firstBin + 2.0f, firstBin + 1.0f, firstBin);
    const __m256 positive = _mm256_cmp_ps(bin, zero, _CMP_GT_OS);
    __m256 t;
    __m256 o;
    __m256 h = zero;
    __m256 keptPhase = zero;
    if (f.harmonic) {
        const __m256 omega0 = _mm256_set1_ps(f.omega0);
        __m256 number;
        if (!harmonicNumberPs8(_mm256_div_ps(_mm256_loadu_ps(binOmega.data() + m), omega0), number)) {
            return false;
        }
        h = _mm256_max_ps(one, number);
        h = selectPs8(_mm256_cmp_ps(bin, one, _CMP_EQ_OQ), one, h);
        t = _mm256_mul_ps(h, omega0);
        o = _mm256_mul_ps(h, _mm256_set1_ps(fundamentalPhase));
        if (octaveMode != 0) {
            const __m256 same = harmonicPhasesValid != 0
                                    ? _mm256_cmp_ps(_mm256_loadu_ps(harmonicOfBin.data() + m), h, _CMP_EQ_OQ)
                                    : zero;
            const int carriedLanes = _mm256_movemask_ps(same);
            __m256 carried = zero;
            __m256 restarted = zero;
            if (carriedLanes != 0 && !wrapPhasePs8(_mm256_add_ps(_mm256_mul_ps(_mm256_mul_ps(shiftFactor, t), hop),
                                                                 _mm256_loadu_ps(harmonicPhase.data() + m)),
                                                   carried)) {
                return false;
            }
            if (carriedLanes != 0xFF && !wrapPhasePs8(o, restarted)) {
                return false;
            }
            o = selectPs8(same, carried, restarted);
            keptPhase = finiteOrZeroPs8(o);
        }
    } else {
        const __m256i peakBins = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(peakOfBin.data() + m));
        t = _mm256_i32gather_ps(instFrequency.data(), peakBins, 4);
        o = _mm256_i32gather_ps(phaseOffset.data(), peakBins, 4);
    }
    if (!f.lowLatency) {
        o = _mm256_sub_ps(o, _mm256_mul_ps(_mm256_mul_ps(_mm256_mul_ps(shiftFactor, t), size), _mm256_set1_ps(0.5f)));
    }
    if (f.unity) {
        o = zero;
    }
    __m256 target =
        _mm256_add_ps(bin, _mm256_div_ps(_mm256_mul_ps(_mm256_mul_ps(shiftFactor, t), size), _mm256_set1_ps(kTwoPi)));
    target = selectPs8(_mm256_cmp_ps(_mm256_sub_ps(target, target), zero, _CMP_EQ_OQ), target, bin);
    target = _mm256_and_ps(positive, target);
    const __m256 signMask = _mm256_set1_ps(-0.0f);
    if (_mm256_movemask_ps(_mm256_cmp_ps(_mm256_andnot_ps(signMask, target), _mm256_set1_ps(8388608.0f), _CMP_LT_OS)) !=
        0xFF) {
        return false;
    }
    const __m256i truncated = _mm256_cvttps_epi32(target);
    const __m256 above = _mm256_cmp_ps(_mm256_cvtepi32_ps(truncated), target, _CMP_GT_OS);
    const __m256i first = _mm256_add_epi32(truncated, _mm256_castps_si256(above));
    __m256 base = _mm256_cvtepi32_ps(first);
    base = _mm256_or_ps(base, _mm256_and_ps(_mm256_cmp_ps(base, zero, _CMP_EQ_OQ), _mm256_and_ps(target, signMask)));
    const __m256 fraction = _mm256_min_ps(_mm256_max_ps(zero, _mm256_sub_ps(target, base)), one);
    const __m256 sourceHz =
        f.unity ? _mm256_mul_ps(bin, _mm256_set1_ps(sampleRate / static_cast<float>(fftLength)))
                : _mm256_div_ps(_mm256_mul_ps(_mm256_andnot_ps(signMask, t), _mm256_set1_ps(sampleRate)),
                                _mm256_set1_ps(kTwoPi));
    const __m256 theta = _mm256_add_ps(_mm256_mul_ps(fraction, _mm256_set1_ps(kPi)), _mm256_and_ps(positive, o));

    if (f.harmonic && octaveMode != 0) {
        _mm256_storeu_ps(harmonicPhase.data() + m, keptPhase);
        _mm256_storeu_ps(harmonicOfBin.data() + m, h);
    }
    _mm256_store_ps(out.theta + at, theta);
    _mm256_store_ps(out.fraction + at, fraction);
    _mm256_store_ps(out.sourceHz + at, sourceHz);
    _mm256_store_si256(reinterpret_cast<__m256i*>(out.first + at), first);
    return true;
}

float VocoderPitchShifter::softenForTables(float g, float sourceHz, const SynthesisContext& f) const {
    if (f.unity && f.lowLatency && g != 1.0f) {
        // Where identity tables play, they carry part of the correction.
        const float s = (resynth.isPrepared() && g < 1.0f) ? std::sqrt(std::max(g, 0.0f)) : 1.0f;
        const float c = resynth.tableWeight(sourceHz);
        g += (s - g) * c;
    }
    return g;
}

// The two target bins of source bin m: b = floor(S) with 1 - fr, and b + 1, half a turn further
// (e^(i (fr - 1) pi) = -e^(i fr pi)), with -fr. A target below 0 adds its conjugate to bin |W|;
// one above N/2 is dropped.
template <typename WeightOf>
void VocoderPitchShifter::scatterBin(std::size_t m, const BinPlacement& placement, std::complex<float> rotation,
                                     float bypassShare, WeightOf weightOf) {
    const std::size_t half = fftLength / 2;
    for (int step = 0; step < 2; ++step) {
        const long w = placement.first + step;
        const float amplitude = step == 0 ? 1.0f - placement.fraction : -placement.fraction;
        const auto targetBin = static_cast<std::size_t>(w < 0 ? -w : w);
        if (amplitude == 0.0f || targetBin > half) {
            continue;
        }
        const float weight = weightOf(step, targetBin);
        const std::complex<float> gain = (weight * amplitude * bypassShare) * rotation;
        for (Channel& c : channels) {
            std::complex<float> y = gain * c.spectrum[m];
            if (w < 0) {
                y = std::conj(y);
            }
            c.synthesis[targetBin] += y;
        }
    }
}

void VocoderPitchShifter::synthesiseExact(const SynthesisContext& f) {
    const std::size_t half = fftLength / 2;
    // Bins 0..N/2 gather the shifted components.
    for (Channel& c : channels) {
        std::fill(c.synthesis.begin(), c.synthesis.end(), std::complex<float>{});
    }
    const VoiceEnvelopeAnalyzer& a = *f.analyzer;
    for (std::size_t m = 0; m <= half; ++m) {
        const BinPlacement placement = placeBin(m, f);
        float g = 1.0f;
        if (f.valid && f.formantActive) {
            g = a.harmonicGain(f.formant, placement.sourceHz);
        }
        g = softenForTables(g, placement.sourceHz, f);
        const std::complex<float> rotation(std::cos(placement.theta), std::sin(placement.theta));
        scatterBin(m, placement, rotation, bypassShareOf(m, f), [&](int, std::size_t targetBin) {
            if (f.valid) {
                return g;
            }
            if (f.formantActive) {
                return a.binEnvelopeGain(m, static_cast<float>(targetBin), f.formantFactor, preservation, f.geometric);
            }
            return 1.0f;
        });
    }
}

void VocoderPitchShifter::synthesiseFast(const SynthesisContext& f) {
    // In chunks: the placements four bins at a time (eight on machines with AVX2), the
    // logarithms of the gains bin by bin, then the rotations and the gains, and each bin's two
    // contributions to both channels, four or eight bins at a time, then the scatter, which
    // adds each contribution to both channels' synthesis spectra in one vector (left and
    // right, real and imaginary parts), in the order and with the arithmetic of the exact
    // form.
    constexpr std::size_t kChunk = PlacementChunk::kSize;
    static_assert(kChunk == kContributionChunk);
    PlacementChunk placements;
    alignas(32) float sine[kChunk];
    alignas(32) float cosine[kChunk];
    alignas(32) float logGain[2][kChunk];
    alignas(32) float gain[2][kChunk];
    alignas(16) float contribution[2][kChunk][4];
    alignas(32) std::int32_t target[2][kChunk];
    alignas(16) float runHz[kChunk];
    alignas(16) float runGain[kChunk + 4];
    int runOfBin[kChunk];
    const std::size_t half = fftLength / 2;
    const VoiceEnvelopeAnalyzer& a = *f.analyzer;
    const bool harmonicGains = f.valid && f.formantActive;
    const bool binGains = !f.valid && f.formantActive;
    const bool softened = f.unity && f.lowLatency;
    const VoiceEnvelopeAnalyzer::BinGainReader binGain = a.binGainReader(f.formantFactor, preservation, f.geometric);
    const bool wholeBinGains = binGains && binGain.readsWholeBins();
    const bool anyGains = harmonicGains || binGains;
    std::complex<float>* const leftOut = channels[0].synthesis.data();
    std::complex<float>* const rightOut = channels[1].synthesis.data();
    const std::complex<float>* const leftIn = channels[0].spectrum.data();
    const std::complex<float>* const rightIn = channels[1].spectrum.data();
    float* const sums = scatter.data();
    std::fill_n(sums, 4 * (half + 2), 0.0f);
    const __m128i halfBins = _mm_set1_epi32(static_cast<std::int32_t>(half));
    const __m128i spareBin = _mm_set1_epi32(static_cast<std::int32_t>(half + 1));
    // The bins of one peak region (or of one harmonic) share their source frequency, and so
    // their harmonic-envelope gain: it is looked up once per run of equal frequencies.
    float lastSourceHz = std::numeric_limits<float>::quiet_NaN();
    float lastHarmonicLogGain = 0.0f;
    std::size_t runBase = 0;
    if (a.harmonicGeneration() != sourceRunGeneration || &a != sourceRunAnalyzer) {
        sourceRunsKept = 0;
        sourceRunGeneration = a.harmonicGeneration();
        sourceRunAnalyzer = &a;
    }
    for (std::size_t start = 0; start <= half; start += kChunk) {
        const std::size_t count = std::min(kChunk, half + 1 - start);
        placeBins(start, count, f, placements);
        if (harmonicGains) {
            // The runs of equal source frequencies, each looked up once, four at a time; a run
            // that continues from the previous chunk keeps its gain.
            // Without branches: every bin writes its frequency to the next free place, which
            // only a bin that starts a run keeps; runOfBin holds the runs started so far (0:
            // the run carried in). Float equality is transitive (NaN equals nothing), so
            // comparing with the bin before finds the runs that comparing with the run's
            // first bin finds.
            std::size_t runs = 0;
            for (std::size_t i = 0; i < count; ++i) {
                const float sourceHz = placements.sourceHz[i];
                runHz[runs] = sourceHz;
                runs += !(sourceHz == lastSourceHz) ? 1 : 0;
                runOfBin[i] = static_cast<int>(runs);
                lastSourceHz = sourceHz;
            }
            const std::size_t paddedRuns = (runs + 3) & ~std::size_t{3};
            for (std::size_t r = runs; r < paddedRuns; ++r) {
                runHz[r] = 0.0f;
            }
            // The envelope at the sources, as long as neither they nor the analysis moved
            // (kept in the live profiles only, where the sources move with the fundamental).
            alignas(16) float runEnvelope[kChunk];
            const bool keeps = !sourceRunEnvelope.empty();
            float* keptHz = keeps ? sourceRunHz.data() + runBase : runHz;
            float* keptEnvelope = keeps ? sourceRunEnvelope.data() + runBase : runEnvelope;
            if (!keeps) {
                a.harmonicEnvelopesFast(runHz, runEnvelope, runs);
            } else if (runBase + runs > sourceRunsKept || std::memcmp(keptHz, runHz, runs * sizeof(float)) != 0) {
                std::copy_n(runHz, paddedRuns, keptHz);
                a.harmonicEnvelopesFast(keptHz, keptEnvelope, runs);
                sourceRunsKept = runBase + runs;
            }
            // The gains of runs 1..runs at runGain[3 + run], the carried run's just before.
            runGain[3] = lastHarmonicLogGain;
            a.harmonicLogGainsFast(f.formant, runHz, keptEnvelope, runGain + 4, runs);
            runBase += runs;
            for (std::size_t i = 0; i < count; ++i) {
                logGain[0][i] = runGain[3 + static_cast<std::size_t>(runOfBin[i])];
            }
            lastHarmonicLogGain = runGain[3 + runs];
        }
        if (wholeBinGains) {
            // Without a formant shift each target bin reads the envelope at itself: the
            // interpolation at a whole position gives the table's value.
            for (std::size_t i = 0; i < count; ++i) {
                const std::size_t m = start + i;
                for (int step = 0; step < 2; ++step) {
                    const long w = placements.first[i] + step;
                    const auto targetBin = static_cast<std::size_t>(w < 0 ? -w : w);
                    logGain[step][i] = targetBin <= half ? binGain.wholeBinLogGain(m, targetBin) : 0.0f;
                }
            }
        }
        // (Without gains the weights are 1 and neither logarithms nor gains are read.)
        for (std::size_t i = 0; i < count && binGains && !wholeBinGains; ++i) {
            logGain[0][i] = 0.0f;
            logGain[1][i] = 0.0f;
            const std::size_t m = start + i;
            for (int step = 0; step < 2; ++step) {
                const long w = placements.first[i] + step;
                const auto targetBin = static_cast<std::size_t>(w < 0 ? -w : w);
                if (targetBin <= half) {
                    logGain[step][i] = binGain.logGain(m, static_cast<float>(targetBin));
                }
            }
        }
        const std::size_t padded = (count + 3) & ~std::size_t{3};
        for (std::size_t i = count; i < padded; ++i) {
            placements.theta[i] = 0.0f;
            placements.fraction[i] = 0.0f;
            placements.first[i] = 0;
            logGain[0][i] = 0.0f;
            logGain[1][i] = 0.0f;
        }
        std::size_t rotated = 0;
        if (wideVectors()) {
            rotated = rotationsAndGainsWide(placements.theta, logGain[0], logGain[1], anyGains, binGains, padded, sine,
                                            cosine, gain[0], gain[1]);
        }
        for (std::size_t i = rotated; i < padded; i += 4) {
            __m128 s;
            __m128 c;
            sinCosPs(_mm_load_ps(placements.theta + i), s, c);
            _mm_store_ps(sine + i, s);
            _mm_store_ps(cosine + i, c);
            if (anyGains) {
                _mm_store_ps(gain[0] + i, expPs(_mm_load_ps(logGain[0] + i)));
            }
            if (binGains) {
                _mm_store_ps(gain[1] + i, expPs(_mm_load_ps(logGain[1] + i)));
            }
        }
        // Each bin's weight, and its two contributions' rotations scaled by their amplitudes,
        // four bins at a time in the scalar form's order: scale = weight * amplitude * share,
        // then scale * cos and scale * sin.
        alignas(32) float weight[kChunk];
        alignas(32) float share[kChunk];
        // The weights: the harmonic gains, softened where identity tables play, or 1 (null).
        const float* stepWeight[2] = {nullptr, nullptr};
        if (f.valid) {
            if (softened) {
                for (std::size_t i = 0; i < padded; ++i) {
                    const float g = harmonicGains ? gain[0][i] : 1.0f;
                    weight[i] = i < count ? softenForTables(g, placements.sourceHz[i], f) : g;
                }
                stepWeight[0] = weight;
                stepWeight[1] = weight;
            } else if (harmonicGains) {
                stepWeight[0] = gain[0];
                stepWeight[1] = gain[0];
            }
        } else if (binGains) {
            stepWeight[0] = gain[0];
            stepWeight[1] = gain[1];
        }
        // The shares left after the noisy-band bypass, four at a time where the mask reaches.
        const __m128 one = _mm_set1_ps(1.0f);
        const __m128 signMask = _mm_set1_ps(-0.0f);
        for (std::size_t i = 0; i < padded; i += 4) {
            const std::size_t m = start + i;
            if (m + 4 <= f.bypass.size()) {
                const __m128 b = _mm_loadu_ps(f.bypass.data() + m);
                _mm_store_ps(share + i, selectPs(_mm_cmpgt_ps(b, _mm_setzero_ps()), _mm_sub_ps(one, b), one));
            } else {
                for (std::size_t j = i; j < i + 4; ++j) {
                    share[j] = j < count ? bypassShareOf(start + j, f) : 1.0f;
                }
            }
        }
        std::size_t contributed = 0;
        if (wideVectors()) {
            const ContributionPass pass{placements.fraction,
                                        share,
                                        cosine,
                                        sine,
                                        placements.first,
                                        {stepWeight[0], stepWeight[1]},
                                        {leftIn + start, rightIn + start},
                                        // Whole groups of eight source bins within 0..N/2.
                                        std::min(padded, half + 1 - start) & ~std::size_t{7},
                                        static_cast<std::int32_t>(half),
                                        contribution,
                                        target};
            contributed = contributionsWide(pass);
        }
        for (std::size_t i = contributed; i < padded; i += 4) {
            const std::size_t m = start + i;
            const __m128 fraction = _mm_load_ps(placements.fraction + i);
            const __m128 s = _mm_load_ps(share + i);
            const __m128 cos4 = _mm_load_ps(cosine + i);
            const __m128 sin4 = _mm_load_ps(sine + i);
            // Source bins m..m+3 of both channels as real and imaginary parts; beyond N/2
            // (the last group's padding) zeros.
            __m128 re[2];
            __m128 im[2];
            for (std::size_t ch = 0; ch < 2; ++ch) {
                const std::complex<float>* in = ch == 0 ? leftIn : rightIn;
                alignas(16) float padding[8] = {};
                const float* from = reinterpret_cast<const float*>(in + m);
                if (m + 4 > half + 1) {
                    std::memcpy(padding, in + m, (half + 1 - m) * sizeof(std::complex<float>));
                    from = padding;
                }
                const __m128 lower = _mm_loadu_ps(from);
                const __m128 upper = _mm_loadu_ps(from + 4);
                re[ch] = _mm_shuffle_ps(lower, upper, _MM_SHUFFLE(2, 0, 2, 0));
                im[ch] = _mm_shuffle_ps(lower, upper, _MM_SHUFFLE(3, 1, 3, 1));
            }
            const __m128i first = _mm_load_si128(reinterpret_cast<const __m128i*>(placements.first + i));
            for (int step = 0; step < 2; ++step) {
                const __m128 amplitude = step == 0 ? _mm_sub_ps(one, fraction) : _mm_xor_ps(fraction, signMask);
                const __m128 w4 = stepWeight[step] != nullptr ? _mm_load_ps(stepWeight[step] + i) : one;
                const __m128 scale = _mm_mul_ps(_mm_mul_ps(w4, amplitude), s);
                const __m128 gr = _mm_mul_ps(scale, cos4);
                const __m128 gi = _mm_mul_ps(scale, sin4);
                // A target below bin 0 takes the conjugate.
                const __m128i w = _mm_add_epi32(first, _mm_set1_epi32(step));
                const __m128 conjugate =
                    _mm_and_ps(_mm_castsi128_ps(_mm_cmplt_epi32(w, _mm_setzero_si128())), signMask);
                // (gr + i gi)(xr + i xi) = (gr xr - gi xi) + i (gr xi + gi xr).
                __m128 leftRe = _mm_sub_ps(_mm_mul_ps(re[0], gr), _mm_mul_ps(im[0], gi));
                __m128 leftIm = _mm_xor_ps(_mm_add_ps(_mm_mul_ps(im[0], gr), _mm_mul_ps(re[0], gi)), conjugate);
                __m128 rightRe = _mm_sub_ps(_mm_mul_ps(re[1], gr), _mm_mul_ps(im[1], gi));
                __m128 rightIm = _mm_xor_ps(_mm_add_ps(_mm_mul_ps(im[1], gr), _mm_mul_ps(re[1], gi)), conjugate);
                // One vector per bin: (left re, left im, right re, right im).
                _MM_TRANSPOSE4_PS(leftRe, leftIm, rightRe, rightIm);
                _mm_store_ps(contribution[step][i], leftRe);
                _mm_store_ps(contribution[step][i + 1], leftIm);
                _mm_store_ps(contribution[step][i + 2], rightRe);
                _mm_store_ps(contribution[step][i + 3], rightIm);
                // The target bin |w|, or the spare bin where the amplitude is 0 or |w| > N/2.
                const __m128i negative = _mm_srai_epi32(w, 31);
                const __m128i magnitude = _mm_sub_epi32(_mm_xor_si128(w, negative), negative);
                const __m128i dropped = _mm_or_si128(_mm_castps_si128(_mm_cmpeq_ps(amplitude, _mm_setzero_ps())),
                                                     _mm_cmpgt_epi32(magnitude, halfBins));
                _mm_store_si128(reinterpret_cast<__m128i*>(target[step] + i),
                                _mm_or_si128(_mm_and_si128(dropped, spareBin), _mm_andnot_si128(dropped, magnitude)));
            }
        }
        // The scatter, in bin order, each contribution added to its target's four sums in
        // one vector; a dropped contribution goes to the spare bin.
        for (std::size_t i = 0; i < count; ++i) {
            for (std::size_t step = 0; step < 2; ++step) {
                float* cell = sums + 4 * static_cast<std::size_t>(target[step][i]);
                _mm_store_ps(cell, _mm_add_ps(_mm_load_ps(cell), _mm_load_ps(contribution[step][i])));
            }
        }
    }
    // Back to the channels' spectra, two bins at a time.
    std::size_t k = 0;
    for (; k + 2 <= half + 1; k += 2) {
        const __m128 lower = _mm_load_ps(sums + 4 * k);
        const __m128 upper = _mm_load_ps(sums + 4 * k + 4);
        _mm_storeu_ps(reinterpret_cast<float*>(leftOut + k), _mm_movelh_ps(lower, upper));
        _mm_storeu_ps(reinterpret_cast<float*>(rightOut + k), _mm_movehl_ps(upper, lower));
    }
    for (; k <= half; ++k) {
        const __m128 v = _mm_load_ps(sums + 4 * k);
        _mm_storel_pi(reinterpret_cast<__m64*>(leftOut + k), v);
        _mm_storeh_pi(reinterpret_cast<__m64*>(rightOut + k), v);
    }
}

float VocoderPitchShifter::bypassShareOf(std::size_t m, const SynthesisContext& f) const {
    return m < f.bypass.size() && f.bypass[m] > 0.0f ? 1.0f - f.bypass[m] : 1.0f;
}

void VocoderPitchShifter::processFrame(float ratio) {
    const std::size_t n = fftLength;
    const std::size_t half = n / 2;
    const auto hop = static_cast<float>(hopLength);
    const bool shared = sharedAnalyzer != nullptr;
    const VoiceEnvelopeAnalyzer& a = activeAnalyzer();
    const bool valid = analysisValid();
    const float requested = ratio;

    // The own analyser's harmonic analysis, from its own input ring.
    if (!shared && valid) {
        ownAnalyzer.analyse(nullptr, nullptr);
    }

    // An unvoiced frame without any pitch is not shifted when the owner requires a pitch.
    float r = ratio;
    if (requirePitch != 0 && valid && detectedPitchHz < kLowestPitchHz && a.harmonicVoiced() == 0.0f) {
        r = 1.0f;
    }
    const bool unity = std::fabs(r - 1.0f) <= kUnityTolerance;
    const float shiftFactor = r - 1.0f;

    // The fundamental for harmonic work; the live profiles follow its harmonics directly.
    const float f0 = (valid && a.harmonicF0() > 0.0f) ? a.harmonicF0() : detectedPitchHz;
    const bool harmonic = lowLatency != 0 && f0 >= kLowestPitchHz;
    float omega0 = 0.0f;
    if (harmonic) {
        omega0 = kTwoPi * f0 / sampleRate;
        fundamentalPhase = finiteOrZero(wrapPhase(shiftFactor * omega0 * hop + fundamentalPhase));
    } else {
        harmonicPhasesValid = 0;
    }

    // Forward transforms of the N newest samples, oldest first; the twin's when it has just
    // transformed the same samples.
    const VocoderPitchShifter* twin = twinAnalysisMatches() ? analysisTwin : nullptr;
    for (std::size_t ch = 0; ch < channels.size(); ++ch) {
        Channel& c = channels[ch];
        if (twin != nullptr) {
            const AlignedVector<std::complex<float>>& same = twin->channels[ch].spectrum;
            std::copy(same.begin(), same.end(), c.spectrum.begin());
        } else {
            // The ring from its oldest sample in two contiguous parts, four at a time.
            const std::size_t wrapAt = n - inputPos;
            const auto windowed = [&](std::size_t from, std::size_t to, const float* source) {
                std::size_t i = from;
                for (; i + 4 <= to; i += 4) {
                    _mm_storeu_ps(frame.data() + i,
                                  _mm_mul_ps(_mm_loadu_ps(source + (i - from)), _mm_loadu_ps(window.data() + i)));
                }
                for (; i < to; ++i) {
                    frame[i] = source[i - from] * window[i];
                }
            };
            windowed(0, wrapAt, c.input.data() + inputPos);
            windowed(wrapAt, n, c.input.data());
            forwardReal(tables, frame.data(), c.spectrum.data());
        }
    }

    // Formant work wanted this frame.
    const float formantFactor = std::exp2(formantSemitones / 12.0f);
    const bool formantMoves = std::fabs(formantFactor - 1.0f) > kUnityTolerance;
    const bool geometric = geometricPreservation != 0;
    const bool geometricShift = geometric && formantMoves;
    const bool formantActive =
        (a.isEnvelopeUsable() || valid) && ((preservation > 0.0f && (!unity || formantMoves)) || geometricShift);

    // The own bin envelope from this frame's spectra.
    if (!valid && !shared && (formantActive || octaveVoicesActive != 0)) {
        ownAnalyzer.analyse(channels[0].spectrum.data(), channels[1].spectrum.data());
    }

    // The ratio at which this frame reads the envelope; the energy limiter runs only while the
    // harmonic envelope can change the level. The wavetable path takes the same settings.
    const FormantRatio formant = makeFormantRatio(r, formantFactor, preservation, geometric);
    const bool limiterOn = valid && formantActive && formant.isActive();
    if (lowLatency != 0) {
        resynth.frame(valid, r, formantFactor, preservation, geometric, a);
    }

    // Previous peak state; phases and power-weighted instantaneous frequencies.
    std::copy(phaseOffset.begin(), phaseOffset.end(), prevPhaseOffset.begin());
    std::copy(peakOfBin.begin(), peakOfBin.end(), prevPeakOfBin.begin());
    if (twin != nullptr) {
        std::copy(twin->power.begin(), twin->power.end(), power.begin());
        std::copy(twin->instFrequency.begin(), twin->instFrequency.end(), instFrequency.begin());
        for (std::size_t ch = 0; ch < channels.size(); ++ch) {
            const Channel& same = twin->channels[ch];
            Channel& c = channels[ch];
            std::copy(same.phaseBefore.begin(), same.phaseBefore.end(), c.phaseBefore.begin());
            std::copy(same.prevPhase.begin(), same.prevPhase.end(), c.prevPhase.begin());
        }
    } else {
        for (Channel& c : channels) {
            std::copy(c.prevPhase.begin(), c.prevPhase.end(), c.phaseBefore.begin());
        }
        analysePhases();
    }
    analysisFresh = 1;

    // Noisy bands, only while the frame is really being shifted.
    const bool shifting = requirePitch != 0 && valid && std::fabs(requested - 1.0f) > kUnityTolerance;
    // An octave voice's leader ran its frame just before: its periodicity evaluation may be
    // the one this frame needs (the analyser checks).
    bands.frame(power, f0, shifting, analysisTwin != nullptr ? &analysisTwin->bands : nullptr);
    const std::span<const float> bypass = bands.mask();

    // Peak-locked regions and their synthesis phases.
    findPeakRegions();
    advancePeakPhases(r);

    // Move every source bin to its target position.
    SynthesisContext context;
    context.analyzer = &a;
    context.formant = formant;
    context.bypass = bypass;
    context.harmonic = harmonic;
    context.lowLatency = lowLatency != 0;
    context.unity = unity;
    context.valid = valid;
    context.formantActive = formantActive;
    context.geometric = geometric;
    context.omega0 = omega0;
    context.shiftFactor = shiftFactor;
    context.formantFactor = formantFactor;
    if (referenceArithmetic()) {
        synthesiseExact(context);
    } else {
        synthesiseFast(context);
    }

    // The accumulated harmonic phases hold from now on.
    if (harmonic && octaveMode != 0) {
        harmonicPhasesValid = 1;
    }

    // Energy limiter: the formant correction may raise the frame energy by 6 dB at most.
    const float limit = limiterOn ? limiterGainFor() : 1.0f;
    if (limit < limiterGain) {
        limiterGain = limit;
    } else {
        limiterGain += (limit - limiterGain) * limiterRelease;
        if (limit == 1.0f && limiterGain > 0.999999f) {
            limiterGain = 1.0f;
        }
    }
    const float applied = std::clamp(limiterGain, 0.0f, 1.0f);
    if (applied < 1.0f) {
        for (Channel& c : channels) {
            for (std::size_t k = 0; k <= half; ++k) {
                c.synthesis[k] = applied == 0.0f ? std::complex<float>{} : c.synthesis[k] * applied;
            }
        }
    }

    // The share of the noisy bands goes back to the vocoder in the wavetable mix.
    const std::size_t ringMask = 2 * n - 1;
    if (bands.active()) {
        // This frame writes the cells of the next N samples; the current one's came before.
        noisyBandSamples = n + 1;
        const float fraction = bands.maskedFraction() * kOverlapGain;
        for (std::size_t i = 0; i < n; ++i) {
            vocoderWeightRing[(outputPos + 1 + i) & ringMask] += window[i] * window[i] * fraction;
        }
    }

    // Inverse transforms and overlap-add; the noisy bands unshifted into the residual.
    for (Channel& c : channels) {
        inverseAndOverlapAdd(c, c.output);
        if (bands.active()) {
            for (std::size_t k = 0; k <= half; ++k) {
                const float b = k < bypass.size() ? bypass[k] : 0.0f;
                c.synthesis[k] = c.spectrum[k] * b;
            }
            inverseAndOverlapAdd(c, c.residual);
        }
    }
}

}  // namespace morvaskelde::vudozizudiru
