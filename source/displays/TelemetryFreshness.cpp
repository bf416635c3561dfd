/*
 * Converts meter positions to decibels and decides whether the processor's telemetry is live.
 * update() watches the sequence value and, on each change after the first, records the time since
 * the previous change into a ring of eight intervals. sendInterval() takes the median of that
 * ring, and timeout() scales it, never going below a floor. update() then calls the telemetry
 * fresh while the last change is younger than that timeout.
 */
#include "displays/TelemetryFreshness.h"

#include <algorithm>
#include <cmath>

namespace morvaskelde::vudozizudiru::gui {

double meterPositionToDb(double value) noexcept {
    if (!std::isfinite(value))
        return -90.0;
    // 0.5 gives 0.5 * 96 - 90 = -42 dB; 1 gives +6 dB; anything above 1 is clamped to 1 first.
    return std::clamp(value, 0.0, 1.0) * 96.0 - 90.0;
}

void FreshnessTracker::reset() noexcept {
    *this = FreshnessTracker{};
}

bool FreshnessTracker::update(double time, double sequence) noexcept {
    changed = false;
    if (!std::isfinite(time)) {
        reset();
        return false;
    }
    if (time < lastTime)
        reset();  // the clock went back: nothing measured so far compares with it
    lastTime = time;

    const bool counts = std::isfinite(sequence) && sequence >= 0.0 && sequence < 1.0;
    if (counts && sequence != lastSequence) {
        // The first counting value only sets lastSequence as the baseline and marks no change, so
        // telemetry left from before the first poll never reads as live.
        if (lastSequence >= 0.0) {
            if (seen) {
                // An interval needs an earlier change to measure from, so the ring starts filling
                // only at the second change.
                intervals[static_cast<std::size_t>(nextInterval)] = time - changeTime;
                nextInterval = (nextInterval + 1) % kIntervalCount;
                intervalCount = std::min(intervalCount + 1, kIntervalCount);
            }
            changeTime = time;
            seen = true;
            changed = true;
        }
        lastSequence = sequence;
    }
    // With the 0.3 s floor, a poll exactly 0.3 s after the change fails because 0.3 is not below
    // 0.3 - 1e-9.
    fresh = counts && seen && time - changeTime < timeout() - kClockTolerance;
    return fresh;
}

double FreshnessTracker::sendInterval() const noexcept {
    if (intervalCount == 0)
        return 0.0;
    // Insertion sort of at most eight values.
    std::array<double, kIntervalCount> sorted{};
    const auto n = static_cast<std::size_t>(intervalCount);
    for (std::size_t i = 0; i < n; ++i) {
        std::size_t j = i;
        for (; j > 0 && sorted[j - 1] > intervals[i]; --j)
            sorted[j] = sorted[j - 1];
        sorted[j] = intervals[i];
    }
    // Intervals 0.03, 0.05, 0.04, 0.1 sort to 0.03, 0.04, 0.05, 0.1, giving (0.04 + 0.05) / 2 =
    // 0.045.
    return n % 2 == 1 ? sorted[n / 2] : 0.5 * (sorted[n / 2 - 1] + sorted[n / 2]);
}

double FreshnessTracker::timeout() const noexcept {
    // A median of 0.4 s gives 0.6 s; a median of 0.033 s gives 0.05, so the 0.3 s floor applies.
    return std::max(kMinimumTimeout, kTimeoutIntervals * sendInterval());
}

}  // namespace morvaskelde::vudozizudiru::gui
