#pragma once

// Numeric helpers shared by the pitch-correction engine: the sixth-order Butterworth low-pass
// as three biquad sections, the section step and the frequency response of a cascade, the
// log-domain gain clamp, smoothstep, phase wrapping, and the re-timing of coefficients that
// are applied once per detector frame.

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <span>

namespace morvaskelde::vudozizudiru {

// A low-pass biquad section whose numerator is fixed to b0 (1 + 2 z^-1 + z^-2).
struct LowpassSection {
    float b0 = 0.0f;
    float a1 = 0.0f;
    float a2 = 0.0f;
};

// The two states of one section for one channel.
struct SectionState {
    float s1 = 0.0f;
    float s2 = 0.0f;
};

using ButterworthSections = std::array<LowpassSection, 3>;
using ButterworthState = std::array<SectionState, 3>;

// Sixth-order Butterworth low-pass at cutoffHz (0 < cutoffHz < sampleRate / 2) as three
// sections, designed in double precision: w = 2 pi cutoff / rate, for 2Q = 1/cos 15 deg,
// 1/cos 45 deg, 1/cos 75 deg: alpha = sin w / 2Q, b0 = (1 - cos w) / 2 / (1 + alpha),
// a1 = -2 cos w / (1 + alpha), a2 = (1 - alpha) / (1 + alpha).
ButterworthSections butterworthLowpass(double cutoffHz, double sampleRate);

// One sample through one section (transposed direct form II). A new state whose magnitude is
// below 1e-20 is stored as 0. Inline: the decimation and capture filters run it three times
// per sample.
inline float sectionStep(const LowpassSection& section, SectionState& state, float x) {
    const float bx = section.b0 * x;
    const float y = bx + state.s1;
    float s1 = 2.0f * bx - section.a1 * y + state.s2;
    float s2 = bx - section.a2 * y;
    if (std::fabs(s1) < 1e-20f) {
        s1 = 0.0f;
    }
    if (std::fabs(s2) < 1e-20f) {
        s2 = 0.0f;
    }
    state.s1 = s1;
    state.s2 = s2;
    return y;
}

// One sample through the three sections in order.
inline float cascadeStep(const ButterworthSections& sections, ButterworthState& state, float x) {
    for (std::size_t i = 0; i < sections.size(); ++i) {
        x = sectionStep(sections[i], state[i], x);
    }
    return x;
}

// The complex response of the cascade at angular frequency omega (radians per sample),
// evaluated in single precision. A non-finite or zero denominator gives NaN.
std::complex<float> cascadeResponse(std::span<const LowpassSection> sections, float omega);

// A formant gain from a log-magnitude difference: exp(d) limited to 0.01..8
// (-40 dB..+18 dB); 1 when d is not finite.
float gainFromLog(float d);
// Its logarithm: d limited to ln 0.01..ln 8, 0 when d is not finite (gainFromLog(d) is exactly
// exp(logOfGain(d))). Inline: the shifter takes it for every bin.
inline float logOfGain(float d) {
    if (!std::isfinite(d)) {
        return 0.0f;
    }
    // ln 0.01 and ln 8.
    return std::clamp(d, -4.6051702f, 2.0794415f);
}

// s clamped to 0..1 (NaN counts as 0), then s^2 (3 - 2 s).
float smoothstep(float s);

// wrapPhase for |phi| of 2^20 and more (and non-finite phi): std::remainder itself.
float wrapPhaseFar(float phi);

// The IEEE remainder of phi by 2 pi (6.2831855, single precision): a phase within -pi..pi,
// bit for bit equal to std::remainder(phi, 6.2831855f).
inline float wrapPhase(float phi) {
    // phi - n 2pi with n the nearest integer to phi / 2pi (ties to even). For |phi| below
    // 2^20 the quotient, n 2pi and the difference are exact in double precision, so the
    // result equals the IEEE remainder; libm's remainderf is many times slower, and the
    // shifter wraps several phases per bin and frame. Inline, as the shifter calls it per bin.
    constexpr float kTwoPi = 6.2831855f;
    if (!(std::fabs(phi) < 1048576.0f)) {
        return wrapPhaseFar(phi);
    }
    const double period = kTwoPi;
    // The nearest integer, ties to even: adding and taking away 1.5 x 2^52 leaves no fraction
    // bits, so the addition rounds the quotient (below 2^18 in magnitude) exactly as nearbyint
    // does in the default rounding mode, without the library call that x86-64's baseline
    // instruction set needs for nearbyint.
    constexpr double kRoundingShift = 6755399441055744.0;
    const double n = (static_cast<double>(phi) / period + kRoundingShift) - kRoundingShift;
    const auto r = static_cast<float>(static_cast<double>(phi) - n * period);
    return r == 0.0f ? std::copysign(0.0f, phi) : r;  // a zero keeps the sign of phi
}

// x - floor(x), for phase accumulators. Inline, and below 2^52 in magnitude without the
// library's floor (x86-64's baseline instruction set has no rounding instruction): the
// truncation is exact there, and one step down from it for negative non-integers gives the
// floor, so the result is the same bit for bit (the sign of a zero included).
inline double frac(double x) {
    if (std::fabs(x) < 4503599627370496.0) {
        double whole = std::copysign(static_cast<double>(static_cast<std::int64_t>(x)), x);
        if (whole > x) {
            whole -= 1.0;
        }
        return x - whole;
    }
    return x - std::floor(x);
}

// A coefficient c that a one-pole follower applies once per 8 ms detector frame, re-timed to a
// frame interval of `elapsedSamples` at `sampleRate`: 1 - (1 - c)^(elapsed / 8 ms), so that the
// follower's speed does not depend on how often frames arrive. c is clamped to 0..1 (NaN gives
// 0) and returned as it is when it is 0 or 1, when nothing elapsed, or when the rate is not a
// positive finite number; the interval ratio is limited to 1e-4..62.5.
float retimeFrameCoefficient(float c, std::uint64_t elapsedSamples, double sampleRate);

}  // namespace morvaskelde::vudozizudiru
