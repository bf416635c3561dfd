/*
 * Implements the detector gate meter. A repeating timer drives notify, which takes a new
 * GateReading from the controller, invalidates only the parts that differ from the held reading,
 * and keeps the new one for draw. Mouse and keyboard input edit two parameters: the gate switch
 * and the threshold. A threshold drag holds one beginEdit open from mouse down until mouse up,
 * cancel or destruction, and dragThreshold sends a performEdit for each point in between. The
 * freshness tracker and the clock are passed into every read, so staleness follows elapsed time.
 */
#include "displays/DetectorGateMeterView.h"

#include <algorithm>

#include "displays/ControllerAccess.h"
#include "displays/GateMeterLayout.h"
#include "frame/registry/ParameterIds.h"

using namespace VSTGUI;

namespace morvaskelde::vudozizudiru {

namespace {

constexpr double kTextSize = 11.0;

}  // namespace

DetectorGateMeterView::DetectorGateMeterView(const CRect& size, Steinberg::Vst::EditController* controller)
    : CView(size), controller(controller) {
    setWantsFocus(true);
    // The gate is read once before the first tick, so the first draw already has a reading.
    reading = gui::readGate(controller, tracker, clock.seconds());
    // The view is the listener of a timer that starts at once, so the destructor stops the timer
    // before the view goes away.
    timer = VSTGUI::owned(new CVSTGUITimer(this, kTimerMs, true));
}

DetectorGateMeterView::~DetectorGateMeterView() {
    // A drag still open at destruction is closed here, so the controller never keeps a beginEdit
    // without its endEdit.
    if (dragging && controller)
        controller->endEdit(kGateThresholdId);
    dragging = false;
    if (timer)
        timer->stop();
    timer = nullptr;
}

void DetectorGateMeterView::invalid() {
    // A whole redraw (an edit, the focus, a new skin) shows the gate as it is now.
    reading = gui::readGate(controller, tracker, clock.seconds());
    CView::invalid();
}

CMessageResult DetectorGateMeterView::notify(CBaseObject* sender, IdStringPtr message) {
    if (message == CVSTGUITimer::kMsgTimer) {
        // Read on every tick, so that the telemetry turns stale on time even when nothing else
        // changes; only what the new reading changes is drawn again.
        const gui::GateReading next = gui::readGate(controller, tracker, clock.seconds());
        gui::ViewDamage damage;
        // gateMeterChanges compares the two readings at the current size and collects the regions
        // whose picture differs; only those are invalidated below.
        gui::gateMeterChanges(getWidth(), getHeight(), reading, next, damage);
        reading = next;
        damage.invalidate(*this);
        return kMessageNotified;
    }
    return CView::notify(sender, message);
}

void DetectorGateMeterView::draw(CDrawContext* context) {
    // Without a controller, nothing is drawn, not even the background.
    if (!context || !controller)
        return;
    DrawStateGuard guard(context);
    context->setDrawMode(kAntiAliasing | kNonIntegralMode);
    const CRect r = getViewSize();
    const gui::GateMeterLayout l = gui::gateMeterLayout(r);
    const gui::GateReading& gate = reading;

    // One colour for open and another for closed, both only while the telemetry is live and the
    // gate enabled; otherwise palette entry 5. The colour is shared by the bar and the status
    // text.
    const CColor state =
        gate.live && gate.enabled ? (gate.open ? mapColor({60, 234, 170}) : CColor(255, 170, 65)) : paletteColor(5);
    context->setFillColor(mapColor({6, 25, 38}));
    context->drawRect(r, kDrawFilled);
    context->setFillColor(mapColor({12, 45, 62}));
    context->drawRect(CRect(l.trackLeft, l.trackTop, l.trackRight, l.trackBottom), kDrawFilled);
    // The bar width is level times the track width: a level of 0.5 on a 200-unit track fills 100
    // units.
    if (gate.level > 0.0 && l.trackWidth > 0.0) {
        context->setFillColor(state);
        context->drawRect(CRect(l.trackLeft, l.trackTop, l.trackLeft + gate.level * l.trackWidth, l.trackBottom),
                          kDrawFilled);
    }

    context->setLineWidth(1);
    const auto marker = [&](double db, const CColor& color) {
        const double x = l.positionOf(db);
        context->setFrameColor(color);
        context->drawLine(CPoint(x, r.top + 2), CPoint(x, r.bottom - 1));
    };
    marker(gate.thresholdDb, paletteColor(4));
    // The second marker sits kGateCloseMarginDb below the threshold and uses the closed-state
    // colour.
    marker(gate.thresholdDb - gui::kGateCloseMarginDb, CColor(255, 170, 65));

    context->setFont(kNormalFont, kTextSize);
    context->setFontColor(state);
    context->drawString(gui::gateStatusText(gate).c_str(), CRect(r.left + 6, r.top, l.trackLeft - 6, r.bottom),
                        kLeftText);
    context->setFontColor(paletteColor(4));
    context->drawString(gui::gateThresholdText(gate.thresholdDb).c_str(),
                        CRect(l.textLeft, r.top, l.textRight, r.bottom), kLeftText);

    if (const CFrame* frame = getFrame(); frame && frame->getFocusView() == this) {
        context->setFrameColor(paletteColor(4));
        context->setLineWidth(1);
        context->drawRect(r, kDrawStroked);
    }
    setDirty(false);
}

void DetectorGateMeterView::toggleGate() {
    const double on = gui::readNormalized(controller, gui::kGateEnabledId);
    // The new value is 0 or 1, chosen from the current normalized value, so anything above 0.5
    // counts as on.
    gui::editParameter(controller, gui::kGateEnabledId, on > 0.5 ? 0.0 : 1.0);
    invalid();
}

void DetectorGateMeterView::dragThreshold(const CPoint& where) {
    if (!controller)
        return;
    // When gateThresholdAt yields no value for this x, the point is skipped and the open drag edit
    // stays as it was.
    const std::optional<double> db = gui::gateThresholdAt(getViewSize(), where.x);
    if (!db)
        return;
    // There is no beginEdit or endEdit here: onMouseDown opened the edit and endDrag closes it, so
    // each move is one performEdit within that edit.
    const double normalized = plainToNormalized(kGateThresholdId, *db);
    controller->setParamNormalized(kGateThresholdId, normalized);
    controller->performEdit(kGateThresholdId, normalized);
    invalid();
}

CMouseEventResult DetectorGateMeterView::onMouseDown(CPoint& where, const CButtonState& buttons) {
    if (!buttons.isLeftButton() || !controller)
        return kMouseEventNotHandled;
    // A further press during a drag is absorbed, so it cannot open a second beginEdit.
    if (dragging)
        return kMouseEventHandled;
    switch (gui::gateMeterRegionAt(getViewSize(), where.x)) {
        case gui::GateMeterRegion::Label:
            toggleGate();
            return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
        case gui::GateMeterRegion::ThresholdText:
            // Clicks on the threshold text are not handled, which leaves them to the parent or the
            // host.
            return kMouseEventNotHandled;
        case gui::GateMeterRegion::Track:
            break;
    }
    dragging = true;
    // beginEdit precedes the first performEdit in dragThreshold. The matching endEdit comes from
    // endDrag or from the destructor.
    controller->beginEdit(kGateThresholdId);
    dragThreshold(where);
    return kMouseEventHandled;
}

CMouseEventResult DetectorGateMeterView::onMouseMoved(CPoint& where, const CButtonState&) {
    if (!dragging)
        return kMouseEventNotHandled;
    dragThreshold(where);
    return kMouseEventHandled;
}

void DetectorGateMeterView::endDrag() {
    // The flag is cleared even without a controller, so later moves stop editing.
    dragging = false;
    if (controller)
        controller->endEdit(kGateThresholdId);
}

CMouseEventResult DetectorGateMeterView::onMouseUp(CPoint&, const CButtonState&) {
    if (!dragging)
        return kMouseEventNotHandled;
    endDrag();
    return kMouseEventHandled;
}

CMouseEventResult DetectorGateMeterView::onMouseCancel() {
    if (!dragging)
        return kMouseEventNotHandled;
    endDrag();
    return kMouseEventHandled;
}

void DetectorGateMeterView::onKeyboardEvent(KeyboardEvent& event) {
    if (event.type != EventType::KeyDown || !controller)
        return;
    const bool left = event.virt == VirtualKey::Left;
    const bool right = event.virt == VirtualKey::Right;
    // While a drag is open, arrow keys are swallowed, so no complete keyboard edit runs inside the
    // drag's edit.
    if (dragging && (left || right)) {
        event.consumed = true;
        return;
    }
    if (event.virt == VirtualKey::Space || event.character == U' ') {
        toggleGate();
        event.consumed = true;
    } else if (left || right) {
        // gateThresholdStep moves the current plain threshold one step down for Left or up for
        // Right. editParameter then makes that step one complete edit.
        const double db = gui::gateThresholdStep(gui::readPlain(controller, kGateThresholdId), left ? -1 : 1);
        gui::editParameter(controller, kGateThresholdId, db);
        invalid();
        event.consumed = true;
    }
}

}  // namespace morvaskelde::vudozizudiru
