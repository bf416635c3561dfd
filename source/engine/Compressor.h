#pragma once

// A stereo feed-forward compressor with a soft knee and five models. A model sets how the
// detector mixes peak and RMS, the knee width, how much the attack and release times are
// stretched, and an optional gentle saturation of the output. The detector reads either the
// signal itself or an external key; the gain always acts on the signal.

#include <array>
#include <cstddef>
#include <cstdint>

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
    void process(float inL, float inR, float keyL, float keyR, bool useKey, std::int32_t model, float thresholdDb,
                 float ratio, float attackMs, float releaseMs, float& outL, float& outR,
                 float* gainOut = nullptr) noexcept;

private:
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
    // derive made of them; not valid after a reset.
    std::array<std::uint32_t, 5> givenSettings{};
    bool settingsValid = false;
    std::size_t modelIndex = 0;
    float clampedThreshold = 0.0f;
    float slope = 0.0f;
    float kneeWidth = 1.0f;
};

}  // namespace morvaskelde::vudozizudiru
