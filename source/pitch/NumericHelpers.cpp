/*
 * Computes the Butterworth section coefficients and the complex response of a section cascade,
 * plus scalar helpers for gain, smoothstep, phase wrapping and frame-rate-independent follower
 * coefficients.
 */
#include "pitch/NumericHelpers.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace morvaskelde::vudozizudiru {

ButterworthSections butterworthLowpass(double cutoffHz, double sampleRate) {
    // 2Q for the three pole pairs of the sixth-order Butterworth: 1 / cos(15, 45, 75 degrees).
    static constexpr std::array<double, 3> kTwoQ = {1.035276180410083, 1.4142135623730951, 3.8637033051562732};

    // Angular cutoff in radians per sample. The sections come out in order of rising Q.
    const double w = 2.0 * std::numbers::pi * cutoffHz / sampleRate;
    const double cw = std::cos(w);
    const double sw = std::sin(w);
    ButterworthSections sections{};
    for (std::size_t i = 0; i < kTwoQ.size(); ++i) {
        const double alpha = sw / kTwoQ[i];
        const double norm = 1.0 + alpha;
        sections[i].b0 = static_cast<float>((1.0 - cw) / 2.0 / norm);
        sections[i].a1 = static_cast<float>(-2.0 * cw / norm);
        sections[i].a2 = static_cast<float>((1.0 - alpha) / norm);
    }
    return sections;
}

namespace {

// num / den with Smith's scaling, so that neither operand's magnitude overflows the product.
std::complex<float> scaledDivide(std::complex<float> num, std::complex<float> den) {
    const float a = num.real();
    const float b = num.imag();
    const float c = den.real();
    const float d = den.imag();
    // Dividing by the larger of |c| and |d| keeps the ratio r within -1..1, so no product grows
    // beyond its operands.
    if (std::fabs(c) >= std::fabs(d)) {
        const float r = d / c;
        const float t = 1.0f / (c + d * r);
        return {(a + b * r) * t, (b - a * r) * t};
    }
    const float r = c / d;
    const float t = 1.0f / (c * r + d);
    return {(a * r + b) * t, (b * r - a) * t};
}

}  // namespace

std::complex<float> cascadeResponse(std::span<const LowpassSection> sections, float omega) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // e^(-j omega) and e^(-j 2 omega).
    const float c1 = std::cos(omega);
    const float s1 = -std::sin(omega);
    const float c2 = std::cos(2.0f * omega);
    const float s2 = -std::sin(2.0f * omega);

    float hr = 1.0f;
    float hi = 0.0f;
    for (const LowpassSection& sec : sections) {
        // b0 (1 + 2 z^-1 + z^-2) evaluated with z^-1 = e^(-j omega).
        const std::complex<float> num{sec.b0 * (1.0f + 2.0f * c1 + c2), sec.b0 * (2.0f * s1 + s2)};
        const std::complex<float> den{1.0f + sec.a1 * c1 + sec.a2 * c2, sec.a1 * s1 + sec.a2 * s2};
        // One bad section makes the whole cascade response NaN.
        if (!std::isfinite(den.real()) || !std::isfinite(den.imag()) || (den.real() == 0.0f && den.imag() == 0.0f)) {
            return {nan, nan};
        }
        const std::complex<float> q = scaledDivide(num, den);
        // Complex multiplication of the running product by this section's quotient.
        const float nr = hr * q.real() - hi * q.imag();
        const float ni = hr * q.imag() + hi * q.real();
        hr = nr;
        hi = ni;
    }
    return {hr, hi};
}

float gainFromLog(float d) {
    return std::exp(logOfGain(d));
}

float smoothstep(float s) {
    // NaN and negative input both give 0.
    if (!(s > 0.0f)) {
        return 0.0f;
    }
    s = std::min(s, 1.0f);
    return s * s * (3.0f - 2.0f * s);
}

float wrapPhaseFar(float phi) {
    constexpr float kTwoPi = 6.2831855f;
    // The result lies within -pi..pi.
    return std::remainder(phi, kTwoPi);
}

float retimeFrameCoefficient(float c, std::uint64_t elapsedSamples, double sampleRate) {
    // Example: c = 0.055 at 48000 Hz, where 8 ms is 384 samples. An elapsed 768 samples gives d =
    // 2 and 1 - 0.945^2 = 0.106975.
    c = std::isfinite(c) ? std::clamp(c, 0.0f, 1.0f) : 0.0f;
    if (c == 0.0f || c == 1.0f || elapsedSamples == 0 || !std::isfinite(sampleRate) || sampleRate <= 0.0) {
        return c;
    }
    // The upper limit of 62.5 frames is 0.5 s.
    const double d = std::clamp(static_cast<double>(elapsedSamples) / (0.008 * sampleRate), 1e-4, 62.5);
    // At the nominal interval pow is skipped and c is returned unchanged.
    if (std::fabs(d - 1.0) < 1e-6) {
        return c;
    }
    return static_cast<float>(1.0 - std::pow(1.0 - static_cast<double>(c), d));
}

}  // namespace morvaskelde::vudozizudiru
