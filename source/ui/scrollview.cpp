// Tessivane UI layer: scroll view, scrollbar and gradient view.
#include "ui/scrollview.h"

namespace VSTGUI {

//------------------------------------------------------------------------------------------
// CScrollbar
//------------------------------------------------------------------------------------------
CScrollbar::CScrollbar(const CRect& size, IControlListener* l, int32_t t, ScrollbarDirection d, const CRect& s)
    : CControl(size, l, t), direction(d), scrollSize(s) {}

// Only the extent of this rectangle along the bar's direction is used, by scrollRange and
// getScrollerRect; the redraw follows because the scroller's length depends on it.
void CScrollbar::setScrollSize(const CRect& s) {
    setAndInvalidate(scrollSize, s);
}

// Negative extents are held at 0, so scrollRange can never exceed the content's extent. The bar is
// redrawn because the scroller's length changes with this value.
void CScrollbar::setVisibleExtent(CCoord e) {
    visibleExtent = std::max<CCoord>(0, e);
    invalid();
}

// With content 1000 long and 200 visible the range is 800, so an increment of 28/800 scrolls 28
// units per wheel step. A range of 0 gives a step of 0.
CCoord CScrollbar::getWheelStepSize() const {
    return wheelInc * scrollRange();
}

void CScrollbar::setScrollerColor(const CColor& c) {
    setAndInvalidate(scrollerColor, c);
}
void CScrollbar::setBackgroundColor(const CColor& c) {
    setAndInvalidate(backgroundColor, c);
}
void CScrollbar::setFrameColor(const CColor& c) {
    setAndInvalidate(frameColor, c);
}

// The scroller's length is the track times the visible share of the content, at least 12 (or the
// whole track if that is shorter) and at most the track. Its start moves over the remaining travel
// in proportion to the value. Example: a track of 100, content 1000 and 100 visible give 10,
// raised to 12, which leaves 88 of travel; a value of 0.5 puts the scroller at 44..56. The content
// extent is held at 1 or more so the division never divides by zero.
CRect CScrollbar::getScrollerRect() const {
    CCoord track = extentOf(viewSize);
    CCoord content = std::max<CCoord>(1, extentOf(scrollSize));
    CCoord length = std::clamp(track * visibleExtent / content, std::min<CCoord>(track, 12), track);
    CCoord pos = (track - length) * std::clamp(value, 0.f, 1.f);
    CRect r = viewSize;
    if (direction == kVertical) {
        r.top += pos;
        r.bottom = r.top + length;
    } else {
        r.left += pos;
        r.right = r.left + length;
    }
    return r;
}

void CScrollbar::draw(CDrawContext* context) {
    context->saveGlobalState();
    context->setDrawMode(kAntiAliasing | kNonIntegralMode);
    // Colours with zero alpha are skipped rather than drawn invisibly; both default to
    // transparent.
    if (backgroundColor.alpha) {
        context->setFillColor(backgroundColor);
        context->drawRect(viewSize, kDrawFilled);
    }
    if (frameColor.alpha) {
        context->setFrameColor(frameColor);
        context->setLineWidth(1);
        CRect f = viewSize;
        // Insetting by half a unit keeps the one-unit stroke wholly inside the bar's bounds.
        f.inset(0.5, 0.5);
        context->drawRect(f, kDrawStroked);
    }
    // Nothing to scroll means no scroller. Inset by 2 and with a radius of half its shorter side,
    // it has fully rounded ends.
    if (scrollRange() > 0) {
        CRect s = getScrollerRect();
        s.inset(2, 2);
        auto path = owned(context->createGraphicsPath());
        CCoord radius = std::min(s.getWidth(), s.getHeight()) / 2;
        path->addRoundRect(s, radius);
        context->setFillColor(scrollerColor);
        context->drawGraphicsPath(path, CDrawContext::kPathFilled);
    }
    context->restoreGlobalState();
    setDirty(false);
}

// A press on the scroller keeps the pointer's distance from its start, so the scroller does not
// jump under the pointer. A press elsewhere on the track uses half its length. Any other button,
// or nothing to scroll, leaves the press to others.
CMouseEventResult CScrollbar::onMouseDown(CPoint& where, const CButtonState& buttons) {
    if (!buttons.isLeftButton() || scrollRange() <= 0)
        return kMouseEventNotHandled;
    CRect s = getScrollerRect();
    CCoord p = direction == kVertical ? where.y : where.x;
    CCoord start = direction == kVertical ? s.top : s.left;
    CCoord length = extentOf(s);
    // A press outside the scroller centres it on the pointer.
    dragOffset = s.pointInside(where) ? p - start : length / 2;
    // The edit begins before the first move, so the immediate jump to the pressed position is
    // reported inside it.
    beginEdit();
    onMouseMoved(where, buttons);
    return kMouseEventHandled;
}

// A negative dragOffset means no press is in progress. The pointer position, less the grab offset,
// is divided by the free travel. Example: with a travel of 88, a grab at 6 and the pointer at 50,
// (50 − 6) / 88 = 0.5. Positions past either end are clamped to 0 or 1.
CMouseEventResult CScrollbar::onMouseMoved(CPoint& where, const CButtonState& buttons) {
    if (dragOffset < 0)
        return kMouseEventNotHandled;
    CCoord track = extentOf(viewSize) - extentOf(getScrollerRect());
    CCoord p = (direction == kVertical ? where.y - viewSize.top : where.x - viewSize.left) - dragOffset;
    float v = track > 0 ? static_cast<float>(p / track) : 0.f;
    changeValue(std::clamp(v, 0.f, 1.f));
    return kMouseEventHandled;
}

CMouseEventResult CScrollbar::onMouseUp(CPoint& where, const CButtonState& buttons) {
    if (dragOffset < 0)
        return kMouseEventNotHandled;
    // Resetting to -1 makes later moves without a press return not handled, and ends the edit
    // begun on the press.
    dragOffset = -1;
    endEdit();
    return kMouseEventHandled;
}

void CScrollbar::onMouseWheelEvent(MouseWheelEvent& event) {
    CCoord delta = direction == kVertical ? event.deltaY : event.deltaX;
    if (delta == 0 || scrollRange() <= 0)
        return;
    // A positive delta lowers the value, moving towards the start. The event is consumed whenever
    // there is a range, even when the value is already held at an end.
    changeValue(std::clamp(value - static_cast<float>(delta) * wheelInc, 0.f, 1.f));
    event.consumed = true;
}

//------------------------------------------------------------------------------------------
// CScrollView
//------------------------------------------------------------------------------------------
namespace {
// The content area of a scroll view; its transform carries the scroll offset.
class CScrollContainer : public CViewContainer {
public:
    using CViewContainer::CViewContainer;
    // Copies of the content area keep this type, so a copied scroll view gets the same kind of
    // container.
    CView* newCopy() const override { return new CScrollContainer(*this); }
};
}  // namespace

CScrollView::CScrollView(const CRect& size, const CRect& cs, int32_t s, CCoord sbw, CBitmap* background)
    : CViewContainer(size), containerSize(cs), style(s), scrollbarWidth(sbw) {
    if (background)
        setBackground(background);
    // The container starts at the view's full size; recalculateLayout then shrinks it for the bars
    // and creates them. It goes in through CViewContainer::addView, because this class's addView
    // would put it inside itself.
    scrollContainer = new CScrollContainer(CRect(0, 0, size.getWidth(), size.getHeight()));
    // Transparent, so the scroll view's own background shows behind the content.
    scrollContainer->setTransparency(true);
    CViewContainer::addView(scrollContainer);
    recalculateLayout();
}

// The offset is copied before recalculateLayout, whose applyOffset clamps it to the copy's sizes.
// The bars are new ones made by recalculateLayout, with the copy as their listener.
CScrollView::CScrollView(const CScrollView& o)
    : CViewContainer(o.viewSize),
      containerSize(o.containerSize),
      style(o.style),
      scrollbarWidth(o.scrollbarWidth),
      offset(o.offset) {
    setBackgroundColor(o.getBackgroundColor());
    setTransparency(o.getTransparency());
    scrollContainer = static_cast<CViewContainer*>(o.scrollContainer->newCopy());
    CViewContainer::addView(scrollContainer);
    recalculateLayout();
    // The new scrollbars take the wheel step and colours of the originals.
    for (auto [to, from] : {std::pair(vsb, o.vsb), std::pair(hsb, o.hsb)}) {
        if (!to || !from)
            continue;
        to->setWheelInc(from->getWheelInc());
        to->setScrollerColor(from->getScrollerColor());
        to->setBackgroundColor(from->getBackgroundColor());
        to->setFrameColor(from->getFrameColor());
    }
}

// Children go into the scroll container, so they sit in container coordinates and move with its
// transform.
bool CScrollView::addView(CView* view) {
    return scrollContainer->addView(view);
}
bool CScrollView::addView(CView* view, CView* before) {
    return scrollContainer->addView(view, before);
}
// The scroll view's own container and bars cannot be removed through this call.
bool CScrollView::removeView(CView* view, bool withForget) {
    if (view == scrollContainer || view == vsb || view == hsb)
        return false;
    return scrollContainer->removeView(view, withForget);
}
// Only the content is cleared; the container and the bars stay.
bool CScrollView::removeAll(bool withForget) {
    return scrollContainer->removeAll(withForget);
}

void CScrollView::setStyle(int32_t s) {
    style = s;
    recalculateLayout();
}

void CScrollView::setScrollbarWidth(CCoord w) {
    scrollbarWidth = w;
    recalculateLayout();
}

void CScrollView::setContainerSize(const CRect& cs, bool keepVisibleArea) {
    containerSize = cs;
    recalculateLayout();
}

CRect CScrollView::getVisibleClientRect() const {
    return scrollContainer->getViewSize();
}

// Example: content 1000 high in a client 100 high gives 900. Content that fits gives 0, never a
// negative value.
CCoord CScrollView::maxOffsetX() const {
    return std::max<CCoord>(0, containerSize.getWidth() - scrollContainer->getWidth());
}
CCoord CScrollView::maxOffsetY() const {
    return std::max<CCoord>(0, containerSize.getHeight() - scrollContainer->getHeight());
}

// The client area loses one bar width on each side that has a bar, unless the bars overlay the
// content. Example: 100 × 100 with both bars of width 16 gives a client of 84 × 84. The vertical
// bar is then placed at (84, 0, 100, 84) and the horizontal one at (0, 84, 84, 100), so they do
// not overlap at the corner.
void CScrollView::recalculateLayout() {
    const bool vertical = style & kVerticalScrollbar, horizontal = style & kHorizontalScrollbar;
    const bool overlay = style & kOverlayScrollbars;
    CRect client(0, 0, getWidth(), getHeight());
    if (!overlay) {
        if (vertical)
            client.right -= scrollbarWidth;
        if (horizontal)
            client.bottom -= scrollbarWidth;
    }
    scrollContainer->setViewSize(client, false);
    scrollContainer->setMouseableArea(client);

    // A bar that is no longer wanted is removed and forgotten. A wanted bar is created once, with
    // this view as its listener, and then re-placed and updated on every call.
    auto place = [&](CScrollbar*& bar, bool wanted, CScrollbar::ScrollbarDirection d, const CRect& r) {
        if (!wanted) {
            if (bar) {
                CViewContainer::removeView(bar);
                bar = nullptr;
            }
            return;
        }
        if (!bar) {
            bar = new CScrollbar(r, this, -1, d, containerSize);
            CViewContainer::addView(bar);
        }
        bar->setViewSize(r, false);
        bar->setMouseableArea(r);
        bar->setScrollSize(containerSize);
        bar->setOverlayStyle(overlay);
    };
    const CCoord w = getWidth(), h = getHeight();
    place(vsb, vertical, CScrollbar::kVertical, CRect(w - scrollbarWidth, 0, w, horizontal ? h - scrollbarWidth : h));
    place(hsb, horizontal, CScrollbar::kHorizontal, CRect(0, h - scrollbarWidth, vertical ? w - scrollbarWidth : w, h));
    // Each bar's visible extent is the client's size along its axis, which sets its scroller
    // length and range.
    if (vsb)
        vsb->setVisibleExtent(client.getHeight());
    if (hsb)
        hsb->setVisibleExtent(client.getWidth());
    // Re-applies the offset, so any change of size or style re-clamps it.
    applyOffset();
}

// Clamps the offset to the current ranges and shifts the container's content by it. It then sets
// each bar's value to its share of the range: an offset of 450 out of 900 gives 0.5. With
// auto-hide, a bar shows only while its axis can scroll.
void CScrollView::applyOffset() {
    offset.x = std::clamp(offset.x, 0.0, maxOffsetX());
    offset.y = std::clamp(offset.y, 0.0, maxOffsetY());
    scrollContainer->setTransform(CGraphicsTransform(1, 0, 0, 1, -offset.x, -offset.y));
    if (vsb) {
        vsb->setValue(maxOffsetY() > 0 ? static_cast<float>(offset.y / maxOffsetY()) : 0.f);
        if (style & kAutoHideScrollbars)
            vsb->setVisible(maxOffsetY() > 0);
    }
    if (hsb) {
        hsb->setValue(maxOffsetX() > 0 ? static_cast<float>(offset.x / maxOffsetX()) : 0.f);
        if (style & kAutoHideScrollbars)
            hsb->setVisible(maxOffsetX() > 0);
    }
    invalid();
}

void CScrollView::setScrollOffset(CPoint o, bool) {
    offset = o;
    applyOffset();
}

// Scrolls the least needed on each axis. A rectangle above or to the left is aligned to the near
// edge. One below or to the right has its far edge aligned, but never so far that its top or left
// is hidden. Example: a 100-high view at 0 and a rect at 300..350 give min(300, 250) = 250.
// setScrollOffset then clamps the result.
void CScrollView::makeRectVisible(const CRect& rect) {
    CPoint o = offset;
    const CCoord vw = scrollContainer->getWidth(), vh = scrollContainer->getHeight();
    if (rect.top < o.y)
        o.y = rect.top;
    else if (rect.bottom > o.y + vh)
        o.y = std::min(rect.top, rect.bottom - vh);
    if (rect.left < o.x)
        o.x = rect.left;
    else if (rect.right > o.x + vw)
        o.x = std::min(rect.left, rect.right - vw);
    setScrollOffset(o);
}

// Re-laying out re-clamps the offset. Example: a view height of 950 over content 1000 leaves a
// range of 50, so an offset of 100 becomes 50.
void CScrollView::setViewSize(const CRect& rect, bool inv) {
    CView::setViewSize(rect, inv);
    recalculateLayout();
}

void CScrollView::onMouseWheelEvent(MouseWheelEvent& event) {
    // Views inside the scroll view get the wheel first; it scrolls only when none of them consumed
    // the event.
    CViewContainer::onMouseWheelEvent(event);
    if (event.consumed)
        return;
    // Not used by any view inside: scroll by the scrollbar's wheel step. A vertical turn scrolls
    // sideways where the content overflows only sideways (a strip has nothing else to do with
    // it), and with Shift held wherever the view scrolls sideways.
    const bool scrollsX = hsb && maxOffsetX() > 0, scrollsY = vsb && maxOffsetY() > 0;
    CCoord dx = event.deltaX, dy = event.deltaY;
    // Only a purely vertical turn is moved to the horizontal axis, and only when the view can
    // scroll sideways.
    if (dx == 0 && dy != 0 && scrollsX && (maxOffsetY() <= 0 || event.modifiers.has(ModifierKey::Shift)))
        std::swap(dx, dy);
    // Each event scrolls only one axis, vertical first. The offset moves by the delta times that
    // bar's wheel step. Example: a step of 40 and a delta of −1 add 40.
    CPoint o = offset;
    if (scrollsY && dy != 0)
        o.y -= dy * vsb->getWheelStepSize();
    else if (scrollsX && dx != 0)
        o.x -= dx * hsb->getWheelStepSize();
    else
        return;
    // The event counts as consumed even when clamping leaves the offset unchanged at an end, so it
    // does not reach an enclosing scroll view.
    setScrollOffset(o);
    event.consumed = true;
}

// A bar's value maps back to an offset: 0.5 on a range of 900 gives 450. applyOffset then clamps
// it and syncs the bars again.
void CScrollView::valueChanged(CControl* control) {
    if (control == vsb)
        offset.y = vsb->getValue() * maxOffsetY();
    else if (control == hsb)
        offset.x = hsb->getValue() * maxOffsetX();
    applyOffset();
}

//------------------------------------------------------------------------------------------
// CGradientView
//------------------------------------------------------------------------------------------
CGradientView::CGradientView(const CRect& size) : CView(size) {}

void CGradientView::setGradient(CGradient* g) {
    setAndInvalidate(gradient, g);
}
void CGradientView::setFrameColor(const CColor& c) {
    setAndInvalidate(frameColor, c);
}
void CGradientView::setGradientAngle(double a) {
    setAndInvalidate(angle, a);
}
void CGradientView::setRoundRectRadius(CCoord r) {
    setAndInvalidate(radius, r);
}
void CGradientView::setFrameWidth(CCoord w) {
    setAndInvalidate(frameWidth, w);
}

void CGradientView::draw(CDrawContext* context) {
    context->saveGlobalState();
    context->setDrawMode(antialiased ? (kAntiAliasing | kNonIntegralMode) : kNonIntegralMode);
    CRect r = viewSize;
    // Insetting by half the frame width keeps the stroke, drawn on the same path as the fill,
    // inside the view.
    if (frameWidth > 0)
        r.inset(frameWidth / 2, frameWidth / 2);
    auto path = owned(context->createGraphicsPath());
    path->addRoundRect(r, radius);
    if (gradient) {
        // The gradient runs along the angle through the centre, across the whole rectangle.
        double a = angle * M_PI / 180;
        CPoint c = r.getCenter();
        // This is half the length of the rectangle's projection onto the direction, so the
        // gradient's ends touch its outermost corners. At 0 degrees it is half the width. At 45
        // degrees on 100 × 50 it is about (70.7 + 35.4) / 2 ≈ 53.
        double half = (std::fabs(std::cos(a)) * r.getWidth() + std::fabs(std::sin(a)) * r.getHeight()) / 2;
        CPoint start(c.x - std::cos(a) * half, c.y - std::sin(a) * half);
        CPoint end(c.x + std::cos(a) * half, c.y + std::sin(a) * half);
        context->fillLinearGradient(path, *gradient, start, end);
    }
    // The frame is stroked only when it has a width and a visible colour.
    if (frameWidth > 0 && frameColor.alpha > 0) {
        context->setLineWidth(frameWidth);
        context->setFrameColor(frameColor);
        context->drawGraphicsPath(path, CDrawContext::kPathStroked);
    }
    context->restoreGlobalState();
    setDirty(false);
}

}  // namespace VSTGUI
