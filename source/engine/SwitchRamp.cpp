/*
 * Turns the ramp and hold times into sample counts and runs the state changes behind process's
 * slow path. change adopts a new target first, then either counts the hold down at gain 0 or takes
 * one ramp step.
 */
#include "engine/SwitchRamp.h"

#include <algorithm>
#include <cmath>

namespace morvaskelde::vudozizudiru {

namespace {

// lround of a sample count, kept within int32 whatever the arguments.
std::int32_t samplesOf(double ms, double sampleRate) noexcept {
    const double samples = ms * sampleRate / 1000.0;
    if (!std::isfinite(samples)) {
        return 0;
    }
    // The clamp to 1e9 keeps lround within int32, and negative times count as 0.
    return static_cast<std::int32_t>(std::lround(std::clamp(samples, 0.0, 1.0e9)));
}

}  // namespace

void SwitchRamp::prepare(double sampleRate, float rampMs, float holdMs) noexcept {
    rampLength = std::max<std::int32_t>(1, samplesOf(rampMs, sampleRate));
    holdLength = std::max<std::int32_t>(0, samplesOf(holdMs, sampleRate));
    reset();
}

void SwitchRamp::reset() noexcept {
    initialised = false;
    restartedFlag = false;
    rampRemaining = 0;
    holdRemaining = 0;
    value = 0.0f;
    target = 0.0f;
    step = 0.0f;
    state = Off;
}

float SwitchRamp::change(float amount) noexcept {
    const float t = std::isfinite(amount) ? std::clamp(amount, 0.0f, 1.0f) : 0.0f;
    restartedFlag = false;

    if (!initialised) {
        value = target = t;
        initialised = true;
        state = t > 0.0f ? On : Off;
        return t;
    }

    if (t != target) {
        target = t;
        rampRemaining = rampLength;
        // The step starts from the current gain, so a new target mid-ramp carries on from there:
        // going from 0.25 to 1 over 384 samples adds 0.75 / 384 per sample.
        step = (t - value) / static_cast<float>(rampLength);
        if (state == Off && t > 0.0f) {
            holdRemaining = holdLength;
            restartedFlag = true;
            state = holdLength > 0 ? Holding : Ramping;
        } else if (state != Holding) {
            state = Ramping;
        }
    }

    if (state == Holding) {
        // Switched off during the hold: the ramp goes straight to Off without ramping, since the
        // hold has returned 0 throughout.
        if (target == 0.0f) {
            value = 0.0f;
            rampRemaining = 0;
            holdRemaining = 0;
            state = Off;
        } else if (--holdRemaining <= 0) {
            state = Ramping;
        }
        return 0.0f;
    }

    if (rampRemaining > 0) {
        --rampRemaining;
        value += step;
        if (rampRemaining == 0) {
            // Snaps to the target so the summed steps leave no rounding error.
            value = target;
            state = target > 0.0f ? On : Off;
        }
    }
    return std::clamp(value, 0.0f, 1.0f);
}

}  // namespace morvaskelde::vudozizudiru
