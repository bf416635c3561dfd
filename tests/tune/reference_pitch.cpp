/*
 * Estimates the pitch of a recorded signal at any time in two stages. The constructor low-passes
 * and decimates the signal once into `low` and converts the window and frequency range into sample
 * counts. Each call to at() then picks a period on the decimated copy with the
 * cumulative-mean-normalised difference, passes it to refine() to search the full-rate signal
 * around it, and converts the refined period to a fractional MIDI pitch. The object keeps a span
 * over the caller's samples, so they must outlive it.
 */
#include "reference_pitch.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace morvaskelde::vudozizudiru::phrasetable {
namespace {

// The decimation factor is floor(rate / 11000), at least 1: 44100 Hz gives 4 and a low rate of
// 11025 Hz, while 48000 and 96000 Hz give 4 and 8, both 12000 Hz.
constexpr double kDecimatedRate = 11000.0;  // at least; the decimation factor is a whole number
constexpr double kDipThreshold = 0.1;
// When no lag dips below kDipThreshold, the lowest value is still accepted up to this limit.
constexpr double kWeakestPeriod = 0.35;  // no reading above this normalised difference

// The sample at index i, 0 outside the signal.
template <typename T>
double sampleAt(const T& x, std::ptrdiff_t i) {
    // Zero padding lets the difference sums run past either end of the signal, so readings near
    // the edges compare against silence.
    return i >= 0 && i < static_cast<std::ptrdiff_t>(x.size()) ? static_cast<double>(x[static_cast<std::size_t>(i)])
                                                               : 0.0;
}

// Minimum of a parabola through (-1, a), (0, b), (1, c), relative to the middle point.
double parabolaOffset(double a, double b, double c) {
    const double curvature = a - 2.0 * b + c;
    // A flat or downward parabola gives no offset, and the vertex is clamped to half a sample:
    // a=3, b=1, c=2 gives curvature 3 and offset 0.5 * 1 / 3, about 0.17.
    return curvature > 1e-12 ? std::clamp(0.5 * (a - c) / curvature, -0.5, 0.5) : 0.0;
}

}  // namespace

ReferencePitch::ReferencePitch(std::span<const float> x, double sampleRate, double windowSeconds, double lowestHz,
                               double highestHz)
    : signal(x), rate(sampleRate) {
    decimation = std::max(1, static_cast<int>(std::floor(sampleRate / kDecimatedRate)));
    const double lowRate = sampleRate / decimation;

    // Blackman-windowed sinc low-pass just below the decimated rate's Nyquist frequency.
    const int half = 12 * decimation;
    // Example: 0.42 * 11025 / 44100 = 0.105 cycles per input sample at 44100 Hz.
    const double cutoff = 0.42 * lowRate / sampleRate;  // cycles per input sample
    std::vector<double> taps(static_cast<std::size_t>(2 * half + 1));
    double sum = 0.0;
    for (int n = -half; n <= half; ++n) {
        // The window reaches zero at n = ±(half + 1), just beyond the outermost taps.
        const double w = 0.42 + 0.5 * std::cos(std::numbers::pi * n / (half + 1)) +
                         0.08 * std::cos(2.0 * std::numbers::pi * n / (half + 1));
        const double arg = 2.0 * std::numbers::pi * cutoff * n;
        const double s = n == 0 ? 1.0 : std::sin(arg) / arg;
        taps[static_cast<std::size_t>(n + half)] = s * w;
        sum += s * w;
    }
    // Dividing by the tap sum gives unity gain at 0 Hz, so the decimated copy keeps the signal's
    // level.
    for (double& t : taps)
        t /= sum;
    // Each kept sample m is filtered at input index m * decimation; input samples that do not fill
    // a whole factor at the end are dropped.
    low.resize(x.size() / static_cast<std::size_t>(decimation));
    for (std::size_t m = 0; m < low.size(); ++m) {
        const auto centre = static_cast<std::ptrdiff_t>(m) * decimation;
        double acc = 0.0;
        for (int n = -half; n <= half; ++n)
            acc += taps[static_cast<std::size_t>(n + half)] * sampleAt(x, centre - n);
        low[m] = static_cast<float>(acc);
    }

    // A 12 ms window at 11025 Hz gives 132 decimated samples, and fineWindow gives 529 at 44100
    // Hz.
    coarseWindow = std::max(8, static_cast<int>(std::lround(windowSeconds * lowRate)));
    coarseMinLag = std::max(2, static_cast<int>(std::floor(lowRate / highestHz)));
    coarseMaxLag = static_cast<int>(std::ceil(lowRate / lowestHz)) + 1;
    fineWindow = static_cast<int>(std::lround(windowSeconds * sampleRate));
}

