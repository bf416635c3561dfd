#pragma once

// A stereo feed-forward compressor with a soft knee and five models. A model sets how the
// detector mixes peak and RMS, the knee width, how much the attack and release times are
// stretched, and an optional gentle saturation of the output. The detector reads either the
// signal itself or an external key; the gain always acts on the signal.
//
// process, which runs per sample in four places of the chain, is defined below so that it is
// inlined into each of them; prepare, reset and the derivation of the settings live in
// Compressor.cpp.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/DspMath.h"

namespace morvaskelde::vudozizudiru {

class Compressor {
public:
    struct Model {
        float attackFactor;
        float releaseFactor;
        float rmsShare;  // 0 pure peak detector, 1 pure RMS
        float kneeDb;
        float drive;  // above 1: soft saturation after the gain
    };

    // Models 1..5 in order.
    static constexpr std::array<Model, 5> kModels{{
        {1.0f, 1.0f, 0.0f, 6.0f, 1.0f},
        {0.72f, 0.82f, 0.12f, 3.0f, 1.0f},
        {0.38f, 0.58f, 0.0f, 2.0f, 1.035f},
        {1.8f, 2.2f, 0.72f, 10.0f, 1.0f},
        {1.05f, 1.45f, 0.35f, 8.0f, 1.018f},
    }};

    // Stores the rate and returns to no gain change.
    void prepare(double sampleRate) noexcept;
    // Returns to no gain change.
    void reset() noexcept;

    // One stereo sample. model is clamped to 1..5, thresholdDb to -60..0, ratio to 1..20,
    // attackMs to 0.05..200 and releaseMs to 5..3000 (non-finite settings count as the
    // neutral end: 0 dB, ratio 1, the shortest times). Non-finite samples count as 0.
    // gainOut, when given, receives the linear gain applied before any saturation.
    [[gnu::always_inline]] void process(float inL, float inR, float keyL, float keyR, bool useKey, std::int32_t model,
                                        float thresholdDb, float ratio, float attackMs, float releaseMs, float& outL,
                                        float& outR, float* gainOut = nullptr) noexcept;

private:
    // The bits of a float, for comparing settings exactly.
    static std::uint32_t bitsOf(float x) noexcept {
        std::uint32_t bits;
        std::memcpy(&bits, &x, sizeof bits);
        return bits;
    }

    // What the settings given to process give: clamped values, the model, the knee and the
    // ratio's slope, the attack and release coefficients and the gate.
    void derive(std::int32_t model, float threshold, float ratio, float attack, float release) noexcept;

    // How far under the start of the knee the gate sits, in dB.
    static constexpr float kGateMarginDb = 0.1f;

    double sampleRate = 48000.0;
    float envelope = 0.0f;
    float gainDb = 0.0f;
    float attackMs = -1.0f;
    float releaseMs = -1.0f;
    float attackCoefficient = 0.0f;
    float releaseCoefficient = 0.0f;
    float thresholdDb = 0.0f;
    float halfKneeDb = 0.0f;
    float gateLevel = 0.0f;
    bool gateValid = false;
    // The settings process was last given (the model and the four floats' bits), and what
    // derive made of them (with the model's detector share and drive); not valid after a reset.
    std::int32_t givenModel = 0;
    std::array<std::uint32_t, 4> givenSettings{};
    bool settingsValid = false;
    float rmsShare = 0.0f;
    float drive = 1.0f;
    float clampedThreshold = 0.0f;
    float slope = 0.0f;
    float kneeWidth = 1.0f;
};

inline void Compressor::process(float inL, float inR, float keyL, float keyR, bool useKey, std::int32_t model,
                                float threshold, float ratio, float attack, float release, float& outL, float& outR,
                                float* gainOut) noexcept {
    inL = finiteOr(inL, 0.0f);
    inR = finiteOr(inR, 0.0f);
    // The settings as given are mostly those of the sample before: what follows from them
    // alone is derived again only when one of them differs in a bit.
    if (!settingsValid || model != givenModel || bitsOf(threshold) != givenSettings[0] ||
        bitsOf(ratio) != givenSettings[1] || bitsOf(attack) != givenSettings[2] || bitsOf(release) != givenSettings[3])
        [[unlikely]] {
        givenModel = model;
        givenSettings = {bitsOf(threshold), bitsOf(ratio), bitsOf(attack), bitsOf(release)};
        settingsValid = true;
        derive(model, threshold, ratio, attack, release);
    }
    threshold = clampedThreshold;

    // Detector: peak of the two channels pulled towards their RMS by the model's share.
    const float a = useKey ? finiteOr(keyL, 0.0f) : inL;
    const float b = useKey ? finiteOr(keyR, 0.0f) : inR;
    const float peak = std::max(std::abs(a), std::abs(b));
    // Models without an RMS share detect the peak alone (the root would be weighted by 0).
    float detector = peak;
    if (rmsShare != 0.0f) {
        const float rms = std::sqrt((a * a + b * b) * 0.5f + 1e-12f);
        detector = peak + (rms - peak) * rmsShare;
    }

    envelope = detector + (envelope - detector) * (detector > envelope ? attackCoefficient : releaseCoefficient);

    // Below the gate (just under the start of the knee) no reduction is possible, so the
    // logarithm is skipped.
    const float halfKnee = halfKneeDb;
    float reduction = 0.0f;
    if (envelope >= gateLevel) {
        const float over = 20.0f * std::log10(std::max(envelope, 1e-9f)) - threshold;
        const float slope = this->slope;
        if (over >= halfKnee) {
            reduction = slope * over;
        } else if (over > -halfKnee) {
            const float into = over + halfKnee;
            reduction = slope * into * into / kneeWidth;
        }
    }

    const float target = reduction > 0.0f ? -reduction : 0.0f;
    gainDb = target + (gainDb - target) * (gainDb > target ? attackCoefficient : releaseCoefficient);
    const float gain = gainDb == 0.0f ? 1.0f : std::pow(10.0f, gainDb / 20.0f);
    if (gainOut != nullptr) {
        *gainOut = gain;
    }
    outL = gain * inL;
    outR = gain * inR;
    if (drive > 1.0f) {
        outL = softSaturate(drive * outL) / drive;
        outR = softSaturate(drive * outR) / drive;
    }
}

}  // namespace morvaskelde::vudozizudiru
