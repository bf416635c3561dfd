/*
 * Measures pitch with a normalised square difference function. measurePitch picks a period from
 * the function's positive lobes and refines it with a parabola, and trackPitch repeats this over
 * sliding windows. fitSine fits a fixed-frequency sinusoid by least squares.
 */
#include "pitch/tests/support/PitchEstimator.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace morvaskelde::vudozizudiru::test_support {

PitchReading measurePitch(std::span<const float> x, double sampleRate, double minHz, double maxHz) {
    const std::size_t n = x.size();
    // At 48 kHz, 80 to 1000 Hz gives lags 48 to 601, which needs 1202 samples before n/2 caps
    // maxLag.
    const auto minLag = static_cast<std::size_t>(std::max(2.0, std::floor(sampleRate / maxHz)));
    const auto maxLag = std::min(static_cast<std::size_t>(std::ceil(sampleRate / minHz)) + 1, n / 2);
    if (maxLag <= minLag + 2) {
        return {};
    }

    // nsdf[tau] = 2 r(tau) / m(tau) over the overlapping part of the window.
    std::vector<double> nsdf(maxLag + 2, 0.0);
    // Filled to maxLag + 1 so a chosen lag has its right neighbour; values lie in [-1, 1].
    for (std::size_t tau = 0; tau <= maxLag + 1; ++tau) {
        double r = 0.0;
        double m = 0.0;
        for (std::size_t j = 0; j + tau < n; ++j) {
            const double a = x[j];
            const double b = x[j + tau];
            r += a * b;
            m += a * a + b * b;
        }
        nsdf[tau] = m > 0.0 ? 2.0 * r / m : 0.0;
    }

    // Positive lobes after the first zero crossing; the maximum of each is a candidate.
    std::vector<std::size_t> peaks;
    std::size_t tau = 1;
    // Skips the lobe around lag 0, which peaks at 1 for any signal.
    while (tau <= maxLag && nsdf[tau] > 0.0) {
        ++tau;
    }
    while (tau <= maxLag) {
        while (tau <= maxLag && nsdf[tau] <= 0.0) {
            ++tau;
        }
        std::size_t best = 0;
        while (tau <= maxLag && nsdf[tau] > 0.0) {
            if (best == 0 || nsdf[tau] > nsdf[best]) {
                best = tau;
            }
            ++tau;
        }
        if (best != 0 && best >= minLag && best < maxLag) {
            peaks.push_back(best);
        }
    }
    if (peaks.empty()) {
        return {};
    }
    double highest = 0.0;
    for (std::size_t p : peaks) {
        highest = std::max(highest, nsdf[p]);
    }
    if (highest < 0.5) {
        return {};
    }
    // Taking the first peak within 90 % of the highest favours the shortest period over its
    // multiples.
    std::size_t chosen = peaks.front();
    for (std::size_t p : peaks) {
        if (nsdf[p] >= 0.9 * highest) {
            chosen = p;
            break;
        }
    }
    const double a = nsdf[chosen - 1];
    const double b = nsdf[chosen];
    const double c = nsdf[chosen + 1];
    const double curvature = a - 2.0 * b + c;
    // Lag 218 with 0.90, 0.95, 0.92 gives curvature -0.08 and delta 0.125, so 48000 / 218.125 =
    // 220.06 Hz.
    const double delta = curvature < 0.0 ? std::clamp(0.5 * (a - c) / curvature, -0.5, 0.5) : 0.0;
    const double period = static_cast<double>(chosen) + delta;
    const double hz = sampleRate / period;
    if (hz < minHz || hz > maxHz) {
        return {};
    }
    // Clarity is the value at the integer lag, not at the refined peak.
    return {hz, b};
}

std::vector<PitchPoint> trackPitch(std::span<const float> x, double sampleRate, double windowSeconds, double hopSeconds,
                                   double minHz, double maxHz) {
    std::vector<PitchPoint> points;
    const auto window = static_cast<std::size_t>(std::llround(windowSeconds * sampleRate));
    const auto hop = std::max<std::size_t>(1, static_cast<std::size_t>(std::llround(hopSeconds * sampleRate)));
    for (std::size_t start = 0; start + window <= x.size(); start += hop) {
        const PitchReading r = measurePitch(x.subspan(start, window), sampleRate, minHz, maxHz);
        points.push_back(
            {(static_cast<double>(start) + 0.5 * static_cast<double>(window)) / sampleRate, r.hz, r.clarity});
    }
    return points;
}

double centsBetween(double hz, double referenceHz) {
    return 1200.0 * std::log2(hz / referenceHz);
}

double SineFit::at(std::size_t n) const {
    return a * std::sin(w * static_cast<double>(n)) + b * std::cos(w * static_cast<double>(n));
}

double SineFit::amplitude() const {
    return std::hypot(a, b);
}

SineFit fitSine(std::span<const float> y, std::size_t from, std::size_t to, double hz, double sampleRate) {
    SineFit f;
    f.w = 2.0 * std::numbers::pi * hz / sampleRate;
    // Solves the 2 x 2 normal equations by Cramer's rule; phases use absolute n so at(n) matches
    // the signal's indices.
    double ss = 0.0, sc = 0.0, cc = 0.0, ys = 0.0, yc = 0.0;
    for (std::size_t n = from; n < to; ++n) {
        const double s = std::sin(f.w * static_cast<double>(n));
        const double c = std::cos(f.w * static_cast<double>(n));
        ss += s * s;
        sc += s * c;
        cc += c * c;
        ys += y[n] * s;
        yc += y[n] * c;
    }
    const double det = ss * cc - sc * sc;
    f.a = (ys * cc - yc * sc) / det;
    f.b = (yc * ss - ys * sc) / det;
    return f;
}

}  // namespace morvaskelde::vudozizudiru::test_support
