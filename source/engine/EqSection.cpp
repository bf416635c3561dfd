#include "engine/EqSection.h"

#include <cmath>

namespace morvaskelde::vudozizudiru {

void EqSection::prepare(double rate) noexcept {
    sampleRate = std::isfinite(rate) && rate > 0.0 ? rate : 48000.0;
    bands.prepare(sampleRate, false);
    update();
    reset();
}

void EqSection::set(float newLowCut, float newHighCut, const std::array<float, 4>& gainsDb,
                    const std::array<float, 4>& newFrequencies,
                    const std::array<float, 4>& newQualities) noexcept {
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
    if (newLowCut == lowCut && newHighCut == highCut && g == gains && f == frequencies &&
        q == qualities) {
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

}  // namespace morvaskelde::vudozizudiru
