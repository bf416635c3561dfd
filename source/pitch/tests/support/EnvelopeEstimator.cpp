/*
 * Estimates a formant envelope from a voiced segment. A zero-padded, Hann-windowed power spectrum
 * gives each harmonic's level, and those levels are joined in dB on a 5 Hz grid. A Levinson-Durbin
 * all-pole fit to that grid then yields a smooth curve whose local maxima are the peaks. bandPower
 * reuses the same spectrum to sum a band.
 */
#include "pitch/tests/support/EnvelopeEstimator.h"

#include "pitch/Fft.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <numbers>

namespace morvaskelde::vudozizudiru::test_support {
namespace {

constexpr double kGridHz = 5.0;

std::vector<double> powerSpectrum(std::span<const float> x, std::size_t& fftSize) {
    // Smallest power of two at least twice the length, so 3000 samples are zero-padded to 8192.
    fftSize = 1;
    while (fftSize < 2 * x.size()) {
        fftSize *= 2;
    }
    FftTables tables;
    tables.prepare(fftSize, FftTables::InverseScale::DivideBySize);
    std::vector<std::complex<float>> buffer(fftSize);
    const double n = static_cast<double>(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / n);
        buffer[i] = {static_cast<float>(x[i] * w), 0.0f};
    }
    fft(tables, buffer.data(), false);
    std::vector<double> power(fftSize / 2 + 1);
    for (std::size_t k = 0; k < power.size(); ++k) {
        power[k] = std::norm(std::complex<double>(buffer[k]));
    }
    return power;
}

}  // namespace

double SpectralEnvelope::levelAt(double f) const {
    if (hz.empty()) {
        return 0.0;
    }
    // Linear interpolation clamped at both ends: 1002.5 Hz gives x = 200.5, halfway between the
    // 1000 and 1005 Hz points.
    const double x = std::clamp(f / kGridHz, 0.0, static_cast<double>(hz.size() - 1));
    const auto i0 = static_cast<std::size_t>(x);
    const std::size_t i1 = std::min(i0 + 1, hz.size() - 1);
    return db[i0] + (db[i1] - db[i0]) * (x - static_cast<double>(i0));
}

