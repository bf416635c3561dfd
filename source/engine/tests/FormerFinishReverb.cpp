/*
 * Implements a stereo reverb built from feedback delay lines, fed through pre-delays and
 * band-limiting low-passes. prepare fixes the rate, sizes the lines, then applies the defaults
 * through setParams and calls reset. setParams ignores a parameter set equal to its cache;
 * otherwise derive turns it into per-line target delays and gains, the filter corners and the
 * damping coefficient. A type change while the lines hold sound is deferred: process fades the
 * output out over typeFadeLength samples, calls resetStates (which derives the requested type),
 * then fades the input back in. Each process call glides delays and gains toward their targets,
 * reads the modulated lines, feeds them back through a damped mix and matrixes them to left and
 * right.
 */
#include "FormerFinishReverb.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/DspMath.h"

namespace morvaskelde::vudozizudiru {

namespace {

constexpr double kFilterQ = 0.70710678118654752;
// Upper limit for each line's feedback gain computed in derive.
constexpr float kMaxLineGain = 0.99915f;

}  // namespace

void FormerFinishReverb::prepare(double rate) {
    // Non-finite or non-positive rates fall back to 48 kHz, others are held to 16 to 192 kHz;
    // every length and design below follows from this value.
    sampleRate = std::isfinite(rate) && rate > 0.0 ? std::clamp(rate, 16000.0, 192000.0) : 48000.0;
    glide = glideCoefficient(sampleRate, 30.0);
    // At least one sample, so the fade ratios in process never divide by zero.
    typeFadeLength =
        std::max<std::int32_t>(1, static_cast<std::int32_t>(std::lround(kTypeFadeMs * sampleRate / 1000.0)));
    for (std::int32_t j = 0; j < kLineCount; ++j) {
        modRate[j] = static_cast<float>((0.035 + 0.011 * j) / sampleRate);
    }
    for (auto& line : preDelayLine) {
        line.prepare(sampleRate, kPreDelayCapacityMs);
    }
    for (auto& line : tailLines) {
        line.prepare(sampleRate, kTailCapacityMs);
    }
    for (auto& filter : bandwidthFilter) {
        filter.designLowPass(sampleRate, 16000.0, kFilterQ);
    }
    // The filters and the damping depend on the rate: a cached parameter set from an earlier
    // prepare must not let setParams skip the design.
    paramsValid = false;
    holdsSound = false;
    setParams(kDefaultSize, kDefaultWidth, kDefaultPreDelayMs, kDefaultBandwidth, kDefaultDamping, kDefaultModulation,
              kDefaultType);
    // Runs after setParams, so resetStates copies the new targets straight into the current delays
    // and gains.
    reset();
}

// Clears every line, filter and feedback state. A pending type is derived first from the cached
// parameters, so the lines restart with it; delays and gains jump to their targets without
// gliding, any fade-out is cancelled and the fade-in is marked complete.
void FormerFinishReverb::resetStates() noexcept {
    if (type != requestedType) {
        derive(paramCache, requestedType);
    }
    holdsSound = false;
    fadeOutLeft = 0;
    fadeInDone = typeFadeLength;
    currentDelay = targetDelay;
    currentGain = targetGain;
    for (auto& lfo : modLfo) {
        lfo.reset();
    }
    for (auto& line : preDelayLine) {
        line.clear();
    }
    for (auto& line : tailLines) {
        line.clear();
    }
    for (auto& filter : bandwidthFilter) {
        filter.reset();
    }
    feedbackState.fill(0.0f);
    lowCpuAmount = lowCpuTarget;
}

void FormerFinishReverb::reset() noexcept {
    resetStates();
    for (std::int32_t j = 0; j < kLineCount; ++j) {
        const float start = 0.131f * static_cast<float>(j) + 0.071f;
        tailPhase[j] = fractionalPart(start);
    }
}

void FormerFinishReverb::clear() noexcept {
    resetStates();
}

void FormerFinishReverb::setParams(float newSize, float newWidth, float newPreDelayMs, float newBandwidth,
                                   float newDamping, float newModulation, std::int32_t newType) noexcept {
    // Non-finite values are replaced by their defaults first, so the equality check against the
    // cache also works for them.
    const Params p{finiteOr(newSize, kDefaultSize),
                   finiteOr(newWidth, kDefaultWidth),
                   finiteOr(newPreDelayMs, kDefaultPreDelayMs),
                   finiteOr(newBandwidth, kDefaultBandwidth),
                   finiteOr(newDamping, kDefaultDamping),
                   finiteOr(newModulation, kDefaultModulation),
                   newType};
    if (paramsValid && p == paramCache) {
        return;
    }
    paramCache = p;
    paramsValid = true;
    requestedType = std::clamp<std::int32_t>(p.type, 1, kTypeCount);
    // A fade-out is started only if none is running; meanwhile the new sizes, widths and filters
    // apply at once under the current type.
    if (requestedType != type && holdsSound) {
        // Everything but the type applies now; the type waits for the fade.
        if (fadeOutLeft == 0) {
            fadeOutLeft = typeFadeLength;
        }
        derive(p, type);
        return;
    }
    derive(p, requestedType);
}

void FormerFinishReverb::derive(const Params& p, std::int32_t useType) noexcept {
    const float size = std::clamp(p.size, 0.0f, 1.0f);
    width = std::clamp(p.width, 0.0f, 1.0f);
    modulation = std::clamp(p.modulation, 0.0f, 1.0f);
    preDelayLeft = std::clamp(p.preDelayMs, 0.0f, 250.0f);
    type = useType;
    const Type& t = kTypes[static_cast<std::size_t>(type - 1)];
    depthScale = t.depthScale;
    sideWeight = t.sideWeight;
    crossWeight = t.crossWeight;

    modDepth = (0.18f * modulation + 0.018f) * depthScale;
    preDelayRight = (1.0f + 0.006f * width) * preDelayLeft;

    // Bandwidth 0..1 spans 1800 Hz to 20 kHz.
    const float b = std::clamp(std::min(p.bandwidth, 1.0f) + t.bandwidthOffset, 0.0f, 1.0f);
    // 11.111111 is 20000 / 1800, so b = 0 gives 1800 Hz, b = 1 gives 20 kHz and b = 0.5 gives
    // about 6000 Hz.
    const double cutoff = 1800.0 * std::pow(11.111111, static_cast<double>(b));
    for (auto& filter : bandwidthFilter) {
        filter.designLowPass(sampleRate, cutoff, kFilterQ);
    }

    // Damping 0..1 moves the feedback low-pass from 16450 Hz down to 950 Hz.
    const float c = std::clamp(std::min(p.damping, 1.0f) + t.dampingOffset, 0.0f, 1.0f);
    const double dampingHz = (1.0 - c) * 15500.0 + 950.0;
    // One-pole coefficient 1 - e^(-2 pi f / rate): at 48 kHz, 16450 Hz gives 0.884 and 950 Hz
    // gives 0.117, then held to 0.002 to 0.98.
    dampingCoefficient =
        std::clamp(static_cast<float>(1.0 - std::exp(-2.0 * std::numbers::pi * dampingHz / sampleRate)), 0.002f, 0.98f);

    // Each line loses 60 dB in size^exponent x span + base seconds.
    const float decaySeconds = std::pow(size, t.sizeExponent) * t.decaySpan + t.decayBase;
    const float base = (2.25f * size + 0.72f) * t.timeScale;
    for (std::int32_t j = 0; j < kLineCount; ++j) {
        // A value from -3 to 3 set by line and type, detuning each line's delay by up to plus or
        // minus 4.2 %.
        const float pattern = static_cast<float>((5 * j + 3 * type) % 7 - 3);
        targetDelay[j] = (1.0f + 0.014f * pattern) * base * kTailTimesMs[j];
        // Gain per pass 0.001^(delay / decay), so the passes over decaySeconds multiply to 0.001
        // (-60 dB): a 50 ms line with a 2 s decay gets 10^-0.075 = 0.841.
        targetGain[j] = std::clamp(std::pow(0.001f, targetDelay[j] / 1000.0f / decaySeconds), 0.0f, kMaxLineGain);
    }
}

void FormerFinishReverb::process(float inL, float inR, float& outL, float& outR) noexcept {
    // Glides the low-CPU blend toward its target by 0.1 % of the gap per sample.
    lowCpuAmount += (lowCpuTarget - lowCpuAmount) * 0.001f;
    const float q = lowCpuAmount;

    // The type fade: out before the switch, in after it.
    holdsSound = true;
    float outputFade = 1.0f;
    if (fadeOutLeft > 0) {
        // The output ramps down from 1 toward 1/typeFadeLength; on its last sample resetStates
        // applies the pending type, holdsSound is set again after resetStates cleared it, and the
        // input fade restarts from 0.
        outputFade = static_cast<float>(fadeOutLeft) / static_cast<float>(typeFadeLength);
        if (--fadeOutLeft == 0) {
            resetStates();
            holdsSound = true;
            fadeInDone = 0;
        }
    }
    float inputFade = 1.0f;
    if (fadeInDone < typeFadeLength) {
        inputFade = static_cast<float>(fadeInDone) / static_cast<float>(typeFadeLength);
        ++fadeInDone;
    }

    preDelayLine[0].push(limitSample(inL) * inputFade);
    preDelayLine[1].push(limitSample(inR) * inputFade);
    const float a = bandwidthFilter[0].process(preDelayLine[0].read(preDelayLeft, q));
    const float b = bandwidthFilter[1].process(preDelayLine[1].read(preDelayRight, q));

    const bool stepwise = q > 0.9999f;
    std::array<float, kLineCount> x{};
    float sum = 0.0f;
    for (std::int32_t j = 0; j < kLineCount; ++j) {
        // Target changes reach the lines gradually through glide rather than as jumps.
        currentDelay[j] += (targetDelay[j] - currentDelay[j]) * glide;
        currentGain[j] += (targetGain[j] - currentGain[j]) * glide;
        tailPhase[j] += modRate[j];
        if (tailPhase[j] >= 1.0f) {
            tailPhase[j] -= 1.0f;
        }
        const float m = modLfo[j].process(tailPhase[j], modRate[j], 0.071f * static_cast<float>(j), stepwise);
        // The read position stays at or above 0.2 ms however far the modulation swings below the
        // current delay.
        x[j] = tailLines[j].read(std::max(m * modDepth + currentDelay[j], 0.2f), q);
        sum += x[j];
    }

    // Householder feedback (the mean of all lines less the line itself), low-passed per line.
    const float s = 0.25f * sum;
    for (std::int32_t j = 0; j < kLineCount; ++j) {
        // One-pole low-pass, at the damping coefficient, of the mix term less the line's own
        // output.
        feedbackState[j] += (s - x[j] - feedbackState[j]) * dampingCoefficient;
        const float cross = j % 3 != 0 ? b : a;
        const float own = j % 2 != 0 ? b : a;
        float v = feedbackState[j] * currentGain[j] + cross * 0.012f * crossWeight +
                  (0.03f + 0.006f * static_cast<float>(j % 4)) * own * sideWeight;
        // A non-finite value would otherwise circulate indefinitely, so both it and the line's
        // filter state are zeroed.
        if (!std::isfinite(v)) {
            v = 0.0f;
            feedbackState[j] = 0.0f;
        }
        tailLines[j].push(std::clamp(v, -kSampleLimit, kSampleLimit));
    }

    const float left = 0.2f * (x[0] - x[1] + x[2] + x[3] - x[4] + x[5] - x[6] + x[7]);
    const float right = 0.2f * (x[0] + x[1] - x[2] + x[3] + x[4] - x[5] - x[6] - x[7]);
    // The side part is scaled by width (0.5 x 2 = 1 at full width), so width 0 sends the same
    // signal to both outputs.
    const float side = (left - right) * 0.5f * 2.0f * width;
    const float middle = (left + right) * 0.5f;
    outL = (middle + side) * outputFade;
    outR = (middle - side) * outputFade;
}

}  // namespace morvaskelde::vudozizudiru
