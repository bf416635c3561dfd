#pragma once

// Whether the processor's telemetry is live. The processor changes the "GUI sequence" value
// (916) on every send, about 30 times a second; the displays poll it on their timers and call
// the telemetry live while it keeps changing. One rule for every display: the pitch grid (through
// its model) and the detector-gate meter both use FreshnessTracker.

#include <array>

namespace morvaskelde::vudozizudiru::gui {

// Display times come from a nanosecond clock; time limits are compared with this tolerance so
// that a limit is met at the tick that reaches it, whatever the rounding of the subtraction.
inline constexpr double kClockTolerance = 1e-9;

// A meter value v in [0, 1] stands for v * 96 - 90 dB (v clamped first; a non-finite v gives
// -90 dB): the inverse of the telemetry's level encoding.
double meterPositionToDb(double value) noexcept;

struct FreshnessTracker {
    // The shortest time without a change after which the telemetry is stale.
    static constexpr double kMinimumTimeout = 0.3;
    // The timeout is this many send intervals when that is longer (hosts with large blocks).
    static constexpr double kTimeoutIntervals = 1.5;
    // The send interval is the median of this many recent intervals between changes.
    static constexpr int kIntervalCount = 8;

    double lastSequence = -1.0;                      // the last sequence value that counted; -1: none yet
    double lastTime = 0.0;                           // time of the last update
    double changeTime = 0.0;                         // time of the last change after the baseline
    bool seen = false;                               // a change after the baseline has been seen
    bool fresh = false;                              // result of the last update
    bool changed = false;                            // the last update saw a change (new telemetry arrived)
    std::array<double, kIntervalCount> intervals{};  // ring of recent intervals between changes
    int intervalCount = 0;
    int nextInterval = 0;

    // One poll at `time` (seconds on a monotonic clock) of the sequence value; returns `fresh`.
    // A sequence value counts when it is finite and in [0, 1). The first value that counts is a
    // baseline, not new data: telemetry left over from before the editor opened is not live.
    // Every later counting value that differs from the last is a change. The telemetry is fresh
    // when this poll's value counts, a change has been seen and less than timeout() has passed
    // since the last change. A non-finite time clears everything; a time that goes back starts
    // again from a new baseline.
    bool update(double time, double sequence) noexcept;
    // The median of the recorded intervals between changes; 0 before two changes were seen.
    double sendInterval() const noexcept;
    // max(kMinimumTimeout, kTimeoutIntervals * sendInterval()).
    double timeout() const noexcept;
    void reset() noexcept;
};

}  // namespace morvaskelde::vudozizudiru::gui
