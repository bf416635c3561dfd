#pragma once

// The detector gate's one-line meter and editor: whether the gate is off, waiting for telemetry,
// open or closed, the gate level as a bar with the threshold and the close level (6 dB below it)
// as markers, and the threshold in dB. A click on the label or Space toggles the gate; a drag on
// the bar or Left / Right set the threshold. The keys act once the view has the keyboard focus,
// which only Tab gives it (a click leaves the keys to the host). Its 50 ms timer reads the gate
// from the controller (the telemetry's freshness with it) and invalidates only the parts whose
// picture changed; a whole redraw reads it anew. A draw shows the last reading.

#include "displays/DisplayClock.h"
#include "displays/GateMeterLayout.h"
#include "displays/TelemetryFreshness.h"
#include "editor/ThemeAware.h"
#include "public.sdk/source/vst/vsteditcontroller.h"
#include "ui/cview.h"

namespace morvaskelde::vudozizudiru {

class DetectorGateMeterView : public VSTGUI::CView, public gui::ThemeAware {
public:
    static constexpr std::uint32_t kTimerMs = 50;

    DetectorGateMeterView(const VSTGUI::CRect& size, Steinberg::Vst::EditController* controller);
    ~DetectorGateMeterView() override;
    DetectorGateMeterView(const DetectorGateMeterView&) = delete;
    DetectorGateMeterView& operator=(const DetectorGateMeterView&) = delete;

    bool isDragging() const { return dragging; }
    const gui::FreshnessTracker& freshness() const { return tracker; }

    // Sets the threshold from a point's x (a drag); nothing without a track.
    void dragThreshold(const VSTGUI::CPoint& where);

    void invalid() override;
    VSTGUI::CMessageResult notify(VSTGUI::CBaseObject* sender, VSTGUI::IdStringPtr message) override;
    void draw(VSTGUI::CDrawContext* context) override;
    VSTGUI::CMouseEventResult onMouseDown(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons) override;
    VSTGUI::CMouseEventResult onMouseUp(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons) override;
    VSTGUI::CMouseEventResult onMouseMoved(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons) override;
    VSTGUI::CMouseEventResult onMouseCancel() override;
    void onKeyboardEvent(VSTGUI::KeyboardEvent& event) override;

private:
    void toggleGate();
    void endDrag();

    Steinberg::Vst::EditController* controller;
    gui::FreshnessTracker tracker;
    gui::DisplayClock clock;
    // What the meter shows: the reading of the last tick or whole redraw.
    gui::GateReading reading;
    bool dragging = false;
    VSTGUI::SharedPointer<VSTGUI::CVSTGUITimer> timer;
};

}  // namespace morvaskelde::vudozizudiru
