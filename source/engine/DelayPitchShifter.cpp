#include "engine/DelayPitchShifter.h"

#include <algorithm>
#include <cmath>

#include "engine/DspMath.h"

namespace morvaskelde::vudozizudiru {

namespace {

constexpr std::int32_t kCentHoldSamples = 8;

}  // namespace

void DelayPitchShifter::prepare(double rate, float maxWindowMs) {
    sampleRate = std::isfinite(rate) && rate > 0.0 ? rate : 48000.0;
    smoothingCoefficient = glideCoefficient(sampleRate, 20.0);
    ratioCoefficient = glideCoefficient(sampleRate, 8.0);
    windowCoefficient = glideCoefficient(sampleRate, 14.0);
    if (!std::isfinite(maxWindowMs)) {
        maxWindowMs = kMaxWindowMs;
    }
    maxWindow = std::clamp(maxWindowMs, kMinWindowMs, kMaxWindowMs);
    targetWindow = maxWindow;
    stepWindow = -1.0f;  // the step is derived again for the new rate
    line.prepare(sampleRate, maxWindow + 4.0);
    reset();
}

void DelayPitchShifter::reset() noexcept {
    if (pending) {
        cents = pendingCents;
        targetRatio = std::exp2(cents / 1200.0f);
        pending = false;
    }
    countdown = 0;
    phase = 0.0f;
    linearAmount = linearTarget;
    window = targetWindow;
    bypass = std::abs(cents) < 0.01f ? 1.0f : 0.0f;
    ratio = targetRatio;
    line.clear();
}

void DelayPitchShifter::resetToUnshifted() noexcept {
    cents = 0.0f;
    targetRatio = 1.0f;
    pendingCents = 0.0f;
    pending = false;
    reset();
}

void DelayPitchShifter::applyCents(float value) noexcept {
    cents = value;
    targetRatio = std::exp2(value / 1200.0f);
    countdown = kCentHoldSamples;
    pending = false;  // a value applied now supersedes any value still held back
}

void DelayPitchShifter::setCents(float value) noexcept {
    if (std::isnan(value)) {
        return;
    }
    value = std::clamp(value, -kMaxCents, kMaxCents);
    const float change = std::abs(value - cents);
    if (change <= 0.00001f) {
        pending = false;
        return;
    }
    if (linearTarget > 0.5f && countdown > 0 && change < 0.5f) {
        pendingCents = value;
        pending = true;
        return;
    }
    applyCents(value);
}

void DelayPitchShifter::setWindow(float ms) noexcept {
    if (std::isnan(ms)) {
        return;
    }
    targetWindow = std::clamp(ms, kMinWindowMs, maxWindow);
}

float DelayPitchShifter::process(float x) noexcept {
    if (!std::isfinite(x)) {
        x = 0.0f;
    }
    if (countdown > 0) {
        --countdown;
    }
    if (pending && (countdown == 0 || linearTarget < 0.5f)) {
        applyCents(pendingCents);
    }
    line.push(x);

    ratio += (targetRatio - ratio) * ratioCoefficient;
    window += (targetWindow - window) * windowCoefficient;
    linearAmount += (linearTarget - linearAmount) * smoothingCoefficient;
    if (std::abs(linearAmount - linearTarget) < 0.001f) {
        linearAmount = linearTarget;
    }
    const float bypassTarget = std::abs(cents) < 0.01f ? 1.0f : 0.0f;
    bypass += (bypassTarget - bypass) * smoothingCoefficient;
    if (bypass >= 0.9995f) {
        return x;
    }

    // The phase step, recomputed only when the window or the ratio has moved (once their glides
    // have landed they stay put, and most voices hold their ratio); the window in samples only
    // when the window has moved (a drifting pitch moves the ratio alone).
    if (window != stepWindow) {
        windowSamples = std::max(1.0f, static_cast<float>(sampleRate * static_cast<double>(window) / 1000.0));
        stepWindow = window;
        stepRatio = ratio;
        phaseStep = (ratio - 1.0f) / windowSamples;
    } else if (ratio != stepRatio) {
        stepRatio = ratio;
        phaseStep = (ratio - 1.0f) / windowSamples;
    }
    // A phase that stays within 0..1 is its own fractional part: only a wrap needs the floor.
    const float next = phase + phaseStep;
    phase = next >= 0.0f && next < 1.0f ? next : fractionalPart(next);
    float phase2 = phase + 0.5f;
    if (phase2 >= 1.0f) {
        phase2 -= 1.0f;
    }

    float tap1;
    float tap2;
    line.readPairAt(line.delaySamples((1.0f - phase) * window), line.delaySamples((1.0f - phase2) * window),
                    linearAmount, tap1, tap2);
    // Both phases lie in 0..1, so the cosine's argument (a quarter cycle on) lies in 0..2.
    const float w1 = 0.5f - 0.5f * parabolicSineOfFraction(wrapOnce(phase + 0.25f));
    const float w2 = 0.5f - 0.5f * parabolicSineOfFraction(wrapOnce(phase2 + 0.25f));
    const float y = (tap1 * w1 + tap2 * w2) / std::max(w1 + w2, 0.25f);
    if (bypass > 0.0005f) {
        return y + bypass * (x - y);
    }
    return y;
}

}  // namespace morvaskelde::vudozizudiru
