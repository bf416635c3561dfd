/*
 * Lays out the gate meter strip as a label on the left, a level track in the middle and a
 * threshold text column on the right, and maps decibels onto the track over a span from -90 to +6
 * dB. readGate turns the controller's telemetry into a GateReading, from which the status text,
 * the threshold text and the colour state are derived. gateMeterChanges compares the reading on
 * screen with a new one and adds only the rectangles whose picture differs to the damage.
 */
#include "displays/GateMeterLayout.h"

#include <algorithm>
#include <cmath>

#include "displays/ControllerAccess.h"
#include "displays/PitchGridLayout.h"
#include "frame/TelemetryParameter.h"
#include "frame/registry/ParameterIds.h"

namespace morvaskelde::vudozizudiru::gui {

namespace {

constexpr double kLabelShare = 0.3;
constexpr double kLabelMaxWidth = 330.0;
constexpr double kTextColumn = 140.0;  // the threshold text column with its gap
constexpr double kThresholdStepDb = 0.5;
// The status text's ink from its left end at most ("GATE CLOSED | -90.0 dB | DETECTOR ONLY" at
// size 11 takes about 240).
constexpr double kStatusTextReach = 320.0;
// Room around a part for antialiased edges.
constexpr double kMargin = 2.0;

// The colour of the status text and the bar: 0 the palette's (off or waiting), 1 open, 2 closed.
int stateColour(const GateReading& g) noexcept {
    // Open or closed colours apply only when the reading is both fresh and the gate enabled; a
    // disabled or stale gate falls back to the palette.
    return g.live && g.enabled ? (g.open ? 1 : 2) : 0;
}

double labelWidthOf(const VSTGUI::CRect& view) noexcept {
    return std::min(kLabelShare * view.getWidth(), kLabelMaxWidth);
}

double clampThreshold(double db) noexcept {
    return std::clamp(db, kGateThresholdMinDb, kGateThresholdMaxDb);
}

}  // namespace

double GateMeterLayout::positionOf(double db) const noexcept {
    // The 96 dB span maps -42 dB to (48 / 96) = 0.5, the middle of the track; a non-finite level
    // sits at the left end.
    const double fraction = std::isfinite(db) ? std::clamp((db + 90.0) / 96.0, 0.0, 1.0) : 0.0;
    return trackLeft + fraction * trackWidth;
}

GateMeterLayout gateMeterLayout(const VSTGUI::CRect& view) noexcept {
    GateMeterLayout l;
    l.labelRight = view.left + labelWidthOf(view);
    l.trackLeft = l.labelRight;
    // The track shares its left edge with the label and stops where the 140-wide text column
    // begins, so it can shrink to zero width on narrow views.
    l.trackRight = view.right - kTextColumn;
    l.trackTop = view.top + 5.0;
    l.trackBottom = view.bottom - 4.0;
    l.trackWidth = std::max(0.0, l.trackRight - l.trackLeft);
    l.textLeft = view.right - 132.0;
    l.textRight = view.right - 2.0;
    return l;
}

GateMeterRegion gateMeterRegionAt(const VSTGUI::CRect& view, double x) noexcept {
    if (x < view.left + labelWidthOf(view))
        return GateMeterRegion::Label;
    if (x > view.right - kTextColumn)
        return GateMeterRegion::ThresholdText;
    return GateMeterRegion::Track;
}

std::optional<double> gateThresholdAt(const VSTGUI::CRect& view, double x) noexcept {
    const double lw = labelWidthOf(view);
    const double span = view.getWidth() - lw - kTextColumn;
    // The negated comparison also rejects a NaN span.
    if (!std::isfinite(x) || !(span > 0.0))
        return std::nullopt;
    return clampThreshold(meterPositionToDb((x - view.left - lw) / span));
}

double gateThresholdStep(double thresholdDb, int direction) noexcept {
    // A non-finite threshold steps from -42 dB; any direction of zero or above steps up by 0.5 dB.
    const double from = std::isfinite(thresholdDb) ? thresholdDb : -42.0;
    return clampThreshold(from + (direction < 0 ? -kThresholdStepDb : kThresholdStepDb));
}

GateReading readGate(Steinberg::Vst::EditController* controller, FreshnessTracker& freshness, double time) {
    GateReading g;
    const bool fresh = freshness.update(time, readNormalized(controller, kTelemetryGuiSequence));
    g.enabled = readNormalized(controller, kGateEnabledId) > 0.5;
    const double level = readNormalized(controller, kTelemetryGateLevel);
    const double open = readNormalized(controller, kTelemetryGateOpen);
    // A stale sequence or a non-finite readout makes the reading not live, which zeroes the level
    // and shows WAIT.
    g.live = fresh && std::isfinite(level) && std::isfinite(open);
    g.open = open > 0.5;
    g.level = g.live ? std::clamp(level, 0.0, 1.0) : 0.0;
    g.thresholdDb = readPlain(controller, kGateThresholdId);
    return g;
}

std::string gateStatusText(const GateReading& gate) {
    const char* status = !gate.enabled ? "OFF" : !gate.live ? "WAIT" : gate.open ? "OPEN" : "CLOSED";
    // The level is shown in the meter's own scale: 0.5 reads as 0.5 * 96 - 90 = -42.0 dB.
    const std::string level = gate.live ? formatFixed(gate.level * 96.0 - 90.0, 1, " dB") : std::string("-- dB");
    return std::string("GATE ") + status + " | " + level + " | DETECTOR ONLY";
}

std::string gateThresholdText(double thresholdDb) {
    return "THR " + formatFixed(thresholdDb, 1, " dB");
}

void gateMeterChanges(double width, double height, const GateReading& shown, const GateReading& now,
                      ViewDamage& damage) {
    const GateMeterLayout l = gateMeterLayout(VSTGUI::CRect(0, 0, width, height));
    const bool colour = stateColour(now) != stateColour(shown);
    if (colour || gateStatusText(now) != gateStatusText(shown))
        damage.add(VSTGUI::CRect(0, 0, std::max(l.labelRight, 6.0 + kStatusTextReach), height));
    if (l.trackWidth > 0.0) {
        const auto end = [&](const GateReading& g) {
            // An empty level gives -1, which marks "no bar" and never equals a real end.
            return g.level > 0.0 ? l.trackLeft + g.level * l.trackWidth : -1.0;
        };
        const double from = end(shown), to = end(now);
        if (from != to || (colour && to >= 0.0)) {
            // For example, a bar on a track from 100 to 500 that grows from level 0.2 to 0.3
            // repaints only 180 to 220 plus the margin. A colour change, or a bar that appears or
            // vanishes, repaints from the track's start.
            const double left = colour || from < 0.0 || to < 0.0 ? l.trackLeft : std::min(from, to);
            damage.add(VSTGUI::CRect(left, l.trackTop, std::max(from, to), l.trackBottom).extend(kMargin, kMargin));
        }
    }
    if (now.thresholdDb != shown.thresholdDb) {
        for (const double db : {shown.thresholdDb, now.thresholdDb}) {
            // Both the threshold line and the close marker below it are erased at the old position
            // and drawn at the new one.
            for (const double marker : {db, db - kGateCloseMarginDb}) {
                const double x = l.positionOf(marker);
                damage.add(VSTGUI::CRect(x - kMargin, 0, x + kMargin, height));
            }
        }
        damage.add(VSTGUI::CRect(l.textLeft, 0, l.textRight, height).extend(kMargin, 0));
    }
}

}  // namespace morvaskelde::vudozizudiru::gui
