/*
 * Cleans band settings, designs the biquads of the active configuration and keeps the flags that
 * let process() skip work. Setters store cleaned values and call update() only on a real change.
 * update() recomputes each band's identity, allIdentity and passThrough. PeakingEqPair keeps one
 * PeakingEq per side for settings and designs: it hands the lanes' per-band data to that side
 * before a change and takes it back afterwards.
 */
#include "engine/PeakingEq.h"

#include <algorithm>
#include <cmath>

#include "engine/DspMath.h"
#include "pitch/PitchLimits.h"

namespace morvaskelde::vudozizudiru {

namespace {

float clampQuality(float q, float fallback) noexcept {
    return std::clamp(finiteOr(q, fallback), 0.25f, 8.0f);
}

}  // namespace

void PeakingEq::prepare(double rate, bool useSixBands) noexcept {
    // A non-finite or non-positive rate falls back to kFallbackSampleRate, so the designs never
    // see a zero or NaN rate.
    sampleRate = std::isfinite(rate) && rate > 0.0 ? rate : kFallbackSampleRate;
    sixBands = useSixBands;
    // update() must come first: it sets allIdentity, and reset() then derives passThrough from it
    // once the states are cleared.
    update();
    reset();
}

void PeakingEq::setSixBands(const std::array<float, 6>& gainsDb, const std::array<float, 6>& frequencies,
                            const std::array<float, 6>& qualities) noexcept {
    Settings<6> next;
    for (std::size_t b = 0; b < 6; ++b) {
        next.gains[b] = finiteOr(gainsDb[b], 0.0f);
        next.frequencies[b] = finiteOr(frequencies[b], kDefaultSixBandFrequencies[b]);
        next.qualities[b] = clampQuality(qualities[b], kDefaultSixBandQ);
    }
    // Equal settings while already in six-band mode return without a redesign, leaving band states
    // and passThrough untouched. Switching from four bands always redesigns, even when the values
    // are equal.
    if (sixBands && next.gains == six.gains && next.frequencies == six.frequencies && next.qualities == six.qualities) {
        return;
    }
    six = next;
    sixBands = true;
    update();
}

void PeakingEq::setSixBands(const std::array<float, 6>& gainsDb, const std::array<float, 6>& frequencies) noexcept {
    std::array<float, 6> qualities;
    qualities.fill(kDefaultSixBandQ);
    setSixBands(gainsDb, frequencies, qualities);
}

void PeakingEq::setSixBands(const std::array<float, 6>& gainsDb) noexcept {
    setSixBands(gainsDb, kDefaultSixBandFrequencies);
}

void PeakingEq::setFourBands(const std::array<float, 4>& gainsDb, const std::array<float, 4>& frequencies,
                             const std::array<float, 4>& qualities) noexcept {
    // The upper frequency limit follows the prepared rate: at 48000 Hz, bands are clamped to 23040
    // Hz.
    const float top = static_cast<float>(0.48 * sampleRate);
    Settings<4> next;
    for (std::size_t b = 0; b < 4; ++b) {
        next.gains[b] = finiteOr(gainsDb[b], 0.0f);
        next.frequencies[b] = std::clamp(finiteOr(frequencies[b], kDefaultFourBandFrequencies[b]), 20.0f, top);
        next.qualities[b] = clampQuality(qualities[b], kDefaultFourBandQ);
    }
    if (!sixBands && next.gains == four.gains && next.frequencies == four.frequencies &&
        next.qualities == four.qualities) {
        return;
    }
    four = next;
    sixBands = false;
    update();
}

void PeakingEq::update() noexcept {
    const auto design = [this](const auto& settings) {
        for (std::size_t b = 0; b < settings.gains.size(); ++b) {
            bands[b].designPeaking(sampleRate, settings.frequencies[b], settings.qualities[b], settings.gains[b]);
            identity[b] = bands[b].isTransparent();
        }
    };
    if (sixBands) {
        design(six);
    } else {
        design(four);
    }
    const std::size_t count = sixBands ? 6 : 4;
    allIdentity = true;
    for (std::size_t b = 0; b < count; ++b) {
        allIdentity = allIdentity && identity[b];
    }
    // Flat designs alone are not enough: bands still ringing from an earlier design keep running
    // until process() finds their states silent.
    passThrough = allIdentity && silent();
}

void PeakingEq::reset() noexcept {
    for (auto& band : bands) {
        band.reset();
    }
    // With every state cleared, silence holds, so flatness alone decides passThrough.
    passThrough = allIdentity;
}

bool PeakingEq::silent() const noexcept {
    const std::size_t count = sixBands ? 6 : 4;
    for (std::size_t b = 0; b < count; ++b) {
        // Only the active configuration's bands are checked; with four bands, bands 4 and 5 are
        // ignored.
        if (!bands[b].isSilent()) {
            return false;
        }
    }
    return true;
}

void PeakingEqPair::toSide(std::size_t side) noexcept {
    for (std::size_t b = 0; b < PeakingEq::kMaxBands; ++b) {
        lanes[b].give(side, sides[side].bands[b]);
    }
}

void PeakingEqPair::fromSide(std::size_t side) noexcept {
    for (std::size_t b = 0; b < PeakingEq::kMaxBands; ++b) {
        lanes[b].take(side, sides[side].bands[b], sides[side].identity[b]);
    }
    // The pair passes through only when both sides are flat and every lane state is exactly zero.
    allFlat = sides[0].allIdentity && sides[1].allIdentity;
    passThrough = allFlat && silent();
}

bool PeakingEqPair::silent() const noexcept {
    for (const BiquadLanes& band : lanes) {
        for (std::size_t side = 0; side < 2; ++side) {
            if (band.s1[side] != 0.0f || band.s2[side] != 0.0f) {
                return false;
            }
        }
    }
    return true;
}

void PeakingEqPair::prepare(double rate) noexcept {
    for (std::size_t side = 0; side < 2; ++side) {
        // Each side is prepared as six bands, and its fresh designs and cleared states are loaded
        // into the lanes.
        sides[side].prepare(rate, true);
        fromSide(side);
    }
}

void PeakingEqPair::setSixBands(std::size_t side, const std::array<float, 6>& gainsDb,
                                const std::array<float, 6>& frequencies,
                                const std::array<float, 6>& qualities) noexcept {
    // The side first takes the lanes' current data, so its redesign and flags start from the
    // running states; fromSide then loads the result back.
    toSide(side);
    sides[side].setSixBands(gainsDb, frequencies, qualities);
    fromSide(side);
}

void PeakingEqPair::reset() noexcept {
    for (std::size_t side = 0; side < 2; ++side) {
        sides[side].reset();
        fromSide(side);
    }
}

}  // namespace morvaskelde::vudozizudiru
