#pragma once

// The parabolic sine of DspMath four phases at a time, for the modulation oscillators that take
// several sines per sample. Each lane takes parabolicSine's operations in its order (SSE2, no
// fused multiply-adds), so every lane is parabolicSine of its phase bit for bit.

#include <emmintrin.h>

#include "engine/DspMath.h"

namespace morvaskelde::vudozizudiru {

// parabolicSineOfFraction in each lane (phases already reduced to 0..1).
inline __m128 parabolicSineOfFractionLanes(__m128 fraction) noexcept {
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 y = _mm_sub_ps(_mm_mul_ps(_mm_set1_ps(2.0f), fraction), one);
    const __m128 z = _mm_mul_ps(_mm_mul_ps(_mm_set1_ps(4.0f), y), _mm_sub_ps(one, _mm_and_ps(y, magnitude)));
    const __m128 sum =
        _mm_add_ps(z, _mm_mul_ps(_mm_set1_ps(0.225f), _mm_sub_ps(_mm_mul_ps(z, _mm_and_ps(z, magnitude)), z)));
    return _mm_xor_ps(sum, _mm_set1_ps(-0.0f));
}

// parabolicSine in each lane. Phases from 0 up to 2^22 cycles (every oscillator's) take the
// truncation as their floor, as the scalar form does; any other phase sends all four lanes
// through the scalar form.
inline __m128 parabolicSineLanes(__m128 phase) noexcept {
    const __m128 inRange =
        _mm_and_ps(_mm_cmpge_ps(phase, _mm_setzero_ps()), _mm_cmplt_ps(phase, _mm_set1_ps(4194304.0f)));
    if (_mm_movemask_ps(inRange) != 0xF) [[unlikely]] {
        alignas(16) float lanes[4];
        _mm_store_ps(lanes, phase);
        for (float& lane : lanes) {
            lane = parabolicSine(lane);
        }
        return _mm_load_ps(lanes);
    }
    return parabolicSineOfFractionLanes(_mm_sub_ps(phase, _mm_cvtepi32_ps(_mm_cvttps_epi32(phase))));
}

// parabolicSine of four phases, into four floats.
struct SineFour {
    float a, b, c, d;
};

inline SineFour parabolicSineFour(float a, float b, float c, float d) noexcept {
    alignas(16) float lanes[4];
    _mm_store_ps(lanes, parabolicSineLanes(_mm_setr_ps(a, b, c, d)));
    return {lanes[0], lanes[1], lanes[2], lanes[3]};
}

}  // namespace morvaskelde::vudozizudiru
