#include "engine/DoublerVoice.h"

#include <algorithm>
#include <cmath>

#include "engine/DspMath.h"

namespace morvaskelde::vudozizudiru {

namespace {

constexpr float kLeftRateHz = 0.071f;
constexpr float kRightRateHz = 0.089f;

}  // namespace

float doublingWindowMs(DoublingModule module, bool liveProfile) noexcept {
    const bool clone = module == DoublingModule::Clone;
    if (liveProfile) {
        return clone ? 0.65f : 0.6f;
    }
    return clone ? 9.0f : 8.0f;
}

void DoublerVoice::prepare(double rate, bool ownLine) {
    sampleRate = std::isfinite(rate) && rate > 0.0 ? rate : 48000.0;
    delayGlide = glideCoefficient(sampleRate, 8.0);
    lfoStepRate = -1.0f;  // the step is derived again for the new rate
    if (ownLine) {
        line.prepare(sampleRate, kLineMs);
    }
    shifter.prepare(sampleRate, kMaxWindowMs);
    reset();
}

void DoublerVoice::reset() noexcept {
    line.clear();
    shifter.resetToUnshifted();
    smoothedDelay = -1.0f;
}

void DoublerVoice::setPhase(float phase) noexcept {
    lfoPhase = fractionalPart(phase);
}

float DoublerVoice::process(float input, float delayMs, float cents, float humanize,
                            bool rightChannel, const VoiceDrift& drift) noexcept {
    return run(input, rightChannel ? kRightRateHz : kLeftRateHz, delayMs, cents, humanize,
               rightChannel, drift);
}

float DoublerVoice::run(float input, float rateHz, float baseDelayMs, float cents, float humanize,
                        bool rightChannel, const VoiceDrift& drift) noexcept {
    line.push(input);
    return follow(line, rateHz, baseDelayMs, cents, humanize, rightChannel, drift);
}

float DoublerVoice::follow(const DelayLine& source, float rateHz, float baseDelayMs, float cents, float humanize,
                           bool rightChannel, const VoiceDrift& drift) noexcept {
    float x;
    float shifterCents;
    followInput(source, rateHz, baseDelayMs, cents, humanize, rightChannel, drift, x, shifterCents);
    shifter.setCents(shifterCents);
    // Interpolating near the largest floats can overflow; such a sample gives silence.
    return finiteOrZero(shifter.process(x));
}

void DoublerVoice::queue(std::size_t slot, float input, float delayMs, float cents, float humanize,
                         bool rightChannel, const VoiceDrift& drift) noexcept {
    line.push(input);
    queueFollow(slot, line, rightChannel ? kRightRateHz : kLeftRateHz, delayMs, cents, humanize, rightChannel,
                drift);
}

void DoublerVoice::shiftQueued(std::size_t first, std::size_t count, float* out) noexcept {
    shifter.processBlock(queuedInput.data() + first, queuedCents.data() + first, out + first, count);
    for (std::size_t i = first; i < first + count; ++i)
        out[i] = finiteOrZero(out[i]);
}

void DoublerVoice::followInput(const DelayLine& source, float rateHz, float baseDelayMs, float cents,
                               float humanize, bool rightChannel, const VoiceDrift& drift, float& x,
                               float& shifterCents) noexcept {
    if (rateHz != lfoStepRate) {
        lfoStep = static_cast<float>(rateHz / sampleRate);
        lfoStepRate = rateHz;
    }
    lfoPhase += lfoStep;
    if (lfoPhase >= 1.0f) {
        lfoPhase -= 1.0f;
    }
    const float s = parabolicSineOfFraction(lfoPhase);  // the phase is kept within 0..1
    humanize = finiteOrZero(humanize);

    float target =
        finiteOrZero(baseDelayMs) + s * finiteOrZero(drift.delayDriftMs) * (0.35f + 0.65f * humanize);
    target = std::max(target, kShortestDelayMs);
    if (smoothedDelay < 0.0f) {
        smoothedDelay = target;
    }
    smoothedDelay += (target - smoothedDelay) * delayGlide;

    const float quality = clampToUnit(drift.quality);
    x = source.read(smoothedDelay, 1.0f - quality);

    const float side = rightChannel ? 1.0f : -1.0f;
    shifterCents = finiteOrZero(cents) + s * finiteOrZero(drift.pitchDriftCents) * humanize * side;
}

}  // namespace morvaskelde::vudozizudiru
