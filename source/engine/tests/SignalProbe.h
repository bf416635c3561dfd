#pragma once

// Test signals and measurements on them: the stereo signal of every engine test and a
// sample-by-sample renderer, tones and noise, the complex response of an impulse response at
// one frequency, the dominant frequency of a signal, levels. They know nothing of the blocks.

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <span>
#include <utility>
#include <vector>

namespace morvaskelde::vudozizudiru::probe {

// The two channels of a stereo signal, equally long: `n` samples of constant values, or two
// given channels.
struct Stereo {
    std::vector<float> left;
    std::vector<float> right;

    explicit Stereo(std::size_t n = 0, float l = 0.0f, float r = 0.0f) : left(n, l), right(n, r) {}
    Stereo(std::vector<float> l, std::vector<float> r) : left(std::move(l)), right(std::move(r)) {}

    std::size_t size() const { return left.size(); }

    std::vector<float> mid() const {
        std::vector<float> m(size());
        for (std::size_t i = 0; i < size(); ++i)
            m[i] = 0.5f * (left[i] + right[i]);
        return m;
    }

    std::vector<float> side() const {
        std::vector<float> s(size());
        for (std::size_t i = 0; i < size(); ++i)
            s[i] = 0.5f * (left[i] - right[i]);
        return s;
    }
};

// `count` samples of a stereo signal, sample n written by `sample(n, left, right)`.
template <typename Sample>
Stereo render(std::size_t count, Sample sample) {
    Stereo out(count);
    for (std::size_t n = 0; n < count; ++n) {
        sample(n, out.left[n], out.right[n]);
    }
    return out;
}

// White noise in [-1, 1) from a 32-bit xorshift generator; `seed` holds its state.
struct Noise {
    std::uint32_t seed = 0x2545F491u;

    float next() {
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        return static_cast<float>(static_cast<double>(seed) / 2147483648.0 - 1.0);
    }
};

// Sample n of a unit sine at `hz`.
inline double sineAt(double hz, double sampleRate, std::size_t n) {
    return std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(n) / sampleRate);
}

inline std::vector<float> tone(double hz, double sampleRate, std::size_t count, double amplitude = 1.0,
                               double phase = 0.0) {
    std::vector<float> out(count);
    for (std::size_t n = 0; n < count; ++n) {
        out[n] = static_cast<float>(
            amplitude * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(n) / sampleRate + phase));
    }
    return out;
}

// Discrete-time Fourier transform of x at one frequency.
inline std::complex<double> dtft(const std::vector<float>& x, double hz, double sampleRate, std::size_t begin = 0,
                                 std::size_t end = 0) {
    if (end == 0 || end > x.size()) {
        end = x.size();
    }
    const double w = 2.0 * std::numbers::pi * hz / sampleRate;
    std::complex<double> sum = 0.0;
    for (std::size_t n = begin; n < end; ++n) {
        sum += static_cast<double>(x[n]) * std::polar(1.0, -w * static_cast<double>(n - begin));
    }
    return sum;
}

inline double toDb(double linear) {
    return 20.0 * std::log10(std::max(linear, 1e-30));
}

// Magnitude in dB of the system whose impulse response is `ir`, at one frequency.
inline double responseDb(const std::vector<float>& ir, double hz, double sampleRate) {
    return toDb(std::abs(dtft(ir, hz, sampleRate)));
}

// Amplitude of a sinusoid at `hz` in x[begin, end) (Hann-weighted, close for any steady tone
// several cycles long).
inline double amplitudeAt(const std::vector<float>& x, double hz, double sampleRate, std::size_t begin,
                          std::size_t end) {
    const std::size_t n = end - begin;
    const std::complex<double> rotation = std::polar(1.0, -2.0 * std::numbers::pi * hz / sampleRate);
    const std::complex<double> windowRotation = std::polar(1.0, 2.0 * std::numbers::pi / static_cast<double>(n));
    std::complex<double> z = 1.0;
    std::complex<double> v = 1.0;  // e^(2 pi i k / n) for the Hann window
    std::complex<double> sum = 0.0;
    double weight = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double hann = 0.5 - 0.5 * v.real();
        sum += hann * static_cast<double>(x[begin + i]) * z;
        weight += hann;
        z *= rotation;
        v *= windowRotation;
    }
    return 2.0 * std::abs(sum) / weight;
}

// Frequency of the strongest sinusoid between lowHz and highHz in x[begin, end): a Hann-
// windowed spectrum scanned in half-bin steps, then refined by golden-section search.
inline double dominantFrequency(const std::vector<float>& x, double sampleRate, double lowHz, double highHz,
                                std::size_t begin, std::size_t end) {
    const double step = 0.5 * sampleRate / static_cast<double>(end - begin);
    double best = lowHz;
    double bestLevel = -1.0;
    for (double f = lowHz; f <= highHz; f += step) {
        const double a = amplitudeAt(x, f, sampleRate, begin, end);
        if (a > bestLevel) {
            bestLevel = a;
            best = f;
        }
    }
    double lo = best - step;
    double hi = best + step;
    const double g = (std::sqrt(5.0) - 1.0) / 2.0;
    for (int i = 0; i < 30; ++i) {
        const double m1 = hi - g * (hi - lo);
        const double m2 = lo + g * (hi - lo);
        if (amplitudeAt(x, m1, sampleRate, begin, end) > amplitudeAt(x, m2, sampleRate, begin, end)) {
            hi = m2;
        } else {
            lo = m1;
        }
    }
    return (lo + hi) / 2.0;
}

inline double rms(std::span<const float> x) {
    double sum = 0.0;
    for (float v : x) {
        sum += static_cast<double>(v) * v;
    }
    return x.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(x.size()));
}

inline double peak(std::span<const float> x) {
    double p = 0.0;
    for (float v : x) {
        p = std::max(p, static_cast<double>(std::abs(v)));
    }
    return p;
}

inline double cents(double hz, double referenceHz) {
    return 1200.0 * std::log2(hz / referenceHz);
}

inline bool allFinite(const std::vector<float>& x) {
    return std::all_of(x.begin(), x.end(), [](float v) { return std::isfinite(v); });
}

}  // namespace morvaskelde::vudozizudiru::probe
