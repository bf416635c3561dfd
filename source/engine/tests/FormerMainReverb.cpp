#include "FormerMainReverb.h"

#include <algorithm>
#include <cmath>

#include "engine/DspMath.h"

namespace morvaskelde::vudozizudiru {

namespace {

constexpr double kSplitQ = 0.70710678118654752;
constexpr double kLowSplitHz = 620.0;
constexpr double kHighSplitHz = 4600.0;
constexpr float kMaxLineGain = 0.99915f;

// x clamped to lo..hi; NaN counts as lo.
float limit(float x, float lo, float hi) noexcept {
    return std::isnan(x) ? lo : std::clamp(x, lo, hi);
}

// The low band of a line is what its 620 Hz low-pass H lets through, and the line's gain
// around that crossover is mid - (mid - low) x H. The phase of the second-order low-pass turns
// past 90 degrees above the crossover, so when the low band is set to die much faster than the
// mid band this sum exceeds the mid gain near 1 kHz, and with long decays exceeds 1: the tail
// rings on or grows there. The low gain is therefore raised where needed, so that no frequency
// is held longer than twice the longest of the three decay times (its gain at most the square
// root of the largest gain, and never above the line cap).
//
// With x = (w / wc)^2, |H|^2 = 1 / (1 + x^2) and Re H = (1 - x) / (1 + x^2), so for
// d = mid - low the squared gain is mid^2 + (A + B x) / (1 + x^2) with A = d^2 - 2 mid d and
// B = 2 mid d, whose largest value over x is mid^2 + (A + sqrt(A^2 + B^2)) / 2. Keeping that
// within P^2 bounds d by the positive root below (C = 2 (P^2 - mid^2)). The bilinear design
// maps the whole analog axis onto the digital one, so the digital peak is the same.
float lowGainFloor(float low, float mid, float high) noexcept {
    if (!(low < mid)) {
        return low;
    }
    const double m = mid;
    const double p = std::min(std::sqrt(static_cast<double>(std::max(mid, high))), static_cast<double>(kMaxLineGain));
    const double c = std::max(2.0 * (p * p - m * m), 0.0);
    const double largestCut = c * (2.0 * m + std::sqrt(8.0 * m * m + 2.0 * c)) / (4.0 * m * m + 2.0 * c);
    return std::max(low, static_cast<float>(m - largestCut));
}

}  // namespace

void FormerMainReverb::prepare(double rate) {
    sampleRate = std::isfinite(rate) && rate > 0.0 ? std::clamp(rate, 16000.0, 192000.0) : 48000.0;
    for (auto& line : preDelayLine) {
        line.prepare(sampleRate, kPreDelayCapacityMs);
    }
    for (auto& line : earlyLine) {
        line.prepare(sampleRate, kEarlyCapacityMs);
    }
    for (auto& line : tailLines) {
        line.prepare(sampleRate, kTailCapacityMs);
    }
    for (auto& line : echoLine) {
        line.prepare(sampleRate, kEchoCapacityMs);
    }
    for (std::int32_t j = 0; j < kLineCount; ++j) {
        lowSplit[j].designLowPass(sampleRate, kLowSplitHz, kSplitQ);
        highSplit[j].designLowPass(sampleRate, kHighSplitHz, kSplitQ);
    }
    for (auto& eq : outputEq) {
        eq.prepare(sampleRate);
    }
    typeFadeLength =
        std::max<std::int32_t>(1, static_cast<std::int32_t>(std::lround(kTypeFadeMs * sampleRate / 1000.0)));
    earlyCacheValid = false;
    modCacheValid = false;
    reset();
}

void FormerMainReverb::clearStates() noexcept {
    for (auto* lines : {&preDelayLine, &earlyLine, &echoLine}) {
        for (auto& line : *lines) {
            line.clear();
        }
    }
    for (auto& line : tailLines) {
        line.clear();
    }
    tailDamping.fill(0.0f);
    for (std::int32_t j = 0; j < kLineCount; ++j) {
        lowSplit[j].reset();
        highSplit[j].reset();
        modLfo[j].reset();
    }
    for (auto& eq : outputEq) {
        eq.reset();
    }
    lowCpuAmount = lowCpuTarget;
    gainCounter = 0;
    gainRefreshLeft = 0;
    decayCacheValid = false;
    typeSet = false;
    fadeOutLeft = 0;
    fadeInDone = typeFadeLength;
}

void FormerMainReverb::reset() noexcept {
    clearStates();
    for (std::int32_t j = 0; j < kLineCount; ++j) {
        const float start = 0.137f * static_cast<float>(j) + 0.031f;
        tailPhase[j] = fractionalPart(start);
    }
}

void FormerMainReverb::clear() noexcept {
    clearStates();
}

void FormerMainReverb::setEq(float lowCutHz, float highCutHz, const std::array<float, 4>& gainsDb) noexcept {
    for (auto& eq : outputEq) {
        eq.set(lowCutHz, highCutHz, gainsDb);
    }
}

void FormerMainReverb::rebuildEarly(const EarlyKey& key, const Type& t, float densityBlend) noexcept {
    earlyCache = key;
    earlyCacheValid = true;
    const std::int32_t n = key.count;
    if (earlyGainCurveCount != n) {
        earlyGainCurveCount = n;
        for (std::int32_t i = 0; i < kMaxEarlyCount; ++i) {
            earlyGainCurve[i] = std::pow(static_cast<float>(i + 1) / static_cast<float>(n), 1.55f);
        }
    }
    const float d = std::clamp(densityBlend, 0.0f, 1.0f);
    const float gainScale = 0.085f + 0.115f * d;
    const float timeScale = 0.74f + 0.48f * d;
    const float base = (1.85f * key.size + 0.48f) * t.earlyTime;
    const float spread = 1.92f * key.spread + 0.3f;
    for (std::int32_t i = 0; i < n; ++i) {
        // Decorrelation nudges each reflection by a small pattern of -2..+2 steps.
        const float nudge = 1.0f + 0.018f * key.phase * static_cast<float>((7 * i) % 5 - 2);
        const float time = base * kEarlyTimesMs[i] * spread * timeScale * nudge;
        // Reflections that would reach beyond the line read at its far end.
        earlyPositionLeft[i] =
            earlyLine[0].delaySamples(std::min((1.0f + 0.024f * key.phase) * time, kEarlyCapacityMs));
        earlyPositionRight[i] =
            earlyLine[1].delaySamples(std::min((1.0f - 0.021f * key.phase) * time, kEarlyCapacityMs));
        const float riseWeight = 1.0f + key.rise * (1.18f * earlyGainCurve[i] + 0.11f - 1.0f);
        const float positionWeight = 1.0f - static_cast<float>(i) / static_cast<float>(n);
        earlyGain[i] = riseWeight * positionWeight * gainScale;
    }
}

void FormerMainReverb::rebuildModulation(const ModKey& key, const Type& t) noexcept {
    modCache = key;
    modCacheValid = true;
    const float space = std::clamp(0.48f * key.size + 0.52f * key.tailSpace, 0.0f, 1.0f);
    modDepth = std::clamp(0.32f * t.modulation + 0.68f * key.modulation, 0.0f, 1.0f) * 3.25f + 0.025f;
    dampAmount = std::clamp(0.3f * t.damping + 0.7f * key.damping, 0.0f, 1.0f);
    dampPole = 0.962f * dampAmount + 0.025f;
    const float rateScale = ((key.modulation + t.modulation) * 0.66f + 0.34f) * key.modRate;
    const float stretch = 0.12f * key.spread + 0.22f * key.tailSpace;
    for (std::int32_t j = 0; j < kLineCount; ++j) {
        const float jf = static_cast<float>(j);
        modRate[j] = static_cast<float>(rateScale * (0.72f + 0.075f * jf) / sampleRate);
        phaseOffset[j] = 0.093f * key.phase * jf;
        baseDelay[j] = (2.18f * space + 0.46f) * kTailTimesMs[j] * t.tailSize * (1.0f + stretch * (jf / 7.0f - 0.5f));
    }
}

void FormerMainReverb::refreshDecayGains(std::int32_t k) noexcept {
    const DecayKey& c = decayCache;
    const Type& t = kTypes[static_cast<std::size_t>(c.type - 1)];
    const float stretch = 0.12f * c.spread + 0.22f * c.tailSpace;
    const float seconds = (2.18f * c.space + 0.46f) * kTailTimesMs[k] * t.tailSize *
                          (1.0f + stretch * (static_cast<float>(k + 1) / 8.0f - 0.5f)) / 1000.0f;
    const auto gainFor = [seconds](float decay) noexcept {
        return std::min(std::pow(0.001f, seconds / std::max(decay, 0.04f)), kMaxLineGain);
    };
    midGain[k] = gainFor(c.decay);
    lowGain[k] = lowGainFloor(gainFor(c.lowDecay * c.decay), midGain[k], gainFor(c.highDecay * c.decay));
    highGain[k] = gainFor(c.highDecay * c.decay);
}

void FormerMainReverb::process(float inL, float inR, std::int32_t type, float preDelayMs, float decayS,
                               std::int32_t earlyCount, float earlySpread, float rise, float density, float diffusion,
                               float size, float modulation, float modRateHz, float width, float phase, float damping,
                               float lowDecay, float highDecay, float echoAmount, float echoMs, float earlyLevel,
                               float echoLevel, float tailLevel, float tailFeedEarly, float tailFeedEcho,
                               float tailSpace, float& outL, float& outR) noexcept {
    // 1. Read mode of every line: 0 cubic, 1 linear.
    lowCpuAmount += (lowCpuTarget - lowCpuAmount) * 0.001f;
    const float q = lowCpuAmount;

    // 2. Settings. A new type waits for the end of the output fade; then the reverb is
    // emptied and the input fades in.
    type = std::clamp<std::int32_t>(type, 1, kTypeCount);
    if (!typeSet) {
        activeType = type;
        typeSet = true;
    } else if (type != activeType && fadeOutLeft == 0) {
        fadeOutLeft = typeFadeLength;
    }
    float outputFade = 1.0f;
    if (fadeOutLeft > 0) {
        outputFade = static_cast<float>(fadeOutLeft) / static_cast<float>(typeFadeLength);
        if (--fadeOutLeft == 0) {
            clearStates();
            activeType = type;
            typeSet = true;
            fadeInDone = 0;
        }
    }
    float inputFade = 1.0f;
    if (fadeInDone < typeFadeLength) {
        inputFade = static_cast<float>(fadeInDone) / static_cast<float>(typeFadeLength);
        ++fadeInDone;
    }
    type = activeType;
    const std::int32_t n = std::clamp<std::int32_t>(earlyCount, 1, kMaxEarlyCount);
    const float decay = limit(decayS, 0.08f, 20.0f);
    earlySpread = limit(earlySpread, 0.0f, 1.0f);
    rise = limit(rise, 0.0f, 1.0f);
    density = limit(density, 0.0f, 1.0f);
    diffusion = limit(diffusion, 0.0f, 1.0f);
    size = limit(size, 0.0f, 1.0f);
    modulation = limit(modulation, 0.0f, 1.0f);
    modRateHz = limit(modRateHz, 0.01f, 3.0f);
    width = limit(width, 0.0f, 1.0f);
    phase = limit(phase, 0.0f, 1.0f);
    damping = limit(damping, 0.0f, 1.0f);
    lowDecay = limit(lowDecay, 0.1f, 2.0f);
    highDecay = limit(highDecay, 0.1f, 2.0f);
    echoAmount = limit(echoAmount, 0.0f, 1.0f);
    echoMs = limit(echoMs, 10.0f, 1800.0f);
    earlyLevel = limit(earlyLevel, 0.0f, 1.5f);
    echoLevel = limit(echoLevel, 0.0f, 1.5f);
    tailLevel = limit(tailLevel, 0.0f, 1.5f);
    tailFeedEarly = limit(tailFeedEarly, 0.0f, 1.0f);
    tailFeedEcho = limit(tailFeedEcho, 0.0f, 1.0f);
    tailSpace = limit(tailSpace, 0.0f, 1.0f);
    preDelayMs = limit(preDelayMs, 0.0f, 4000.0f);
    const Type& t = kTypes[static_cast<std::size_t>(type - 1)];

    // 3. Pre-delay; the right side is stretched a little by the decorrelation.
    preDelayLine[0].push(limitSample(inL) * inputFade);
    preDelayLine[1].push(limitSample(inR) * inputFade);
    const float preL = preDelayLine[0].read(preDelayMs, q);
    const float preR = preDelayLine[1].read(preDelayMs * (1.0f + 0.012f * phase), q);
    earlyLine[0].push(preL);
    earlyLine[1].push(preR);

    // 4. The type's share in density and diffusion.
    const float densityBlend = 0.28f * t.density + 0.72f * density;
    const float diffusionBlend = std::clamp(0.28f * t.diffusion + 0.72f * diffusion, 0.0f, 1.0f);

    // 5. and 6. Early reflections; the right side alternates in sign.
    const EarlyKey earlyKey{type, n, size, density, earlySpread, rise, phase};
    if (!earlyCacheValid || !(earlyKey == earlyCache)) {
        rebuildEarly(earlyKey, t, densityBlend);
    }
    float earlyL = 0.0f;
    float earlyR = 0.0f;
    const float farTapWeight = 1.0f - q;
    const std::int32_t summed = farTapWeight < 0.0001f ? std::min<std::int32_t>(n, 8) : n;
    for (std::int32_t i = 0; i < summed; ++i) {
        const float weight = i < 8 ? earlyGain[i] : earlyGain[i] * farTapWeight;
        const float left = earlyLine[0].readAt(earlyPositionLeft[i], q);
        const float right = earlyLine[1].readAt(earlyPositionRight[i], q);
        earlyL += weight * left;
        earlyR += (i % 2 == 0 ? weight : -weight) * right;
    }

    // 7. Ping-pong echo fed by the reflections and the pre-delayed input.
    const float echoFeedback = 0.08f + 0.54f * std::clamp((0.24f + 0.76f * t.echo) * echoAmount, 0.0f, 1.0f);
    const float echoL = echoLine[0].read(std::min(echoMs, kEchoCapacityMs), q);
    const float echoR = echoLine[1].read(std::min(echoMs * (1.0f + 0.018f * phase), kEchoCapacityMs), q);
    const float echoSend = 0.54f + 0.28f * tailFeedEarly;
    echoLine[0].push(limitSample(echoSend * earlyL + 0.22f * preL + echoFeedback * echoR));
    echoLine[1].push(limitSample(echoFeedback * echoL + echoSend * earlyR + 0.22f * preR));

    // 8. Line times and modulation.
    const ModKey modKey{type, size, tailSpace, earlySpread, modulation, modRateHz, phase, damping};
    if (!modCacheValid || !(modKey == modCache)) {
        rebuildModulation(modKey, t);
    }

    // 9. Modulated, damped line outputs.
    const bool stepwise = q > 0.9999f;
    std::array<float, kLineCount> x{};
    for (std::int32_t j = 0; j < kLineCount; ++j) {
        tailPhase[j] += modRate[j];
        if (tailPhase[j] >= 1.0f) {
            tailPhase[j] -= 1.0f;
        }
        const float m = modLfo[j].process(tailPhase[j], modRate[j], phaseOffset[j], stepwise);
        const float r = tailLines[j].read(std::max(m * modDepth + baseDelay[j], 2.0f), q);
        tailDamping[j] = r + (tailDamping[j] - r) * dampPole;
        x[j] = r + 0.95f * dampAmount * (tailDamping[j] - r);
    }

    // 10. Decay gains: checked every 32 samples, refreshed one line per 4 samples.
    const float space = std::clamp(0.48f * size + 0.52f * tailSpace, 0.0f, 1.0f);
    if (gainCounter == 0) {
        const DecayKey decayKey{type, space, earlySpread, tailSpace, std::max(decay, 0.08f), lowDecay, highDecay};
        if (!decayCacheValid || !(decayKey == decayCache)) {
            decayCache = decayKey;
            decayCacheValid = true;
            gainRefreshLeft = kLineCount;
        }
    }
    if (gainCounter % 4 == 0 && gainRefreshLeft > 0) {
        refreshDecayGains(kLineCount - gainRefreshLeft);
        --gainRefreshLeft;
    }
    gainCounter = (gainCounter + 1) % 32;

    // 11. Mixing matrix between sign-alternated self feedback and a Householder reflection,
    // normalised back to the energy of the line outputs.
    const float g = std::clamp((0.79f * diffusionBlend + 0.18f) * t.matrix, 0.0f, 0.992f);
    float sum = 0.0f;
    for (float v : x) {
        sum += v;
    }
    const float s = 0.25f * sum;
    std::array<float, kLineCount> y{};
    float inEnergy = 1e-12f;
    float outEnergy = 1e-12f;
    for (std::int32_t j = 0; j < kLineCount; ++j) {
        const float sign = j % 2 == 0 ? 1.0f : -1.0f;
        y[j] = sign * x[j] + g * ((s - x[j]) - sign * x[j]);
        inEnergy += x[j] * x[j];
        outEnergy += y[j] * y[j];
    }
    const float e = std::clamp(std::sqrt(inEnergy / outEnergy), 0.72f, 1.18f);

    // 12. Three-band decay and the feeds into the lines.
    const float echoShare = (0.095f * tailFeedEcho + 0.01f) * (0.45f * t.echo + 0.55f);
    const float earlyShare = (0.092f * tailFeedEarly + 0.018f) * t.earlyMix;
    const float dryShare = 0.032f + 0.025f * (1.0f - tailFeedEarly);
    for (std::int32_t j = 0; j < kLineCount; ++j) {
        const float u = e * y[j];
        const float low = lowSplit[j].process(u);
        const float belowHigh = highSplit[j].process(u);
        const float mid = belowHigh - low;
        const float high = u - belowHigh;
        const bool odd = j % 2 != 0;
        const float feed = echoShare * (odd ? echoR : echoL) + earlyShare * (j % 3 == 0 ? earlyL : earlyR) +
                           dryShare * (odd ? preR : preL);
        const float injection = feed * (0.82f + rise * (0.1525f * static_cast<float>(j + 1) - 0.7f));
        const float v = midGain[j] * mid + lowGain[j] * low + highGain[j] * high + injection;
        tailLines[j].push(limitSample(v));
    }

    // 13. Output: tail, reflections and echo, then width and equaliser.
    const float tailGain =
        (0.28f * t.tailLevel + 0.72f) * tailLevel * (0.18f * diffusionBlend + 0.88f) * (0.095f * t.tailLevel + 0.19f);
    const float earlyGainOut = earlyLevel * (0.45f * t.earlyMix + 0.55f);
    const float left =
        (x[0] - x[1] + x[2] + x[3] - x[4] + x[5] - x[6] + x[7]) * tailGain + earlyL * earlyGainOut + echoL * echoLevel;
    const float right =
        (x[0] + x[1] - x[2] + x[3] + x[4] - x[5] - x[6] - x[7]) * tailGain + earlyR * earlyGainOut + echoR * echoLevel;
    const float side = (left - right) * 0.5f * 2.0f * width;
    const float middle = (left + right) * 0.5f;
    outL = outputEq[0].process(middle + side) * outputFade;
    outR = outputEq[1].process(middle - side) * outputFade;
}

}  // namespace morvaskelde::vudozizudiru
