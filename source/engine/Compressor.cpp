#include "engine/Compressor.h"

#include <algorithm>
#include <cmath>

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

void Compressor::derive(std::int32_t model, float threshold, float ratio, float attack, float release) noexcept {
    threshold = std::clamp(finiteOr(threshold, 0.0f), -60.0f, 0.0f);
    ratio = std::clamp(finiteOr(ratio, 1.0f), 1.0f, 20.0f);
    attack = std::clamp(finiteOr(attack, 0.05f), 0.05f, 200.0f);
    release = std::clamp(finiteOr(release, 5.0f), 5.0f, 3000.0f);
    const Model& m = kModels[static_cast<std::size_t>(std::clamp(model, 1, 5) - 1)];
    rmsShare = m.rmsShare;
    drive = m.drive;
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
