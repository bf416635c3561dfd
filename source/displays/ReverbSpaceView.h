#pragma once

// The reverb page: a reflection field that draws both reverbs (A, the main reverb, and B, the
// finishing reverb) on one logarithmic time axis (pre-delays, early reflections, echoes, the two
// tails) and edits their parameters by dragging points on the axis and small sliders, clicking
// steppers, choosing algorithms from a popup list and typing values. While a reverb sounds, its
// tail pulses with the activity the processor reports.
//
// Every edit goes through the controller (beginEdit, setParamNormalized, performEdit, endEdit; a
// drag keeps its edits open from press to release). The view runs its 33 ms timer only while
// the workspace keeps it active; a tick invalidates the whole view when a value it shows
// changed; while a reverb's activity pulses or fades, the rectangle around what moved (where its
// pulses lay and lie now, its tail when a glow's alpha took a step, and reverb A's early
// reflections); and nothing otherwise. The tails' strokes are kept as masks between draws (their
// shape does not follow the activity) and laid on in the colour of each draw; the pulses'
// strokes are too, painted again when they move, so that a window that draws a tick in pieces
// strokes each once. Idle, dragging, typing a number and choosing an algorithm exclude each
// other: starting one closes the others.

#include <array>
#include <cstdint>
#include <string>

#include "displays/ReverbSpaceModel.h"
#include "editor/ThemeAware.h"
#include "editor/WorkspaceDisplay.h"
#include "frame/registry/ParameterRegistry.h"
#include "ui/controls.h"

namespace Steinberg::Vst {
class EditController;
}

