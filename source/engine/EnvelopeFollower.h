#pragma once

// A peak envelope follower: a one-pole smoother of |x| that rises with the attack time
// constant and falls with the release time constant.

#include <cmath>

#include "engine/DspMath.h"

namespace morvaskelde::vudozizudiru {

class EnvelopeFollower {
public:
    // Sets both time constants (ms) and starts from silence.
    void prepare(double sampleRate, double attackMs, double releaseMs) noexcept {
        setTimes(sampleRate, attackMs, releaseMs);
        reset();
    }

    // Changes the time constants and keeps the current envelope.
    void setTimes(double sampleRate, double attackMs, double releaseMs) noexcept {
        attack = onePoleCoefficient(sampleRate, attackMs);
        release = onePoleCoefficient(sampleRate, releaseMs);
    }

    void reset() noexcept { value = 0.0f; }

    // One sample; returns the envelope. A non-finite input counts as 0.
    float process(float x) noexcept {
        const float level = std::isfinite(x) ? std::abs(x) : 0.0f;
        value = level + (value - level) * (value < level ? attack : release);
        return value;
    }

    float current() const noexcept { return value; }
    // For a caller that runs several followers side by side in vector lanes, with process's
    // operations in its order: the two coefficients, and the envelope it hands back.
    float attackCoefficient() const noexcept { return attack; }
    float releaseCoefficient() const noexcept { return release; }
    void setCurrent(float envelope) noexcept { value = envelope; }

private:
    float attack = 0.0f;
    float release = 0.0f;
    float value = 0.0f;
};

}  // namespace morvaskelde::vudozizudiru
