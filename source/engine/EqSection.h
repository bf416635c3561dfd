#pragma once

// An equaliser section: a low cut (12 dB/octave high-pass), four peaking bands and a high cut
// (12 dB/octave low-pass), in that order. A low cut of 0 Hz or below and a high cut of
// 30000 Hz or above are off.

#include <array>

#include "engine/Biquad.h"
#include "engine/PeakingEq.h"

namespace morvaskelde::vudozizudiru {

class EqSection {
public:
    static constexpr float kCutQ = 0.70710678f;
    static constexpr float kDefaultQ = PeakingEq::kDefaultFourBandQ;
    static constexpr std::array<float, 4> kDefaultFrequencies =
        PeakingEq::kDefaultFourBandFrequencies;

    // Stores the rate, designs the cuts and the bands for it from the stored settings and
    // clears all states.
    void prepare(double sampleRate) noexcept;

    // Store the settings and redesign, unless every value equals the stored one. A non-finite
    // low cut counts as off (0 Hz), a non-finite high cut as off (30000 Hz).
    void set(float lowCut, float highCut, const std::array<float, 4>& gainsDb,
             const std::array<float, 4>& frequencies,
             const std::array<float, 4>& qualities) noexcept;
    void set(float lowCut, float highCut, const std::array<float, 4>& gainsDb,
             const std::array<float, 4>& frequencies) noexcept;
    void set(float lowCut, float highCut, const std::array<float, 4>& gainsDb) noexcept;

    void update() noexcept;
    void reset() noexcept;

    float process(float x) noexcept {
        x = lowCutFilter.process(x);
        x = bands.process(x);
        return highCutFilter.process(x);
    }

private:
    double sampleRate = 48000.0;
    float lowCut = 20.0f;
    float highCut = 20000.0f;
    std::array<float, 4> gains{};
    std::array<float, 4> frequencies = kDefaultFrequencies;
    std::array<float, 4> qualities{kDefaultQ, kDefaultQ, kDefaultQ, kDefaultQ};
    Biquad lowCutFilter;
    Biquad highCutFilter;
    PeakingEq bands;
};

}  // namespace morvaskelde::vudozizudiru
