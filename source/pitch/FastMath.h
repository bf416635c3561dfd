#pragma once

// Sine and cosine, and exp, four values at a time, for the shifter frame's per-bin rotations and
// formant gains (baseline x86-64, SSE2, no fused multiply-adds: the same bits on every machine).
//
// sinCosPs: the angle is reduced by multiples of pi/2 in double precision (exact enough for
// the phases of thousands of radians that a long frame's centre correction gives), then sine
// and cosine come from polynomials on -pi/4..pi/4 fitted for the smallest largest error
// (1.8e-9 and 1e-10 before rounding): within 1.5e-7 of the exact values. Non-finite angles give
// NaN.
// expPs: for arguments within -80..80: x = n ln 2 + r with |r| <= ln 2 / 2, exp r by a
// polynomial of degree 6 (3e-9 relative before rounding), scaled by 2^n through the exponent
// bits: within 3e-7 relative of the exact value; expPs(0) is exactly 1.
// Each also comes in an eight-lane form for machines with AVX2 (the callers choose at run time),
// which takes every lane through exactly the same operations: the same bits.
//
// logPs: for positive normal finite arguments: x = 2^e m with m within sqrt(1/2)..sqrt(2),
// ln m = 2 atanh z with z = (m - 1) / (m + 1) by its series to z^9 (2e-9 relative before
// rounding), plus e ln 2 in two parts: within 2e-7 of the exact value; logPs(1) is exactly 0.

#include <immintrin.h>

