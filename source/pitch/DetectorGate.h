#pragma once

// Decides whether the voice is loud enough to be analysed. A mean-square envelope (2 ms
// attack, 20 ms release) must stay at or above the open threshold for the attack time to open
// the gate, and more than 6 dB below it for the hold plus release time to close it. The gate
// does not alter the audio.

#include <cstdint>

namespace morvaskelde::vudozizudiru {

class DetectorGate {
public:
    // Rate NaN or infinite gives 48000; then clamped to 16000..192000. Sets the envelope
    // coefficients, converts the attack, hold and release times last set to samples at the new
    // rate, and restarts the envelope and counters; the gate is open unless enabled.
    void prepare(double rate);

    // thresholdDb clamped -90..-6 (non-finite -48); attack 0..100 ms, hold 0..500 ms,
    // release 5..500 ms (non-finite 0, 0, 5). Turning the gate on or off restarts its
    // counters and leaves it open when off, closed when on (the envelope restarts from 0).
    void setParams(std::uint8_t enable, float thresholdDb, float attack, float hold, float release);

    // One sample of the detector signal; returns whether the gate is open.
    bool process(float x);

    // Envelope and counters to 0; open unless enabled.
    void reset();

    // 10 log10 of the envelope (floored at 1e-12), clamped to -90..+6 dB.
    float levelDb() const;

    bool isOpen() const { return open != 0; }
    bool enabled() const { return gateEnabled != 0; }

private:
    void updateSampleCounts();

    double sampleRate = 48000.0;
    double attackMs = 3.0;
    double holdMs = 80.0;
    double releaseMs = 100.0;
    double attackCoef = 0.01;
    double releaseCoef = 0.001;
    double power = 0.0;
    double openThreshold = 0.0000158489;  // -48 dB
    double closeThreshold = 3.981e-6;     // 6 dB lower
    std::uint64_t attackCount = 0;
    std::uint64_t releaseCount = 0;
    std::uint64_t attackSamples = 144;    // 3 ms at 48 kHz
    std::uint64_t holdSamples = 3840;     // 80 ms
    std::uint64_t releaseSamples = 4800;  // 100 ms
    std::uint8_t gateEnabled = 0;
    std::uint8_t open = 1;
};

}  // namespace morvaskelde::vudozizudiru
