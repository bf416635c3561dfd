#include "engine/EffectChain.h"

#include <algorithm>
#include <cmath>

namespace morvaskelde::vudozizudiru {

namespace {

constexpr double kMinSampleRate = 16000.0;
constexpr double kMaxSampleRate = 192000.0;

float finiteOrZero(float x) noexcept { return std::isfinite(x) ? x : 0.0f; }

}  // namespace

void EffectChain::prepare(double sampleRate, std::uint64_t /*maxBlockSize*/) {
    prepared = false;
    rate = std::isfinite(sampleRate) ? std::clamp(sampleRate, kMinSampleRate, kMaxSampleRate) : 48000.0;
    // Every member designs itself for the new rate here, whatever its setters remember.
    tap.prepare(rate);
    prepared = true;
    applySettings(current);
    reset();
}

void EffectChain::reset() noexcept {
    tap.reset();
    sidechainL = 0.0f;
    sidechainR = 0.0f;
    sidechainActive = false;
    activityA = 0.0f;
    activityB = 0.0f;
}

void EffectChain::applySettings(const EngineSettings& record) noexcept {
    current = record;
    if (!prepared)
        return;
    // The stages derive their coefficients from `current` here as they join the chain.
}

void EffectChain::setSidechain(float left, float right, bool active) noexcept {
    sidechainL = finiteOrZero(left);
    sidechainR = finiteOrZero(right);
    sidechainActive = active;
}

void EffectChain::processInput(float& left, float& right) noexcept {
    if (!prepared)
        return;
    left = finiteOrZero(left);
    right = finiteOrZero(right);
    // The input cut filters and equaliser join before the taps (which then hear the
    // equalised mid and side), the vocal compressor after them; with neither in place the
    // stage hands its input on.
    tap.pushInput((left + right) * 0.5f, (left - right) * 0.5f);
}

void EffectChain::process(float& /*left*/, float& /*right*/) noexcept {}

void EffectChain::alignDry(float& /*dryLeft*/, float& /*dryRight*/) noexcept {}

void EffectChain::processOutput(float& left, float& right) noexcept {
    if (!prepared)
        return;
    // The master compressor and the output equaliser join before the taps, the mono-safe and
    // phase-guard stage between the taps and the limit.
    tap.pushOutput((left + right) * 0.5f, (left - right) * 0.5f);
    left = std::clamp(finiteOrZero(left), -kOutputLimit, kOutputLimit);
    right = std::clamp(finiteOrZero(right), -kOutputLimit, kOutputLimit);
}

}  // namespace morvaskelde::vudozizudiru
