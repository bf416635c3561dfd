#pragma once

// The phase of complex values, four at a time: atan2 by a polynomial instead of the C library.
//
// atan(a) for a in 0..1 is a * P(a^2) with P of degree 7 (odd degree 15 in a), fitted for the
// smallest largest error; the other octants follow by symmetry (pi/2 - atan, pi - atan, the sign
// of y). The error against the exact atan2 stays below 3.5e-7 rad over the whole plane (the
// polynomial's own 4e-8, single-precision evaluation, and pi itself rounded to a float): about
// one and a half units in the last place of a phase near pi. Signed zeros and the axes give what
// atan2 gives (atan2(+-0, -0) = +-pi, atan2(+-0, +0) = +-0); NaN gives NaN.
//
// Baseline x86-64 (SSE2), and the same arithmetic eight lanes at a time for machines with
// AVX2 (chosen at run time by the callers): no fused multiply-adds, so every machine gets the
// same bits.

#include <immintrin.h>

namespace morvaskelde::vudozizudiru {

inline __m128 atan2Ps(__m128 y, __m128 x) noexcept {
    const __m128 signMask = _mm_set1_ps(-0.0f);
    const __m128 ax = _mm_andnot_ps(signMask, x);
    const __m128 ay = _mm_andnot_ps(signMask, y);
    const __m128 larger = _mm_max_ps(ax, ay);
    const __m128 smaller = _mm_min_ps(ax, ay);
    // 0 / 0 at the origin is taken as 0.
    const __m128 a = _mm_and_ps(_mm_div_ps(smaller, larger), _mm_cmpneq_ps(larger, _mm_setzero_ps()));
    const __m128 s = _mm_mul_ps(a, a);
    __m128 p = _mm_set1_ps(-0.004054565181157086f);
    p = _mm_add_ps(_mm_mul_ps(p, s), _mm_set1_ps(0.021862955443436416f));
    p = _mm_add_ps(_mm_mul_ps(p, s), _mm_set1_ps(-0.05591233288472381f));
    p = _mm_add_ps(_mm_mul_ps(p, s), _mm_set1_ps(0.09642198762298013f));
    p = _mm_add_ps(_mm_mul_ps(p, s), _mm_set1_ps(-0.13908630673991335f));
    p = _mm_add_ps(_mm_mul_ps(p, s), _mm_set1_ps(0.19946566051344453f));
    p = _mm_add_ps(_mm_mul_ps(p, s), _mm_set1_ps(-0.33329860846043957f));
    p = _mm_add_ps(_mm_mul_ps(p, s), _mm_set1_ps(0.9999993356082294f));
    __m128 r = _mm_mul_ps(p, a);
    // Above the diagonal: pi/2 - atan(x/y).
    const __m128 steep = _mm_cmpgt_ps(ay, ax);
    r = _mm_or_ps(_mm_and_ps(steep, _mm_sub_ps(_mm_set1_ps(1.57079637f), r)), _mm_andnot_ps(steep, r));
    // Left half-plane (x negative or -0): pi - angle.
    const __m128 left = _mm_castsi128_ps(_mm_srai_epi32(_mm_castps_si128(x), 31));
    r = _mm_or_ps(_mm_and_ps(left, _mm_sub_ps(_mm_set1_ps(3.14159274f), r)), _mm_andnot_ps(left, r));
    // NaN in, NaN out (max and min would pass the other operand on).
    r = _mm_or_ps(r, _mm_cmpunord_ps(x, y));
    // The sign of y.
    return _mm_or_ps(r, _mm_and_ps(signMask, y));
}

// atan2Ps on eight lanes, each through exactly the same operations.
__attribute__((target("avx2"))) inline __m256 atan2Ps8(__m256 y, __m256 x) noexcept {
    const __m256 signMask = _mm256_set1_ps(-0.0f);
    const __m256 ax = _mm256_andnot_ps(signMask, x);
    const __m256 ay = _mm256_andnot_ps(signMask, y);
    const __m256 larger = _mm256_max_ps(ax, ay);
    const __m256 smaller = _mm256_min_ps(ax, ay);
    const __m256 a =
        _mm256_and_ps(_mm256_div_ps(smaller, larger), _mm256_cmp_ps(larger, _mm256_setzero_ps(), _CMP_NEQ_UQ));
    const __m256 s = _mm256_mul_ps(a, a);
    __m256 p = _mm256_set1_ps(-0.004054565181157086f);
    p = _mm256_add_ps(_mm256_mul_ps(p, s), _mm256_set1_ps(0.021862955443436416f));
    p = _mm256_add_ps(_mm256_mul_ps(p, s), _mm256_set1_ps(-0.05591233288472381f));
    p = _mm256_add_ps(_mm256_mul_ps(p, s), _mm256_set1_ps(0.09642198762298013f));
    p = _mm256_add_ps(_mm256_mul_ps(p, s), _mm256_set1_ps(-0.13908630673991335f));
    p = _mm256_add_ps(_mm256_mul_ps(p, s), _mm256_set1_ps(0.19946566051344453f));
    p = _mm256_add_ps(_mm256_mul_ps(p, s), _mm256_set1_ps(-0.33329860846043957f));
    p = _mm256_add_ps(_mm256_mul_ps(p, s), _mm256_set1_ps(0.9999993356082294f));
    __m256 r = _mm256_mul_ps(p, a);
    const __m256 steep = _mm256_cmp_ps(ay, ax, _CMP_GT_OS);
    r = _mm256_or_ps(_mm256_and_ps(steep, _mm256_sub_ps(_mm256_set1_ps(1.57079637f), r)), _mm256_andnot_ps(steep, r));
    const __m256 left = _mm256_castsi256_ps(_mm256_srai_epi32(_mm256_castps_si256(x), 31));
    r = _mm256_or_ps(_mm256_and_ps(left, _mm256_sub_ps(_mm256_set1_ps(3.14159274f), r)), _mm256_andnot_ps(left, r));
    r = _mm256_or_ps(r, _mm256_cmp_ps(x, y, _CMP_UNORD_Q));
    return _mm256_or_ps(r, _mm256_and_ps(signMask, y));
}

// One value through the same arithmetic.
inline float fastAtan2(float y, float x) noexcept {
    return _mm_cvtss_f32(atan2Ps(_mm_set_ss(y), _mm_set_ss(x)));
}

}  // namespace morvaskelde::vudozizudiru
