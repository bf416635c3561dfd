#pragma once

// The Whisper module: a breathy, gated and ducked echo of the voice. Per side the airy part
// of the voice is picked out by a breath filter, shaped by one of ten whisper algorithms
// (rhythmic gates, random steps, pitch wobble) and a soft compressor, sent through a
// cross-fed feedback delay and a pitch shifter, then gated by the singer's own level, ducked
// by loud singing and moved by a slow tremolo and pan.

#include <array>
#include <cstdint>

#include "engine/Biquad.h"
#include "engine/DelayLine.h"
#include "engine/DelayPitchShifter.h"
#include "engine/EngineLimits.h"
#include "engine/EnvelopeFollower.h"
#include "engine/WhisperTap.h"

namespace morvaskelde::vudozizudiru {

// The whisper's parameters as plain values (fractions for percentages).
struct WhisperSettings {
    float delayLeftMs = 18.0f;      // kWhisperDelayL, resolved to ms
    float delayRightMs = 25.0f;     // kWhisperDelayR, resolved to ms
    float pitchLeftCents = -3.0f;   // kWhisperPitchL
    float pitchRightCents = 4.0f;   // kWhisperPitchR
    float breath = 0.35f;           // kBreath: 0 body of the breath band, 1 only its air
    float duck = 0.2f;              // kDuck
    float tailFollow = 0.45f;       // kTailFollow
    float consonantFollow = 0.35f;  // kConsonantFollow
    float decayMs = 350.0f;         // kWhisperDecay: the echo falls 60 dB in this time
    float releaseMs = 700.0f;       // kWhisperRelease: the closed gate falls 60 dB in this time
    int algorithm = 1;              // kWhisperAlgorithm 1..10
    float tremoloDepth = 0.2f;      // kWhisperTremoloDepth
    float panDepth = 0.35f;         // kWhisperPanDepth
    float motionRateHz = 0.35f;     // kWhisperMotionRate
    float reflectionDecay = 0.62f;  // kReflectionDecay: lengthens the duck release
    float tempo = 120.0f;           // host tempo, bpm
    bool liveProfile = false;       // a live latency profile: short shifter windows
    bool lowCpu = false;            // kLowCpuMode: linear reads in the shifters

    friend bool operator==(const WhisperSettings&, const WhisperSettings&) = default;
};

class WhisperVoice {
public:
    static constexpr double kLineMs = kVoiceLineMs;
    static constexpr float kMaxWindowMs = 18.0f;
    static constexpr float kMaxFeedback = 0.9995f;

    // Designs the breath filters, sizes lines and shifters and derives the coefficients;
    // ends with reset().
    void prepare(double sampleRate);

    // Takes new settings (clamped to their ranges) and derives the feedback, gate, duck and
    // shifter values from them. Audio state is kept; the smoothed values glide (8 ms) to the
    // new targets.
    void configure(const WhisperSettings& settings) noexcept;

    // restart() and the smoothed values snapped to their targets.
    void reset() noexcept;

    // Clears all audio and gate state (the chain calls this when the module's switch ramp
    // restarts it from silence): lines, taps, shifters (unshifted), filters and followers empty, gate
    // closed, oscillators at 0 and the noise generator at its fixed seed, so that every start
    // sounds the same and nothing from before is replayed.
    void restart() noexcept;

    // One sample of the voice pair with the chain's detector values (consonant, level and
    // transient, each 0..1).
    void process(float dryLeft, float dryRight, float consonant, float level, float transient, float& outLeft,
                 float& outRight) noexcept;

private:
    enum Smoothed : std::size_t {
        FeedbackLeft,
        FeedbackRight,
        TremoloDepth,
        PanDepth,
        MotionRate,
        Breath,
        Duck,
        TailFollow,
        ConsonantFollow,
        ReleaseCoefficient,
        kSmoothedCount
    };

    void deriveTargets() noexcept;
    // The breath filter of both sides, left and right in lanes 0 and 1: each lane computes
    // what the filter computes for its side alone, operation for operation.
    void breathFilters(float left, float right, float consonant, float level, float& outLeft, float& outRight) noexcept;
    void shape(float& left, float& right, float consonant, float transient) noexcept;

    WhisperSettings settings;
    double sampleRate = 48000.0;

    // The breath band's high-pass (550 Hz) and low-pass (12.5 kHz) and the air filter (a
    // 2.2 kHz high-pass), each with the left side in lane 0 and the right in lane 1.
    BiquadLanes breathHighPass;
    BiquadLanes breathLowPass;
    BiquadLanes airFilter;
    std::array<EnvelopeFollower, 2> compFollower;
    EnvelopeFollower gateFollower;
    std::array<DelayLine, 2> line;
    std::array<WhisperTap, 2> tap;
    std::array<DelayPitchShifter, 2> shifter;

    std::array<float, kSmoothedCount> target{};
    std::array<float, kSmoothedCount> smoothed{};

    std::uint32_t noiseSeed = 0;
    float algorithmStep = 0.0f;  // cycles per sample of the algorithm's oscillator (0 for algorithm 1)
    float whisperPhase = 0.0f;
    float algorithmGain = 1.0f;
    float whisperStep = 1.0f;
    float whisperWobble = 0.0f;  // cents
    float motionPhase = 0.0f;
    // The motion oscillator's step per sample and the glided rate it was derived from
    // (negative: not derived yet).
    float motionStep = 0.0f;
    float motionStepRate = -1.0f;
    float gateEnvelope = 0.0f;
    float duckEnvelope = 0.0f;
    float gatePeak = 0.0f;
    float gateFloor = 1e-7f;
    bool gateOpen = false;
    std::uint64_t gateHold = 0;
    std::uint64_t holdLength = 1;  // samples the gate stays up after it was last open

    // Glide steps (1 - pole) of the fixed times.
    float glide8 = 0.0f;
    float algorithmGlide = 0.0f;  // 0.6 ms
    float gateAttack = 0.0f;
    float duckAttack = 0.0f;
    float duckRelease = 0.0f;
    float floorRise = 0.0f;
    float floorFall = 0.0f;
    float peakDecay = 0.0f;  // per-sample factor
    float samplePeriodMs = 0.0f;
};

}  // namespace morvaskelde::vudozizudiru
