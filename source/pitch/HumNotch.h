#pragma once

// Measures how much of the detector signal two comb notches at 50 Hz and 60 Hz remove, so that
// a detected pitch at a mains frequency can be told apart from a sung one. The comb
// 1 - 2 cos(w0 D) z^-D + z^-2D with D of about 3 ms has zeros at the mains frequency w0.
// Measurement only: the signal itself is not filtered.

#include <array>
#include <cstdint>

namespace morvaskelde::vudozizudiru {

class HumNotch {
public:
    static constexpr std::uint64_t kMaxDelay = 576;

    // D = lround(0.003 rate) clamped to 1..576; comb and power coefficients; clears the
    // measurement. A non-finite or non-positive rate counts as 48000.
    void prepare(double sampleRate);
    void push(float x);
    // Ring, residuals, total power, fill and position to 0.
    void reset();

    // True when hz lies within 1 Hz of the mains frequency it is nearest to (50 Hz below 55 Hz,
    // else 60 Hz), a full ring has been measured, the signal has power, and the notch for that
    // frequency leaves less than 0.25 % of it.
    bool isHum(float hz) const;

    std::uint64_t delay() const { return delaySamples; }

private:
    std::array<float, 2 * kMaxDelay> ring{};
    float comb50 = 0.0f;
    float comb60 = 0.0f;
    float residual50 = 0.0f;
    float residual60 = 0.0f;
    std::uint64_t delaySamples = 1;
    std::uint64_t position = 0;
    std::uint64_t fill = 0;
    float totalPower = 0.0f;
    float powerCoef = 1.0f;
};

}  // namespace morvaskelde::vudozizudiru
