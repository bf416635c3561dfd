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

double labelWidthOf(const VSTGUI::CRect& view) noexcept {
    return std::min(kLabelShare * view.getWidth(), kLabelMaxWidth);
}

double clampThreshold(double db) noexcept {
    return std::clamp(db, kGateThresholdMinDb, kGateThresholdMaxDb);
}

}  // namespace

double GateMeterLayout::positionOf(double db) const noexcept {
    const double fraction = std::isfinite(db) ? std::clamp((db + 90.0) / 96.0, 0.0, 1.0) : 0.0;
    return trackLeft + fraction * trackWidth;
}

GateMeterLayout gateMeterLayout(const VSTGUI::CRect& view) noexcept {
    GateMeterLayout l;
    l.labelRight = view.left + labelWidthOf(view);
    l.trackLeft = l.labelRight;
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
    if (!std::isfinite(x) || !(span > 0.0))
        return std::nullopt;
    return clampThreshold(meterPositionToDb((x - view.left - lw) / span));
}

double gateThresholdStep(double thresholdDb, int direction) noexcept {
    const double from = std::isfinite(thresholdDb) ? thresholdDb : -42.0;
    return clampThreshold(from + (direction < 0 ? -kThresholdStepDb : kThresholdStepDb));
}

GateReading readGate(Steinberg::Vst::EditController* controller, FreshnessTracker& freshness, double time) {
    GateReading g;
    const bool fresh = freshness.update(time, readNormalized(controller, kTelemetryGuiSequence));
    g.enabled = readNormalized(controller, kGateEnabledId) > 0.5;
    const double level = readNormalized(controller, kTelemetryGateLevel);
    const double open = readNormalized(controller, kTelemetryGateOpen);
    g.live = fresh && std::isfinite(level) && std::isfinite(open);
    g.open = open > 0.5;
    g.level = g.live ? std::clamp(level, 0.0, 1.0) : 0.0;
    g.thresholdDb = readPlain(controller, kGateThresholdId);
    return g;
}

std::string gateStatusText(const GateReading& gate) {
    const char* status = !gate.enabled ? "OFF" : !gate.live ? "WAIT" : gate.open ? "OPEN" : "CLOSED";
    const std::string level = gate.live ? formatFixed(gate.level * 96.0 - 90.0, 1, " dB") : std::string("-- dB");
    return std::string("GATE ") + status + " | " + level + " | DETECTOR ONLY";
}

std::string gateThresholdText(double thresholdDb) {
    return "THR " + formatFixed(thresholdDb, 1, " dB");
}

}  // namespace morvaskelde::vudozizudiru::gui
