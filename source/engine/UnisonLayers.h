#pragma once

// Three pitch-shifted copies of the voice, each with its own pitch, detune, delay, level and
// stereo position, ducked by the voice's own level, then coloured by three formant banks
// (formant shift, throat, vowel) and given a gentle stereo motion and a fixed tone, spread
// and output level. Switching the module off fades it out over 12 ms; once it is silent it
// costs nothing, and when it starts again it first empties its lines and shifters so that
// nothing from before is replayed.

#include <array>
#include <cstddef>
#include <limits>

#include "engine/DelayLine.h"
#include "engine/DelayPitchShifter.h"
#include "engine/FormantBank.h"

namespace morvaskelde::vudozizudiru {

struct UnisonLayerSettings {
    float pitchSemitones = 0.0f;  // kUnisonLayerNVoices
    float detuneCents = 0.0f;     // kUnisonLayerNDetune
    float delayMs = 0.0f;         // kUnisonLayerNDelay
    float level = 1.0f;           // kUnisonLayerNLevel, 0..1.5
    float width = 0.0f;           // kUnisonLayerNWidth: -1 left .. +1 right

    friend bool operator==(const UnisonLayerSettings&, const UnisonLayerSettings&) = default;
};

// The unison parameters as plain values (fractions for percentages).
struct UnisonSettings {
    bool enabled = false;      // kUnisonEnabled
    bool liveProfile = false;  // a live latency profile: short shifter windows
    bool lowCpu = false;       // kLowCpuMode: linear reads in the shifters
    bool v117Mode = true;      // kV117UnisonMode: drive 3 instead of 3.8
    std::array<UnisonLayerSettings, 3> layers{{
        {0.0f, 2.2f, 0.7f, 1.0f, -0.35f},
        {0.0f, 6.5f, 4.0f, 0.82f, 0.0f},
        {0.0f, 13.5f, 12.0f, 0.62f, 0.35f},
    }};
    float formantSemitones = 0.0f;  // kLayersFormant, -12..12
    float throat = 0.0f;            // kLayersFormantThroat, -1..1
    float vowel = 0.0f;             // kLayersFormantVowel, -1..1
    // Fixed values of the module, set by no parameter.
    float motion = 0.2f;
    float tone = 0.5f;
    float spread = 0.5f;
    float output = 0.5f;

    friend bool operator==(const UnisonSettings&, const UnisonSettings&) = default;
};

inline constexpr float kUnisonMaxCents = 3600.0f;
inline constexpr float kUnisonMaxDelayMs = 650.0f;

// A layer's shift: 100 x pitch + detune, clamped to +-3600 cents. (Its shifter limits the
// shift it produces to +-2400 cents.)
float unisonLayerCents(float pitchSemitones, float detuneCents) noexcept;
// A layer's shifter window for its (clamped) cents: 15..28 ms in the Studio profile,
// 1.6..7 ms in the live profiles.
float unisonLayerWindowMs(float cents, bool liveProfile) noexcept;
// A layer's delay, clamped to 0..650 ms.
float unisonLayerDelayMs(float delayMs) noexcept;
// Latency of the layers for the dry path's compensation: the largest half window plus delay
// of the three layers, from the same clamped values the layers use.
float unisonLatencyMs(const UnisonSettings& settings) noexcept;

// One layer: a shifter and a delay line per side and its stereo gains.
class LayerVoice {
public:
    static constexpr float kMaxWindowMs = 34.0f;
    static constexpr double kLineMs = 900.0;

    void prepare(double sampleRate);
    // Empties the lines and resets the shifters to no shift, as prepared.
    void reset() noexcept;
    // Cents, window, delay and stereo gains of the layer; the shifters take the window and
    // cents at the next apply().
    void setup(const UnisonLayerSettings& layer, bool liveProfile, bool lowCpu) noexcept;
    void apply() noexcept;
    // Right after apply() on empty lines: the shifters' glides land on what apply() gave them,
    // so a layer that starts plays its pitch and window from the first sample.
    void settle() noexcept;
    // One sample of the driven pair: the shifted and delayed left and right signals.
    void process(float left, float right, float& outLeft, float& outRight) noexcept;
    // process for each of n samples in turn (at most DelayPitchShifter::kBlock), bit for bit:
    // each side's shifter over the run in its block form, then the lines.
    void processRun(const float* left, const float* right, float* outLeft, float* outRight, std::size_t n) noexcept;

