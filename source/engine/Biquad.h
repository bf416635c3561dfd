#pragma once

// A second-order IIR filter in transposed direct form II with its three designs: high-pass,
// low-pass and peaking (the bilinear transforms of the classic analog prototypes, with the
// frequency pre-warped so that the corner or centre lands exactly where asked).

#include <emmintrin.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace morvaskelde::vudozizudiru {

class Biquad {
public:
    // One sample. A non-finite input is taken as 0 so that the states never turn non-finite.
    float process(float x) noexcept {
        if (!std::isfinite(x)) {
            x = 0.0f;
        }
        const float y = b0 * x + s1;
        s1 = b1 * x - a1 * y + s2;
        s2 = b2 * x - a2 * y;
        return y;
    }

    // Clears the two states; the coefficients stay.
    void reset() noexcept {
        s1 = 0.0f;
        s2 = 0.0f;
    }

    // Passes the input unchanged (b0 = 1, everything else 0) and clears the states.
    void setIdentity() noexcept;

    // Frequencies are clamped to 10 Hz .. 0.48 x sampleRate. A high-pass at 0 Hz or below and
    // a low-pass at 30000 Hz or above become the identity with cleared states. Any other
    // design keeps the states, so that a running filter can be redesigned without a click.
    void designHighPass(double sampleRate, double frequency, double q) noexcept;
    void designLowPass(double sampleRate, double frequency, double q) noexcept;
    void designPeaking(double sampleRate, double frequency, double q, double gainDb) noexcept;

    // True when the coefficients pass a signal through unchanged once the states are silent
    // (a peaking design at 0 dB).
    // Takes the coefficients of another filter and keeps its own states (for the second side
    // of a stereo pair designed with the same numbers).
    void copyCoefficients(const Biquad& other) noexcept {
        b0 = other.b0;
        b1 = other.b1;
        b2 = other.b2;
        a1 = other.a1;
        a2 = other.a2;
    }
    bool isTransparent() const noexcept { return b0 == 1.0f && b1 == a1 && b2 == a2; }
    bool isSilent() const noexcept { return s1 == 0.0f && s2 == 0.0f; }

private:
    friend struct BiquadLanes;  // packs the coefficients and states of two filters into lanes

    float b0 = 1.0f;
    float b1 = 0.0f;
    float b2 = 0.0f;
    float a1 = 0.0f;
    float a2 = 0.0f;
    float s1 = 0.0f;
    float s2 = 0.0f;
};

// The filters of the two sides of a pair in lanes 0 and 1 of an SSE register (lanes 2 and 3
// pass silence). Each lane computes exactly Biquad::process, operation for operation and
// without fused multiply-adds, so a pair run in lanes gives the same samples bit for bit.
struct alignas(16) BiquadLanes {
    float b0[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float b1[4] = {};
    float b2[4] = {};
    float a1[4] = {};
    float a2[4] = {};
    float s1[4] = {};
    float s2[4] = {};
    float flat[4] = {};  // all bits set where the band is flat (skipped while silent)

    // Takes the coefficients and states of one side's filter (and whether it is a flat band);
    // the unused lanes become flat and silent identities.
    void take(std::size_t lane, const Biquad& filter, bool isFlat) noexcept {
        b0[lane] = filter.b0;
        b1[lane] = filter.b1;
        b2[lane] = filter.b2;
        a1[lane] = filter.a1;
        a2[lane] = filter.a2;
        s1[lane] = filter.s1;
        s2[lane] = filter.s2;
        const std::uint32_t bits = isFlat ? 0xffffffffu : 0u;
        std::memcpy(&flat[lane], &bits, sizeof bits);
        const std::uint32_t always = 0xffffffffu;
        for (std::size_t unused = 2; unused < 4; ++unused) {
            b0[unused] = 1.0f;
            b1[unused] = b2[unused] = a1[unused] = a2[unused] = 0.0f;
            s1[unused] = s2[unused] = 0.0f;
            std::memcpy(&flat[unused], &always, sizeof always);
        }
    }

    // Hands one side's states back to its filter.
    void give(std::size_t lane, Biquad& filter) const noexcept {
        filter.s1 = s1[lane];
        filter.s2 = s2[lane];
    }

    // Biquad::process in every lane.
    [[gnu::always_inline]] __m128 run(__m128 x) noexcept {
        const Step r = step(x, _mm_load_ps(s1), _mm_load_ps(s2));
        _mm_store_ps(s1, r.s1);
        _mm_store_ps(s2, r.s2);
        return r.y;
    }

    // As run, but a lane where the band is flat and its states silent passes its input and
    // keeps its states (as PeakingEq skips such a band); no arithmetic when every lane does.
    [[gnu::always_inline]] __m128 runOrSkip(__m128 x) noexcept {
        const __m128 state1 = _mm_load_ps(s1);
        const __m128 state2 = _mm_load_ps(s2);
        const __m128 zero = _mm_setzero_ps();
        const __m128 skip =
            _mm_and_ps(_mm_load_ps(flat), _mm_and_ps(_mm_cmpeq_ps(state1, zero), _mm_cmpeq_ps(state2, zero)));
        if (_mm_movemask_ps(skip) == 0xf) {
            return x;
        }
        const Step r = step(x, state1, state2);
        _mm_store_ps(s1, _mm_or_ps(_mm_and_ps(skip, state1), _mm_andnot_ps(skip, r.s1)));
        _mm_store_ps(s2, _mm_or_ps(_mm_and_ps(skip, state2), _mm_andnot_ps(skip, r.s2)));
        return _mm_or_ps(_mm_and_ps(skip, x), _mm_andnot_ps(skip, r.y));
    }

private:
    struct Step {
        __m128 y;
        __m128 s1;
        __m128 s2;
    };

    // A non-finite input counts as 0; y = b0 x + s1, s1 = (b1 x - a1 y) + s2, s2 = b2 x - a2 y.
    [[gnu::always_inline]] Step step(__m128 x, __m128 state1, __m128 state2) const noexcept {
        const __m128 magnitude = _mm_and_ps(x, _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff)));
        x = _mm_and_ps(_mm_cmplt_ps(magnitude, _mm_set1_ps(__builtin_inff())), x);
        Step r;
        r.y = _mm_add_ps(_mm_mul_ps(_mm_load_ps(b0), x), state1);
        r.s1 = _mm_add_ps(_mm_sub_ps(_mm_mul_ps(_mm_load_ps(b1), x), _mm_mul_ps(_mm_load_ps(a1), r.y)), state2);
        r.s2 = _mm_sub_ps(_mm_mul_ps(_mm_load_ps(b2), x), _mm_mul_ps(_mm_load_ps(a2), r.y));
        return r;
    }
};

}  // namespace morvaskelde::vudozizudiru
