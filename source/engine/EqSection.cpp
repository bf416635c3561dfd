/*
 * Keeps each equaliser section's settings, replaces NaN settings with defaults and redesigns the
 * six filters only when a setting changes. EqSectionPair keeps the coefficients and states of two
 * sections in SSE lanes. Every change goes through toSection, EqSection::set and fromSection, so a
 * section's own biquads hold the running states only while it is redesigned. process then packs
 * the two samples into lanes 0 and 1.
 */
#include "engine/EqSection.h"

#include <cmath>

#include "pitch/PitchLimits.h"

namespace morvaskelde::vudozizudiru {

void EqSection::prepare(double rate) noexcept {
    // A NaN, infinite or non-positive rate falls back on kFallbackSampleRate, so the designs never
    // see a zero or NaN rate.
    sampleRate = std::isfinite(rate) && rate > 0.0 ? rate : kFallbackSampleRate;
    bands.prepare(sampleRate, false);
    update();
    reset();
}

void EqSection::set(float newLowCut, float newHighCut, const std::array<float, 4>& gainsDb,
                    const std::array<float, 4>& newFrequencies, const std::array<float, 4>& newQualities) noexcept {
    if (std::isnan(newLowCut)) {
        newLowCut = 0.0f;
    }
    if (std::isnan(newHighCut)) {
        newHighCut = 30000.0f;
    }
    // NaN settings are replaced here already so that they compare equal on the next call.
    std::array<float, 4> g = gainsDb;
    std::array<float, 4> f = newFrequencies;
    std::array<float, 4> q = newQualities;
    for (std::size_t b = 0; b < 4; ++b) {
        if (std::isnan(g[b])) {
            g[b] = 0.0f;
        }
        if (std::isnan(f[b])) {
            f[b] = kDefaultFrequencies[b];
        }
        if (std::isnan(q[b])) {
            q[b] = kDefaultQ;
        }
    }
    // Returning here leaves the filters and their states untouched when nothing changed. NaN
    // inputs were replaced above, so a repeated NaN compares equal instead of forcing a redesign
    // on every call.
    if (newLowCut == lowCut && newHighCut == highCut && g == gains && f == frequencies && q == qualities) {
        return;
    }
    lowCut = newLowCut;
    highCut = newHighCut;
    gains = g;
    frequencies = f;
    qualities = q;
    update();
}

void EqSection::set(float newLowCut, float newHighCut, const std::array<float, 4>& gainsDb,
                    const std::array<float, 4>& newFrequencies) noexcept {
    set(newLowCut, newHighCut, gainsDb, newFrequencies, {kDefaultQ, kDefaultQ, kDefaultQ, kDefaultQ});
}

void EqSection::set(float newLowCut, float newHighCut, const std::array<float, 4>& gainsDb) noexcept {
    set(newLowCut, newHighCut, gainsDb, kDefaultFrequencies);
}

void EqSection::update() noexcept {
    lowCutFilter.designHighPass(sampleRate, lowCut, kCutQ);
    highCutFilter.designLowPass(sampleRate, highCut, kCutQ);
    bands.setFourBands(gains, frequencies, qualities);
}

void EqSection::reset() noexcept {
    lowCutFilter.reset();
    highCutFilter.reset();
    bands.reset();
}

Biquad& EqSectionPair::filterOf(std::size_t side, std::size_t index) noexcept {
    EqSection& eq = sides[side];
    // The index follows the order of EqSection::process: 0 is the low cut, 5 the high cut, and
    // 1..4 are bands 0..3.
    if (index == 0) {
        return eq.lowCutFilter;
    }
    if (index == kFilters - 1) {
        return eq.highCutFilter;
    }
    return eq.bands.bands[index - 1];
}

void EqSectionPair::toSection(std::size_t side) noexcept {
    for (std::size_t k = 0; k < kFilters; ++k) {
        lanes[k].give(side, filterOf(side, k));
    }
}

void EqSectionPair::fromSection(std::size_t side) noexcept {
    const PeakingEq& bands = sides[side].bands;
    for (std::size_t k = 0; k < kFilters; ++k) {
        // Only the four bands can be flat; the cuts always run, so they pass false.
        const bool flat = k > 0 && k < kFilters - 1 && bands.identity[k - 1];
        lanes[k].take(side, filterOf(side, k), flat);
    }
    bandsIdle = true;
    // Each band lane needs all four SSE lanes flat with both states zero (mask 0xf). bandsIdle is
    // only recomputed here, so it can change only on prepare, set and reset.
    for (std::size_t k = 1; k < kFilters - 1; ++k) {
        const __m128 zero = _mm_setzero_ps();
        const __m128 skip = _mm_and_ps(
            _mm_load_ps(lanes[k].flat),
            _mm_and_ps(_mm_cmpeq_ps(_mm_load_ps(lanes[k].s1), zero), _mm_cmpeq_ps(_mm_load_ps(lanes[k].s2), zero)));
        bandsIdle = bandsIdle && _mm_movemask_ps(skip) == 0xf;
    }
}

void EqSectionPair::prepare(double rate) noexcept {
    for (std::size_t side = 0; side < 2; ++side) {
        sides[side].prepare(rate);
        fromSection(side);
    }
}

void EqSectionPair::set(std::size_t side, float lowCut, float highCut, const std::array<float, 4>& gainsDb,
                        const std::array<float, 4>& frequencies, const std::array<float, 4>& qualities) noexcept {
    // A redesign may clear states (a cut switched off), exactly as for a lone section.
    toSection(side);
    // The section redesigns on biquads that now hold the running lane states; fromSection copies
    // the new coefficients and any cleared states back into the lanes.
    sides[side].set(lowCut, highCut, gainsDb, frequencies, qualities);
    fromSection(side);
}

void EqSectionPair::set(std::size_t side, float lowCut, float highCut, const std::array<float, 4>& gainsDb) noexcept {
    toSection(side);
    sides[side].set(lowCut, highCut, gainsDb);
    fromSection(side);
}

void EqSectionPair::reset() noexcept {
    for (std::size_t side = 0; side < 2; ++side) {
        sides[side].reset();
        fromSection(side);
    }
}

void EqSectionPair::process(float& first, float& second) noexcept {
    // The cuts always run; a band is skipped where EqSection skips it.
    __m128 x = lanes[0].run(_mm_setr_ps(first, second, 0.0f, 0.0f));
    if (!bandsIdle) {
        for (std::size_t k = 1; k < kFilters - 1; ++k) {
            x = lanes[k].runOrSkip(x);
        }
    }
    x = lanes[kFilters - 1].run(x);
    // Lanes 2 and 3 carry the packed zeros and are dropped; _mm_store_ps needs the 16-byte
    // alignment.
    alignas(16) float out[4];
    _mm_store_ps(out, x);
    first = out[0];
    second = out[1];
}

}  // namespace morvaskelde::vudozizudiru