    float leftGain() const noexcept { return gainLeft; }
    float rightGain() const noexcept { return gainRight; }

private:
    DelayPitchShifter shifterLeft;
    DelayPitchShifter shifterRight;
    DelayLine lineLeft;
    DelayLine lineRight;
    float cents = 0.0f;
    float window = 15.0f;
    float delay = 0.0f;
    double delayPosition = -1.0;  // the delay in samples as the lines' reads convert it
    float gainLeft = 1.0f;
    float gainRight = 1.0f;
};

class UnisonLayers {
public:
    // Prepares the banks, shifters (34 ms window) and lines (900 ms); ends with reset().
    void prepare(double sampleRate);

    // Banks neutral, shifters and lines empty, glides at 0 (the layers fade in over 12 ms),
    // the motion oscillator at 0, and the voices set up again at the next configure() or
    // sample, starting at their pitch and window.
    void reset() noexcept;

    // Takes new settings: the banks' targets, and the layers' setup when pitch, detune, delay,
    // width, profile or the low-CPU switch changed.
    void configure(const UnisonSettings& settings) noexcept;

    // One sample of the voice pair; the output is at most 6 in magnitude.
    void process(float inLeft, float inRight, float& outLeft, float& outRight) noexcept;
    // process for each of n samples in turn, bit for bit, with the layers' shifters in their
    // block form over the samples the layers sound. For a run with the settings held (no
    // configure or reset within it).
    void processRun(const float* inLeft, const float* inRight, float* outLeft, float* outRight, std::size_t n) noexcept;
    // Switched off and gone idle: process gives silence (+0) and leaves the state as it is.
    bool resting() const noexcept {
        return !settings.enabled && idle && layerAmount == 0.0f && envelope == 0.0f && fadeIn == 0.0f;
    }

private:
    // What one sample hands from the part before the layers to the part after them.
    struct Step {
        float dL, dR;  // the driven pair
        float fade;    // the fade in, within 0..1
        float duck;
        float sine;    // the motion oscillator
        float amount;  // layerAmount
    };
    void setupVoices() noexcept;
    // process up to the layers: false (and silence) once the module has gone idle.
    [[gnu::always_inline]] inline bool begin(float inLeft, float inRight, Step& step) noexcept;
    // process from the layers' outputs (a[k], b[k] of layer k) on.
    [[gnu::always_inline]] inline void end(const Step& step, const float* a, const float* b, float& outLeft,
                                           float& outRight) noexcept;

    double sampleRate = 48000.0;
    FormantBank shiftBank;
    FormantBank throatBank;
    FormantBank vowelBank;
    std::array<LayerVoice, 3> voices;
    bool dirty = true;
    bool configured = false;
    bool idle = false;   // silent and skipped since the module was switched off
    bool settle = true;  // the next apply() also settles the voices (after a reset or a restart)
    UnisonSettings settings;
    UnisonSettings cache;  // the values the voices were last set up with
    std::array<float, 3> levelGlide{};
    // What configure derives from the settings for every sample: the layers' levels (clamped),
    // the tone's coefficient and the spread's gain (those of the default settings until then).
    std::array<float, 3> levelTargets{1.0f, 0.82f, 0.62f};
    float toneCoefficient = 0.18f * 0.5f * 0.5f + 0.003f;
    float spreadGain = 1.65f * 0.5f + 0.35f;
    // The levels' sum the normalising scale was last divided out for (NaN: not yet).
    float normSum = std::numeric_limits<float>::quiet_NaN();
    float normScale = 1.0f;
    float levelCoefficient = 0.0f;   // 8 ms
    float attack = 0.0f;             // 15 ms
    float release = 0.0f;            // 180 ms
    float enableCoefficient = 0.0f;  // 12 ms
    float envelope = 0.0f;
    float fadeIn = 0.0f;
    float layerAmount = 0.0f;
    float lfoPhase = 0.0f;
    // The oscillator's step per sample and the motion value it was derived from (NaN: not
    // derived yet).
    float lfoStep = 0.0f;
    float lfoStepMotion = std::numeric_limits<float>::quiet_NaN();
    std::array<float, 2> toneState{};
};

}  // namespace morvaskelde::vudozizudiru
