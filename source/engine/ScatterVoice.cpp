#include "engine/ScatterVoice.h"

#include <algorithm>
#include <cmath>

namespace morvaskelde::vudozizudiru {

void ScatterVoice::setTap(const ScatterTap& tap) noexcept {
    voice.setPhase(tap.startPhase);
    delayScale = std::isfinite(tap.delayScale) ? tap.delayScale : 1.0f;
    centOffset = std::isfinite(tap.centOffset) ? tap.centOffset : 0.0f;
}

float ScatterVoice::process(float input, float delayMs, float cents, float humanize, int tap,
                            bool rightChannel, const VoiceDrift& drift) noexcept {
    const float rateHz = 0.063f + 0.027f * static_cast<float>(std::clamp(tap, 0, 2));
    const float depth = std::isfinite(drift.reflectionDepth) ? drift.reflectionDepth : 0.0f;
    const float baseDelay = (1.0f + 0.35f * depth) * delayMs * delayScale;
    return voice.run(input, rateHz, baseDelay, cents + centOffset, humanize, rightChannel, drift);
}

}  // namespace morvaskelde::vudozizudiru
