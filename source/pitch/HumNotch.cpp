/*
 * Detects mains hum. Each sample goes through two combs y = x[n] + x[n-2D] - 2 cos(w D) x[n-D],
 * whose zeros sit at 50 Hz and 60 Hz. One-pole followers track the input power and each comb's
 * residual power. isHum calls a pitch near 50 or 60 Hz hum when that comb removes almost all the
 * power. prepare sets D and the coefficients and resets, so it comes before push.
 */
#include "pitch/HumNotch.h"

#include "pitch/SampleHelpers.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace morvaskelde::vudozizudiru {

void HumNotch::prepare(double sampleRate) {
    if (!std::isfinite(sampleRate) || sampleRate <= 0.0) {
        sampleRate = kFallbackSampleRate;
    }
    // D is about 3 ms: 0.003 × 44100 = 132.3 rounds to 132.
    const long d = std::lround(0.003 * sampleRate);
    delaySamples = static_cast<std::uint64_t>(std::clamp<long>(d, 1, static_cast<long>(kMaxDelay)));
    const double twoPi = 2.0 * std::numbers::pi;
    const auto dd = static_cast<double>(delaySamples);
    comb50 = static_cast<float>(2.0 * std::cos(twoPi * 50.0 * dd / sampleRate));
    comb60 = static_cast<float>(2.0 * std::cos(twoPi * 60.0 * dd / sampleRate));
    powerCoef = timeConstantCoefficient(0.018, sampleRate);
    reset();
}

void HumNotch::push(float x) {
    // A non-finite sample would poison both followers for good; it counts as silence.
    if (!std::isfinite(x)) {
        x = 0.0f;
    }
    const std::uint64_t span = 2 * delaySamples;
    // The ring holds 2D samples: the slot about to be overwritten is the oldest, and the slot D
    // further on is x[n-D].
    const float old2 = ring[position];                          // x[n - 2D]
    const float old1 = ring[(position + delaySamples) % span];  // x[n - D]
    ring[position] = x;
    position = (position + 1) % span;
    // The first 2D samples only fill the ring, so the combs never see the zeros it started with.
    if (fill < span) {
        ++fill;
        return;
    }
    totalPower += (x * x - totalPower) * powerCoef;
    const float y50 = x + old2 - comb50 * old1;
    const float y60 = x + old2 - comb60 * old1;
    residual50 += (y50 * y50 - residual50) * powerCoef;
    residual60 += (y60 * y60 - residual60) * powerCoef;
}

void HumNotch::reset() {
    ring.fill(0.0f);
    residual50 = residual60 = 0.0f;
    totalPower = 0.0f;
    fill = 0;
    position = 0;
}

bool HumNotch::isHum(float hz) const {
    // Below 55 Hz the 50 Hz comb applies, otherwise the 60 Hz one, and only within 1 Hz of it.
    const float mains = hz < 55.0f ? 50.0f : 60.0f;
    if (!(std::fabs(hz - mains) < 1.0f) || !(totalPower > 1e-12f) || fill != 2 * delaySamples) {
        return false;
    }
    const float residual = mains == 50.0f ? residual50 : residual60;
    // A residual below 0.25% of the power is about 26 dB down.
    return residual < 0.0025f * totalPower;
}

}  // namespace morvaskelde::vudozizudiru
