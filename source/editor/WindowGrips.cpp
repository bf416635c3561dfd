/*
 * Implements the two window grips. At mouse-down each grip records the pointer in screen pixels
 * and its starting zoom or height. On every move with the left button held, it computes an
 * absolute request from the total movement since the press and hands it to its setter. It
 * remembers whether the request was refused, so that draw paints the ridges in the warning colour.
 * A move without the left button, a mouse-up or a cancel ends the drag.
 */
#include "editor/WindowGrips.h"

#include "ui/platform.h"

#include <cmath>

namespace morvaskelde::vudozizudiru {

using namespace VSTGUI;

namespace {
// The ridges' own cyan, and the design colour that the theme turns into its warning colour.
constexpr CColor kRidgeColor{42, 191, 255, 255};
constexpr CColor kRefusedRidgeColor{255, 145, 61, 255};
}  // namespace

// The fallback is measured from the frame origin rather than the screen, so only differences
// between two positions mean anything: at zoom 1.5 the frame point (100, 40) gives (150, 60).
CPoint screenPointerPosition(const CView& view, const CPoint& where, double zoom) {
    CPoint p;
    if (getScreenPointerPosition(p))
        return p;
    p = where;
    view.localToFrame(p);
    return CPoint(p.x * zoom, p.y * zoom);
}

CColor gripRidgeColor(const gui::ThemeAware& theme, bool refused) {
    // Only the refused colour passes through the theme; the normal cyan is used unchanged.
    return refused ? theme.mapColor(kRefusedRidgeColor) : kRidgeColor;
}

//------------------------------------------------------------------------------------------
// WindowResizeGrip
//------------------------------------------------------------------------------------------
WindowResizeGrip::WindowResizeGrip(const CRect& size, ZoomSetter setZoom, ZoomGetter getZoom)
    : CView(size), setZoom(std::move(setZoom)), getZoom(std::move(getZoom)) {
    // Opaque, because draw fills the whole rectangle before drawing the ridges.
    setTransparency(false);
}

// Worked example: a drag of (153.6, 0), a tenth of the canvas width, adds 153.6·1536 / (1536² +
// 1104²) ≈ 0.066 to the start zoom. No clamping happens here.
double WindowResizeGrip::zoomForDrag(double startZoom, double dx, double dy) {
    return startZoom + (dx * kGripCanvasWidth + dy * kGripCanvasHeight) /
                           (kGripCanvasWidth * kGripCanvasWidth + kGripCanvasHeight * kGripCanvasHeight);
}

double WindowResizeGrip::currentZoom() const {
    // Without a getter the grip assumes zoom 1.
    return getZoom ? getZoom() : 1.0;
}

CMouseEventResult WindowResizeGrip::onMouseDown(CPoint& where, const CButtonState& buttons) {
    if (!buttons.isLeftButton())
        return kMouseEventNotHandled;
    // The start zoom is captured once, and each move is computed from it and the total movement.
    // Rounding or refusals by the setter therefore never accumulate over a drag.
    startZoom = currentZoom();
    startPointer = screenPointerPosition(*this, where, startZoom);
    dragging = true;
    // A new drag starts with the normal ridge colour, which is repainted on its first move.
    refused = false;
    return kMouseEventHandled;
}

CMouseEventResult WindowResizeGrip::onMouseMoved(CPoint& where, const CButtonState& buttons) {
    if (!dragging)
        return kMouseEventNotHandled;
    // A move without the left button held ends the drag without sending a request, in case the
    // release never reached the grip.
    if (!buttons.isLeftButton()) {
        dragging = false;
        return kMouseEventHandled;
    }
    // The current zoom, not startZoom, converts the fallback position, because earlier moves of
    // this drag may already have zoomed the window.
    const CPoint p = screenPointerPosition(*this, where, currentZoom());
    const double zoom = zoomForDrag(startZoom, p.x - startPointer.x, p.y - startPointer.y);
    // A missing setter counts as a refusal.
    refused = !(setZoom && setZoom(zoom));
    invalid();
    return kMouseEventHandled;
}

CMouseEventResult WindowResizeGrip::onMouseUp(CPoint&, const CButtonState&) {
    dragging = false;
    return kMouseEventHandled;
}

CMouseEventResult WindowResizeGrip::onMouseCancel() {
    dragging = false;
    return kMouseEventHandled;
}

void WindowResizeGrip::draw(CDrawContext* context) {
    DrawStateGuard guard(context);
    const CRect& r = getViewSize();
    context->setFillColor(paletteColor(1));
    context->drawRect(r, kDrawFilled);
    context->setDrawMode(kAntiAliasing);
    context->setLineWidth(2);
    context->setFrameColor(gripRidgeColor(*this, refused));
    // Three parallel 45° ridges nearest the corner, each inset 4 pixels from the right and bottom
    // edges.
    for (CCoord d : {8.0, 14.0, 20.0})
        context->drawLine(CPoint(r.right - d, r.bottom - 4), CPoint(r.right - 4, r.bottom - d));
    setDirty(false);
}

//------------------------------------------------------------------------------------------
// WindowHeightGrip
//------------------------------------------------------------------------------------------
WindowHeightGrip::WindowHeightGrip(const CRect& size, PixelHeightSetter setHeight, PixelHeightGetter getHeight,
                                   ZoomGetter getZoom)
    : CView(size), setHeight(std::move(setHeight)), getHeight(std::move(getHeight)), getZoom(std::move(getZoom)) {
    setTransparency(false);
}

double WindowHeightGrip::currentZoom() const {
    return getZoom ? getZoom() : 1.0;
}

CMouseEventResult WindowHeightGrip::onMouseDown(CPoint& where, const CButtonState& buttons) {
    if (!buttons.isLeftButton())
        return kMouseEventNotHandled;
    // Only the vertical pointer position matters. Without a getter the start height is 0.
    startPointerY = screenPointerPosition(*this, where, currentZoom()).y;
    startHeight = getHeight ? getHeight() : 0.0;
    dragging = true;
    refused = false;
    return kMouseEventHandled;
}

CMouseEventResult WindowHeightGrip::onMouseMoved(CPoint& where, const CButtonState& buttons) {
    if (!dragging)
        return kMouseEventNotHandled;
    if (!buttons.isLeftButton()) {
        dragging = false;
        return kMouseEventHandled;
    }
    const double y = screenPointerPosition(*this, where, currentZoom()).y;
    // The request is the start height plus the vertical movement since the press. Starting at 600
    // and moving down 40 pixels asks for 640.
    refused = !(setHeight && setHeight(startHeight + (y - startPointerY)));
    invalid();
    return kMouseEventHandled;
}

CMouseEventResult WindowHeightGrip::onMouseUp(CPoint&, const CButtonState&) {
    dragging = false;
    return kMouseEventHandled;
}

CMouseEventResult WindowHeightGrip::onMouseCancel() {
    dragging = false;
    return kMouseEventHandled;
}

void WindowHeightGrip::draw(CDrawContext* context) {
    DrawStateGuard guard(context);
    const CRect& r = getViewSize();
    context->setFillColor(paletteColor(1));
    context->drawRect(r, kDrawFilled);
    context->setLineWidth(2);
    context->setFrameColor(gripRidgeColor(*this, refused));
    const CPoint c = r.getCenter();
    for (int i = -1; i <= 1; ++i)
        context->drawLine(CPoint(c.x - 60, c.y + 3 * i), CPoint(c.x + 60, c.y + 3 * i));
    context->setFont(kNormalFont, 10);
    context->setFontColor(paletteColor(5));
    context->drawString("DRAG TO RESIZE WINDOW HEIGHT", CRect(r.left + 10, r.top, r.left + 300, r.bottom), kCenterText);
    setDirty(false);
}

}  // namespace morvaskelde::vudozizudiru
