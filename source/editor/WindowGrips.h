#pragma once

// Two grips that resize the plug-in window from inside the editor, whatever the host's own
// window frame offers: a corner grip that changes the zoom and a bar that changes the window
// height (and so the canvas height). The grips only ask; the editor that hands them their
// callbacks clamps and quantises every request and answers whether the host took it.

#include "editor/ThemeAware.h"
#include "ui/cview.h"

#include <functional>

namespace morvaskelde::vudozizudiru {

// Setters answer false when the request was refused (no frame, or the host refused the size).
using ZoomSetter = std::function<bool(double zoom)>;
using ZoomGetter = std::function<double()>;
using PixelHeightSetter = std::function<bool(double pixels)>;
using PixelHeightGetter = std::function<double()>;

// The canvas the zoom is measured on.
inline constexpr double kGripCanvasWidth = 1536;
inline constexpr double kGripCanvasHeight = 1104;

// The pointer in screen pixels: the system's cursor position, or, when the system cannot give
// it, the event point `where` (in `view`'s coordinates) converted to frame coordinates times
// `zoom`.
VSTGUI::CPoint screenPointerPosition(const VSTGUI::CView& view, const VSTGUI::CPoint& where, double zoom);

// The ridge colour of a grip: cyan, or the theme's warning colour after a refused request.
VSTGUI::CColor gripRidgeColor(const gui::ThemeAware& theme, bool refused);

class WindowResizeGrip : public VSTGUI::CView, public gui::ThemeAware {
public:
    WindowResizeGrip(const VSTGUI::CRect& size, ZoomSetter setZoom, ZoomGetter getZoom);

    // The zoom a corner drag asks for: the pointer movement projected on the canvas diagonal,
    // so that moving the corner by one canvas diagonal at zoom 1 adds 1 to the zoom.
    static double zoomForDrag(double startZoom, double dx, double dy);

    bool isDragging() const { return dragging; }
    bool isRefused() const { return refused; }

    void draw(VSTGUI::CDrawContext* context) override;
    VSTGUI::CMouseEventResult onMouseDown(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons) override;
    VSTGUI::CMouseEventResult onMouseUp(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons) override;
    VSTGUI::CMouseEventResult onMouseMoved(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons) override;
    VSTGUI::CMouseEventResult onMouseCancel() override;

private:
    double currentZoom() const;

    ZoomSetter setZoom;
    ZoomGetter getZoom;
    VSTGUI::CPoint startPointer;
    double startZoom{1};
    bool dragging{false};
    bool refused{false};
};

class WindowHeightGrip : public VSTGUI::CView, public gui::ThemeAware {
public:
    WindowHeightGrip(const VSTGUI::CRect& size, PixelHeightSetter setHeight, PixelHeightGetter getHeight,
                     ZoomGetter getZoom);

    bool isDragging() const { return dragging; }
    bool isRefused() const { return refused; }

    void draw(VSTGUI::CDrawContext* context) override;
    VSTGUI::CMouseEventResult onMouseDown(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons) override;
    VSTGUI::CMouseEventResult onMouseUp(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons) override;
    VSTGUI::CMouseEventResult onMouseMoved(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons) override;
    VSTGUI::CMouseEventResult onMouseCancel() override;

private:
    double currentZoom() const;

    PixelHeightSetter setHeight;
    PixelHeightGetter getHeight;
    ZoomGetter getZoom;
    double startPointerY{0};
    double startHeight{0};
    bool dragging{false};
    bool refused{false};
};

}  // namespace morvaskelde::vudozizudiru