namespace morvaskelde::vudozizudiru {

inline void sinCosPs(__m128 angle, __m128& sine, __m128& cosine) noexcept {
    // q = nearest integer to angle / (pi/2), r = angle - q pi/2, in double precision.
    const __m128d twoOverPi = _mm_set1_pd(0.63661977236758134308);
    const __m128d halfPiHigh = _mm_set1_pd(1.5707963267948966);
    const __m128d halfPiLow = _mm_set1_pd(6.123233995736766e-17);
    const __m128d lowAngles = _mm_cvtps_pd(angle);
    const __m128d highAngles = _mm_cvtps_pd(_mm_movehl_ps(angle, angle));
    const __m128i lowQuadrant = _mm_cvtpd_epi32(_mm_mul_pd(lowAngles, twoOverPi));
    const __m128i highQuadrant = _mm_cvtpd_epi32(_mm_mul_pd(highAngles, twoOverPi));
    const __m128d lowQ = _mm_cvtepi32_pd(lowQuadrant);
    const __m128d highQ = _mm_cvtepi32_pd(highQuadrant);
    const __m128d lowR = _mm_sub_pd(_mm_sub_pd(lowAngles, _mm_mul_pd(lowQ, halfPiHigh)), _mm_mul_pd(lowQ, halfPiLow));
    const __m128d highR =
        _mm_sub_pd(_mm_sub_pd(highAngles, _mm_mul_pd(highQ, halfPiHigh)), _mm_mul_pd(highQ, halfPiLow));
    const __m128 r = _mm_movelh_ps(_mm_cvtpd_ps(lowR), _mm_cvtpd_ps(highR));
    const __m128i quadrant = _mm_unpacklo_epi64(lowQuadrant, highQuadrant);

    const __m128 r2 = _mm_mul_ps(r, r);
    __m128 s = _mm_set1_ps(-0.0001949563611103256f);
    s = _mm_add_ps(_mm_mul_ps(s, r2), _mm_set1_ps(0.008331978661822314f));
    s = _mm_add_ps(_mm_mul_ps(s, r2), _mm_set1_ps(-0.16666650669259775f));
    s = _mm_add_ps(r, _mm_mul_ps(_mm_mul_ps(s, r2), r));
    __m128 c = _mm_set1_ps(2.4438451151100675e-05f);
    c = _mm_add_ps(_mm_mul_ps(c, r2), _mm_set1_ps(-0.0013887367511248097f));
    c = _mm_add_ps(_mm_mul_ps(c, r2), _mm_set1_ps(0.04166664686633204f));
    c = _mm_add_ps(_mm_sub_ps(_mm_set1_ps(1.0f), _mm_mul_ps(_mm_set1_ps(0.5f), r2)), _mm_mul_ps(_mm_mul_ps(c, r2), r2));

    // Quadrant 1 and 3 swap sine and cosine; quadrants 2 and 3 negate the sine, 1 and 2 the
    // cosine.
    const __m128 swap =
        _mm_castsi128_ps(_mm_cmpeq_epi32(_mm_and_si128(quadrant, _mm_set1_epi32(1)), _mm_set1_epi32(1)));
    const __m128 sinBase = _mm_or_ps(_mm_and_ps(swap, c), _mm_andnot_ps(swap, s));
    const __m128 cosBase = _mm_or_ps(_mm_and_ps(swap, s), _mm_andnot_ps(swap, c));
    const __m128 sinSign = _mm_castsi128_ps(_mm_slli_epi32(_mm_and_si128(quadrant, _mm_set1_epi32(2)), 30));
    const __m128 cosSign = _mm_castsi128_ps(
        _mm_slli_epi32(_mm_and_si128(_mm_add_epi32(quadrant, _mm_set1_epi32(1)), _mm_set1_epi32(2)), 30));
    sine = _mm_xor_ps(sinBase, sinSign);
    cosine = _mm_xor_ps(cosBase, cosSign);
    // A non-finite angle (the quadrant conversion saturates) gives NaN.
    const __m128 finite = _mm_cmpeq_ps(_mm_sub_ps(angle, angle), _mm_setzero_ps());
    const __m128 nan = _mm_andnot_ps(finite, _mm_castsi128_ps(_mm_set1_epi32(-1)));
    sine = _mm_or_ps(sine, nan);
    cosine = _mm_or_ps(cosine, nan);
}

inline __m128 expPs(__m128 x) noexcept {
    x = _mm_min_ps(_mm_max_ps(x, _mm_set1_ps(-80.0f)), _mm_set1_ps(80.0f));
    const __m128i whole = _mm_cvtps_epi32(_mm_mul_ps(x, _mm_set1_ps(1.44269504088896341f)));
    const __m128 n = _mm_cvtepi32_ps(whole);
    // ln 2 in two parts: n times the first is exact.
    const __m128 r = _mm_sub_ps(_mm_sub_ps(x, _mm_mul_ps(n, _mm_set1_ps(0.693145751953125f))),
                                _mm_mul_ps(n, _mm_set1_ps(1.42860682030941723212e-6f)));
    __m128 p = _mm_set1_ps(0.0013950477716486891f);
    p = _mm_add_ps(_mm_mul_ps(p, r), _mm_set1_ps(0.008368882345402973f));
    p = _mm_add_ps(_mm_mul_ps(p, r), _mm_set1_ps(0.041666206001602174f));
    p = _mm_add_ps(_mm_mul_ps(p, r), _mm_set1_ps(0.1666651889761565f));
    p = _mm_add_ps(_mm_mul_ps(p, r), _mm_set1_ps(0.500000009512472f));
    p = _mm_add_ps(_mm_mul_ps(_mm_mul_ps(p, r), r), r);
    p = _mm_add_ps(p, _mm_set1_ps(1.0f));
    const __m128 scale = _mm_castsi128_ps(_mm_slli_epi32(_mm_add_epi32(whole, _mm_set1_epi32(127)), 23));
    return _mm_mul_ps(p, scale);
}

inline __m128 logPs(__m128 x) noexcept {
    const __m128i bits = _mm_castps_si128(x);
    __m128i exponent = _mm_sub_epi32(_mm_srli_epi32(bits, 23), _mm_set1_epi32(127));
    __m128 m =
        _mm_castsi128_ps(_mm_or_si128(_mm_and_si128(bits, _mm_set1_epi32(0x007FFFFF)), _mm_set1_epi32(0x3F800000)));
    // m within 1..2; above sqrt(2) it is halved and the exponent grows by one.
    const __m128 high = _mm_cmpgt_ps(m, _mm_set1_ps(1.41421356f));
    m = _mm_or_ps(_mm_and_ps(high, _mm_mul_ps(m, _mm_set1_ps(0.5f))), _mm_andnot_ps(high, m));
    exponent = _mm_sub_epi32(exponent, _mm_castps_si128(high));
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 z = _mm_div_ps(_mm_sub_ps(m, one), _mm_add_ps(m, one));
    const __m128 z2 = _mm_mul_ps(z, z);
    __m128 p = _mm_set1_ps(2.0f / 9.0f);
    p = _mm_add_ps(_mm_mul_ps(p, z2), _mm_set1_ps(2.0f / 7.0f));
    p = _mm_add_ps(_mm_mul_ps(p, z2), _mm_set1_ps(2.0f / 5.0f));
    p = _mm_add_ps(_mm_mul_ps(p, z2), _mm_set1_ps(2.0f / 3.0f));
    const __m128 lnM = _mm_add_ps(_mm_add_ps(z, z), _mm_mul_ps(_mm_mul_ps(p, z2), z));
    const __m128 e = _mm_cvtepi32_ps(exponent);
    // ln 2 in two parts: e times the first is exact.
    return _mm_add_ps(_mm_mul_ps(e, _mm_set1_ps(0.693145751953125f)),
                      _mm_add_ps(lnM, _mm_mul_ps(e, _mm_set1_ps(1.42860682030941723212e-6f))));
}

__attribute__((target("avx2"))) inline void sinCosPs8(__m256 angle, __m256& sine, __m256& cosine) noexcept {
    const __m256d twoOverPi = _mm256_set1_pd(0.63661977236758134308);
    const __m256d halfPiHigh = _mm256_set1_pd(1.5707963267948966);
    const __m256d halfPiLow = _mm256_set1_pd(6.123233995736766e-17);
    const __m256d lowAngles = _mm256_cvtps_pd(_mm256_castps256_ps128(angle));
    const __m256d highAngles = _mm256_cvtps_pd(_mm256_extractf128_ps(angle, 1));
    const __m128i lowQuadrant = _mm256_cvtpd_epi32(_mm256_mul_pd(lowAngles, twoOverPi));
    const __m128i highQuadrant = _mm256_cvtpd_epi32(_mm256_mul_pd(highAngles, twoOverPi));
    const __m256d lowQ = _mm256_cvtepi32_pd(lowQuadrant);
    const __m256d highQ = _mm256_cvtepi32_pd(highQuadrant);
    const __m256d lowR =
        _mm256_sub_pd(_mm256_sub_pd(lowAngles, _mm256_mul_pd(lowQ, halfPiHigh)), _mm256_mul_pd(lowQ, halfPiLow));
    const __m256d highR =
        _mm256_sub_pd(_mm256_sub_pd(highAngles, _mm256_mul_pd(highQ, halfPiHigh)), _mm256_mul_pd(highQ, halfPiLow));
    const __m256 r = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm256_cvtpd_ps(lowR)), _mm256_cvtpd_ps(highR), 1);
    const __m256i quadrant = _mm256_inserti128_si256(_mm256_castsi128_si256(lowQuadrant), highQuadrant, 1);

    const __m256 r2 = _mm256_mul_ps(r, r);
    __m256 s = _mm256_set1_ps(-0.0001949563611103256f);
    s = _mm256_add_ps(_mm256_mul_ps(s, r2), _mm256_set1_ps(0.008331978661822314f));
    s = _mm256_add_ps(_mm256_mul_ps(s, r2), _mm256_set1_ps(-0.16666650669259775f));
    s = _mm256_add_ps(r, _mm256_mul_ps(_mm256_mul_ps(s, r2), r));
    __m256 c = _mm256_set1_ps(2.4438451151100675e-05f);
    c = _mm256_add_ps(_mm256_mul_ps(c, r2), _mm256_set1_ps(-0.0013887367511248097f));
    c = _mm256_add_ps(_mm256_mul_ps(c, r2), _mm256_set1_ps(0.04166664686633204f));
    c = _mm256_add_ps(_mm256_sub_ps(_mm256_set1_ps(1.0f), _mm256_mul_ps(_mm256_set1_ps(0.5f), r2)),
                      _mm256_mul_ps(_mm256_mul_ps(c, r2), r2));

    const __m256 swap =
        _mm256_castsi256_ps(_mm256_cmpeq_epi32(_mm256_and_si256(quadrant, _mm256_set1_epi32(1)), _mm256_set1_epi32(1)));
    const __m256 sinBase = _mm256_or_ps(_mm256_and_ps(swap, c), _mm256_andnot_ps(swap, s));
    const __m256 cosBase = _mm256_or_ps(_mm256_and_ps(swap, s), _mm256_andnot_ps(swap, c));
    const __m256 sinSign = _mm256_castsi256_ps(_mm256_slli_epi32(_mm256_and_si256(quadrant, _mm256_set1_epi32(2)), 30));
    const __m256 cosSign = _mm256_castsi256_ps(_mm256_slli_epi32(
        _mm256_and_si256(_mm256_add_epi32(quadrant, _mm256_set1_epi32(1)), _mm256_set1_epi32(2)), 30));
    sine = _mm256_xor_ps(sinBase, sinSign);
    cosine = _mm256_xor_ps(cosBase, cosSign);
    const __m256 finite = _mm256_cmp_ps(_mm256_sub_ps(angle, angle), _mm256_setzero_ps(), _CMP_EQ_OQ);
    const __m256 nan = _mm256_andnot_ps(finite, _mm256_castsi256_ps(_mm256_set1_epi32(-1)));
    sine = _mm256_or_ps(sine, nan);
    cosine = _mm256_or_ps(cosine, nan);
}

