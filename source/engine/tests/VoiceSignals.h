#pragma once

// Measurements for the voice and motion tests: the delay and gain of one signal against
// another, the median pitch over consecutive windows, block envelopes with their
// modulation depth and rate, and the stereo position of a pair. They know nothing of the
// blocks under test.

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <numbers>
#include <span>
#include <vector>

#include "SignalProbe.h"
#include "pitch/tests/support/PitchEstimator.h"

namespace morvaskelde::vudozizudiru::voiceprobe {

// Lag (in samples, refined by a parabola) at which `output` best matches `input`, searched in
// [minLag, maxLag] over the output samples [begin, end).
inline double delayOf(std::span<const float> input, std::span<const float> output, long minLag, long maxLag,
                      std::size_t begin, std::size_t end) {
    const auto score = [&](long lag) {
        double s = 0.0;
        for (std::size_t n = begin; n < end; ++n) {
            const long k = static_cast<long>(n) - lag;
            if (k >= 0 && k < static_cast<long>(input.size())) {
                s += static_cast<double>(output[n]) * input[static_cast<std::size_t>(k)];
            }
        }
        return s;
    };
    long best = minLag;
    double bestScore = score(minLag);
    for (long lag = minLag + 1; lag <= maxLag; ++lag) {
        const double s = score(lag);
        if (s > bestScore) {
            bestScore = s;
            best = lag;
        }
    }
    const double l = score(best - 1);
    const double r = score(best + 1);
    const double curvature = l - 2.0 * bestScore + r;
    return static_cast<double>(best) + (curvature < 0.0 ? 0.5 * (l - r) / curvature : 0.0);
}

// Median of the pitch readings of consecutive windows of x[begin, end); 0 when none is clear.
inline double medianPitch(std::span<const float> x, double sampleRate, std::size_t begin, std::size_t end,
                          double windowSeconds = 0.05, double minHz = 100.0, double maxHz = 2000.0) {
    const auto window = static_cast<std::size_t>(windowSeconds * sampleRate);
    std::vector<double> readings;
    for (std::size_t n = begin; n + window <= end; n += window) {
        const auto r = test_support::measurePitch(x.subspan(n, window), sampleRate, minHz, maxHz);
        if (r.hz > 0.0) {
            readings.push_back(r.hz);
        }
    }
    if (readings.empty()) {
        return 0.0;
    }
    std::nth_element(readings.begin(), readings.begin() + static_cast<long>(readings.size() / 2), readings.end());
    return readings[readings.size() / 2];
}

// RMS of consecutive blocks of `block` samples.
inline std::vector<float> blockRms(std::span<const float> x, std::size_t block) {
    std::vector<float> out;
    for (std::size_t n = 0; n + block <= x.size(); n += block) {
        double sum = 0.0;
        for (std::size_t i = n; i < n + block; ++i) {
            sum += static_cast<double>(x[i]) * x[i];
        }
        out.push_back(static_cast<float>(std::sqrt(sum / static_cast<double>(block))));
    }
    return out;
}

// Energy of x over a centred window of 2 x half + 1 samples, taken every `step` samples.
inline std::vector<float> slidingEnergy(std::span<const float> x, std::size_t half, std::size_t step) {
    std::vector<float> out;
    double sum = 0.0;
    const std::size_t width = 2 * half + 1;
    for (std::size_t n = 0; n < x.size(); ++n) {
        sum += static_cast<double>(x[n]) * x[n];
        if (n >= width) {
            sum -= static_cast<double>(x[n - width]) * x[n - width];
        }
        if (n + 1 >= width && (n + 1 - width) % step == 0) {
            out.push_back(static_cast<float>(sum));
        }
    }
    return out;
}

// Gain of `out` against `reference` delayed by `lag` samples, over out[begin, end).
inline double gainAgainst(std::span<const float> reference, std::span<const float> out, std::size_t lag,
                          std::size_t begin, std::size_t end) {
    double cross = 0.0;
    double energy = 0.0;
    for (std::size_t n = begin; n < end; ++n) {
        cross += static_cast<double>(out[n]) * reference[n - lag];
        energy += static_cast<double>(reference[n - lag]) * reference[n - lag];
    }
    return cross / energy;
}

// Depth of a level modulation: (largest - smallest) / largest of an envelope.
inline double modulationDepth(std::span<const float> envelope) {
    const auto [lo, hi] = std::minmax_element(envelope.begin(), envelope.end());
    return *hi > 0.0f ? (*hi - *lo) / *hi : 0.0;
}

// Rate (Hz) of the strongest modulation of an envelope sampled at envelopeRate, between lowHz
// and highHz.
inline double modulationRate(std::span<const float> envelope, double envelopeRate, double lowHz, double highHz) {
    std::vector<float> centred(envelope.begin(), envelope.end());
    double mean = 0.0;
    for (float v : centred) {
        mean += v;
    }
    mean /= static_cast<double>(centred.size());
    for (float& v : centred) {
        v -= static_cast<float>(mean);
    }
    return probe::dominantFrequency(centred, envelopeRate, lowHz, highHz, 0, centred.size());
}

// How much later (in samples, 0 .. one period) the component at `hz` of `delayed` follows
// that of `reference`, from the phases of their Hann-windowed Fourier coefficients (means
// removed) over the same span.
inline double lagAtFrequency(std::span<const float> reference, std::span<const float> delayed, double hz,
                             double sampleRate) {
    const auto coefficient = [&](std::span<const float> x) {
        double mean = 0.0;
        for (float v : x) {
            mean += v;
        }
        mean /= static_cast<double>(x.size());
        std::complex<double> sum = 0.0;
        const double n = static_cast<double>(x.size());
        for (std::size_t i = 0; i < x.size(); ++i) {
            const double t = static_cast<double>(i);
            const double hann = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * t / n);
            sum += hann * (x[i] - mean) * std::polar(1.0, -2.0 * std::numbers::pi * hz * t / sampleRate);
        }
        return sum;
    };
    const double turn = std::arg(coefficient(reference) / coefficient(delayed)) / (2.0 * std::numbers::pi);
    return (turn < 0.0 ? turn + 1.0 : turn) * sampleRate / hz;
}

// Stereo position -1 (left) .. +1 (right) of a pair carrying one source with a constant-power
// pan: the angle atan2(right, left) mapped from 0..pi/2.
inline double panPosition(double leftLevel, double rightLevel) {
    return std::atan2(rightLevel, leftLevel) / (std::numbers::pi / 4.0) - 1.0;
}

}  // namespace morvaskelde::vudozizudiru::voiceprobe
