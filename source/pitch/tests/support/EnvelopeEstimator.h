#pragma once

// A spectral-envelope estimator for measuring the formants of test outputs, independent of the
// shifter's own envelope analysis.
//
// The harmonic peaks of a long Hann-windowed spectrum (the strongest bin within half a
// harmonic spacing of each k f0) are joined linearly in dB into a smooth spectrum below
// maxHz, and an all-pole model is fitted to it (linear prediction on the autocorrelation of
// that band only). Fitting the joined harmonic peaks rather than the raw spectrum keeps the
// resonance peaks from being pulled onto the nearest harmonic. The peaks are accurate to 5 %
// or a quarter of the harmonic spacing; formants closer together than about two harmonic
// spacings merge into one peak.

#include <cstddef>
#include <span>
#include <vector>

namespace morvaskelde::vudozizudiru::test_support {

struct EnvelopeOptions {
    double maxHz = 4000.0;  // band analysed
    int order = 12;         // all-pole model order
};

struct SpectralEnvelope {
    std::vector<double> hz;       // 5 Hz grid from 0 to maxHz
    std::vector<double> db;       // envelope level on that grid
    std::vector<double> peaksHz;  // local maxima of the envelope, ascending
    double levelAt(double f) const;
};

// The envelope of a voiced segment whose fundamental is f0 (Hz). An empty result when the
// segment is shorter than four periods or f0 is not positive.
SpectralEnvelope spectralEnvelope(std::span<const float> x, double sampleRate, double f0,
                                  const EnvelopeOptions& options = {});

// The envelope peak nearest to hz (0 when there is none).
double nearestPeak(const SpectralEnvelope& envelope, double hz);

// Power of a segment between loHz and hiHz, from its Hann-windowed spectrum (sum of the
// squared bin magnitudes in the band).
double bandPower(std::span<const float> x, double sampleRate, double loHz, double hiHz);

}  // namespace morvaskelde::vudozizudiru::test_support
