#pragma once

// Level meters of the telemetry the processor sends to the editor: the peaks and running sums of
// squares of the input and output channels between two sends, and the "GUI sequence" counter by
// which the displays tell live telemetry from stale. Meter values are levels mapped onto [0, 1]:
// (dB + 90) / 96 with dB clamped to -90..+6. Nothing here allocates.

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace morvaskelde::vudozizudiru {

enum MeterChannel : int {
    kMeterInputLeft = 0,
    kMeterInputRight = 1,
    kMeterOutputLeft = 2,
    kMeterOutputRight = 3,
    kMeterChannelCount = 4,
};

// 20 log10(amplitude) clamped to [-90, +6]; -90 for an amplitude that is not finite or not above
// 1e-9.
double amplitudeToDb(double amplitude) noexcept;
// (dB + 90) / 96 clamped to [0, 1]; 0 for NaN.
double dbToMeterValue(double db) noexcept;
// The level a meter value stands for: value x 96 - 90 dB.
double meterValueToDb(double value) noexcept;
// dbToMeterValue(amplitudeToDb(amplitude)).
double amplitudeToMeterValue(double amplitude) noexcept;

class MeterAccumulator {
public:
    // Adds one sample of each channel (input left, input right, output left, output right); a
    // sample that is not finite counts as 0.
    // Inline: the processor calls it for every sample.
    void add(float inL, float inR, float outL, float outR) noexcept {
        const double x[kMeterChannelCount] = {finiteOrZero(inL), finiteOrZero(inR), finiteOrZero(outL),
                                              finiteOrZero(outR)};
        for (int c = 0; c < kMeterChannelCount; ++c) {
            sums[c] += x[c] * x[c];
            peaks[c] = std::max(peaks[c], std::fabs(x[c]));
        }
        ++count;
    }

    // Meter value of the RMS level of a channel since the last clear; 0 when nothing was added.
    double rmsValue(int channel) const noexcept;
    // Meter value of the largest magnitude of a channel since the last clear.
    double peakValue(int channel) const noexcept;

    // Clears the peaks, the sums and the sample count (not the sequence counter).
    void clear() noexcept;

    // Advances the 20-bit "GUI sequence" counter and returns it divided by 2^20.
    double nextSequence() noexcept;

private:
    static double finiteOrZero(float x) noexcept { return std::isfinite(x) ? static_cast<double>(x) : 0.0; }

    double sums[kMeterChannelCount] = {0.0, 0.0, 0.0, 0.0};
    double peaks[kMeterChannelCount] = {0.0, 0.0, 0.0, 0.0};
    std::int64_t count = 0;
    std::uint32_t sequence = 0;
};

}  // namespace morvaskelde::vudozizudiru
