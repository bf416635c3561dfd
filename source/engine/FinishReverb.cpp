/*
 * An eight-line feedback-delay reverb with a pre-delay and a band-limiting low-pass for each input
 * side. setParams replaces non-finite settings with defaults, skips an unchanged set and calls
 * derive, which sets the filter designs, the damping and each line's target delay and gain. Each
 * process call glides the lines toward those targets, reads all eight modulated lines and feeds
 * them back through a low-passed Householder mix plus a share of the inputs. A type change while
 * sound is held fades the output out, lets resetStates apply the type and clear everything, then
 * fades the input back in.
 */
#include "engine/FinishReverb.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/DspMath.h"
#include "pitch/PitchLimits.h"

namespace morvaskelde::vudozizudiru {

namespace {

constexpr double kFilterQ = 0.70710678118654752;
// Keeps each line's feedback gain below 1, however long the computed decay is.
constexpr float kMaxLineGain = 0.99915f;

// Line j's modulation phase offset (0.071 j cycles) and the weight of its own side's input
// (0.03 + 0.006 (j mod 4)).
alignas(16) constexpr std::array<float, 8> kPhaseOffset{0.071f * 0.0f, 0.071f * 1.0f, 0.071f * 2.0f, 0.071f * 3.0f,
                                                        0.071f * 4.0f, 0.071f * 5.0f, 0.071f * 6.0f, 0.071f * 7.0f};
alignas(16) constexpr std::array<float, 4> kOwnWeight{0.03f + 0.006f * 0.0f, 0.03f + 0.006f * 1.0f,
                                                      0.03f + 0.006f * 2.0f, 0.03f + 0.006f * 3.0f};

}  // namespace

void FinishReverb::prepare(double rate) {
    sampleRate = std::isfinite(rate) && rate > 0.0 ? std::clamp(rate, kLowestSampleRate, kHighestSampleRate)
                                                   : kFallbackSampleRate;
    glide = glideCoefficient(sampleRate, 30.0);
    // The length is at least one sample, so the fade divisions in process never divide by zero.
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
    // With no sound held, the setParams call below applies its type at once instead of starting a
    // fade.
    holdsSound = false;
    setParams(kDefaultSize, kDefaultWidth, kDefaultPreDelayMs, kDefaultBandwidth, kDefaultDamping, kDefaultModulation,
              kDefaultType);
    reset();
}

void FinishReverb::resetStates() noexcept {
    // A type still waiting for its fade is applied now, with the latest cached parameters.
    if (type != requestedType) {
        derive(paramCache, requestedType);
    }
    holdsSound = false;
    fadeOutLeft = 0;
    // Both counters at these values mean that no fade runs after a reset, and delays and gains
    // jump to their targets without gliding.
    fadeInDone = typeFadeLength;
    currentDelay = targetDelay;
    currentGain = targetGain;
    for (auto& lfo : modLfo) {
        lfo.reset();
    }
    modLfoStepped = false;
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

void FinishReverb::reset() noexcept {
    resetStates();
    for (std::int32_t j = 0; j < kLineCount; ++j) {
        const float start = 0.131f * static_cast<float>(j) + 0.071f;
        tailPhase[j] = fractionalPart(start);
    }
}

void FinishReverb::clear() noexcept {
    resetStates();
}

void FinishReverb::setParams(float newSize, float newWidth, float newPreDelayMs, float newBandwidth, float newDamping,
                             float newModulation, std::int32_t newType) noexcept {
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
    // While sound is held, the new type only waits in requestedType. resetStates applies it when
    // the fade-out ends, and the check there picks it up.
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

void FinishReverb::derive(const Params& p, std::int32_t useType) noexcept {
    const float size = std::clamp(p.size, 0.0f, 1.0f);
    width = std::clamp(p.width, 0.0f, 1.0f);
    modulation = std::clamp(p.modulation, 0.0f, 1.0f);
    preDelayLeft = std::clamp(p.preDelayMs, 0.0f, 250.0f);
    type = useType;
    const Type& t = kTypes[static_cast<std::size_t>(type - 1)];
    depthScale = t.depthScale;
    sideWeight = t.sideWeight;
    crossWeight = t.crossWeight;

    // This is a depth in milliseconds added to each line's delay: modulation 0.18 gives 0.0504 ms
    // before depthScale.
    modDepth = (0.18f * modulation + 0.018f) * depthScale;
    // The right pre-delay grows with width by up to 0.6%: 28 ms at width 0.92 becomes about 28.155
    // ms.
    preDelayRight = (1.0f + 0.006f * width) * preDelayLeft;
    preDelayTap[0] = ReverbLine::tap(preDelayLine[0].delaySamples(preDelayLeft));
    preDelayTap[1] = ReverbLine::tap(preDelayLine[1].delaySamples(preDelayRight));

    // Bandwidth 0..1 spans 1800 Hz to 20 kHz.
    const float b = std::clamp(std::min(p.bandwidth, 1.0f) + t.bandwidthOffset, 0.0f, 1.0f);
    // With a zero type offset, bandwidth 0.82 gives 1800 x 11.111111^0.82, about 12970 Hz; b = 1
    // reaches 20000 Hz.
    const double cutoff = 1800.0 * std::pow(11.111111, static_cast<double>(b));
    for (auto& filter : bandwidthFilter) {
        filter.designLowPass(sampleRate, cutoff, kFilterQ);
    }

    // Damping 0..1 moves the feedback low-pass from 16450 Hz down to 950 Hz.
    const float c = std::clamp(std::min(p.damping, 1.0f) + t.dampingOffset, 0.0f, 1.0f);
    const double dampingHz = (1.0 - c) * 15500.0 + 950.0;
    // Damping 0.48 with a zero offset gives 9010 Hz. At 48000 Hz that is 1 - exp(-1.179), about
    // 0.69.
    dampingCoefficient =
        std::clamp(static_cast<float>(1.0 - std::exp(-2.0 * std::numbers::pi * dampingHz / sampleRate)), 0.002f, 0.98f);

    // Each line loses 60 dB in size^exponent x span + base seconds.
    const float decaySeconds = std::pow(size, t.sizeExponent) * t.decaySpan + t.decayBase;
    const float base = (2.25f * size + 0.72f) * t.timeScale;
    for (std::int32_t j = 0; j < kLineCount; ++j) {
        const float pattern = static_cast<float>((5 * j + 3 * type) % 7 - 3);
        targetDelay[j] = (1.0f + 0.014f * pattern) * base * kTailTimesMs[j];
        // A 50 ms line with a 2 s decay gets 0.001^0.025, about 0.841, so it loses 60 dB over 2 s
        // of round trips.
        targetGain[j] = std::clamp(std::pow(0.001f, targetDelay[j] / 1000.0f / decaySeconds), 0.0f, kMaxLineGain);
    }
}

void FinishReverb::process(float inL, float inR, float& outL, float& outR) noexcept {
    lowCpuAmount += (lowCpuTarget - lowCpuAmount) * 0.001f;
    const float q = lowCpuAmount;

    // The type fade: out before the switch, in after it.
    holdsSound = true;
    float outputFade = 1.0f;
    // The output fades from 1 down to 1/typeFadeLength. On the last step the states are cleared
    // and the pending type is applied. holdsSound is set again, because resetStates cleared it,
    // and the input fade-in starts from 0.
    if (fadeOutLeft > 0) {
        outputFade = static_cast<float>(fadeOutLeft) / static_cast<float>(typeFadeLength);
        if (--fadeOutLeft == 0) {
            resetStates();
            holdsSound = true;
            fadeInDone = 0;
        }
    }
    float inputFade = 1.0f;
    // The fade-in scales the input, not the output, so the new type's tail builds up from silence.
    if (fadeInDone < typeFadeLength) {
        inputFade = static_cast<float>(fadeInDone) / static_cast<float>(typeFadeLength);
        ++fadeInDone;
    }

    preDelayLine[0].push(limitSample(inL) * inputFade);
    preDelayLine[1].push(limitSample(inR) * inputFade);
    const float a = bandwidthFilter[0].process(preDelayLine[0].readTap(preDelayTap[0], q));
    const float b = bandwidthFilter[1].process(preDelayLine[1].readTap(preDelayTap[1], q));

    // Line times and gains glide; the modulated lines are read.
    alignas(16) std::array<float, kLineCount> m;
    runLineOscillators(tailPhase, modRate, kPhaseOffset, modLfo, modLfoStepped, q > 0.9999f, m);
    alignas(16) std::array<float, kLineCount> delayMs;
    for (std::int32_t j = 0; j < kLineCount; j += 4) {
        // Delays and gains glide with the 30 ms coefficient, four lines per step, and the
        // modulated delay is floored at 0.2 ms.
        const lanes::F4 delay = lanes::load(&currentDelay[j]);
        const lanes::F4 glided =
            _mm_add_ps(delay, _mm_mul_ps(_mm_sub_ps(lanes::load(&targetDelay[j]), delay), lanes::splat(glide)));
        lanes::store(&currentDelay[j], glided);
        const lanes::F4 gain = lanes::load(&currentGain[j]);
        lanes::store(&currentGain[j],
                     _mm_add_ps(gain, _mm_mul_ps(_mm_sub_ps(lanes::load(&targetGain[j]), gain), lanes::splat(glide))));
        const lanes::F4 d = _mm_add_ps(_mm_mul_ps(lanes::load(&m[j]), lanes::splat(modDepth)), glided);
        lanes::store(&delayMs[j], _mm_max_ps(d, lanes::splat(0.2f)));
    }
    alignas(16) std::array<float, kLineCount> x;
    float sum = 0.0f;
    static_assert(kLineCount == 8);
    // All eight lines are read before any is written, because each line's new input depends on
    // every line's output.
    ReverbLine::readEightInStep(tailLines.data(), delayMs.data(), q, x.data());
    for (float v : x) {
        sum += v;
    }

    // Householder feedback (the mean of all lines less the line itself), low-passed per line.
    // The other side feeds lines 1, 2, 4, 5 and 7 from the right; each side feeds its own lines.
    const lanes::F4 s = lanes::splat(0.25f * sum);
    const lanes::F4 cross[2] = {_mm_setr_ps(a, b, b, a), _mm_setr_ps(b, b, a, b)};
    const lanes::F4 own = _mm_setr_ps(a, b, a, b);
    const lanes::F4 ownFeed = _mm_mul_ps(_mm_mul_ps(lanes::load(kOwnWeight.data()), own), lanes::splat(sideWeight));
    alignas(16) std::array<float, kLineCount> v;
    for (std::int32_t j = 0; j < kLineCount; j += 4) {
        const lanes::F4 state = lanes::load(&feedbackState[j]);
        const lanes::F4 toward = _mm_sub_ps(_mm_sub_ps(s, lanes::load(&x[j])), state);
        const lanes::F4 next = _mm_add_ps(state, _mm_mul_ps(toward, lanes::splat(dampingCoefficient)));
        const lanes::F4 crossFeed =
            _mm_mul_ps(_mm_mul_ps(cross[j / 4], lanes::splat(0.012f)), lanes::splat(crossWeight));
        const lanes::F4 value =
            _mm_add_ps(_mm_add_ps(_mm_mul_ps(next, lanes::load(&currentGain[j])), crossFeed), ownFeed);
        // A non-finite value silences the line's input and its state.
        const lanes::F4 finite = lanes::finiteMask(value);
        lanes::store(&feedbackState[j], _mm_and_ps(finite, next));
        lanes::store(&v[j], lanes::limitFinite(value, kSampleLimit));
    }
    // The lines' inputs are finite (limited above), and the lines are pushed only here.
    ReverbLine::pushEight(tailLines.data(), v.data());

    const float left = 0.2f * (x[0] - x[1] + x[2] + x[3] - x[4] + x[5] - x[6] + x[7]);
    const float right = 0.2f * (x[0] + x[1] - x[2] + x[3] + x[4] - x[5] - x[6] - x[7]);
    // The 0.5 and the 2 cancel: width 0 gives the mid on both sides, and width 1 gives outL = 1.5
    // left - 0.5 right.
    const float side = (left - right) * 0.5f * 2.0f * width;
    const float middle = (left + right) * 0.5f;
    outL = (middle + side) * outputFade;
    outR = (middle - side) * outputFade;
}

}  // namespace morvaskelde::vudozizudiru
