#pragma once

// An equaliser section: a low cut (12 dB/octave high-pass), four peaking bands and a high cut
// (12 dB/octave low-pass), in that order. A low cut of 0 Hz or below and a high cut of
// 30000 Hz or above are off.

#include <array>
#include <cstddef>

#include "engine/Biquad.h"
#include "engine/PeakingEq.h"

namespace morvaskelde::vudozizudiru {

class EqSection {
public:
    static constexpr float kCutQ = 0.70710678f;
    static constexpr float kDefaultQ = PeakingEq::kDefaultFourBandQ;
    static constexpr std::array<float, 4> kDefaultFrequencies = PeakingEq::kDefaultFourBandFrequencies;

    // Stores the rate, designs the cuts and the bands for it from the stored settings and
    // clears all states.
    void prepare(double sampleRate) noexcept;

    // Store the settings and redesign, unless every value equals the stored one. A non-finite
    // low cut counts as off (0 Hz), a non-finite high cut as off (30000 Hz).
    void set(float lowCut, float highCut, const std::array<float, 4>& gainsDb, const std::array<float, 4>& frequencies,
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
    friend class EqSectionPair;  // runs the filters of two sections in lanes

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

// Two equaliser sections (the two sides of a stereo or mid/side pair, each with its own
// settings) run side by side in two SSE lanes. Each lane computes exactly what
// EqSection::process computes for its side, operation for operation and without fused
// multiply-adds, and skips a band exactly when EqSection would (flat and silent), so the
// output is the same bit for bit. The coefficients and states of the six filters are kept
// lane by lane; the two EqSection objects only hold the settings and make the designs.
class EqSectionPair {
public:
    void prepare(double sampleRate) noexcept;

    // As EqSection::set for one side (0 or 1).
    void set(std::size_t side, float lowCut, float highCut, const std::array<float, 4>& gainsDb,
             const std::array<float, 4>& frequencies, const std::array<float, 4>& qualities) noexcept;
    void set(std::size_t side, float lowCut, float highCut, const std::array<float, 4>& gainsDb) noexcept;

    void reset() noexcept;

    // One sample of each side.
    void process(float& first, float& second) noexcept;

private:
    static constexpr std::size_t kFilters = 6;  // low cut, four bands, high cut

    Biquad& filterOf(std::size_t side, std::size_t index) noexcept;
    // The section of one side takes its states from the lanes, and the lanes take its
    // coefficients, flat bands and states back.
    void toSection(std::size_t side) noexcept;
    void fromSection(std::size_t side) noexcept;

    std::array<EqSection, 2> sides;
    std::array<BiquadLanes, kFilters> lanes{};
    // Every band flat and silent on both sides: process skips them all at once (each would be
    // skipped anyway, and a skipped band keeps its silent states until the next set or reset).
    bool bandsIdle = false;
};

}  // namespace morvaskelde::vudozizudiru
