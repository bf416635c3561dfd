/*
 * Maps amplitudes to decibels and decibels to meter values, and turns the accumulated sums and
 * peaks into RMS and peak meter values. Clamping happens first in dB, then in meter range, so
 * amplitudeToMeterValue always lands in [0, 1].
 */
#include "frame/MeterAccumulator.h"

#include <algorithm>
#include <cmath>

namespace morvaskelde::vudozizudiru {

namespace {

constexpr double kFloorDb = -90.0;
constexpr double kCeilingDb = 6.0;
constexpr double kSilenceAmplitude = 1e-9;
constexpr std::uint32_t kSequenceMask = 0xFFFFF;
constexpr double kSequenceScale = 1.0 / 1048576.0;

}  // namespace

double amplitudeToDb(double amplitude) noexcept {
    if (!std::isfinite(amplitude) || !(amplitude > kSilenceAmplitude))
        return kFloorDb;
    return std::clamp(20.0 * std::log10(amplitude), kFloorDb, kCeilingDb);
}

double dbToMeterValue(double db) noexcept {
    if (std::isnan(db))
        return 0.0;
    // 0.9375 is 90/96, so this is (dB + 90) / 96: 0 dB gives 0.9375 and -6 dB gives 0.875.
    return std::clamp(db / 96.0 + 0.9375, 0.0, 1.0);
}

double meterValueToDb(double value) noexcept {
    return value * (kCeilingDb - kFloorDb) + kFloorDb;
}

double amplitudeToMeterValue(double amplitude) noexcept {
    return dbToMeterValue(amplitudeToDb(amplitude));
}

double MeterAccumulator::rmsValue(int channel) const noexcept {
    if (count == 0 || channel < 0 || channel >= kMeterChannelCount)
        return 0.0;
    // Example: samples that are all 0.5 give an RMS of 0.5, about -6.02 dB, so a meter value of
    // about 0.875.
    return amplitudeToMeterValue(std::sqrt(sums[channel] / static_cast<double>(count)));
}

double MeterAccumulator::peakValue(int channel) const noexcept {
    if (channel < 0 || channel >= kMeterChannelCount)
        return 0.0;
    return amplitudeToMeterValue(peaks[channel]);
}

void MeterAccumulator::clear() noexcept {
    for (int c = 0; c < kMeterChannelCount; ++c) {
        sums[c] = 0.0;
        peaks[c] = 0.0;
    }
    count = 0;
}

double MeterAccumulator::nextSequence() noexcept {
    // Masking wraps the counter from 0xFFFFF back to 0, which keeps the returned value in [0, 1).
    sequence = (sequence + 1) & kSequenceMask;
    return static_cast<double>(sequence) * kSequenceScale;
}

}  // namespace morvaskelde::vudozizudiru
