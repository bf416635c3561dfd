#pragma once

// The main reverb (reverb A) of the effect chain: a stereo algorithmic reverb with sixteen
// types. The input passes a pre-delay; up to 32 early reflections are read from the pre-delayed
// signal; a ping-pong echo is fed from the reflections and the pre-delayed input; an eight-line
// feedback network with modulated lines, three-band decay and a diffusion-controlled mixing
// matrix makes the tail. The sum passes a width control and a two-channel equaliser.
//
// Every setting arrives with each sample, so that automation acts at once; the tables derived
// from the settings (reflection times and gains, line times and modulation, decay gains) are
// cached and rebuilt only when their inputs change. Only prepare allocates.

#include <array>
#include <cstdint>

#include "engine/EqSection.h"
#include "engine/ReverbLanes.h"
#include "engine/ReverbLine.h"
#include "engine/ReverbModLfo.h"

namespace morvaskelde::vudozizudiru {

class MainReverb {
public:
    static constexpr std::int32_t kTypeCount = 16;
    static constexpr std::int32_t kLineCount = 8;
    static constexpr std::int32_t kMaxEarlyCount = 32;

    // Capacities of the lines in ms. Reflections and echoes that would reach further back read
    // at the capacity of their line.
    static constexpr float kPreDelayCapacityMs = 4200.0f;
    static constexpr float kEarlyCapacityMs = 1800.0f;
    static constexpr float kTailCapacityMs = 1200.0f;
    static constexpr float kEchoCapacityMs = 1600.0f;

    // A change of type fades the output out over this time, empties the reverb and fades the
    // input back in over the same time, so that the switch neither clicks nor lets the old
    // type's tail run on through the new type's lines.
    static constexpr float kTypeFadeMs = 25.0f;

    // What a type contributes to the sound, each factor scaling or blending with the matching
    // control.
    struct Type {
        const char* name;
        float tailSize;    // line lengths
        float earlyTime;   // reflection times
        float diffusion;   // blended with the diffusion control (28 %)
        float density;     // blended with the density control (28 %)
        float modulation;  // line modulation depth and rate
        float echo;        // echo feedback and echo share of the tail input
        float damping;     // blended with the damping control (30 %)
        float matrix;      // strength of the mixing matrix
        float tailLevel;   // tail output level
        float earlyMix;    // reflection level and reflection share of the tail input
    };

    static constexpr std::array<Type, kTypeCount> kTypes{{
        {"Warm Hall", 1.32f, 1.08f, 0.88f, 0.78f, 0.16f, 0.07f, 0.8f, 0.84f, 1.02f, 0.7f},
        {"Deep Hall", 1.78f, 1.3f, 0.92f, 0.84f, 0.22f, 0.1f, 0.82f, 0.9f, 1.18f, 0.58f},
        {"Warm Plate", 0.82f, 0.52f, 0.98f, 0.96f, 0.12f, 0.03f, 0.84f, 0.95f, 0.98f, 0.3f},
        {"Bright Plate", 0.72f, 0.46f, 0.96f, 0.94f, 0.18f, 0.02f, 0.48f, 0.93f, 0.92f, 0.26f},
        {"Chamber", 0.9f, 0.84f, 0.66f, 0.66f, 0.1f, 0.05f, 0.7f, 0.6f, 0.82f, 0.8f},
        {"Room", 0.62f, 0.66f, 0.54f, 0.58f, 0.06f, 0.03f, 0.74f, 0.54f, 0.72f, 0.9f},
        {"Grand Hall", 1.62f, 1.44f, 0.84f, 0.8f, 0.18f, 0.1f, 0.7f, 0.84f, 1.12f, 0.66f},
        {"Cathedral", 2.05f, 1.62f, 0.96f, 0.9f, 0.3f, 0.12f, 0.78f, 0.95f, 1.3f, 0.52f},
        {"Ambient Space", 1.62f, 1.18f, 0.99f, 0.94f, 0.38f, 0.16f, 0.74f, 0.97f, 1.38f, 0.4f},
        {"Tail Bloom", 1.46f, 0.88f, 0.99f, 0.98f, 0.28f, 0.1f, 0.82f, 0.97f, 1.5f, 0.24f},
        {"Cloud", 1.34f, 1.18f, 0.97f, 0.91f, 0.34f, 0.14f, 0.76f, 0.93f, 1.28f, 0.42f},
        {"Dense", 1.12f, 0.92f, 0.99f, 1.0f, 0.15f, 0.08f, 0.74f, 0.95f, 1.05f, 0.48f},
        {"Air", 0.98f, 0.86f, 0.88f, 0.7f, 0.24f, 0.04f, 0.48f, 0.8f, 0.88f, 0.56f},
        {"Resonant", 1.2f, 0.98f, 0.6f, 0.74f, 0.48f, 0.22f, 0.56f, 0.64f, 1.0f, 0.56f},
        {"Backwall", 1.24f, 1.52f, 0.58f, 0.64f, 0.09f, 0.46f, 0.66f, 0.58f, 0.84f, 1.0f},
        {"Orbital Void", 1.86f, 1.36f, 0.96f, 0.94f, 0.56f, 0.34f, 0.84f, 0.97f, 1.42f, 0.46f},
    }};

