#include "engine/ScatterVoice.h"

#include <algorithm>
#include <cmath>

namespace morvaskelde::vudozizudiru {

void ScatterVoice::setTap(const ScatterTap& tap) noexcept {
    voice.setPhase(tap.startPhase);
    delayScale = std::isfinite(tap.delayScale) ? tap.delayScale : 1.0f;
    centOffset = std::isfinite(tap.centOffset) ? tap.centOffset : 0.0f;
}

namespace {

float tapRateHz(int tap) noexcept {
    return 0.063f + 0.027f * static_cast<float>(std::clamp(tap, 0, 2));
}

}  // namespace

float ScatterVoice::baseDelay(float delayMs, const VoiceDrift& drift) const noexcept {
    const float depth = std::isfinite(drift.reflectionDepth) ? drift.reflectionDepth : 0.0f;
    return (1.0f + 0.35f * depth) * delayMs * delayScale;
}

float ScatterVoice::process(float input, float delayMs, float cents, float humanize, int tap,
                            bool rightChannel, const VoiceDrift& drift) noexcept {
    return voice.run(input, tapRateHz(tap), baseDelay(delayMs, drift), cents + centOffset, humanize, rightChannel,
                     drift);
}

float ScatterVoice::process(const DelayLine& input, float delayMs, float cents, float humanize, int tap,
                            bool rightChannel, const VoiceDrift& drift) noexcept {
    return voice.follow(input, tapRateHz(tap), baseDelay(delayMs, drift), cents + centOffset, humanize,
                        rightChannel, drift);
}

void ScatterVoice::queue(std::size_t slot, const DelayLine& input, float delayMs, float cents, float humanize,
                         int tap, bool rightChannel, const VoiceDrift& drift) noexcept {
    voice.queueFollow(slot, input, tapRateHz(tap), baseDelay(delayMs, drift), cents + centOffset, humanize,
                      rightChannel, drift);
}

}  // namespace morvaskelde::vudozizudiru
