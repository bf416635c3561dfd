#pragma once

// The finishing reverb (reverb B) of the effect chain: a compact stereo reverb with six types.
// The input passes a pre-delay and a bandwidth low-pass into an eight-line feedback network
// with slowly modulated lines and damped Householder feedback. Settings arrive through
// setParams, which skips unchanged values; line times and gains glide to new settings over
// 30 ms, filters change at once. Only prepare allocates.

#include <array>
#include <cstdint>

#include "engine/Biquad.h"
#include "engine/ReverbLanes.h"
#include "engine/ReverbLine.h"
#include "engine/ReverbModLfo.h"

namespace morvaskelde::vudozizudiru {

class FinishReverb {
public:
    static constexpr std::int32_t kTypeCount = 6;
    static constexpr std::int32_t kLineCount = 8;
    static constexpr float kPreDelayCapacityMs = 300.0f;
    static constexpr float kTailCapacityMs = 900.0f;

    // A change of type fades the output out over this time, empties the reverb and fades the
    // input back in over the same time: the type's weights, filters and line times change
    // while the reverb is silent, so the switch neither clicks nor sweeps the old tail through
    // the new line times. Every other setting glides as usual.
    static constexpr float kTypeFadeMs = 25.0f;

    struct Type {
        const char* name;
        float depthScale;       // modulation depth
        float sideWeight;       // direct feed of each side into its own lines
        float crossWeight;      // feed of the other side
        float bandwidthOffset;  // added to the bandwidth control
        float timeScale;        // line lengths
        float decayBase;        // s: 60 dB decay time at size 0
        float decaySpan;        // s: added at size 1
        float sizeExponent;     // decay time = size^exponent x span + base
        float dampingOffset;    // added to the damping control
    };

    static constexpr std::array<Type, kTypeCount> kTypes{{
        {"Atmospheric", 1.35f, 0.82f, 1.18f, 0.08f, 1.18f, 5.0f, 22.0f, 1.28f, -0.08f},
        {"Ambient", 1.05f, 0.95f, 1.1f, -0.03f, 1.06f, 4.0f, 18.0f, 1.36f, 0.05f},
        {"Long", 0.72f, 0.88f, 0.96f, -0.06f, 1.1f, 7.0f, 25.0f, 1.52f, 0.08f},
        {"Space", 1.7f, 0.72f, 1.28f, 0.02f, 1.34f, 5.5f, 24.0f, 1.3f, -0.02f},
        {"Hall", 0.92f, 1.03f, 1.03f, -0.02f, 0.96f, 3.2f, 15.5f, 1.38f, 0.02f},
        {"Plate", 1.18f, 1.22f, 0.86f, 0.13f, 0.72f, 1.8f, 8.5f, 1.22f, -0.12f},
    }};

    // Base times of the eight lines (ms).
    static constexpr std::array<float, kLineCount> kTailTimesMs{43.1f, 53.3f, 61.7f,  71.9f,
                                                                83.9f, 97.1f, 109.7f, 127.3f};

    // The settings prepare applies: size 0.72, width 0.92, pre-delay 28 ms, bandwidth 0.82,
    // damping 0.48, modulation 0.18, type 3.
    static constexpr float kDefaultSize = 0.72f;
    static constexpr float kDefaultWidth = 0.92f;
    static constexpr float kDefaultPreDelayMs = 28.0f;
    static constexpr float kDefaultBandwidth = 0.82f;
    static constexpr float kDefaultDamping = 0.48f;
    static constexpr float kDefaultModulation = 0.18f;
    static constexpr std::int32_t kDefaultType = 3;

    // Sizes the lines for the rate (clamped to 16000..192000 Hz; anything unusable counts as
    // 48000), then applies the default settings afresh (never skipped as unchanged, so that
    // every prepare leaves the filters and the damping designed for this rate) and resets.
    void prepare(double sampleRate);

    // Lines empty, filter and feedback states 0, line times and gains at their targets,
    // modulation phases at their start values.
    void reset() noexcept;

    // As reset, but the modulation phases run on: used when a reverb that was off restarts.
    // Both complete a pending type change at once.
    void clear() noexcept;

    // size, width, modulation 0..1; pre-delay 0..250 ms; bandwidth and damping 0..1 (each
    // shifted by the type's offset); type 1..6. Returns at once when every value equals the
    // last one given. Non-finite values take the defaults above. A new type takes effect at
    // once while the reverb is empty (after prepare, reset or clear, before any sound was
    // processed), otherwise after the type fade.
    void setParams(float size, float width, float preDelayMs, float bandwidth, float damping, float modulation,
                   std::int32_t type) noexcept;

    // Low-CPU mode: lines read linearly, modulation evaluated every 8 samples. The change
    // glides (0.001 of the distance per sample).
    void setLowCpu(bool on) noexcept { lowCpuTarget = on ? 1.0f : 0.0f; }

    // One stereo sample; non-finite input samples count as silence.
    void process(float inL, float inR, float& outL, float& outR) noexcept;

private:
    struct Params {
        float size, width, preDelayMs, bandwidth, damping, modulation;
        std::int32_t type;
        bool operator==(const Params&) const = default;
    };

    void resetStates() noexcept;
    void derive(const Params& p, std::int32_t useType) noexcept;

    float lowCpuTarget = 0.0f;
    float lowCpuAmount = 0.0f;
    double sampleRate = 48000.0;
    float width = kDefaultWidth;
    float preDelayLeft = kDefaultPreDelayMs;
    float modulation = kDefaultModulation;
    std::int32_t type = kDefaultType;
    float depthScale = 1.0f;
    float sideWeight = 1.0f;
    float crossWeight = 1.0f;
    float dampingCoefficient = 0.5f;
    float modDepth = 0.0f;
    float preDelayRight = kDefaultPreDelayMs;
    // Per-line values are kept line by line in aligned rows, so that the network runs four
    // lines at a time.
    alignas(16) std::array<float, kLineCount> modRate{};
    std::array<ReverbModLfo, kLineCount> modLfo;
    // The oscillators hold an interpolation segment only while the low-CPU mode steps them.
    bool modLfoStepped = false;
    float glide = 1.0f;
    bool paramsValid = false;
    Params paramCache{};
    alignas(16) std::array<float, kLineCount> targetDelay{};
    alignas(16) std::array<float, kLineCount> targetGain{};
    std::array<ReverbLine, 2> preDelayLine;
    // The pre-delay reads, located again when the pre-delay changes.
    std::array<ReverbLine::Tap, 2> preDelayTap;
    // The network's lines, kept in step: prepared and cleared together, pushed only through
    // ReverbLine::pushEight, read through ReverbLine::readEightInStep.
    std::array<ReverbLine, kLineCount> tailLines;
    alignas(16) std::array<float, kLineCount> currentDelay{};
    alignas(16) std::array<float, kLineCount> currentGain{};
    alignas(16) std::array<float, kLineCount> feedbackState{};
    alignas(16) std::array<float, kLineCount> tailPhase{};
    std::array<Biquad, 2> bandwidthFilter;

    // The type fade: the type the settings ask for, whether the reverb may hold sound, and
    // the two fade counters.
    std::int32_t requestedType = kDefaultType;
    bool holdsSound = false;
    std::int32_t typeFadeLength = 1200;
    std::int32_t fadeOutLeft = 0;
    std::int32_t fadeInDone = 1200;
};

}  // namespace morvaskelde::vudozizudiru
