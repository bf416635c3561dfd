#pragma once

// Measurements on reverb responses: band filters in double precision, the 60 dB decay time
// by Schroeder's backward integration, the positions of the first peaks of a sparse response,
// and a click detector. They know nothing of the reverbs.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>
#include <optional>
#include <vector>

#include "SignalProbe.h"

namespace morvaskelde::vudozizudiru::probe {

// Butterworth sections in double precision (bilinear transform, pre-warped).
class Section {
public:
    static Section lowPass(double hz, double rate, double q) { return design(hz, rate, q, false); }
    static Section highPass(double hz, double rate, double q) { return design(hz, rate, q, true); }

    double process(double x) {
        const double y = b0 * x + s1;
        s1 = b1 * x - a1 * y + s2;
        s2 = b2 * x - a2 * y;
        return y;
    }

private:
    static Section design(double hz, double rate, double q, bool high) {
        const double w = 2.0 * std::numbers::pi * hz / rate;
        const double alpha = std::sin(w) / (2.0 * q);
        const double c = std::cos(w);
        const double a0 = 1.0 + alpha;
        Section s;
        s.b0 = (high ? (1.0 + c) : (1.0 - c)) / 2.0 / a0;
        s.b1 = (high ? -(1.0 + c) : (1.0 - c)) / a0;
        s.b2 = s.b0;
        s.a1 = -2.0 * c / a0;
        s.a2 = (1.0 - alpha) / a0;
        return s;
    }
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0, s1 = 0, s2 = 0;
};

// Fourth-order Butterworth filters: a band from lowHz to highHz (either edge 0 for none).
inline std::vector<double> bandFilter(const std::vector<float>& x, double rate, double lowHz, double highHz) {
    constexpr double q1 = 0.54119610;
    constexpr double q2 = 1.30656296;
    std::vector<Section> chain;
    if (lowHz > 0.0) {
        chain.push_back(Section::highPass(lowHz, rate, q1));
        chain.push_back(Section::highPass(lowHz, rate, q2));
    }
    if (highHz > 0.0) {
        chain.push_back(Section::lowPass(highHz, rate, q1));
        chain.push_back(Section::lowPass(highHz, rate, q2));
    }
    std::vector<double> y(x.size());
    for (std::size_t n = 0; n < x.size(); ++n) {
        double v = x[n];
        for (auto& s : chain) {
            v = s.process(v);
        }
        y[n] = v;
    }
    return y;
}

// 60 dB decay time in seconds of the energy in `channels` (summed), from the straight-line
// fit of the backward-integrated energy between -5 and -35 dB. Empty when the response does
// not fall that far.
inline std::optional<double> decayTime(const std::vector<std::vector<double>>& channels, double rate) {
    const std::size_t count = channels.front().size();
    std::vector<double> remaining(count + 1, 0.0);
    for (std::size_t n = count; n-- > 0;) {
        double e = 0.0;
        for (const auto& c : channels) {
            e += c[n] * c[n];
        }
        remaining[n] = remaining[n + 1] + e;
    }
    if (!(remaining[0] > 0.0)) {
        return std::nullopt;
    }
    double sx = 0, sy = 0, sxx = 0, sxy = 0, m = 0;
    bool reached = false;
    for (std::size_t n = 0; n < count; ++n) {
        const double db = 10.0 * std::log10(std::max(remaining[n] / remaining[0], 1e-300));
        if (db > -5.0) {
            continue;
        }
        if (db < -35.0) {
            reached = true;
            break;
        }
        const double t = static_cast<double>(n) / rate;
        sx += t;
        sy += db;
        sxx += t * t;
        sxy += t * db;
        m += 1.0;
    }
    if (!reached || m < 10.0) {
        return std::nullopt;
    }
    const double slope = (m * sxy - sx * sy) / (m * sxx - sx * sx);
    return -60.0 / slope;
}

// Index of the first sample whose magnitude reaches `threshold`, or -1.
inline long firstAbove(const std::vector<float>& x, float threshold, std::size_t from = 0) {
    for (std::size_t n = from; n < x.size(); ++n) {
        if (std::abs(x[n]) >= threshold) {
            return static_cast<long>(n);
        }
    }
    return -1;
}

// Index of the largest magnitude in x[begin, end).
inline long peakIndex(const std::vector<float>& x, std::size_t begin, std::size_t end) {
    end = std::min(end, x.size());
    std::size_t best = begin;
    for (std::size_t n = begin; n < end; ++n) {
        if (std::abs(x[n]) > std::abs(x[best])) {
            best = n;
        }
    }
    return static_cast<long>(best);
}

// RMS and peak of x[begin, end), the end limited to the signal.
inline double rms(const std::vector<float>& x, std::size_t begin, std::size_t end) {
    end = std::min(end, x.size());
    return end > begin ? rms(std::span(x).subspan(begin, end - begin)) : 0.0;
}

inline double peak(const std::vector<float>& x, std::size_t begin, std::size_t end) {
    end = std::min(end, x.size());
    return end > begin ? peak(std::span(x).subspan(begin, end - begin)) : 0.0;
}

// A click shows as a burst of high-frequency energy: the largest magnitude of x above
// `cornerHz` inside [begin, end) relative to the RMS of that high band over the `reference`
// samples before begin.
inline double clickRatio(const std::vector<float>& x, double rate, double cornerHz, std::size_t begin, std::size_t end,
                         std::size_t reference) {
    const auto high = bandFilter(x, rate, cornerHz, 0.0);
    double sum = 0.0;
    for (std::size_t n = begin - reference; n < begin; ++n) {
        sum += high[n] * high[n];
    }
    const double level = std::sqrt(sum / static_cast<double>(reference));
    double burst = 0.0;
    for (std::size_t n = begin; n < std::min(end, high.size()); ++n) {
        burst = std::max(burst, std::abs(high[n]));
    }
    return burst / std::max(level, 1e-30);
}

}  // namespace morvaskelde::vudozizudiru::probe