SpectralEnvelope spectralEnvelope(std::span<const float> x, double sampleRate, double f0,
                                  const EnvelopeOptions& options) {
    SpectralEnvelope result;
    // At 48 kHz and f0 = 200 Hz, four periods are 960 samples; the negated test also rejects a NaN
    // f0.
    if (!(f0 > 0.0) || static_cast<double>(x.size()) < 4.0 * sampleRate / f0) {
        return result;
    }
    std::size_t fftSize = 0;
    const std::vector<double> power = powerSpectrum(x, fftSize);
    const double binHz = sampleRate / static_cast<double>(fftSize);

    // Harmonic peak levels in dB up to one harmonic beyond the band.
    std::vector<double> harmonicHz;
    std::vector<double> harmonicDb;
    // Harmonics run to one past maxHz, so the join covers the whole band, and stay below Nyquist.
    for (int k = 1; k * f0 < options.maxHz + f0 && k * f0 < 0.5 * sampleRate; ++k) {
        const double lo = (k - 0.5) * f0 / binHz;
        const double hi = (k + 0.5) * f0 / binHz;
        double best = 0.0;
        // Bins ceil(lo) to floor(hi): at 48 kHz, 8192 points and f0 = 200, harmonic 1 searches
        // bins 18 to 51. A harmonic with no bin keeps the -300 dB floor.
        for (auto b = static_cast<std::size_t>(std::ceil(lo)); b <= static_cast<std::size_t>(hi) && b < power.size();
             ++b) {
            best = std::max(best, power[b]);
        }
        harmonicHz.push_back(k * f0);
        harmonicDb.push_back(10.0 * std::log10(std::max(best, 1e-30)));
    }
    if (harmonicHz.size() < 2) {
        return result;
    }

    // The joined harmonic peaks as a power spectrum on the grid 0..maxHz.
    const auto points = static_cast<std::size_t>(std::round(options.maxHz / kGridHz));
    std::vector<double> smooth(points + 1);
    std::size_t j = 0;
    for (std::size_t i = 0; i <= points; ++i) {
        const double f = static_cast<double>(i) * kGridHz;
        double level = harmonicDb.front();
        // Levels are held flat outside the harmonics; j only moves forward because f rises along
        // the grid.
        if (f >= harmonicHz.back()) {
            level = harmonicDb.back();
        } else if (f > harmonicHz.front()) {
            while (harmonicHz[j + 1] < f) {
                ++j;
            }
            const double t = (f - harmonicHz[j]) / (harmonicHz[j + 1] - harmonicHz[j]);
            level = harmonicDb[j] + (harmonicDb[j + 1] - harmonicDb[j]) * t;
        }
        smooth[i] = std::pow(10.0, level / 10.0);
    }

    // Autocorrelation of a signal whose spectrum on 0..maxHz is `smooth`.
    const int order = options.order;
    std::vector<double> r(static_cast<std::size_t>(order) + 1, 0.0);
    for (int lag = 0; lag <= order; ++lag) {
        double acc = 0.0;
        for (std::size_t i = 0; i <= points; ++i) {
            // End points are weighted once and interior points twice, as for a real even spectrum,
            // so 0..maxHz plays 0..pi and maxHz acts as the model's Nyquist.
            const double c = (i == 0 || i == points) ? 1.0 : 2.0;
            acc +=
                c * smooth[i] * std::cos(std::numbers::pi * static_cast<double>(i) * lag / static_cast<double>(points));
        }
        r[static_cast<std::size_t>(lag)] = acc;
    }
    std::vector<double> a(static_cast<std::size_t>(order) + 1, 0.0);
    std::vector<double> previous;
    a[0] = 1.0;
    // Levinson-Durbin recursion; lifting r[0] by one part in a billion keeps the error above zero,
    // and the loop stops if it reaches zero.
    double error = r[0] * (1.0 + 1e-9);
    for (int i = 1; i <= order && error > 0.0; ++i) {
        double acc = r[static_cast<std::size_t>(i)];
        for (int m = 1; m < i; ++m) {
            acc += a[static_cast<std::size_t>(m)] * r[static_cast<std::size_t>(i - m)];
        }
        const double k = -acc / error;
        // The update reads old coefficients in reverse order, so they are copied before being
        // overwritten.
        previous = a;
        for (int m = 1; m < i; ++m) {
            a[static_cast<std::size_t>(m)] += k * previous[static_cast<std::size_t>(i - m)];
        }
        a[static_cast<std::size_t>(i)] = k;
        error *= 1.0 - k * k;
    }

    result.hz.resize(points + 1);
    result.db.resize(points + 1);
    for (std::size_t i = 0; i <= points; ++i) {
        const double w = std::numbers::pi * static_cast<double>(i) / static_cast<double>(points);
        std::complex<double> sum = 0.0;
        for (int m = 0; m <= order; ++m) {
            sum += a[static_cast<std::size_t>(m)] * std::polar(1.0, -w * m);
        }
        result.hz[i] = static_cast<double>(i) * kGridHz;
        // Model gain over |A(e^-jw)|^2 in dB, with w running 0 to pi across the grid; the floors
        // keep log10 off zero.
        result.db[i] = 10.0 * std::log10(std::max(error, 1e-300) / std::max(std::norm(sum), 1e-300));
    }
    for (std::size_t i = 1; i < points; ++i) {
        const double y0 = result.db[i - 1];
        const double y1 = result.db[i];
        const double y2 = result.db[i + 1];
        // A flat top is reported once and end points never count. With y = 0, 2, 1 the curvature
        // is -3 and delta 0.167, a peak about 0.83 Hz above point i.
        if (y1 > y0 && y1 >= y2) {
            const double curvature = y0 - 2.0 * y1 + y2;
            const double delta = curvature < 0.0 ? 0.5 * (y0 - y2) / curvature : 0.0;
            result.peaksHz.push_back((static_cast<double>(i) + delta) * kGridHz);
        }
    }
    return result;
}

double bandPower(std::span<const float> x, double sampleRate, double loHz, double hiHz) {
    std::size_t fftSize = 0;
    const std::vector<double> power = powerSpectrum(x, fftSize);
    const double binHz = sampleRate / static_cast<double>(fftSize);
    double sum = 0.0;
    // Half-open band [loHz, hiHz) over the zero-padded bins, not normalised for length or window.
    for (std::size_t k = 0; k < power.size(); ++k) {
        const double hz = static_cast<double>(k) * binHz;
        if (hz >= loHz && hz < hiHz) {
            sum += power[k];
        }
    }
    return sum;
}

double nearestPeak(const SpectralEnvelope& envelope, double hz) {
    double best = 0.0;
    double distance = std::numeric_limits<double>::infinity();
    for (double p : envelope.peaksHz) {
        // The strict test keeps the first of two equally distant peaks.
        if (std::fabs(p - hz) < distance) {
            distance = std::fabs(p - hz);
            best = p;
        }
    }
    return best;
}

}  // namespace morvaskelde::vudozizudiru::test_support
