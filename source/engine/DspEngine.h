#pragma once

// The audio engine that the processor owns and calls once per sample.
//
// This is a stand-in until the pitch-correction engine and the effect chain are built: it has
// the engine's full interface and its timing, but it passes the sanitised voice through delayed
// by the latency N that the pitch stage will have (N depends on the sample rate and the latency
// profile). Bypass gives the same delayed voice, which is what the real engine's bypass outputs
// too. The side chain, the effect parameters and the tempo do not change the sound yet.

#include <cstdint>
#include <vector>

#include "frame/registry/ParameterRegistry.h"

namespace morvaskelde::vudozizudiru {

class DspEngine {
public:
    DspEngine();

    // Allocates the delay lines and resets. Refuses (false, engine unprepared) a sample rate that
    // is not finite or outside 16000..192000 Hz and a block size of 0 or above 65536. The latency
    // profile is read from `values`. Throws std::bad_alloc when memory runs out.
    bool prepare(double sampleRate, std::uint64_t maxBlockSize, const ParameterSnapshot& values);

    // N, the delay of the pitch stage in samples; 0 before the first successful prepare.
    std::uint64_t latencySamples() const noexcept { return latency; }

    // One stereo sample. Unprepared, the input passes unchanged. Prepared, the output is the
    // input of N samples earlier, with non-finite samples replaced by 0 and the rest clamped to
    // +-8.
    void processSample(float inL, float inR, float sidechainL, float sidechainR, bool sidechainActive,
                       float& outL, float& outR) noexcept;

    // Takes the whole snapshot of normalized values.
    void applyParameters(const ParameterSnapshot& values) noexcept;

    // Host tempo in beats per minute. Ignored when not finite, outside 20..400 or within 0.001 of
    // the current tempo.
    void setTempo(float bpm) noexcept;
    float tempo() const noexcept { return hostTempo; }

    // Clears the delay lines.
    void reset() noexcept;

    // Activity of the two reverbs, 0..1 (no reverbs yet: always 0).
    float reverbActivityA() const noexcept { return 0.0f; }
    float reverbActivityB() const noexcept { return 0.0f; }

private:
    std::vector<float> delayLeft;
    std::vector<float> delayRight;
    std::uint64_t linePosition = 0;
    std::uint64_t latency = 0;
    double sampleRate = 48000.0;
    std::int32_t latencyProfile = 2;
    ParameterSnapshot appliedValues{};
    float hostTempo = 120.0f;
    bool prepared = false;
};

// The FFT size of the pitch shifter, which is the plug-in's latency, at quality 1: "Studio"
// (profile 0) targets 2048 samples at 48 kHz scaled with the rate; "Live Standard" (1) takes the
// largest power of two within 10 ms; "Live Safe (legacy UltraLow)" (2) halves that where half of
// it still covers 5 ms.
std::uint64_t pitchStageLatency(double sampleRate, std::int32_t latencyProfile) noexcept;

} // namespace morvaskelde::vudozizudiru
