#pragma once

// The audio engine that the processor owns and calls once per sample, or once per run of
// samples between two parameter changes (the same output bit for bit).
//
// Signal flow of one sample: the voice and the side chain are sanitised (non-finite as 0,
// clamped to +-8) and written into latency lines of N samples, N being the delay of the pitch
// stage; the voice gets the input gain and runs through the chain's input stage and the tune
// stage in the order of the tune placement, then through the middle of the effect chain. The
// dry path is the voice of N samples earlier with the input gain, so that it lines up with the
// pitch stage's output. Dry/wet, the chain's output stage, the channel mode, the output gains
// and the bypass crossfade follow; with bypass engaged the output is the sanitised input
// delayed by exactly N samples.
//
// A change of the tune placement or the channel mode never switches abruptly: the wet share
// fades out over 10 ms, the new routing fills for N + 1 samples while only the dry signal is
// heard, and the wet share fades back in over 10 ms. The channel matrix crossfades from the old
// mode to the new one during that fade-in, so the dry signal never steps either.
//
// The tune stage runs the pitch-correction unit on its input and mixes four voices: the
// corrected voice, the unprocessed voice delayed to match it, and two octave voices that follow
// the correction one octave above and below (see processTuneStage). N is the FFT size of the
// correction's shifter; the octave shifters are prepared alike and delay by the same N.
//
// Threads: prepare (the only call that allocates) and reset run on the user-interface thread
// while the processor does not process; everything else runs on the audio thread and takes no
// lock, allocates nothing and throws nothing.

#include <array>
#include <cstdint>
#include <vector>

#include "engine/EffectChain.h"
#include "engine/EngineSettings.h"
#include "engine/OctaveVoice.h"
#include "engine/ParameterApplication.h"
#include "engine/SpectrumTap.h"
#include "engine/TuneParameters.h"
#include "frame/registry/ParameterRegistry.h"
#include "pitch/CorrectionEngine.h"
#include "pitch/CorrectionRecords.h"

namespace morvaskelde::vudozizudiru {

class DspEngine {
public:
    enum RoutingState : std::int32_t { Idle = 0, FadingOut = 1, Flushing = 2, FadingIn = 3 };

    DspEngine();
    DspEngine(const DspEngine&) = delete;
    DspEngine& operator=(const DspEngine&) = delete;

    // Prepares every member for the rate and the latency profile that `values` holds, applies
    // all of `values` and resets. Refuses (false, engine unprepared, audio passes unchanged) a
    // rate that is not finite or outside 16000..192000 Hz, a block size of 0 or above 65536, and
    // a setup that the correction unit or an octave shifter refuses. Throws std::bad_alloc when
    // memory runs out.
    bool prepare(double sampleRate, std::uint64_t maxBlockSize, const ParameterSnapshot& values);

    // Clears all running state: correction unit, octave voices, lines, chain, routing; the
    // smoothed gains and the tune-stage levels jump to their targets and the routing in effect
    // becomes the requested one.
    void reset() noexcept;

    // One stereo sample. Unprepared, the input passes unchanged.
    void processSample(float inL, float inR, float sidechainL, float sidechainR, bool sidechainActive, float& outL,
                       float& outR) noexcept;

    // n samples during which no parameter changes: the same, bit for bit, as processSample on
    // each in turn (a null input channel reads as zeros). The middle of the effect chain runs
    // over runs of samples stage by stage; the stages around it sample by sample.
    void processBlock(const float* inL, const float* inR, const float* sidechainL, const float* sidechainR,
                      bool sidechainActive, float* outL, float* outR, std::size_t n) noexcept;

    // Converts the rows that changed since the last call (all of them after a prepare) and hands
    // them on: effect settings to the chain, correction settings and the tune mix to the tune
    // stage, gains to their glides, channel mode and placement to the routing machine.
    void applyParameters(const ParameterSnapshot& values) noexcept;

    // Incremental application (the default) converts only the rows that changed and updates
    // only what depends on them. Switched off, every call walks all rows and rebuilds the whole
    // correction record from the snapshot whenever a correction parameter changed; the sound is
    // the same sample for sample, which tests check.
    void setIncrementalApplication(bool on) noexcept { incrementalApplication = on; }

    // Writes one plain value into its settings field; ids without a field change nothing.
    static void setParameter(EngineSettings& settings, std::uint32_t parameterId, double plainValue) noexcept;

    // Host tempo in beats per minute; re-derives the chain's tempo-synchronised settings.
    // Ignored when not finite, outside 20..400 or within 0.001 of the current tempo.
    void setTempo(float bpm) noexcept;
    float tempo() const noexcept { return hostTempo; }

    // Levels of the tune stage's voices (tuned, unprocessed, octave up, octave down; 0..1,
    // non-finite as 0) and the octave voices' formant shift (-12..12 semitones) and formant
    // preservation (0..1). The levels glide there with a 6 ms time constant.
    void setTuneMix(float tuned, float unprocessed, float upper, float lower, float formantShift,
                    float formantPreservation) noexcept;