    // Base times of the eight tail lines (ms).
    static constexpr std::array<float, kLineCount> kTailTimesMs{29.7f, 37.1f, 41.9f, 47.3f, 53.9f, 61.3f, 68.9f, 79.7f};

    // Base times of the early reflections (ms), before the size, timeline and type scaling.
    static constexpr std::array<float, kMaxEarlyCount> kEarlyTimesMs{
        2.7f,   4.2f,   5.9f,   7.7f,   9.9f,   12.6f,  15.6f,  19.0f,  22.8f,  27.1f,  31.9f,
        37.4f,  43.5f,  50.3f,  57.9f,  66.4f,  75.8f,  86.2f,  97.7f,  110.4f, 124.4f, 139.9f,
        156.9f, 175.6f, 196.1f, 218.5f, 243.0f, 269.7f, 298.8f, 330.5f, 365.0f, 402.5f};

    // Sizes every line for the rate (clamped to 16000..192000 Hz; anything unusable counts as
    // 48000), designs the band-split filters, prepares the equaliser for the rate with its
    // stored settings, forgets every cached table, then reset().
    void prepare(double sampleRate);

    // Back to the state after prepare: lines empty, filter and damping states 0, modulation
    // phases at their start values, decay gains due for a refresh.
    void reset() noexcept;

    // Empties every line and clears the filter states before a restart of a reverb that was
    // off; the modulation phases run on. A pending type change completes at once.
    void clear() noexcept;

    // Low cut, high cut (Hz) and the gains (dB) of the bands at 250, 1000, 3500 and 8000 Hz
    // (Q 0.8) of the output equaliser, on both channels. A low cut of 0 Hz and a high cut of
    // 30000 Hz are off.
    void setEq(float lowCutHz, float highCutHz, const std::array<float, 4>& gainsDb) noexcept;

    // Low-CPU mode: lines read linearly, modulation evaluated every 8 samples, only the first
    // 8 reflections. The change glides (0.001 of the distance per sample).
    void setLowCpu(bool on) noexcept {
        const float target = on ? 1.0f : 0.0f;
        if (target != lowCpuTarget) {
            lowCpuTarget = target;
            forgetReflectionsAhead();
        }
    }

    // One stereo sample. Times in ms except decay (s: the 60 dB decay time of the mid band) and
    // mod rate (Hz); the fractions are 0..1 (levels 0..1.5); low and high decay are factors
    // 0.1..2 of the decay time; type 1..16. Out-of-range settings are clamped, NaN counts as
    // the low end of its range. Non-finite input samples count as silence. The first sample
    // after prepare, reset or clear takes its type at once; a later change of type fades
    // (kTypeFadeMs).
    void process(float inL, float inR, std::int32_t type, float preDelayMs, float decayS, std::int32_t earlyCount,
                 float earlySpread, float rise, float density, float diffusion, float size, float modulation,
                 float modRateHz, float width, float phase, float damping, float lowDecay, float highDecay,
                 float echoAmount, float echoMs, float earlyLevel, float echoLevel, float tailLevel,
                 float tailFeedEarly, float tailFeedEcho, float tailSpace, float& outL, float& outR) noexcept;

private:
    struct EarlyKey {
        std::int32_t type, count;
        float size, density, spread, rise, phase;
        bool operator==(const EarlyKey&) const = default;
    };
    struct ModKey {
        std::int32_t type;
        float size, tailSpace, spread, modulation, modRate, phase, damping;
        bool operator==(const ModKey&) const = default;
    };
    struct DecayKey {
        std::int32_t type;
        float space, spread, tailSpace, decay, lowDecay, highDecay;
        bool operator==(const DecayKey&) const = default;
    };

    // The settings of one process call, as given.
    struct RawSettings {
        std::int32_t type, earlyCount;
        float preDelayMs, decayS, earlySpread, rise, density, diffusion, size, modulation, modRateHz, width, phase,
            damping, lowDecay, highDecay, echoAmount, echoMs, earlyLevel, echoLevel, tailLevel, tailFeedEarly,
            tailFeedEcho, tailSpace;
    };
    static_assert(sizeof(RawSettings) == 24 * sizeof(float), "compared bitwise: no padding");
    // The settings clamped to their ranges and what the sample loop derives from them.
    struct Derived {
        std::int32_t n;
        float decay, earlySpread, rise, density, size, modulation, modRateHz, width, phase, damping, lowDecay,
            highDecay, earlyLevel, echoLevel, tailSpace;
        float preDelayLeftMs, preDelayRightMs, echoLeftMs, echoRightMs;
        float densityBlend, echoFeedback, echoSend, space, matrixGain, echoShare, earlyShare, dryShare, tailGain,
            earlyGainOut;
    };

