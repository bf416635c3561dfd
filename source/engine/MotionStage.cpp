#include "engine/MotionStage.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "engine/DspMath.h"
#include "engine/MotionShapes.h"
#include "engine/SineLanes.h"
#include "pitch/PitchLimits.h"

#include <xmmintrin.h>

namespace morvaskelde::vudozizudiru {

namespace {

float rate(float x, float fallback) noexcept {
    return std::clamp(finiteOr(x, fallback), 0.0f, 1000.0f);
}

// Advances a phase in cycles and keeps it in 0..1 (also when it runs backwards). A phase that
// stays within 0..1 is its own fractional part, so only a wrap needs the floor.
[[gnu::always_inline]] inline void advance(float& phase, float cyclesPerSample) noexcept {
    const float next = phase + cyclesPerSample;
    if (next >= 0.0f && next < 1.0f) [[likely]] {
        phase = next;
    } else {
        phase = fractionalPart(next);
    }
}

}  // namespace

void MotionStage::prepare(double rate) noexcept {
    sampleRate = std::isfinite(rate) && rate > 0.0 ? rate : kFallbackSampleRate;
    glide20 = glideCoefficient(sampleRate, 20.0);
    glide30 = glideCoefficient(sampleRate, 30.0);
    alignGlide = glideCoefficient(sampleRate, 18.0);
    alignStepTime = -1.0f;  // the phase step is derived again for the new rate
    reset();
}

void MotionStage::configure(const MotionSettings& s) noexcept {
    const MotionSettings d;
    settings = s;
    settings.tremoloMix = clampToUnit(s.tremoloMix);
    settings.tremoloDepth = clampToUnit(s.tremoloDepth, d.tremoloDepth);
    settings.tremoloRateHz = rate(s.tremoloRateHz, d.tremoloRateHz);
    settings.tremoloStereoPhase = clampToUnit(s.tremoloStereoPhase, d.tremoloStereoPhase);
    settings.panMix = clampToUnit(s.panMix);
    settings.panDepth = clampToUnit(s.panDepth, d.panDepth);
    settings.panRateHz = rate(s.panRateHz, d.panRateHz);
    settings.panResponse = clampToUnit(s.panResponse, d.panResponse);
    settings.panSelfDuck = clampToUnit(s.panSelfDuck, d.panSelfDuck);
    settings.panSidechain = clampToUnit(s.panSidechain, d.panSidechain);
    settings.gainDb = std::clamp(finiteOr(s.gainDb, 0.0f), -18.0f, 18.0f);
    settings.panVariationRateHz = rate(s.panVariationRateHz, d.panVariationRateHz);
    settings.panVariationDepth = clampToUnit(s.panVariationDepth, d.panVariationDepth);
    settings.alignTorque = clampToUnit(s.alignTorque, d.alignTorque);
    settings.alignDepthMs = std::clamp(finiteOr(s.alignDepthMs, 0.0f), 0.0f, kLongestAlignmentMs);
    settings.alignTimeMs = std::max(finiteOr(s.alignTimeMs, d.alignTimeMs), 12.0f);
    settings.alignShift = std::clamp(finiteOr(s.alignShift, d.alignShift), -1.0f, 1.0f);
    settings.outputAlignLeftMs = finiteOr(s.outputAlignLeftMs, 0.0f);
    settings.outputAlignRightMs = finiteOr(s.outputAlignRightMs, 0.0f);
    glidesLanded = false;
    alignLanded = false;
    panVariationPlan = motionVariationPlan(settings.panVariationAlgorithm, 0);
    for (std::size_t stream = 0; stream < alignPlans.size(); ++stream) {
        alignPlans[stream] = motionVariationPlan(settings.alignAlgorithm, static_cast<int>(stream));
    }
}

std::array<float, MotionStage::kGlidedCount> MotionStage::targetsOf() const noexcept {
    const MotionSettings& s = settings;
    return {s.tremoloMix,  s.tremoloDepth, s.tremoloRateHz,      s.tremoloStereoPhase,
            s.panMix,      s.panDepth,     s.panRateHz,          s.panResponse,
            s.panSelfDuck, s.panSidechain, s.panVariationRateHz, s.panVariationDepth};
}

std::array<float, MotionStage::kAlignCount> MotionStage::alignTargetsOf() const noexcept {
    const bool on = settings.enabled && settings.alignVariationEnabled;
    return {settings.alignTorque, settings.alignTimeMs, settings.alignShift, on ? settings.alignDepthMs : 0.0f};
}

void MotionStage::reset() noexcept {
    motionAmount = 0.0f;
    motionWetIn = settings.wetIn ? 1.0f : 0.0f;
    glided = targetsOf();
    for (std::size_t i : {TremoloMix, TremoloDepth, PanMix, PanDepth, PanVariationDepth}) {
        glided[i] = 0.0f;
    }
    tremoloPhase = panPhase = panVariationPhase = 0.0f;
    panVariation = 0.0f;
    motionGainDb = 0.0f;
    motionGainTarget = 1.0f;
    motionGain = 1.0f;
    alignPhase = 0.0f;
    alignGlided = alignTargetsOf();
    alignGlided[Depth] = 0.0f;
    alignVariationLeft = alignVariationRight = 0.0f;
    glidesLanded = false;
    alignLanded = false;
}

void MotionStage::process(float& left, float& right, float dryLeft, float dryRight, float intensity, float key,
                          bool sidechainActive) noexcept {
    motionAmount += ((settings.enabled ? 1.0f : 0.0f) - motionAmount) * glide20;
    if (!settings.enabled && motionAmount <= kIdleAmount) {
        return;
    }
    motionWetIn += ((settings.wetIn ? 1.0f : 0.0f) - motionWetIn) * glide20;
    // Landed glides stay put (a step of (target - value) x c is exactly 0): they are stepped
    // only while one moves. A glide may also come to rest a little short of its target, where
    // a step leaves every bit as it is (and so would every later one). Once all have landed or
    // come to rest they are not looked at again until the settings or a reset move a target.
    if (!glidesLanded) {
        const auto targets = targetsOf();
        if (targets != glided) {
            const auto before = glided;
            for (std::size_t i = 0; i < kGlidedCount; ++i) {
                glided[i] += (targets[i] - glided[i]) * glide30;
            }
            glidesLanded = std::memcmp(before.data(), glided.data(), sizeof before) == 0;
        } else {
            glidesLanded = true;
        }
    }

    const float dL = finiteOr(dryLeft, 0.0f);
    const float dR = finiteOr(dryRight, 0.0f);
    float f = dL + (finiteOr(left, 0.0f) - dL) * motionWetIn;
    float e = dR + (finiteOr(right, 0.0f) - dR) * motionWetIn;
    const float f0 = f;
    const float e0 = e;

    const float resp = 0.82f * glided[PanResponse] + 0.18f;
    const float c = clampToUnit(intensity);
    const float sr = static_cast<float>(sampleRate);

    const float tremoloMix = glided[TremoloMix];
    const float panMix = glided[PanMix];
    const bool tremoloOn = tremoloMix > 1e-6f;
    const bool panOn = panMix > 1e-6f;
    // The tremolo's two sines and the pan oscillator's two, side by side; the three phase
    // steps' divisions by the rate in the lanes of one register.
    SineFour sines{};
    if (tremoloOn || panOn) {
        alignas(16) float steps[4];
        _mm_store_ps(steps, _mm_div_ps(_mm_setr_ps((0.72f + 1.1f * resp * c) * glided[TremoloRate],
                                                   (0.62f + 1.55f * resp * c) * glided[PanRate],
                                                   (0.7f + 1.25f * c) * glided[PanVariationRate], 0.0f),
                                       _mm_set1_ps(sr)));
        if (tremoloOn) {
            advance(tremoloPhase, steps[0]);
        }
        if (panOn) {
            advance(panPhase, steps[1]);
            advance(panVariationPhase, steps[2]);
        }
        sines = parabolicSineFour(tremoloPhase, tremoloPhase + glided[TremoloStereoPhase], panPhase,
                                  panPhase / 2.0f + 0.125f);
    }

    if (tremoloOn) {
        const float q = std::clamp((0.48f + 0.72f * c) * glided[TremoloDepth], 0.0f, 1.0f);
        const float leftGain = 1.0f - q + q * (0.5f + 0.5f * sines.a);
        const float rightGain = 1.0f - q + q * (0.5f + 0.5f * sines.b);
        f += tremoloMix * (f * leftGain - f);
        e += tremoloMix * (e * rightGain - e);
    }

    if (panOn) {
        const float depth = std::clamp((0.45f + 0.72f * c) * glided[PanDepth], 0.0f, 1.0f);
        const float hold = std::max(std::min(1.0f - c * glided[PanSelfDuck] * resp, 1.0f), 0.08f);
        const float p1 = sines.c * depth * hold;
        const float p2 = sines.d * depth * c * resp * 0.42f;
        const float variationTarget =
            settings.panVariationEnabled
                ? motionVariationAt(panVariationPlan, panVariationPhase) * glided[PanVariationDepth] * depth
                : 0.0f;
        panVariation += (variationTarget - panVariation) * glide20;
        const float k = std::max(finiteOr(key, 0.0f), 0.0f);
        const float p3 = sidechainActive ? (2.0f * std::clamp(std::sqrt(k * 7.5f), 0.0f, 1.0f) - 1.0f) *
                                               glided[PanSidechain] * depth * resp
                                         : 0.0f;
        const float pos = std::clamp(p1 + p2 + panVariation + p3, -1.0f, 1.0f);
        // Constant-power pan: the angle (pos + 1) x pi/4 in turns is (pos + 1) / 8; its cosine
        // is the sine a quarter turn on.
        const float mono = (f + e) / 2.0f;
        const float angle = (pos + 1.0f) / 8.0f;
        const SineFour pan = parabolicSineFour(angle + 0.25f, angle, 0.0f, 0.0f);
        f += (pan.a * mono * std::numbers::sqrt2_v<float> - f) * panMix;
        e += (pan.b * mono * std::numbers::sqrt2_v<float> - e) * panMix;
    } else {
        panVariation -= panVariation * glide20;
    }

    if (settings.gainDb != motionGainDb) {
        motionGainDb = settings.gainDb;
        motionGainTarget = decibelsToGain(motionGainDb);
    }
    motionGain += (motionGainTarget - motionGain) * glide30;

    right += (e * motionGain - e0) * motionAmount;
    left += (f * motionGain - f0) * motionAmount;
    if (!std::isfinite(left)) {
        left = 0.0f;
    }
    if (!std::isfinite(right)) {
        right = 0.0f;
    }
}

MotionStage::AlignmentDelays MotionStage::alignmentDelays() noexcept {
    // Glides that have landed on their targets (or come to rest short of them) stay there,
    // so they are stepped only while one of them moves, as in process.
    if (!alignLanded) {
        const auto targets = alignTargetsOf();
        if (targets != alignGlided) {
            const auto before = alignGlided;
            for (std::size_t i = 0; i < kAlignCount; ++i) {
                alignGlided[i] += (targets[i] - alignGlided[i]) * alignGlide;
            }
            alignLanded = std::memcmp(before.data(), alignGlided.data(), sizeof before) == 0;
        } else {
            alignLanded = true;
        }
    }
    // The phase step, derived again only when the glided time has moved.
    if (alignGlided[Time] != alignStepTime) {
        alignStepTime = alignGlided[Time];
        alignStep = static_cast<float>(1000.0 / (std::max(alignStepTime, 12.0f) * sampleRate));
    }
    advance(alignPhase, alignStep);

    float leftMs = settings.outputAlignLeftMs;
    float rightMs = settings.outputAlignRightMs;
    const float depth = alignGlided[Depth];
    if (depth > 1e-6f) {
        const int shape = settings.alignShape;
        const int algorithm = settings.alignAlgorithm;
        const float a = alignPhase;
        const float b = fractionalPart(alignGlided[Shift] / 2.0f + a);
        // The step (sample and hold on eighths of the cycle) and smooth inputs of the shape,
        // computed only for the shapes that read them.
        const bool step = motionShapeUsesStep(shape);
        const bool smooth = motionShapeUsesSmooth(shape);
        const float sL = motionShape(a, shape, step ? heldVariation(0, algorithm, std::floor(8.0f * a) / 8.0f) : 0.0f,
                                     smooth ? motionVariationAt(alignPlans[2], 0.19f * a) : 0.0f);
        const float sR = motionShape(b, shape, step ? heldVariation(1, algorithm, std::floor(8.0f * b) / 8.0f) : 0.0f,
                                     smooth ? motionVariationAt(alignPlans[3], 0.19f * b) : 0.0f);
        const float vR = motionVariationAt(alignPlans[5], b);
        const float vL = motionVariationAt(alignPlans[4], a);
        const float torque = alignGlided[Torque];
        alignVariationLeft += (sL + (vL - sL) * torque - alignVariationLeft) * glide20;
        alignVariationRight += (sR + (vR - sR) * torque - alignVariationRight) * glide20;
        leftMs += (alignVariationLeft + 1.0f) * depth / 2.0f;
        rightMs += (alignVariationRight + 1.0f) * depth / 2.0f;
    }
    return {std::clamp(leftMs, 0.0f, kLongestAlignmentMs), std::clamp(rightMs, 0.0f, kLongestAlignmentMs)};
}

float MotionStage::heldVariation(std::size_t stream, int algorithm, float x) noexcept {
    HeldStep& held = heldSteps[stream];
    if (!held.valid || held.algorithm != algorithm || held.x != x) {
        held = {true, algorithm, x, motionVariationAt(alignPlans[stream], x)};
    }
    return held.value;
}

bool MotionStage::pendingWork(float phaseFineAmount) const noexcept {
    if (!(motionAmount > 1e-6f)) {
        return false;
    }
    return glided[TremoloDepth] * glided[TremoloMix] > 1e-6f || glided[PanDepth] * glided[PanMix] > 1e-6f ||
           std::abs(motionGain - 1.0f) > 1e-6f || alignGlided[Depth] > 1e-6f || std::abs(phaseFineAmount) > 1e-6f;
}

}  // namespace morvaskelde::vudozizudiru