    // N, the delay of the pitch stage in samples; 0 before the first successful prepare.
    std::uint64_t latencySamples() const noexcept { return latency; }

    float reverbActivityA() const noexcept { return effectChain.reverbActivityA(); }
    float reverbActivityB() const noexcept { return effectChain.reverbActivityB(); }
    SpectrumTap& spectrumTap() noexcept { return effectChain.spectrumTap(); }

    // The pitch-correction unit's readings for the telemetry.
    void getCorrectionStatus(CorrectionStatus& status) const noexcept;

    // The correction settings built from the last change of a correction parameter.
    const CorrectionSettings& correctionSettings() const noexcept { return correctionRecord; }
    const EngineSettings& engineSettings() const noexcept { return settings; }
    RoutingState routingState() const noexcept { return routing; }

private:
    // What one sample leaves between the stages before the middle of the chain and those
    // after it: the pair entering the middle, the dry and the delayed side-chain pair, and
    // the gains and routing that the sample ran with.
    struct StageFrame {
        float L, R, dL, dR, sL, sR;
        GainTargets gains;
        float routingFade;
        RoutingState routing;
        std::int32_t previousChannelMode, channelMode;
    };
    // A sample up to the middle of the chain (input gain, routing step, input and tune stages
    // in the placement's order).
    void processFront(float inL, float inR, float sidechainL, float sidechainR, bool sidechainActive,
                      StageFrame& f) noexcept;
    // A sample after the middle: (L, R) from the middle and the dry pair already aligned; the
    // dry/wet mix, output stage, channel mode, output gains and bypass.
    void processBack(const StageFrame& f, float L, float R, float dryL, float dryR, float& outL, float& outR) noexcept;
    // Up to EffectChain::kBlock samples with the middle over the whole run.
    void processRun(const float* inL, const float* inR, const float* sidechainL, const float* sidechainR,
                    bool sidechainActive, float* outL, float* outR, std::size_t n) noexcept;

    AppliedChanges applyChangedRowsOnly(const ParameterSnapshot& values) noexcept;
    void stepRouting() noexcept;
    void processTuneStage(float& left, float& right) noexcept;
    void mixTuneVoices(float xL, float xR, float dL, float dR, float pitchHz, float cents, float& tL,
                       float& tR) noexcept;
    void resetOctaveVoices() noexcept;
    bool octaveVoiceActive() const noexcept;
    void applyChannelMode(std::int32_t mode, float& left, float& right) const noexcept;

    // Tune stage.
    std::array<OctaveVoice, 2> octaveVoices;  // [0] one octave up, [1] one octave down
    float tunedLevel = 1.0f;
    float unprocessedLevel = 0.0f;
    float tunedLevelTarget = 1.0f;
    float unprocessedLevelTarget = 0.0f;
    float formantShift = 0.0f;
    float formantShiftTarget = 0.0f;
    float formantPreservation = 1.0f;
    float formantPreservationTarget = 1.0f;
    float tuneGlideCoefficient = 1.0f;
    TuneParameters tune{};  // plain values of the correction parameters
    CorrectionSettings correctionRecord{};

    EffectChain effectChain;
    EngineSettings settings;
    ParameterSnapshot appliedValues{};
    bool parametersApplied = false;
    bool incrementalApplication = true;

    CorrectionEngine correction;  // the pitch-correction unit of the tune stage

    // Latency lines, each of N samples: [0] left, [1] right.
    std::array<std::vector<float>, 2> tuneDryLine;
    std::array<std::vector<float>, 2> inputDelayLine;
    std::array<std::vector<float>, 2> sidechainDelayLine;
    std::uint64_t tuneLinePosition = 0;
    std::uint64_t linePosition = 0;
    std::uint64_t latency = 0;

    double sampleRate = 48000.0;
    std::int32_t latencyProfile = 2;
    float hostTempo = 120.0f;

    // Routing: what is in effect, what is requested, and the change in progress.
    std::int32_t placement = 1;
    std::int32_t pendingPlacement = 1;
    std::int32_t channelMode = 0;
    std::int32_t pendingChannelMode = 0;
    std::int32_t previousChannelMode = 0;  // the matrix the fade-in crossfades from
    RoutingState routing = Idle;
    std::uint64_t flushCountdown = 0;
    std::uint64_t routingFadeLength = 480;  // samples of 10 ms
    std::uint64_t routingFadePosition = 480;
    float routingFade = 1.0f;  // factor on the wet share: routingFadePosition / routingFadeLength

    // Smoothed gains and their targets.
    float gainCoefficient = 0.001f;
    GainTargets gains{};
    GainTargets gainTargets{};

    // The run processBlock passes through the middle of the chain.
    std::array<StageFrame, EffectChain::kBlock> runFrames{};
    std::array<float, EffectChain::kBlock> runLeft{};
    std::array<float, EffectChain::kBlock> runRight{};
    std::array<float, EffectChain::kBlock> runSideLeft{};
    std::array<float, EffectChain::kBlock> runSideRight{};

    bool prepared = false;
};

}  // namespace morvaskelde::vudozizudiru
