#pragma once

// Four lines of a reverb's feedback network at once (SSE2, which every x86-64 processor has).
// Each lane computes exactly what the scalar code computes for its line, operation for
// operation and without fused multiply-adds, so a network run four lines at a time gives the
// same samples bit for bit.

#include <emmintrin.h>
#include <immintrin.h>

#include <cstdint>

namespace morvaskelde::vudozizudiru::lanes {

using F4 = __m128;

[[gnu::always_inline]] inline F4 load(const float* p) noexcept {
    return _mm_load_ps(p);
}
[[gnu::always_inline]] inline void store(float* p, F4 v) noexcept {
    _mm_store_ps(p, v);
}
[[gnu::always_inline]] inline F4 splat(float x) noexcept {
    return _mm_set1_ps(x);
}

// |x|.
[[gnu::always_inline]] inline F4 abs(F4 x) noexcept {
    return _mm_and_ps(x, _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff)));
}

// All bits set in the lanes whose value is finite.
[[gnu::always_inline]] inline F4 finiteMask(F4 x) noexcept {
    return _mm_cmplt_ps(abs(x), _mm_set1_ps(__builtin_inff()));
}

// floor(x) for every finite x (values of 2^23 and beyond are whole already).
[[gnu::always_inline]] inline F4 floor(F4 x) noexcept {
    const F4 truncated = _mm_cvtepi32_ps(_mm_cvttps_epi32(x));
    const F4 below = _mm_sub_ps(truncated, _mm_and_ps(_mm_cmpgt_ps(truncated, x), _mm_set1_ps(1.0f)));
    const F4 whole = _mm_cmpge_ps(abs(x), _mm_set1_ps(8388608.0f));
    return _mm_or_ps(_mm_and_ps(whole, x), _mm_andnot_ps(whole, below));
}

// parabolicSine of each lane (a non-finite lane gives 0).
[[gnu::always_inline]] inline F4 parabolicSine(F4 x) noexcept {
    const F4 finite = finiteMask(x);
    const F4 y = _mm_sub_ps(_mm_mul_ps(_mm_set1_ps(2.0f), _mm_sub_ps(x, floor(x))), _mm_set1_ps(1.0f));
    const F4 z = _mm_mul_ps(_mm_mul_ps(_mm_set1_ps(4.0f), y), _mm_sub_ps(_mm_set1_ps(1.0f), abs(y)));
    const F4 shaped = _mm_add_ps(z, _mm_mul_ps(_mm_set1_ps(0.225f), _mm_sub_ps(_mm_mul_ps(z, abs(z)), z)));
    const F4 negated = _mm_xor_ps(shaped, _mm_set1_ps(-0.0f));
    return _mm_and_ps(finite, negated);
}

// A phase advanced by rate and wrapped once below 1.
[[gnu::always_inline]] inline F4 advancePhase(F4 phase, F4 rate) noexcept {
    const F4 p = _mm_add_ps(phase, rate);
    return _mm_sub_ps(p, _mm_and_ps(_mm_cmpge_ps(p, _mm_set1_ps(1.0f)), _mm_set1_ps(1.0f)));
}

// Non-finite lanes 0, the rest held to +-limit.
[[gnu::always_inline]] inline F4 limitFinite(F4 x, float limit) noexcept {
    const F4 held = _mm_min_ps(_mm_max_ps(x, _mm_set1_ps(-limit)), _mm_set1_ps(limit));
    return _mm_and_ps(finiteMask(x), held);
}

// Transposed direct form II biquads, one per lane, sharing their coefficients (as
// Biquad::process: a non-finite input counts as 0).
struct BiquadCoefficients {
    float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
};

[[gnu::always_inline]] inline F4 biquad(const BiquadCoefficients& c, F4 x, float* s1, float* s2) noexcept {
    x = _mm_and_ps(finiteMask(x), x);
    const F4 state1 = load(s1);
    const F4 state2 = load(s2);
    const F4 y = _mm_add_ps(_mm_mul_ps(splat(c.b0), x), state1);
    store(s1, _mm_add_ps(_mm_sub_ps(_mm_mul_ps(splat(c.b1), x), _mm_mul_ps(splat(c.a1), y)), state2));
    store(s2, _mm_sub_ps(_mm_mul_ps(splat(c.b2), x), _mm_mul_ps(splat(c.a2), y)));
    return y;
}

// DelayLine::catmullRomLanes on eight lanes, the same operations in the same order (no fused
// multiply-adds: AVX alone, without FMA).
__attribute__((target("avx"))) inline __m256 catmullRomWide(__m256 p0, __m256 p1, __m256 p2, __m256 p3,
                                                            __m256 t) noexcept {
    const __m256 half = _mm256_set1_ps(0.5f);
    const __m256 oneAndHalf = _mm256_set1_ps(1.5f);
    const __m256 c3 = _mm256_add_ps(_mm256_sub_ps(_mm256_sub_ps(_mm256_mul_ps(oneAndHalf, p1), _mm256_mul_ps(half, p0)),
                                                  _mm256_mul_ps(oneAndHalf, p2)),
                                    _mm256_mul_ps(half, p3));
    const __m256 c2 = _mm256_sub_ps(_mm256_add_ps(_mm256_sub_ps(p0, _mm256_mul_ps(_mm256_set1_ps(2.5f), p1)),
                                                  _mm256_mul_ps(_mm256_set1_ps(2.0f), p2)),
                                    _mm256_mul_ps(half, p3));
    const __m256 c1 = _mm256_mul_ps(half, _mm256_sub_ps(p2, p0));
    return _mm256_add_ps(_mm256_mul_ps(_mm256_add_ps(_mm256_mul_ps(_mm256_add_ps(_mm256_mul_ps(c3, t), c2), t), c1), t),
                         p1);
}

}  // namespace morvaskelde::vudozizudiru::lanes
