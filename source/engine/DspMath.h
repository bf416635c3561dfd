#pragma once

// Small numeric helpers shared by the DSP blocks: the replacement of non-finite values and the
// limits of samples and fractions, decibels to gain, one-pole coefficients and glides, phase
// wrapping, the parabolic sine used by every modulation oscillator, a soft saturator and an
// xorshift noise source. All are allocation-free and safe to call per sample on the audio
// thread.

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace morvaskelde::vudozizudiru {

// x itself when it is finite, otherwise `fallback`.
inline float finiteOr(float x, float fallback) noexcept {
    return std::isfinite(x) ? x : fallback;
}

inline float finiteOrZero(float x) noexcept {
    return finiteOr(x, 0.0f);
}

// 10^(dB / 20), computed in double precision.
inline float decibelsToGain(double decibels) noexcept {
    return static_cast<float>(std::pow(10.0, decibels / 20.0));
}

// The largest magnitude a sample keeps where it enters a recursive path (a feedback line, a
// filter or follower state): far above any voice level, and low enough that no state overflows.
inline constexpr float kSampleLimit = 8.0f;

// A sample made safe for a recursive path: non-finite becomes 0, anything else is held to +-8.
inline float limitSample(float x) noexcept {
    return std::isfinite(x) ? std::clamp(x, -kSampleLimit, kSampleLimit) : 0.0f;
}

// x clamped to 0..1; a non-finite x counts as `fallback` (0 unless given).
inline float clampToUnit(float x, float fallback = 0.0f) noexcept {
    return std::clamp(finiteOr(x, fallback), 0.0f, 1.0f);
}

// Pole of a one-pole smoother with time constant `ms`: exp(-1 / max(sampleRate * ms / 1000, 1)).
// A glide moves by (1 - this) of the remaining distance per sample. A non-finite time counts
// as 0 ms (the fastest glide).
inline float onePoleCoefficient(double sampleRate, double ms) noexcept {
    double samples = sampleRate * ms / 1000.0;
    if (!std::isfinite(samples)) {
        samples = 0.0;
    }
    return static_cast<float>(std::exp(-1.0 / std::max(samples, 1.0)));
}

// The share of the remaining distance that a one-pole glide with time constant `ms` moves per
// sample: 1 - onePoleCoefficient, for steps written value += (target - value) x this.
inline float glideCoefficient(double sampleRate, double ms) noexcept {
    return 1.0f - onePoleCoefficient(sampleRate, ms);
}

// One step of a one-pole glide, value += (target - value) x coefficient, that lands on the
// target once within `snap` of it or once a step no longer moves the value. In single precision
// the recurrence otherwise stalls a few millionths short of its target (about 9e-6 below 1 with
// a 5 ms glide at 48 kHz), and a gain or a fade that must reach its end exactly never would.
inline void glideAndSnap(float& value, float target, float coefficient, float snap = 0.0f) noexcept {
    const float next = value + (target - value) * coefficient;
    value = next == value || std::fabs(target - next) <= snap ? target : next;
}

// The fractional part x - floor(x) of a phase in cycles, within 0..1 also for a negative x (a
// tiny negative x would round up to exactly 1, which counts as 0). A non-finite x gives 0.
inline float fractionalPart(float x) noexcept {
    // Above 0 and below 2^22 the floor is the truncation, and the difference (exact) stays
    // below 1.
    if (x > 0.0f && x < 4194304.0f) {
        return x - static_cast<float>(static_cast<std::int32_t>(x));
    }
    if (!std::isfinite(x)) {
        return 0.0f;
    }
    const float f = x - std::floor(x);
    return f < 1.0f ? f : 0.0f;
}

// parabolicSine of a phase already reduced to 0..1 (its fractional part).
inline float parabolicSineOfFraction(float fraction) noexcept {
    const float y = 2.0f * fraction - 1.0f;
    const float z = 4.0f * y * (1.0f - std::abs(y));
    return -(z + 0.225f * (z * std::abs(z) - z));
}

// Approximates sin(2 pi x) for any x with a parabola refined by one correction term; the
// error stays below 0.001 and the values at the quarter periods (0, 1, 0, -1) are exact.
// A non-finite x gives 0.
inline float parabolicSine(float x) noexcept {
    // For a phase from 0 up to 2^22 cycles (the oscillators' phases and their offsets) the
    // floor is the truncation, which needs no rounding-mode work.
    if (x >= 0.0f && x < 4194304.0f) {
        return parabolicSineOfFraction(x - static_cast<float>(static_cast<std::int32_t>(x)));
    }
    if (!std::isfinite(x)) {
        return 0.0f;
    }
    return parabolicSineOfFraction(x - std::floor(x));
}

// The fractional part of a phase known to lie in 0..2 (a phase in 0..1 advanced by at most
// one cycle): x - floor(x) without the floor.
inline float wrapOnce(float x) noexcept {
    return x >= 1.0f ? x - 1.0f : x;
}

// Approximates cos(2 pi x).
inline float parabolicCosine(float x) noexcept {
    return parabolicSine(x + 0.25f);
}

// Odd rational saturator with slope 1 at 0 that reaches +-1 at +-3 and stays there.
// NaN gives 0; infinities saturate like any large value.
inline float softSaturate(float x) noexcept {
    if (std::isnan(x)) {
        return 0.0f;
    }
    x = std::clamp(x, -3.0f, 3.0f);
    const float x2 = x * x;
    return x * (x2 + 27.0f) / (9.0f * x2 + 27.0f);
}

// One step of a 32-bit xorshift generator; returns a value in [-1, 1). A seed of 0 stays 0.
inline float xorshiftNoise(std::uint32_t& seed) noexcept {
    seed ^= seed << 13;
    seed ^= seed >> 17;
    seed ^= seed << 5;
    return static_cast<float>(static_cast<double>(seed) * (1.0 / 2147483648.0) - 1.0);
}

}  // namespace morvaskelde::vudozizudiru
