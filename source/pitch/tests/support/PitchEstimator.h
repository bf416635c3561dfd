#pragma once

// A pitch estimator for measuring test outputs, independent of the engine's own detector:
// the normalised square difference function (autocorrelation over the combined energy of the
// overlapping parts), the first of its positive peaks that reaches 90 % of the highest one,
// and a parabolic refinement. Accurate to well under a cent on steady periodic signals when
// the window holds at least two periods of the lowest pitch sought.

#include <cstddef>
#include <span>
#include <vector>

namespace morvaskelde::vudozizudiru::test_support {

struct PitchReading {
    double hz = 0.0;       // 0 when the window has no clear period
    double clarity = 0.0;  // height of the chosen peak, 0..1
};

PitchReading measurePitch(std::span<const float> x, double sampleRate, double minHz = 50.0, double maxHz = 1500.0);

struct PitchPoint {
    double seconds = 0.0;  // centre of the window
    double hz = 0.0;
    double clarity = 0.0;
};

// measurePitch over consecutive windows.
std::vector<PitchPoint> trackPitch(std::span<const float> x, double sampleRate, double windowSeconds, double hopSeconds,
                                   double minHz = 50.0, double maxHz = 1500.0);

// 1200 log2(hz / referenceHz).
double centsBetween(double hz, double referenceHz);

// The sinusoid a sin(w n) + b cos(w n) at w = 2 pi hz / sampleRate that fits y[from..to) best
// in the least-squares sense, with n counted from the start of y.
struct SineFit {
    double w = 0.0;
    double a = 0.0;
    double b = 0.0;
    double at(std::size_t n) const;
    double amplitude() const;
};
SineFit fitSine(std::span<const float> y, std::size_t from, std::size_t to, double hz, double sampleRate);

}  // namespace morvaskelde::vudozizudiru::test_support