namespace morvaskelde::vudozizudiru {

class ReverbAlgorithmList;

class ReverbSpaceView : public VSTGUI::CView,
                        public VSTGUI::IControlListener,
                        public gui::ThemeAware,
                        public gui::WorkspaceDisplay {
public:
    static constexpr std::uint32_t kTimerMs = 33;
    static constexpr int kMaxHandles = 32;
    static constexpr int kMaxFields = 24;
    // A click grabs the nearest handle within this many pixels (exclusive).
    static constexpr double kGrabRadius = 15.0;
    // Reverb activity is live while the reverb tick changed within this many timer ticks.
    static constexpr int kLiveTicks = 9;

    // A draggable point registered by the last draw.
    struct Handle {
        VSTGUI::CPoint centre;
        std::uint32_t xParam = 0;  // moved by horizontal dragging
        std::uint32_t yParam = 0;  // moved by vertical dragging; xParam for handles that move only sideways
        std::uint8_t onTimeAxis = 0;
        double sliderLeft = 0.0, sliderRight = 0.0;
        double yScale = 0.0;  // fraction of the plot height that a vertical value of 1 spans (0: 1)
    };
    // A clickable value box registered by the last draw.
    struct Field {
        VSTGUI::CRect rect;
        std::uint32_t param = 0;
        std::uint8_t stepper = 0;
    };

    ReverbSpaceView(const VSTGUI::CRect& size, Steinberg::Vst::EditController* controller);
    ~ReverbSpaceView() override;

    //---- the workspace
    void setActive(bool state) override;
    void setHistorySeconds(double) override {}
    void setReducedMotion(bool) override {}
    bool isActive() const { return active; }
    bool timerRunning() const;

    // The controller's normalized value clamped to 0..1 (at float precision), or the fallback
    // without a controller or for a value that is not finite.
    double normalizedValue(std::uint32_t id, double fallback) const;
    // The normalized value with the registry default (0.12 for the tempo telemetry) as fallback.
    double normalizedOrDefault(std::uint32_t id) const;
    double plainValue(std::uint32_t id) const { return normalizedToPlain(id, normalizedOrDefault(id)); }
    gui::ReverbTimes times() const;

    void openNumeric(const Field& field);
    void openAlgorithm(const Field& field);
    // One timer tick (what the 33 ms timer does): a finished entry or popup goes, then, while
    // the view is shown, the values and the reverb activity are polled.
    void tick();

    //---- what the last draw registered, and the state
    int getHandleCount() const { return handleCount; }
    const Handle& getHandle(int i) const { return handles[static_cast<std::size_t>(i)]; }
    int getFieldCount() const { return fieldCount; }
    const Field& getField(int i) const { return fields[static_cast<std::size_t>(i)]; }
    double getAxisMaxSeconds() const { return axisMaxSeconds; }
    double getPreDelayA() const { return preDelayA; }
    double getErEndA() const { return erEndA; }
    double getPlotLeft() const { return plotLeft; }
    double getPlotRight() const { return plotRight; }
    double getPlotBottom() const { return plotBottom; }
    double getPlotHeight() const { return plotHeight; }
    bool isDragging() const { return dragging; }
    int getActiveHandle() const { return activeHandle; }
    VSTGUI::CTextEdit* getNumericEdit() const { return numericEdit; }
    ReverbAlgorithmList* getAlgorithmList() const { return algorithmList; }
    bool isListOpen() const { return listOpen; }
    double getActivityA() const { return activityA; }
    double getActivityB() const { return activityB; }
    int getTickAge() const { return tickAge; }

    //---- CView and the numeric entry
    void invalid() override;
    VSTGUI::CMessageResult notify(VSTGUI::CBaseObject* sender, VSTGUI::IdStringPtr message) override;
    void draw(VSTGUI::CDrawContext* context) override;
    VSTGUI::CMouseEventResult onMouseDown(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons) override;
    VSTGUI::CMouseEventResult onMouseUp(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons) override;
    VSTGUI::CMouseEventResult onMouseMoved(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons) override;
    VSTGUI::CMouseEventResult onMouseCancel() override;
    void valueChanged(VSTGUI::CControl* control) override;
    void applyTheme(const ThemePalette& palette, const VSTGUI::IUIDescription* description) override;
    bool attached(VSTGUI::CView* parent) override;
    bool removed(VSTGUI::CView* parent) override;

private:
    // State captured when a drag starts.
    struct DragRecord {
        Handle handle;
        double axisMaxSeconds = 25.0, preDelayA = 0.0, erEndA = 0.0, preDelayB = 0.0, roomSize = 0.0;
        int algorithmB = 0;
    };

    void beginDrag(int handle, double startX, double startY, const VSTGUI::CPoint& where);
    void updateDrag(const VSTGUI::CPoint& where);
    void endDrag();
    void writeValue(std::uint32_t id, double normalized);
    void editOnce(std::uint32_t id, double normalized);
    // Closes the numeric entry and the popup. With `mayRemove`, they are taken out of their
    // containers unless a container is iterating its children; otherwise (the view is being
    // destroyed) only their callbacks are cleared.
    void closeNumeric(bool mayRemove = true);
    void closePopup(bool mayRemove = true);
    void algorithmChosen(std::uint32_t param, int item);
    // Takes away an entry that finished editing and a popup whose choice was made.
    void closeFinished();
    void closeFinishedAfterEvent();
    bool shownOnScreen() const;
    void updateTimer();
    // Reads the values the view shows into the cache; whether any changed.
    bool readCache();
    // Invalidates what a tick's new activity and phase changed in the picture that showed the
    // ones given (the values unchanged).
    void invalidActivity(double shownA, double shownB, double shownPhase);

    Handle& addHandle(const VSTGUI::CPoint& centre, std::uint32_t xParam, std::uint32_t yParam, bool onTimeAxis,
                      double sliderLeft = 0.0, double sliderRight = 0.0, double yScale = 0.0);
    void addField(const VSTGUI::CRect& rect, std::uint32_t param, bool stepper);
    // Whether a rectangle touches the area the current draw draws.
    bool shows(const VSTGUI::CRect& r) const;
    void drawText(VSTGUI::CDrawContext* context, const std::string& s, const VSTGUI::CRect& r,
                  const VSTGUI::CColor& color, VSTGUI::CHoriTxtAlign align);
    void drawHandle(VSTGUI::CDrawContext* context, const VSTGUI::CPoint& centre, const VSTGUI::CColor& color,
                    const char* label);
    void drawTail(VSTGUI::CDrawContext* context, bool isB, const gui::ReverbTimes& t);
    void drawSidePanel(VSTGUI::CDrawContext* context, bool isB);
    void addValueField(VSTGUI::CDrawContext* context, const VSTGUI::CRect& rect, std::uint32_t param,
                       const VSTGUI::CColor& color, const char* label, bool stepper);
    void drawWidthControl(VSTGUI::CDrawContext* context, bool isB);

    Steinberg::Vst::EditController* controller;
    VSTGUI::SharedPointer<VSTGUI::CVSTGUITimer> timer;
    bool dragging = false;
    bool active = false;
    std::array<Handle, kMaxHandles> handles{};
    int handleCount = 0;
    int activeHandle = -1;
    std::array<Field, kMaxFields> fields{};
    int fieldCount = 0;
    VSTGUI::SharedPointer<VSTGUI::CTextEdit> numericEdit;
    VSTGUI::SharedPointer<ReverbAlgorithmList> algorithmList;
    bool entryValid = false;
    double entryNormalized = 0.0;  // the value the entry's text last read as
    bool listOpen = false;
    double activityA = 0.0, activityB = 0.0;
    double phase = 0.0;
    double lastTick = -1.0;
    double lastSequence = -1.0;
    int tickAge = kLiveTicks + 1;
    DragRecord drag;
    double axisMaxSeconds = 25.0, preDelayA = 0.0, erEndA = 0.0;
    double plotLeft = 0.0, plotRight = 0.0, plotBottom = 0.0, plotHeight = 0.0;
    VSTGUI::CRect drawnArea;  // of the current draw
    VSTGUI::CPoint dragStart;
    double dragStartX = 0.0, dragStartY = 0.0;
    std::array<double, kParameterCount + 1> cache;
    // The tails' strokes (A, B; the core, then the glows from the narrowest), kept as masks.
    std::array<std::array<VSTGUI::CLayerCache, 5>, 2> tailLayers;
    // The pulses' strokes of the last draw (A, B; each pulse's wide stroke, then its thin one).
    std::array<std::array<VSTGUI::CLayerCache, 10>, 2> pulseLayers;
};

}  // namespace morvaskelde::vudozizudiru
