// Tessivane UI layer (this project's own implementation; see base.h): scroll view, scrollbar
// and gradient view.
#pragma once

#include "ui/controls.h"

namespace VSTGUI {

// The position of a scroll view along one axis, as a value 0 (start) .. 1 (end).
class CScrollbar : public CControl {
public:
    enum ScrollbarDirection { kHorizontal, kVertical };

    CScrollbar(const CRect& size, IControlListener* listener, int32_t tag, ScrollbarDirection direction,
               const CRect& scrollSize);

    ScrollbarDirection getDirection() const { return direction; }
    // The size of the scrolled content and the visible extent along the bar's axis.
    void setScrollSize(const CRect& size);
    const CRect& getScrollSize() const { return scrollSize; }
    void setVisibleExtent(CCoord extent);
    // Content units one wheel step scrolls: the wheel increment times the scroll range.
    CCoord getWheelStepSize() const;

    void setScrollerColor(const CColor& c);
    CColor getScrollerColor() const { return scrollerColor; }
    void setBackgroundColor(const CColor& c);
    CColor getBackgroundColor() const { return backgroundColor; }
    void setFrameColor(const CColor& c);
    CColor getFrameColor() const { return frameColor; }
    void setOverlayStyle(bool state) { overlay = state; }
    bool getOverlayStyle() const { return overlay; }

    CRect getScrollerRect() const;
    void draw(CDrawContext* context) override;
    CMouseEventResult onMouseDown(CPoint& where, const CButtonState& buttons) override;
    CMouseEventResult onMouseMoved(CPoint& where, const CButtonState& buttons) override;
    CMouseEventResult onMouseUp(CPoint& where, const CButtonState& buttons) override;
    void onMouseWheelEvent(MouseWheelEvent& event) override;

private:
    CCoord extentOf(const CRect& r) const { return direction == kVertical ? r.getHeight() : r.getWidth(); }
    CCoord scrollRange() const { return std::max<CCoord>(0, extentOf(scrollSize) - visibleExtent); }
    ScrollbarDirection direction;
    CRect scrollSize;
    CCoord visibleExtent{0};
    CColor scrollerColor{kGreyCColor};
    CColor backgroundColor{kTransparentCColor};
    CColor frameColor{kTransparentCColor};
    bool overlay{false};
    CCoord dragOffset{-1};
};

// A view onto a larger container: children added to it live in the container's coordinates;
// the scroll offset is the container point shown at the view's top-left (0, 0 at the start).
class CScrollView : public CViewContainer, public IControlListener {
public:
    enum Style : int32_t {
        kHorizontalScrollbar = 1 << 1,
        kVerticalScrollbar = 1 << 2,
        kDontDrawFrame = 1 << 3,
        kAutoDragScrolling = 1 << 4,
        kOverlayScrollbars = 1 << 5,
        kFollowFocusView = 1 << 6,
        kAutoHideScrollbars = 1 << 7,
    };

    CScrollView(const CRect& size, const CRect& containerSize, int32_t style, CCoord scrollbarWidth = 16,
                CBitmap* background = nullptr);
    CScrollView(const CScrollView& other);

    bool addView(CView* view) override;
    bool addView(CView* view, CView* before) override;
    bool removeView(CView* view, bool withForget = true) override;
    bool removeAll(bool withForget = true) override;

    void setStyle(int32_t style);
    int32_t getStyle() const { return style; }
    void setScrollbarWidth(CCoord width);
    CCoord getScrollbarWidth() const { return scrollbarWidth; }
    // The scroll offset stays as far as the new size allows, whatever keepVisibleArea says.
    void setContainerSize(const CRect& size, bool keepVisibleArea = false);
    const CRect& getContainerSize() const { return containerSize; }
    // The visible part of the container, in the scroll view's own coordinates.
    CRect getVisibleClientRect() const;
    const CPoint& getScrollOffset() const { return offset; }
    // Clamped into the scroll range; the view is always redrawn, whatever withRedraw says.
    void setScrollOffset(CPoint offset, bool withRedraw = false);
    void resetScrollOffset() { setScrollOffset(CPoint(0, 0)); }
    // Scrolls as little as needed to show a rectangle given in container coordinates.
    void makeRectVisible(const CRect& rect);
    CScrollbar* getVerticalScrollbar() const { return vsb; }
    CScrollbar* getHorizontalScrollbar() const { return hsb; }
    CViewContainer* getScrollContainer() const { return scrollContainer; }

    void setViewSize(const CRect& rect, bool invalid = true) override;
    void onMouseWheelEvent(MouseWheelEvent& event) override;
    void valueChanged(CControl* control) override;
    CView* newCopy() const override { return new CScrollView(*this); }

private:
    void recalculateLayout();
    void applyOffset();
    CCoord maxOffsetX() const;
    CCoord maxOffsetY() const;

    CRect containerSize;
    int32_t style;
    CCoord scrollbarWidth;
    CPoint offset;
    CViewContainer* scrollContainer{nullptr};
    CScrollbar* vsb{nullptr};
    CScrollbar* hsb{nullptr};
};

// A rectangle (with rounded corners) filled with a linear gradient and framed.
class CGradientView : public CView {
public:
    explicit CGradientView(const CRect& size);
    CGradientView(const CGradientView& other) = default;

    void setGradient(CGradient* g);
    CGradient* getGradient() const { return gradient; }
    void setFrameColor(const CColor& c);
    CColor getFrameColor() const { return frameColor; }
    // The direction of the gradient in degrees: 0 runs left to right, 90 top to bottom.
    void setGradientAngle(double degrees);
    double getGradientAngle() const { return angle; }
    void setRoundRectRadius(CCoord r);
    CCoord getRoundRectRadius() const { return radius; }
    void setFrameWidth(CCoord w);
    CCoord getFrameWidth() const { return frameWidth; }
    void setDrawAntialiased(bool state) { antialiased = state; }

    void draw(CDrawContext* context) override;
    CView* newCopy() const override { return new CGradientView(*this); }

private:
    SharedPointer<CGradient> gradient;
    CColor frameColor{kBlackCColor};
    double angle{90};
    CCoord radius{0};
    CCoord frameWidth{1};
    bool antialiased{true};
};

}  // namespace VSTGUI
