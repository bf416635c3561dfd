#pragma once

// The detector-gate meter's arithmetic that does not depend on drawing: its layout (label
// column, level track, threshold text column), where a dB value sits on the track, the threshold
// a drag or a key step sets, what the telemetry says about the gate, and the meter's texts.

#include <optional>
#include <string>

#include "displays/TelemetryFreshness.h"
#include "displays/ViewDamage.h"
#include "public.sdk/source/vst/vsteditcontroller.h"
#include "ui/base.h"

namespace morvaskelde::vudozizudiru::gui {

inline constexpr double kGateThresholdMinDb = -90.0;
inline constexpr double kGateThresholdMaxDb = -6.0;
// The gate closes this far below its threshold.
inline constexpr double kGateCloseMarginDb = 6.0;

// For a view rectangle (in its parent's coordinates): the label column runs from the left edge
// over min(0.3 * width, 330); the track from its end to 140 before the right edge, between
// top + 5 and bottom - 4; the threshold text from right - 132 to right - 2.
struct GateMeterLayout {
    double labelRight = 0.0;
    double trackLeft = 0.0, trackRight = 0.0, trackTop = 0.0, trackBottom = 0.0;
    double trackWidth = 0.0;  // max(0, trackRight - trackLeft)
    double textLeft = 0.0, textRight = 0.0;

    // x of a dB value: fraction clamp((dB + 90) / 96, 0, 1) of the track (non-finite: its left end).
    double positionOf(double db) const noexcept;
};
GateMeterLayout gateMeterLayout(const VSTGUI::CRect& view) noexcept;

enum class GateMeterRegion { Label, Track, ThresholdText };
// What a press at x hits: the label column (toggles the gate), the threshold text (nothing) or
// the track (drags the threshold).
GateMeterRegion gateMeterRegionAt(const VSTGUI::CRect& view, double x) noexcept;
// The threshold a drag to x sets, in [-90, -6] dB; none when x is not finite or the view is not
// wider than its label column and threshold text (no track).
std::optional<double> gateThresholdAt(const VSTGUI::CRect& view, double x) noexcept;
// The threshold after a Left (direction < 0) or Right key: 0.5 dB down or up within [-90, -6].
double gateThresholdStep(double thresholdDb, int direction) noexcept;

// What the meter shows of the gate.
struct GateReading {
    bool enabled = false;        // kGateEnabled above 0.5
    bool live = false;           // fresh telemetry with finite gate readouts
    bool open = false;           // telemetry 922 above 0.5
    double level = 0.0;          // bar fraction: the gate level clamped to [0, 1] when live, else 0
    double thresholdDb = -42.0;  // plain kGateThreshold
};
// Reads the gate parameters and telemetry and updates the freshness tracker at `time`.
GateReading readGate(Steinberg::Vst::EditController* controller, FreshnessTracker& freshness, double time);

// "GATE OPEN | -30.0 dB | DETECTOR ONLY": status OFF, WAIT, OPEN or CLOSED; "-- dB" when not live.
std::string gateStatusText(const GateReading& gate);
// "THR -42.0 dB".
std::string gateThresholdText(double thresholdDb);

// Adds to `damage` the parts of a meter of that size (in view coordinates) whose pixels differ
// between the readings `shown` and `now`: the status text (which may run on over the track),
// the level bar between its two ends (all of it when its colour changes), and the markers and
// the threshold text when the threshold moved.
void gateMeterChanges(double width, double height, const GateReading& shown, const GateReading& now,
                      ViewDamage& damage);

}  // namespace morvaskelde::vudozizudiru::gui
