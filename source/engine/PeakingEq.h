#pragma once

// A cascade of peaking bands in one of two configurations: six bands (the input equaliser) or
// four bands (the bands of an EqSection). Each configuration keeps its own band settings.
// Setters redesign only when a value changed; bands at 0 dB whose states are silent are
// skipped, so a flat equaliser costs almost nothing and is exactly transparent.

#include <array>
#include <cstddef>

#include "engine/Biquad.h"

namespace morvaskelde::vudozizudiru {

class PeakingEq {
public:
    static constexpr std::size_t kMaxBands = 6;
    static constexpr float kDefaultSixBandQ = 0.85f;
    static constexpr std::array<float, 6> kDefaultSixBandFrequencies{60.0f, 350.0f, 750.0f, 1500.0f, 3200.0f, 7000.0f};
    static constexpr std::array<float, 4> kDefaultFourBandFrequencies{250.0f, 1000.0f, 3500.0f, 8000.0f};
    static constexpr float kDefaultFourBandQ = 0.8f;

    // Stores the rate and the configuration, designs every band of it for that rate (whatever
    // the setters remember) and clears all states.
    void prepare(double sampleRate, bool sixBands) noexcept;

    // The six-band configuration. Q values are clamped to 0.25..8; a non-finite gain counts as
    // 0 dB and a non-finite frequency or Q as the band's default.
    void setSixBands(const std::array<float, 6>& gainsDb, const std::array<float, 6>& frequencies,
                     const std::array<float, 6>& qualities) noexcept;
    void setSixBands(const std::array<float, 6>& gainsDb, const std::array<float, 6>& frequencies) noexcept;
    void setSixBands(const std::array<float, 6>& gainsDb) noexcept;

    // The four-band configuration; frequencies are also clamped to 20 Hz .. 0.48 x sampleRate.
    void setFourBands(const std::array<float, 4>& gainsDb, const std::array<float, 4>& frequencies,
                      const std::array<float, 4>& qualities) noexcept;

    // Designs every band of the active configuration from its stored settings.
    void update() noexcept;
    void reset() noexcept;

    float process(float x) noexcept {
        // Every band flat and silent: each would be skipped, and a skipped band stays silent.
        if (passThrough) {
            return x;
        }
        const std::size_t count = sixBands ? 6 : 4;
        for (std::size_t b = 0; b < count; ++b) {
            if (identity[b] && bands[b].isSilent()) {
                continue;
            }
            x = bands[b].process(x);
        }
        if (allIdentity) {
            // Flat bands left ringing after a redesign decay to silence.
            passThrough = silent();
        }
        return x;
    }

private:
    friend class EqSectionPair;  // runs the bands of two sections in lanes
    friend class PeakingEqPair;

    // The states of the active configuration's bands are all clear.
    bool silent() const noexcept;

    template <std::size_t N>
    struct Settings {
        std::array<float, N> gains{};
        std::array<float, N> frequencies{};
        std::array<float, N> qualities{};
    };

    double sampleRate = 48000.0;
    bool sixBands = true;
    std::array<Biquad, kMaxBands> bands{};
    std::array<bool, kMaxBands> identity{true, true, true, true, true, true};
    bool allIdentity = true;  // every band of the active configuration is flat
    bool passThrough = true;  // ... and silent: process() returns its input
    Settings<6> six{{}, kDefaultSixBandFrequencies, {0.85f, 0.85f, 0.85f, 0.85f, 0.85f, 0.85f}};
    Settings<4> four{{}, kDefaultFourBandFrequencies, {0.8f, 0.8f, 0.8f, 0.8f}};
};

// Two six-band equalisers (the two sides of a mid/side pair, each with its own settings) run
// side by side in two SSE lanes. Each lane computes exactly what PeakingEq::process computes
// for its side and skips a band exactly where PeakingEq would (flat and silent), so the
// output is the same bit for bit. The PeakingEq objects hold the settings and make the
// designs; the lanes hold the coefficients and states.
class PeakingEqPair {
public:
    void prepare(double sampleRate) noexcept;

    // As PeakingEq::setSixBands for one side (0 or 1).
    void setSixBands(std::size_t side, const std::array<float, 6>& gainsDb, const std::array<float, 6>& frequencies,
                     const std::array<float, 6>& qualities) noexcept;

    void reset() noexcept;

    // One sample of each side.
    void process(float& first, float& second) noexcept {
        if (passThrough) {
            return;
        }
        __m128 x = _mm_setr_ps(first, second, 0.0f, 0.0f);
        for (BiquadLanes& band : lanes) {
            x = band.runOrSkip(x);
        }
        alignas(16) float out[4];
        _mm_store_ps(out, x);
        first = out[0];
        second = out[1];
        if (allFlat) {
            // Flat bands left ringing after a redesign decay to silence.
            passThrough = silent();
        }
    }

private:
    void toSide(std::size_t side) noexcept;
    void fromSide(std::size_t side) noexcept;
    bool silent() const noexcept;

    std::array<PeakingEq, 2> sides;
    std::array<BiquadLanes, PeakingEq::kMaxBands> lanes{};
    bool allFlat = true;      // every band of both sides is flat
    bool passThrough = true;  // ... and silent: process() leaves its inputs as they are
};

}  // namespace morvaskelde::vudozizudiru
