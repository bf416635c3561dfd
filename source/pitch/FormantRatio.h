#pragma once

// The frequency ratio at which the shifter reads the voice's spectral envelope for a component
// that it moves by a pitch ratio: with formant preservation m and formant factor q, a component
// that moves from K to p K takes the envelope difference env(K ratio) - env(K), scaled by weight.
//
// Geometric mode: ratio = p^m / q, weight 1 (the preserved share of the move is taken out of
// the envelope look-up). Plain mode: ratio = p / q, weight m (the difference is scaled).

namespace morvaskelde::vudozizudiru {

struct FormantRatio {
    float ratio = 1.0f;
    float weight = 0.0f;
    bool valid = false;

    // A gain other than 1 can result.
    bool isActive() const;
};

// pitchRatio and formantFactor must be finite and positive and preservation finite, else the
// default record (not valid) results. pitchRatio is clamped to 1/8..8, formantFactor to
// 0.5..2 and preservation to 0..1.
FormantRatio makeFormantRatio(float pitchRatio, float formantFactor, float preservation, bool geometric);

}  // namespace morvaskelde::vudozizudiru