    void derive(const RawSettings& raw) noexcept;
    // Sums the reflections of this sample and the next three at once where the reflection taps,
    // the read mode and the lines allow it (see ReverbLine::readTapAhead).
    void sumReflectionsAhead(float mode) noexcept;
    template <ReverbLine::AheadMode kind>
    void sumReflectionsAheadAs(float mode, std::int32_t summed, float farTapWeight, std::uint32_t heardLeft,
                               std::uint32_t heardRight) noexcept;
    void forgetReflectionsAhead() noexcept {
        earlyAheadNext = 0;
        earlyAheadCount = 0;
    }
    // The network's damping, mixing matrix, three-band decay and feeds for all eight lines at
    // once (AVX): x holds the lines' reads and receives the damped outputs, v the lines' inputs.
    // Each lane computes exactly what the four-lane form computes for its line.
    __attribute__((target("avx"))) void runNetworkWide(float* x, float* v, float dampShare, float echoL, float echoR,
                                                       float earlyL, float earlyR, float preL, float preR,
                                                       float rise) noexcept;
    void rebuildEarly(const EarlyKey& key, const Type& t, float densityBlend) noexcept;
    void rebuildModulation(const ModKey& key, const Type& t) noexcept;
    void refreshDecayGains(std::int32_t line) noexcept;
    void clearStates() noexcept;

    float lowCpuTarget = 0.0f;
    float lowCpuAmount = 0.0f;
    double sampleRate = 48000.0;

    // Type in use, and the fade that leads to a new one.
    std::int32_t activeType = 1;
    bool typeSet = false;
    std::int32_t typeFadeLength = 1200;
    std::int32_t fadeOutLeft = 0;    // samples of the output fade before the switch
    std::int32_t fadeInDone = 1200;  // samples of the input fade after the switch
    std::array<ReverbLine, 2> preDelayLine;
    std::array<ReverbLine, 2> earlyLine;
    // The network's lines, kept in step: prepared and cleared together, pushed only through
    // ReverbLine::pushEight, read through ReverbLine::readEightInStep.
    std::array<ReverbLine, kLineCount> tailLines;
    // Per-line values are kept line by line in aligned rows, so that the network runs four
    // lines at a time.
    alignas(16) std::array<float, kLineCount> tailDamping{};
    alignas(16) std::array<float, kLineCount> tailPhase{};
    // The band-split low-passes (the same design on every line) and their states.
    lanes::BiquadCoefficients lowSplit;
    lanes::BiquadCoefficients highSplit;
    alignas(16) std::array<float, kLineCount> lowSplitState1{};
    alignas(16) std::array<float, kLineCount> lowSplitState2{};
    alignas(16) std::array<float, kLineCount> highSplitState1{};
    alignas(16) std::array<float, kLineCount> highSplitState2{};
    std::array<ReverbLine, 2> echoLine;
    // The pre-delay and echo reads, located again only when their times change.
    struct HeldTap {
        float ms = -1.0f;
        ReverbLine::Tap tap;
    };
    std::array<HeldTap, 2> preDelayTap;
    std::array<HeldTap, 2> echoTap;
    // The output equaliser, left and right in two lanes (the same settings on both sides).
    EqSectionPair outputEq;

    bool settingsValid = false;
    RawSettings lastRaw{};
    Derived derived{};

    std::int32_t gainCounter = 0;
    std::int32_t gainRefreshLeft = 0;
    bool decayCacheValid = false;
    DecayKey decayCache{};

    std::array<float, kMaxEarlyCount> earlyGainCurve{};
    std::int32_t earlyGainCurveCount = 0;
    // The reflections' reads of the early lines, located once per rebuild.
    std::array<ReverbLine::Tap, kMaxEarlyCount> earlyTapLeft{};
    std::array<ReverbLine::Tap, kMaxEarlyCount> earlyTapRight{};
    std::array<float, kMaxEarlyCount> earlyGain{};
    // The nearest and farthest ages the reflections read on each early line: once both lines'
    // histories reach past the farthest, every reflection reads ahead.
    std::array<std::int32_t, 2> earlyNearestBack{};
    std::array<std::int32_t, 2> earlyFarthestBack{};
    bool earlyCacheValid = false;
    EarlyKey earlyCache{};
    // Reflection sums worked out ahead: values earlyAheadNext .. earlyAheadCount - 1 belong to
    // this sample and the following ones.
    alignas(16) std::array<float, ReverbLine::kAhead> earlyAheadLeft{};
    alignas(16) std::array<float, ReverbLine::kAhead> earlyAheadRight{};
    std::int32_t earlyAheadNext = 0;
    std::int32_t earlyAheadCount = 0;

    bool modCacheValid = false;
    ModKey modCache{};
    std::array<ReverbModLfo, kLineCount> modLfo;
    // The oscillators hold an interpolation segment only while the low-CPU mode steps them.
    bool modLfoStepped = false;

    alignas(16) std::array<float, kLineCount> baseDelay{};
    alignas(16) std::array<float, kLineCount> modRate{};
    alignas(16) std::array<float, kLineCount> phaseOffset{};
    float modDepth = 0.0f;
    float dampAmount = 0.0f;
    float dampPole = 0.0f;
    alignas(16) std::array<float, kLineCount> lowGain{};
    alignas(16) std::array<float, kLineCount> midGain{};
    alignas(16) std::array<float, kLineCount> highGain{};
};

}  // namespace morvaskelde::vudozizudiru
