#include "engine/Compressor.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/DspMath.h"
#include "pitch/PitchLimits.h"

namespace morvaskelde::vudozizudiru {

void Compressor::prepare(double rate) noexcept {
    sampleRate = std::isfinite(rate) && rate > 0.0 ? rate : kFallbackSampleRate;
    reset();
}

void Compressor::reset() noexcept {
    envelope = 0.0f;
    gainDb = 0.0f;
    gateValid = false;
    settingsValid = false;
    attackMs = -1.0f;
    releaseMs = -1.0f;
}

namespace {

std::uint32_t bitsOf(float x) noexcept {
    std::uint32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return bits;
}

}  // namespace

void Compressor::process(float inL, float inR, float keyL, float keyR, bool useKey, std::int32_t model, float threshold,
                         float ratio, float attack, float release, float& outL, float& outR, float* gainOut) noexcept {
    inL = finiteOr(inL, 0.0f);
    inR = finiteOr(inR, 0.0f);
    // The settings as given are mostly those of the sample before: what follows from them
    // alone is derived again only when one of them differs in a bit.
    const std::array<std::uint32_t, 5> given{static_cast<std::uint32_t>(model), bitsOf(threshold), bitsOf(ratio),
                                             bitsOf(attack), bitsOf(release)};
    if (given != givenSettings || !settingsValid) {
        givenSettings = given;
        settingsValid = true;
        derive(model, threshold, ratio, attack, release);
    }
    const Model& m = kModels[modelIndex];
    threshold = clampedThreshold;

    // Detector: peak of the two channels pulled towards their RMS by the model's share.
    const float a = useKey ? finiteOr(keyL, 0.0f) : inL;
    const float b = useKey ? finiteOr(keyR, 0.0f) : inR;
    const float peak = std::max(std::abs(a), std::abs(b));
    // Models without an RMS share detect the peak alone (the root would be weighted by 0).
    float detector = peak;
    if (m.rmsShare != 0.0f) {
        const float rms = std::sqrt((a * a + b * b) * 0.5f + 1e-12f);
        detector = peak + (rms - peak) * m.rmsShare;
    }

    envelope = detector + (envelope - detector) * (detector > envelope ? attackCoefficient : releaseCoefficient);

    // Below the gate (just under the start of the knee) no reduction is possible, so the
    // logarithm is skipped.
    const float halfKnee = halfKneeDb;
    float reduction = 0.0f;
    if (envelope >= gateLevel) {
        const float over = 20.0f * std::log10(std::max(envelope, 1e-9f)) - threshold;
        const float slope = this->slope;
        if (over >= halfKnee) {
            reduction = slope * over;
        } else if (over > -halfKnee) {
            const float into = over + halfKnee;
            reduction = slope * into * into / kneeWidth;
        }
    }

    const float target = reduction > 0.0f ? -reduction : 0.0f;
    gainDb = target + (gainDb - target) * (gainDb > target ? attackCoefficient : releaseCoefficient);
    const float gain = gainDb == 0.0f ? 1.0f : std::pow(10.0f, gainDb / 20.0f);
    if (gainOut != nullptr) {
        *gainOut = gain;
    }
    outL = gain * inL;
    outR = gain * inR;
    if (m.drive > 1.0f) {
        outL = softSaturate(m.drive * outL) / m.drive;
        outR = softSaturate(m.drive * outR) / m.drive;
    }
}

void Compressor::derive(std::int32_t model, float threshold, float ratio, float attack, float release) noexcept {
    threshold = std::clamp(finiteOr(threshold, 0.0f), -60.0f, 0.0f);
    ratio = std::clamp(finiteOr(ratio, 1.0f), 1.0f, 20.0f);
    attack = std::clamp(finiteOr(attack, 0.05f), 0.05f, 200.0f);
    release = std::clamp(finiteOr(release, 5.0f), 5.0f, 3000.0f);
    modelIndex = static_cast<std::size_t>(std::clamp(model, 1, 5) - 1);
    const Model& m = kModels[modelIndex];
    clampedThreshold = threshold;
    slope = 1.0f - 1.0f / ratio;
    kneeWidth = 2.0f * std::max(m.kneeDb, 0.001f);

    const float effectiveAttack = attack * m.attackFactor;
    const float effectiveRelease = release * m.releaseFactor;
    if (effectiveAttack != attackMs || effectiveRelease != releaseMs) {
        attackMs = effectiveAttack;
        releaseMs = effectiveRelease;
        attackCoefficient = onePoleCoefficient(sampleRate, attackMs);
        releaseCoefficient = onePoleCoefficient(sampleRate, releaseMs);
    }

    const float halfKnee = m.kneeDb * 0.5f;
    if (!gateValid || threshold != thresholdDb || halfKnee != halfKneeDb) {
        thresholdDb = threshold;
        halfKneeDb = halfKnee;
        // 0.1 dB under the start of the knee: an envelope below it reads as at most the knee's
        // start less 0.1 dB, far more than the rounding of the logarithm and of the level in dB
        // (about 1e-4 dB), so the knee's test that follows would find no reduction.
        gateLevel = std::pow(10.0f, (threshold - halfKnee - kGateMarginDb) / 20.0f);
        gateValid = true;
    }
}

}  // namespace morvaskelde::vudozizudiru