__attribute__((target("avx2"))) inline __m256 expPs8(__m256 x) noexcept {
    x = _mm256_min_ps(_mm256_max_ps(x, _mm256_set1_ps(-80.0f)), _mm256_set1_ps(80.0f));
    const __m256i whole = _mm256_cvtps_epi32(_mm256_mul_ps(x, _mm256_set1_ps(1.44269504088896341f)));
    const __m256 n = _mm256_cvtepi32_ps(whole);
    const __m256 r = _mm256_sub_ps(_mm256_sub_ps(x, _mm256_mul_ps(n, _mm256_set1_ps(0.693145751953125f))),
                                   _mm256_mul_ps(n, _mm256_set1_ps(1.42860682030941723212e-6f)));
    __m256 p = _mm256_set1_ps(0.0013950477716486891f);
    p = _mm256_add_ps(_mm256_mul_ps(p, r), _mm256_set1_ps(0.008368882345402973f));
    p = _mm256_add_ps(_mm256_mul_ps(p, r), _mm256_set1_ps(0.041666206001602174f));
    p = _mm256_add_ps(_mm256_mul_ps(p, r), _mm256_set1_ps(0.1666651889761565f));
    p = _mm256_add_ps(_mm256_mul_ps(p, r), _mm256_set1_ps(0.500000009512472f));
    p = _mm256_add_ps(_mm256_mul_ps(_mm256_mul_ps(p, r), r), r);
    p = _mm256_add_ps(p, _mm256_set1_ps(1.0f));
    const __m256 scale = _mm256_castsi256_ps(_mm256_slli_epi32(_mm256_add_epi32(whole, _mm256_set1_epi32(127)), 23));
    return _mm256_mul_ps(p, scale);
}