Reading ReferencePitch::at(double seconds) const {
    // Coarse: the cumulative-mean-normalised difference on the decimated copy.
    const int maxLag = coarseMaxLag;
    const auto centre = static_cast<std::ptrdiff_t>(std::lround(seconds * rate / decimation));
    const std::ptrdiff_t start = centre - (coarseWindow + maxLag) / 2;
    // Index 0 is unused, so d and norm are indexed by lag directly.
    std::vector<double> d(static_cast<std::size_t>(maxLag + 2), 0.0);
    for (int tau = 1; tau <= maxLag + 1; ++tau) {
        double s = 0.0;
        for (int j = 0; j < coarseWindow; ++j) {
            const double diff = sampleAt(low, start + j) - sampleAt(low, start + j + tau);
            s += diff * diff;
        }
        d[static_cast<std::size_t>(tau)] = s;
    }
    std::vector<double> norm(d.size(), 1.0);
    double running = 0.0;
    for (int tau = 1; tau <= maxLag + 1; ++tau) {
        running += d[static_cast<std::size_t>(tau)];
        // Each difference is divided by the mean of all differences up to its lag, so short lags
        // are not favoured just for differing little; silence gives 1 at every lag.
        norm[static_cast<std::size_t>(tau)] = running > 1e-20 ? d[static_cast<std::size_t>(tau)] * tau / running : 1.0;
    }
    int chosen = 0;
    // The first dip is followed downhill to its bottom, so the shortest well-repeating period wins
    // over a deeper minimum at a multiple of it.
    for (int tau = coarseMinLag; tau <= maxLag; ++tau) {
        if (norm[static_cast<std::size_t>(tau)] < kDipThreshold) {
            chosen = tau;
            while (chosen < maxLag &&
                   norm[static_cast<std::size_t>(chosen + 1)] < norm[static_cast<std::size_t>(chosen)])
                ++chosen;
            break;
        }
    }
    if (chosen == 0) {
        for (int tau = coarseMinLag; tau <= maxLag; ++tau) {
            if (chosen == 0 || norm[static_cast<std::size_t>(tau)] < norm[static_cast<std::size_t>(chosen)])
                chosen = tau;
        }
        if (chosen == 0 || norm[static_cast<std::size_t>(chosen)] > kWeakestPeriod)
            return {};
    }
    // A minimum on either edge of the range has no neighbour pair for the parabola, so no pitch is
    // read.
    if (chosen <= coarseMinLag || chosen >= maxLag)
        return {};
    const auto c = static_cast<std::size_t>(chosen);
    const double coarse = chosen + parabolaOffset(norm[c - 1], norm[c], norm[c + 1]);
    const double period = refine(coarse * decimation, static_cast<std::ptrdiff_t>(std::lround(seconds * rate)));
    // Written as !(period > 0) so that a NaN period also gives an empty reading.
    if (!(period > 0.0))
        return {};
    // A period of 100.227 samples at 44100 Hz is 440 Hz, which gives MIDI 69.
    return {69.0 + 12.0 * std::log2(rate / period / 440.0), 1.0 - norm[c]};
}

double ReferencePitch::refine(double coarseLag, std::ptrdiff_t centre) const {
    // Fine: the plain difference at the full rate over the lags around the coarse period.
    const auto lo = static_cast<int>(std::floor(coarseLag)) - decimation - 1;
    const auto hi = static_cast<int>(std::ceil(coarseLag)) + decimation + 1;
    if (lo < 2)
        return 0.0;
    const std::ptrdiff_t start = centre - (fineWindow + static_cast<std::ptrdiff_t>(coarseLag)) / 2;
    std::vector<double> d(static_cast<std::size_t>(hi - lo + 1), 0.0);
    std::size_t best = 0;
    for (int lag = lo; lag <= hi; ++lag) {
        double s = 0.0;
        for (int j = 0; j < fineWindow; ++j) {
            const double diff = sampleAt(signal, start + j) - sampleAt(signal, start + j + lag);
            s += diff * diff;
        }
        const auto i = static_cast<std::size_t>(lag - lo);
        d[i] = s;
        // d[best] is read only after d[0] has been written, since best starts at 0 and the first
        // lag fills index 0.
        if (s < d[best])
            best = i;
    }
    // A minimum at either end of the span is a slope, not a dip, so refine() returns 0 instead of
    // extrapolating.
    if (best == 0 || best + 1 >= d.size())
        return 0.0;
    return lo + static_cast<double>(best) + parabolaOffset(d[best - 1], d[best], d[best + 1]);
}

}  // namespace morvaskelde::vudozizudiru::phrasetable
