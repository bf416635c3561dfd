#pragma once

// Decides once per shifter frame which parts of the spectrum above 1400 Hz are noise (breath,
// sibilants, fricatives) and should bypass the pitch shift. It measures how periodic the voice
// is at the detected pitch (normalised cross-correlation of a copy high-passed above about
// 1500 Hz) and how flat the spectrum is in five bands from 1400 Hz upward. Aperiodic, flat
// bands get a weight near 1; the weights are smoothed in time (1.5 ms attack, 6 ms release),
// interpolated over frequency into a per-bin mask and faded in between 1400 and 2250 Hz.
// The shifter multiplies its shifted output by (1 - mask) and adds the unshifted spectrum
// times mask. The mask is zero unless the frame is really being shifted.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace morvaskelde::vudozizudiru {

class BandAnalyzer {
public:
    static constexpr std::size_t kBands = 5;

    // Sizes the rings, work buffers and mask for the shifter's FFT size N and hop, derives the
    // band ranges and time constants, and resets. Allocation failure propagates.
    void prepare(double rate, std::size_t frameSize, std::size_t hop);

    // One stereo input sample (no-op before prepare).
    void push(float left, float right);

    // Once per shifter frame with the shifter's power per bin (N/2 + 1 values, both channels
    // summed), the pitch in Hz (0 when none) and whether the frame is being shifted.
    // `twin`, when given, is another analyser (an octave voice's leader) whose frame for this
    // sample ran just before: where its last periodicity evaluation read exactly what this
    // one would read (the same history, pitch and previous periodicity, and no sample pushed
    // since), its result is taken instead of evaluating again.
    void frame(std::span<const float> power, float pitchHz, bool shifting, const BandAnalyzer* twin = nullptr);

    void reset();

    bool isPrepared() const { return bins != 0; }
    // Per-bin bypass weight 0..1 of the last frame (N/2 + 1 values).
    std::span<const float> mask() const { return bandMask; }
    // Power share under the mask (mask^2 weighted) of the last frame, 0..1.
    float maskedFraction() const { return maskedShare; }
    // Some mask value of the last frame is above 0.
    bool active() const { return anyMasked != 0; }

private:
    float periodicityAt(float pitchHz);
    bool copyHistory(float lag);
    float scoreAt(float lag, double windowEnergy, double& energyRatio) const;
    void clearWeights();

    std::array<std::vector<float>, 2> hpRing;
    std::array<std::vector<float>, 2> work;
    std::array<std::array<float, 2>, 2> hpState{};
    std::array<std::size_t, kBands> bandStart{};
    std::array<std::size_t, kBands> bandEnd{};
    std::array<float, kBands> bandCentre{};
    std::array<float, kBands> bandWeight{};
    std::vector<float> bandMask;
    std::size_t fftSize = 0;
    std::size_t bins = 0;
    std::size_t ringPos = 0;
    std::size_t ringFill = 0;
    std::size_t sinceEvaluation = 0;
    std::size_t window = 0;
    std::size_t evaluationInterval = 1;
    std::size_t windowOffset = 0;
    std::size_t bandCount = 0;
    float sampleRate = 48000.0f;
    float hpCoefficient = 1.0f;
    float attack = 1.0f;
    float release = 1.0f;
    float periodicity = 0.0f;
    // The last periodicity evaluation: its pitch and the periodicity before it; set until the
    // next push (a twin can take it only while its history is the one evaluated).
    float evaluatedPitch = 0.0f;
    float periodicityBefore = 0.0f;
    std::uint8_t evaluationCurrent = 0;
    bool evaluationReadsAsIn(const BandAnalyzer& other, float pitchHz) const;
    float maskedShare = 0.0f;
    std::uint8_t anyMasked = 0;
};

}  // namespace morvaskelde::vudozizudiru