__attribute__((target("avx2"))) inline __m256 logPs8(__m256 x) noexcept {
    const __m256i bits = _mm256_castps_si256(x);
    __m256i exponent = _mm256_sub_epi32(_mm256_srli_epi32(bits, 23), _mm256_set1_epi32(127));
    __m256 m = _mm256_castsi256_ps(
        _mm256_or_si256(_mm256_and_si256(bits, _mm256_set1_epi32(0x007FFFFF)), _mm256_set1_epi32(0x3F800000)));
    const __m256 high = _mm256_cmp_ps(m, _mm256_set1_ps(1.41421356f), _CMP_GT_OS);
    m = _mm256_or_ps(_mm256_and_ps(high, _mm256_mul_ps(m, _mm256_set1_ps(0.5f))), _mm256_andnot_ps(high, m));
    exponent = _mm256_sub_epi32(exponent, _mm256_castps_si256(high));
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256 z = _mm256_div_ps(_mm256_sub_ps(m, one), _mm256_add_ps(m, one));
    const __m256 z2 = _mm256_mul_ps(z, z);
    __m256 p = _mm256_set1_ps(2.0f / 9.0f);
    p = _mm256_add_ps(_mm256_mul_ps(p, z2), _mm256_set1_ps(2.0f / 7.0f));
    p = _mm256_add_ps(_mm256_mul_ps(p, z2), _mm256_set1_ps(2.0f / 5.0f));
    p = _mm256_add_ps(_mm256_mul_ps(p, z2), _mm256_set1_ps(2.0f / 3.0f));
    const __m256 lnM = _mm256_add_ps(_mm256_add_ps(z, z), _mm256_mul_ps(_mm256_mul_ps(p, z2), z));
    const __m256 e = _mm256_cvtepi32_ps(exponent);
    return _mm256_add_ps(_mm256_mul_ps(e, _mm256_set1_ps(0.693145751953125f)),
                         _mm256_add_ps(lnM, _mm256_mul_ps(e, _mm256_set1_ps(1.42860682030941723212e-6f))));
}

}  // namespace morvaskelde::vudozizudiru
