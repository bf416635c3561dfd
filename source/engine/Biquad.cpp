#include "engine/Biquad.h"

#include <algorithm>
#include <numbers>

#include "pitch/PitchLimits.h"

namespace morvaskelde::vudozizudiru {

namespace {

struct Angle {
    double cosine;
    double alpha;
};

// Pre-warped angle of a design: w = 2 pi f / sampleRate with f clamped to 10 .. 0.48 x rate,
// and alpha = sin w / (2 Q). Q is kept positive and finite; a non-finite rate counts as 48 kHz.
Angle angleOf(double sampleRate, double frequency, double q) noexcept {
    if (!std::isfinite(sampleRate) || sampleRate <= 0.0) {
        sampleRate = kFallbackSampleRate;
    }
    const double f = std::clamp(frequency, 10.0, 0.48 * sampleRate);
    if (!std::isfinite(q)) {
        q = std::numbers::sqrt2 / 2.0;
    }
    q = std::max(q, 0.01);
    const double w = 2.0 * std::numbers::pi * f / sampleRate;
    return {std::cos(w), std::sin(w) / (2.0 * q)};
}

}  // namespace

void Biquad::setIdentity() noexcept {
    b0 = 1.0f;
    b1 = b2 = a1 = a2 = 0.0f;
    reset();
}

void Biquad::designHighPass(double sampleRate, double frequency, double q) noexcept {
    if (!(frequency > 0.0) || !std::isfinite(frequency)) {
        setIdentity();
        return;
    }
    const Angle a = angleOf(sampleRate, frequency, q);
    const double a0 = 1.0 + a.alpha;
    b0 = static_cast<float>((1.0 + a.cosine) / 2.0 / a0);
    b1 = static_cast<float>(-(1.0 + a.cosine) / a0);
    b2 = b0;
    a1 = static_cast<float>(-2.0 * a.cosine / a0);
    a2 = static_cast<float>((1.0 - a.alpha) / a0);
}

void Biquad::designLowPass(double sampleRate, double frequency, double q) noexcept {
    if (!(frequency < 30000.0)) {  // also catches NaN
        setIdentity();
        return;
    }
    const Angle a = angleOf(sampleRate, frequency, q);
    const double a0 = 1.0 + a.alpha;
    b0 = static_cast<float>((1.0 - a.cosine) / 2.0 / a0);
    b1 = static_cast<float>((1.0 - a.cosine) / a0);
    b2 = b0;
    a1 = static_cast<float>(-2.0 * a.cosine / a0);
    a2 = static_cast<float>((1.0 - a.alpha) / a0);
}

void Biquad::designPeaking(double sampleRate, double frequency, double q, double gainDb) noexcept {
    if (!std::isfinite(frequency)) {
        frequency = 1000.0;
    }
    // +-120 dB is far beyond any equaliser setting and keeps every coefficient finite.
    gainDb = std::isfinite(gainDb) ? std::clamp(gainDb, -120.0, 120.0) : 0.0;
    const Angle a = angleOf(sampleRate, frequency, q);
    const double amplitude = std::pow(10.0, gainDb / 40.0);
    const double a0 = 1.0 + a.alpha / amplitude;
    b0 = static_cast<float>((1.0 + a.alpha * amplitude) / a0);
    b1 = static_cast<float>(-2.0 * a.cosine / a0);
    b2 = static_cast<float>((1.0 - a.alpha * amplitude) / a0);
    a1 = b1;
    a2 = static_cast<float>((1.0 - a.alpha / amplitude) / a0);
}

}  // namespace morvaskelde::vudozizudiru
