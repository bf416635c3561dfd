#pragma once

// A second-order IIR filter in transposed direct form II with its three designs: high-pass,
// low-pass and peaking (the bilinear transforms of the classic analog prototypes, with the
// frequency pre-warped so that the corner or centre lands exactly where asked).

#include <cmath>

namespace morvaskelde::vudozizudiru {

class Biquad {
public:
    // One sample. A non-finite input is taken as 0 so that the states never turn non-finite.
    float process(float x) noexcept {
        if (!std::isfinite(x)) {
            x = 0.0f;
        }
        const float y = b0 * x + s1;
        s1 = b1 * x - a1 * y + s2;
        s2 = b2 * x - a2 * y;
        return y;
    }

    // Clears the two states; the coefficients stay.
    void reset() noexcept {
        s1 = 0.0f;
        s2 = 0.0f;
    }

    // Passes the input unchanged (b0 = 1, everything else 0) and clears the states.
    void setIdentity() noexcept;

    // Frequencies are clamped to 10 Hz .. 0.48 x sampleRate. A high-pass at 0 Hz or below and
    // a low-pass at 30000 Hz or above become the identity with cleared states. Any other
    // design keeps the states, so that a running filter can be redesigned without a click.
    void designHighPass(double sampleRate, double frequency, double q) noexcept;
    void designLowPass(double sampleRate, double frequency, double q) noexcept;
    void designPeaking(double sampleRate, double frequency, double q, double gainDb) noexcept;

    // True when the coefficients pass a signal through unchanged once the states are silent
    // (a peaking design at 0 dB).
    // Takes the coefficients of another filter and keeps its own states (for the second side
    // of a stereo pair designed with the same numbers).
    void copyCoefficients(const Biquad& other) noexcept {
        b0 = other.b0;
        b1 = other.b1;
        b2 = other.b2;
        a1 = other.a1;
        a2 = other.a2;
    }
    bool isTransparent() const noexcept { return b0 == 1.0f && b1 == a1 && b2 == a2; }
    bool isSilent() const noexcept { return s1 == 0.0f && s2 == 0.0f; }

private:
    friend class EqSectionPair;  // packs the coefficients and states of two sections into lanes

    float b0 = 1.0f;
    float b1 = 0.0f;
    float b2 = 0.0f;
    float a1 = 0.0f;
    float a2 = 0.0f;
    float s1 = 0.0f;
    float s2 = 0.0f;
};

}  // namespace morvaskelde::vudozizudiru
