#pragma once

// The vocal effects chain that DspEngine runs around the tune stage. The engine calls, per
// sample and in this order: setSidechain and processInput (the input stage), setSidechain and
// process (the middle of the chain), alignDry on the dry path of the dry/wet mix, and
// processOutput (the output stage) after the mix.
//
// The chain's stages are still to come, and for now it passes the voice through, but it already
// works as the finished chain will at its two ends: the input stage cleans non-finite samples
// and feeds the input mid and side into the spectrum tap (banks 0 and 1), and the output stage
// feeds the output mid and side (banks 2 and 3), advances the tap and limits every sample to
// +-4. Reverb activity stays 0 until the reverbs exist.
//
// Until prepared, every stage passes its input through unchanged. prepare allocates (it is the
// only call that may); everything else is for the audio thread and allocates, locks and throws
// nothing.

#include <cstdint>

#include "engine/EngineSettings.h"
#include "engine/SpectrumTap.h"

namespace morvaskelde::vudozizudiru {

class EffectChain {
public:
    // Largest sample the output stage lets through.
    static constexpr float kOutputLimit = 4.0f;

    // Clamps the rate to 16000..192000 Hz, prepares every member for it, then applies the
    // chain's own copy of the settings and resets, so that every prepared life starts from
    // silence with all settings derived for the new rate. Setters that skip unchanged values
    // (the equalisers') would keep the old rate's designs, so each member designs itself for
    // the new rate in its own prepare. The block size is not needed.
    void prepare(double sampleRate, std::uint64_t maxBlockSize);
    // Clears all running state (audio, analysis, side chain); keeps the settings.
    void reset() noexcept;

    // Takes a copy of the engine's settings and derives what the stages read from it. Never
    // clears audio state. Before prepare it only keeps the copy. During automation the engine
    // calls it before every sample in which a setting changed, so a stage should re-derive only
    // when a field it reads differs from the copy it derived from.
    void applySettings(const EngineSettings& record) noexcept;
    const EngineSettings& settings() const noexcept { return current; }

    // The side-chain pair of the current sample (non-finite values as 0) and whether the
    // side-chain bus is active.
    void setSidechain(float left, float right, bool active) noexcept;

    // Input stage, before or after the tune stage as the engine's placement says.
    void processInput(float& left, float& right) noexcept;
    // The middle of the chain: voices, ambience, layers, motion and reverbs.
    void process(float& left, float& right) noexcept;
    // Delays the dry path of the dry/wet mix as far as the chain delays its wet path.
    void alignDry(float& dryLeft, float& dryRight) noexcept;
    // Output stage after the dry/wet mix; its output is finite and within +-4.
    void processOutput(float& left, float& right) noexcept;

    // Activity of the main and the finishing reverb, 0..1.
    float reverbActivityA() const noexcept { return activityA; }
    float reverbActivityB() const noexcept { return activityB; }

    // The analyser of the four spectrum banks, for the processor's telemetry.
    SpectrumTap& spectrumTap() noexcept { return tap; }

private:
    double rate = 48000.0;
    EngineSettings current;
    SpectrumTap tap;
    float sidechainL = 0.0f;
    float sidechainR = 0.0f;
    bool sidechainActive = false;
    float activityA = 0.0f;
    float activityB = 0.0f;
    bool prepared = false;
};

}  // namespace morvaskelde::vudozizudiru
