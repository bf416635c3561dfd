#include "engine/UnisonLayers.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include <xmmintrin.h>

#include "engine/DspMath.h"
#include "pitch/PitchLimits.h"

namespace morvaskelde::vudozizudiru {

namespace {

bool sameSetup(const UnisonSettings& a, const UnisonSettings& b) noexcept {
    if (a.liveProfile != b.liveProfile || a.lowCpu != b.lowCpu) {
        return false;
    }
    for (std::size_t k = 0; k < a.layers.size(); ++k) {
        const auto& x = a.layers[k];
        const auto& y = b.layers[k];
        if (x.pitchSemitones != y.pitchSemitones || x.detuneCents != y.detuneCents || x.delayMs != y.delayMs ||
            x.width != y.width) {
            return false;
        }
    }
    return true;
}

}  // namespace

float unisonLayerCents(float pitchSemitones, float detuneCents) noexcept {
    const float cents = 100.0f * finiteOr(pitchSemitones, 0.0f) + finiteOr(detuneCents, 0.0f);
    return std::clamp(cents, -kUnisonMaxCents, kUnisonMaxCents);
}

float unisonLayerWindowMs(float cents, bool liveProfile) noexcept {
    const float e = std::abs(finiteOr(cents, 0.0f));
    return liveProfile ? std::clamp(1.6f + e / 900.0f, 1.6f, 7.0f) : std::clamp(15.0f + e / 300.0f, 15.0f, 28.0f);
}

float unisonLayerDelayMs(float delayMs) noexcept {
    return std::clamp(finiteOr(delayMs, 0.0f), 0.0f, kUnisonMaxDelayMs);
}

float unisonLatencyMs(const UnisonSettings& settings) noexcept {
    float latency = 0.0f;
    for (const auto& layer : settings.layers) {
        const float cents = unisonLayerCents(layer.pitchSemitones, layer.detuneCents);
        latency = std::max(latency,
                           unisonLayerWindowMs(cents, settings.liveProfile) / 2.0f + unisonLayerDelayMs(layer.delayMs));
    }
    return latency;
}

void LayerVoice::prepare(double sampleRate) {
    shifterLeft.prepare(sampleRate, kMaxWindowMs);
    shifterRight.prepare(sampleRate, kMaxWindowMs);
    lineLeft.prepare(sampleRate, kLineMs);
    lineRight.prepare(sampleRate, kLineMs);
    delayPosition = lineLeft.delaySamples(delay);
}

void LayerVoice::reset() noexcept {
    shifterLeft.resetToUnshifted();
    shifterRight.resetToUnshifted();
    lineLeft.clear();
    lineRight.clear();
}

void LayerVoice::settle() noexcept {
    shifterLeft.reset();
    shifterRight.reset();
}

void LayerVoice::setup(const UnisonLayerSettings& layer, bool liveProfile, bool lowCpu) noexcept {
    cents = unisonLayerCents(layer.pitchSemitones, layer.detuneCents);
    window = unisonLayerWindowMs(cents, liveProfile);
    delay = unisonLayerDelayMs(layer.delayMs);
    // Both lines have the same rate and length: one read position serves both.
    delayPosition = lineLeft.delaySamples(delay);
    const float p = std::clamp(finiteOr(layer.width, 0.0f), -1.0f, 1.0f);
    gainLeft = std::sqrt((1.0f - p) / 2.0f);
    gainRight = std::sqrt((1.0f + p) / 2.0f);
    shifterLeft.setLinearTarget(lowCpu ? 1.0f : 0.0f);
    shifterRight.setLinearTarget(lowCpu ? 1.0f : 0.0f);
}

void LayerVoice::apply() noexcept {
    shifterLeft.setWindow(window);
    shifterRight.setWindow(window);
    shifterLeft.setCents(cents);
    shifterRight.setCents(cents);
}

void LayerVoice::process(float left, float right, float& outLeft, float& outRight) noexcept {
    lineLeft.push(shifterLeft.process(left));
    lineRight.push(shifterRight.process(right));
    if (delayPosition == 0.0) {  // no delay (the layers' default): the newest samples
        outLeft = lineLeft.readNewestCubic();
        outRight = lineRight.readNewestCubic();
        return;
    }
    // Cubic, as readCubic(delay); the two lines are pushed and cleared together.
    DelayLine::readCubicTwoLinesAt(lineLeft, lineRight, delayPosition, outLeft, outRight);
}

void LayerVoice::processRun(const float* left, const float* right, float* outLeft, float* outRight,
                            std::size_t n) noexcept {
    n = std::min(n, DelayPitchShifter::kBlock);
    // The block form sets the cents before each sample: the layer's own cents, which apply()
    // last gave the shifters, change nothing there (a value the shifter holds back stays held
    // back, one it applied stays applied).
    std::array<float, DelayPitchShifter::kBlock> centsRun;
    centsRun.fill(cents);  // whole, so that no slot is ever read unset
    alignas(16) std::array<float, DelayPitchShifter::kBlock> shiftedLeft;
    alignas(16) std::array<float, DelayPitchShifter::kBlock> shiftedRight;
    shifterLeft.processBlock(left, centsRun.data(), shiftedLeft.data(), n);
    shifterRight.processBlock(right, centsRun.data(), shiftedRight.data(), n);
    if (delayPosition == 0.0) {
        for (std::size_t i = 0; i < n; ++i) {
            lineLeft.push(shiftedLeft[i]);
            lineRight.push(shiftedRight[i]);
            outLeft[i] = lineLeft.readNewestCubic();
            outRight[i] = lineRight.readNewestCubic();
        }
        return;
    }
    for (std::size_t i = 0; i < n; ++i) {
        lineLeft.push(shiftedLeft[i]);
        lineRight.push(shiftedRight[i]);
        DelayLine::readCubicTwoLinesAt(lineLeft, lineRight, delayPosition, outLeft[i], outRight[i]);
    }
}

void UnisonLayers::prepare(double rate) {
    sampleRate = std::isfinite(rate) ? std::max(rate, 8000.0) : kFallbackSampleRate;
    levelCoefficient = glideCoefficient(sampleRate, 8.0);
    attack = glideCoefficient(sampleRate, 15.0);
    release = glideCoefficient(sampleRate, 180.0);
    enableCoefficient = glideCoefficient(sampleRate, 12.0);
    lfoStepMotion = std::numeric_limits<float>::quiet_NaN();  // derived again for the new rate
    shiftBank.prepare(sampleRate, FormantBank::Kind::Shift);
    throatBank.prepare(sampleRate, FormantBank::Kind::Throat);
    vowelBank.prepare(sampleRate, FormantBank::Kind::Vowel);
    for (auto& v : voices) {
        v.prepare(sampleRate);
    }
    reset();
}

void UnisonLayers::reset() noexcept {
    shiftBank.reset();
    throatBank.reset();
    vowelBank.reset();
    for (auto& v : voices) {
        v.reset();
    }
    configured = false;
    dirty = true;
    settle = true;
    idle = false;
    lfoPhase = 0.0f;
    levelGlide = {0.0f, 0.0f, 0.0f};
    envelope = 0.0f;
    fadeIn = 0.0f;
    layerAmount = 0.0f;
    toneState = {0.0f, 0.0f};
}

void UnisonLayers::configure(const UnisonSettings& s) noexcept {
    settings = s;
    settings.motion = finiteOr(s.motion, 0.2f);
    settings.tone = clampToUnit(s.tone, 0.5f);
    settings.spread = finiteOr(s.spread, 0.5f);
    settings.output = finiteOr(s.output, 0.5f);
    for (std::size_t k = 0; k < levelTargets.size(); ++k) {
        levelTargets[k] = std::clamp(finiteOr(settings.layers[k].level, 0.0f), 0.0f, 1.5f);
    }
    toneCoefficient = std::clamp(0.18f * settings.tone * settings.tone + 0.003f, 0.003f, 0.19f);
    spreadGain = std::clamp(1.65f * settings.spread + 0.35f, 0.0f, 2.0f);
    shiftBank.setTarget(settings.formantSemitones);
    throatBank.setTarget(settings.throat);
    vowelBank.setTarget(settings.vowel);
    if (!configured || !sameSetup(settings, cache)) {
        setupVoices();
    }
}

void UnisonLayers::setupVoices() noexcept {
    for (std::size_t k = 0; k < voices.size(); ++k) {
        voices[k].setup(settings.layers[k], settings.liveProfile, settings.lowCpu);
    }
    dirty = true;
    configured = true;
    cache = settings;
}

inline bool UnisonLayers::begin(float inLeft, float inRight, Step& step) noexcept {
    layerAmount += ((settings.enabled ? 1.0f : 0.0f) - layerAmount) * enableCoefficient;
    if (!settings.enabled && layerAmount < 0.0001f) {
        layerAmount = 0.0f;
        envelope = 0.0f;
        fadeIn = 0.0f;
        idle = true;
        return false;
    }
    if (idle) {
        // Starting again from silence: the lines still hold what was sung before the module
        // was switched off (up to 650 ms back); empty them, and the shifters and filters.
        idle = false;
        for (auto& v : voices) {
            v.reset();
        }
        dirty = true;
        settle = true;
        shiftBank.clearStates();
        throatBank.clearStates();
        vowelBank.clearStates();
        toneState = {0.0f, 0.0f};
    }

    const float motion = settings.motion;
    // The oscillator's step, derived again only when the motion value changes.
    if (motion != lfoStepMotion) {
        lfoStepMotion = motion;
        lfoStep = static_cast<float>((0.025 + 0.72 * motion) / sampleRate);
    }
    const float nextPhase = lfoPhase + lfoStep;
    lfoPhase = nextPhase >= 0.0f && nextPhase < 1.0f ? nextPhase : fractionalPart(nextPhase);
    step.sine = parabolicSine(lfoPhase);

    if (!configured) {
        setupVoices();
    }

    const float drive = settings.v117Mode ? 3.0f : 3.8f;
    // The input is limited to +-8 like every signal that enters the chain's recursive paths,
    // so that the filters and the tone state stay finite whatever arrives.
    const float dL = drive * limitSample(inLeft);
    const float dR = drive * limitSample(inRight);
    step.dL = dL;
    step.dR = dR;

    const float x = (std::abs(dL) + std::abs(dR)) / 2.0f;
    envelope += (x - envelope) * (x > envelope ? attack : release);
    step.duck = std::clamp(1.0f - 1.6f * envelope, 0.25f, 1.0f);

    fadeIn += (1.0f - fadeIn) * enableCoefficient;
    step.fade = std::clamp(fadeIn, 0.0f, 1.0f);
    step.amount = layerAmount;

    if (dirty) {
        for (auto& v : voices) {
            v.apply();
            if (settle) {
                v.settle();
            }
        }
        dirty = false;
        settle = false;
    }
    return true;
}

inline void UnisonLayers::end(const Step& step, const float* la, const float* lb, float& outLeft,
                              float& outRight) noexcept {
    const float f = step.fade;
    const float duck = step.duck;
    float sumL = 0.0f;
    float sumR = 0.0f;
    for (std::size_t k = 0; k < voices.size(); ++k) {
        levelGlide[k] += (levelTargets[k] - levelGlide[k]) * levelCoefficient;
        const float gain = std::numbers::sqrt2_v<float> * levelGlide[k] * f * duck;
        sumL += voices[k].leftGain() * la[k] * gain;
        sumR += voices[k].rightGain() * lb[k] * gain;
    }

    // Up to two layers' worth adds up; beyond that the sum is scaled back. The levels' glides
    // come to rest a little short of their targets, so the scale is divided out again only
    // when their sum has moved.
    const float n = levelGlide[0] + levelGlide[1] + levelGlide[2];
    if (!(n == normSum)) {
        normSum = n;
        normScale = n > 0.0001f ? 1.0f / std::max(n / 2.0f, 1.0f) : 1.0f;
    }
    const float norm = normScale * step.amount * 1.25f;
    sumL *= norm;
    sumR *= norm;

    shiftBank.process(sumL, sumR);
    throatBank.process(sumL, sumR);
    vowelBank.process(sumL, sumR);

    // Tone: a one-pole split, neutral at 0.5, darker below and brighter above.
    const float t = settings.tone;
    const float c = toneCoefficient;
    float y[2];
    const float sum[2] = {sumL, sumR};
    for (std::size_t side = 0; side < 2; ++side) {
        toneState[side] += (sum[side] - toneState[side]) * c;
        y[side] = t < 0.5f ? toneState[side] + 2.0f * t * (sum[side] - toneState[side])
                           : sum[side] + 0.55f * 2.0f * (t - 0.5f) * (sum[side] - toneState[side]);
    }

    // Motion and spread.
    // The two roots in the lanes of one register.
    const float g = step.sine * settings.motion * 0.55f;
    alignas(16) float roots[4];
    _mm_store_ps(roots, _mm_sqrt_ps(_mm_setr_ps(std::clamp(1.0f - g, 0.05f, 1.95f), std::clamp(1.0f + g, 0.05f, 1.95f),
                                                1.0f, 1.0f)));
    const float a = roots[0] * y[0];
    const float b = roots[1] * y[1];
    const float side = spreadGain * (a - b) / 2.0f;
    const float mid = (a + b) / 2.0f;
    outLeft = (mid + side) * settings.output;
    outRight = (mid - side) * settings.output;

    if (!std::isfinite(outLeft) || !std::isfinite(outRight)) {
        outLeft = outRight = 0.0f;
        toneState = {0.0f, 0.0f};
        shiftBank.clearStates();
        throatBank.clearStates();
        vowelBank.clearStates();
        return;
    }
    const float peak = std::max(std::abs(outLeft), std::abs(outRight));
    if (peak > 6.0f) {
        // Scaled by 6 / peak, and clamped so that rounding cannot leave it a hair above 6.
        outLeft = std::clamp(outLeft * (6.0f / peak), -6.0f, 6.0f);
        outRight = std::clamp(outRight * (6.0f / peak), -6.0f, 6.0f);
    }
}

void UnisonLayers::process(float inLeft, float inRight, float& outLeft, float& outRight) noexcept {
    Step step;
    if (!begin(inLeft, inRight, step)) {
        outLeft = outRight = 0.0f;
        return;
    }
    float a[3];
    float b[3];
    for (std::size_t k = 0; k < voices.size(); ++k) {
        voices[k].process(step.dL, step.dR, a[k], b[k]);
    }
    end(step, a, b, outLeft, outRight);
}

void UnisonLayers::processRun(const float* inLeft, const float* inRight, float* outLeft, float* outRight,
                              std::size_t n) noexcept {
    constexpr std::size_t kRun = DelayPitchShifter::kBlock;
    for (std::size_t first = 0; first < n; first += kRun) {
        const std::size_t count = std::min(n - first, kRun);
        // The part before the layers for each sample until the module goes idle (with the
        // settings held, the samples after that one are idle too); the layers' restart and
        // their new setup can only fall on the first sample. Then the layers over those
        // samples, and the part after them: each keeps only its own state.
        std::array<Step, kRun> steps;
        alignas(16) std::array<float, kRun> dL;
        alignas(16) std::array<float, kRun> dR;
        std::size_t m = 0;
        bool stopped = false;
        for (; m < count; ++m) {
            if (!begin(inLeft[first + m], inRight[first + m], steps[m])) {
                stopped = true;
                break;
            }
            dL[m] = steps[m].dL;
            dR[m] = steps[m].dR;
        }
        alignas(16) float a[3][kRun];
        alignas(16) float b[3][kRun];
        for (std::size_t k = 0; k < voices.size(); ++k) {
            voices[k].processRun(dL.data(), dR.data(), a[k], b[k], m);
        }
        for (std::size_t i = 0; i < m; ++i) {
            const float la[3] = {a[0][i], a[1][i], a[2][i]};
            const float lb[3] = {b[0][i], b[1][i], b[2][i]};
            end(steps[i], la, lb, outLeft[first + i], outRight[first + i]);
        }
        if (stopped) {
            // The sample that went idle, then the rest one by one.
            outLeft[first + m] = outRight[first + m] = 0.0f;
            for (std::size_t i = m + 1; i < count; ++i) {
                process(inLeft[first + i], inRight[first + i], outLeft[first + i], outRight[first + i]);
            }
        }
    }
}

}  // namespace morvaskelde::vudozizudiru
