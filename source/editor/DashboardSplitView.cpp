/*
 * Moves the views tagged with a dashboard region so that they follow a horizontal bar whose top
 * edge is the split position. readRegionTags stores each view's region and base rectangle as view
 * attributes while the UI description builds it. Later, apply clamps the split against the canvas
 * height, walks the whole frame, sets each tagged view's rectangle from its base through
 * regionRect, and moves the bar itself last. Drags, double-clicks, the arrow keys and Home all go
 * through apply, and relayoutSplitViews re-runs it at the bar's current position.
 */
#include "editor/DashboardSplitView.h"

#include "ui/scrollview.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace morvaskelde::vudozizudiru {

using namespace VSTGUI;

namespace {

// The split at which the upper region shows its base rectangles, and the scale around it.
constexpr double kUpperTop = 124;
// The upper region scales by (split - 150) / 366, so split 516 gives factor 1 and the default 484
// gives about 0.913.
constexpr double kUpperScaleOrigin = 150;
constexpr double kUpperScaleSpan = 366;
// Splits from the 360 minimum up to 471 use the compact upper layout.
constexpr double kCompactBelow = 472;
// The split's upper limit on canvases of at least this height; below it, height - 350.
constexpr double kTallCanvas = 1010;
// On a 920-unit canvas the split may go no lower than 920 - 350 = 570.
constexpr double kLowerRoom = 350;
// Offsets of the regions that follow the bar, from the split position.
constexpr double kHistoryAbove = 26;
constexpr double kToolbarBelow = 24;
constexpr double kLowerBelow = 66;
constexpr double kLowerBottomMargin = 34;
// One Up or Down key press moves the split by this many units.
constexpr double kKeyStep = 12;
constexpr double kScrollWheelUnits = 28;

// Maps the text of "v23-region" to its region; a name not listed here leaves the view Fixed.
struct RegionName {
    const char* text;
    DashboardRegion region;
};
constexpr RegionName kRegionNames[] = {
    {"upper", DashboardRegion::Upper},   {"history", DashboardRegion::History},
    {"lower", DashboardRegion::Lower},   {"toolbar", DashboardRegion::Toolbar},
    {"bottom", DashboardRegion::Bottom}, {"backdrop", DashboardRegion::Backdrop},
};

// The view and every view below it, each before its children.
void forEachViewDepthFirst(CView* view, const std::function<void(CView*)>& f) {
    f(view);
    // Children are visited in index order, and null entries are skipped.
    if (auto* container = view->asViewContainer())
        for (uint32_t i = 0; i < container->getNbViews(); ++i)
            if (CView* child = container->getView(i))
                forEachViewDepthFirst(child, f);
}

// A bottom edge that never lies above the top edge.
double bottomAtLeastTop(double bottom, double top) {
    return bottom > top ? bottom : top;
}

// Rectangle of a tagged view at the clamped split. History and Toolbar keep their base height at
// fixed offsets from the split, and Lower stretches down to 34 above the canvas bottom. For split
// 484 on a 1104 canvas: History top 458, Toolbar top 508, Lower 550 to 1070.
CRect regionRect(DashboardRegion region, const CRect& base, bool isKnob, double split, double contentHeight) {
    CRect r = base;
    switch (region) {
        case DashboardRegion::Upper:
            return upperRegionRect(base, isKnob, split);
        case DashboardRegion::History:
            r.top = split - kHistoryAbove;
            r.bottom = r.top + base.getHeight();
            return r;
        case DashboardRegion::Lower:
            r.top = split + kLowerBelow;
            // Keeps Lower from getting a negative height on a short canvas.
            r.bottom = bottomAtLeastTop(contentHeight - kLowerBottomMargin, r.top);
            return r;
        case DashboardRegion::Toolbar:
            r.top = split + kToolbarBelow;
            r.bottom = r.top + base.getHeight();
            return r;
        case DashboardRegion::Bottom:
            // Bottom keeps its size and moves by the canvas height's difference from 1104; at
            // height 1200 it moves down 96.
            return r.offset(0, contentHeight - kBaseContentHeight);
        case DashboardRegion::Backdrop:
            // Backdrop keeps its top and stretches its bottom by that same difference.
            r.bottom = base.bottom + contentHeight - kBaseContentHeight;
            return r;
        // Fixed, and any value outside the switch, falls back to the unchanged base rectangle.
        case DashboardRegion::Fixed:
            break;
    }
    return base;
}

}  // namespace

//------------------------------------------------------------------------------------------
// Region tags
//------------------------------------------------------------------------------------------
void readRegionTags(CView* view, const UIAttributes& attributes) {
    // Without "v23-region" nothing is stored, and apply never touches the view.
    const std::string* name = view ? attributes.getAttributeValue("v23-region") : nullptr;
    if (!name)
        return;
    // An unknown name still tags the view, as Fixed, so apply keeps resetting it to its base
    // rectangle.
    DashboardRegion region = DashboardRegion::Fixed;
    for (const RegionName& n : kRegionNames)
        if (*name == n.text)
            region = n.region;
    CRect base = view->getViewSize();
    CPoint origin, size;
    // Both points are needed; otherwise the view's size at creation becomes its base.
    if (attributes.getPointAttribute("v23-base-origin", origin) && attributes.getPointAttribute("v23-base-size", size))
        base = CRect(origin, size);
    const double rect[4] = {base.left, base.top, base.right, base.bottom};
    view->setAttribute(kRegionAttribute, static_cast<std::int32_t>(region));
    // Stored as the raw bytes of four doubles; getRegionTags rejects any other stored size.
    view->setAttribute(kRegionBaseAttribute, sizeof(rect), rect);
}

bool getRegionTags(const CView* view, DashboardRegion& region, CRect& base) {
    std::int32_t r = 0;
    double rect[4] = {};
    uint32_t size = 0;
    if (!view || !view->getAttribute(kRegionAttribute, r) ||
        !view->getAttribute(kRegionBaseAttribute, sizeof(rect), rect, size) || size != sizeof(rect))
        return false;
    region = static_cast<DashboardRegion>(r);
    base = CRect(rect[0], rect[1], rect[2], rect[3]);
    return true;
}

//------------------------------------------------------------------------------------------
// Layout rules
//------------------------------------------------------------------------------------------
double clampSplitPosition(double split, double contentHeight) {
    // Heights below 920 count as 920, so the limit never drops below 570.
    const double height = contentHeight >= kMinContentHeight ? contentHeight : kMinContentHeight;
    // The limit is continuous: height 1009 gives 659 and 1010 gives 660.
    const double upper = height >= kTallCanvas ? kMaxSplitPosition : height - kLowerRoom;
    if (split > upper)
        return upper;
    // The negated comparison also sends NaN to the minimum, because NaN fails the upper check
    // above.
    if (!(split >= kMinSplitPosition))
        return kMinSplitPosition;
    return split;
}

CRect upperRegionRect(const CRect& base, bool isKnob, double split) {
    if (split >= kCompactBelow) {
        // At split 472, k is about 0.880; at 660 it is about 1.393.
        const double k = (split - kUpperScaleOrigin) / kUpperScaleSpan;
        CRect r = base;
        // Edges scale about y 124: with k 1.393, a base top of 224 becomes 124 + 100 * 1.393 =
        // 263.3.
        r.top = kUpperTop + (base.top - kUpperTop) * k;
        r.bottom = kUpperTop + (base.bottom - kUpperTop) * k;
        if (isKnob) {
            // The inset is zero at k 1 and positive below it, so the knob narrows about its
            // centre; above 1 it widens. A 56-wide knob at k 0.913 loses about 2.45 on each side.
            const double in = (0.5 - k / 2) * base.getWidth();
            r.left = base.left + in;
            r.right = base.right - in;
        }
        return r;
    }
    // Compact layout: the views of the upper region end above the history strip.
    const double limit = split - kHistoryAbove;
    CRect r = base;
    // Views at or right of x 324 keep their place; only those starting at y 164 or lower are cut
    // off at the limit.
    if (base.left >= 324) {
        if (base.top >= 164)
            r.bottom = bottomAtLeastTop(limit, r.top);
        return r;
    }
    // Tall views of the left column keep their rectangle but end at the limit.
    if (base.getHeight() > 300) {
        r.bottom = bottomAtLeastTop(limit, r.top);
        return r;
    }
    // The narrow left-hand column re-flows into two rows of four cells.
    const double rowFromTop = std::trunc((base.top - kUpperTop) / 90);
    const int row = static_cast<int>(std::clamp(std::isfinite(rowFromTop) ? rowFromTop : 0.0, 0.0, 3.0));
    const int column = base.left >= 164 ? 1 : 0;
    const int index = 2 * row + column;
    const int c = index % 4, cellRow = index / 4;
    // Cell row 1 sits at three quarters of (split - 150). At split 400, index 5 gives x 68 and y
    // 187.5, so a knob lands at (104, 285.5, 160, 341.5).
    const double x = 68.0 * c, y = (split - kUpperScaleOrigin) * (0.25 + 0.5 * cellRow);
    if (isKnob)
        return CRect(x + 36, y + 98, x + 92, y + 154);
    // A view more than 50 below its band's top takes the lower label slot; otherwise the upper
    // one.
    if (base.top - kUpperTop - 90.0 * row > 50)
        return CRect(x + 32, y + 156, x + 96, y + 172);
    return CRect(x + 30, y + 78, x + 98, y + 94);
}

void configureDashboardScroll(CScrollView* scrollView) {
    CScrollbar* bar = scrollView ? scrollView->getVerticalScrollbar() : nullptr;
    if (!bar)
        return;
    // Range is how far the content can scroll; the wheel increment is a fraction of it. A range of
    // 560 gives 0.05, so one step scrolls 28 units, and max(1, ...) keeps a range of zero or less
    // from dividing.
    const double range = scrollView->getContainerSize().getHeight() - scrollView->getVisibleClientRect().getHeight();
    bar->setWheelInc(static_cast<float>(kScrollWheelUnits / std::max(1.0, range)));
}

//------------------------------------------------------------------------------------------
// DashboardSplitView
//------------------------------------------------------------------------------------------
DashboardSplitView::DashboardSplitView(const CRect& size) : CView(size) {
    setTransparency(false);
    // Focus is what lets the bar receive the key events handled below.
    setWantsFocus(true);
}

double DashboardSplitView::contentHeight() const {
    CView* parent = getParentView();
    if (!parent)
        return kBaseContentHeight;
    // The parent's height is divided by its vertical scale to give child units: 1656 at scale 1.5
    // gives 1104. A scale of zero or less is ignored.
    double height = parent->getHeight();
    if (auto* container = parent->asViewContainer()) {
        const double scale = container->getTransform().m22;
        if (scale > 0)
            height /= scale;
    }
    return height >= kMinContentHeight ? height : kMinContentHeight;
}

// The bar itself is skipped in the walk and moved only after every tagged view has its rectangle;
// the frame is then redrawn as a whole.
void DashboardSplitView::apply(double split) {
    CFrame* frame = getFrame();
    if (!frame)
        return;
    const double height = contentHeight();
    const double s = clampSplitPosition(split, height);
    forEachViewDepthFirst(frame, [&](CView* view) {
        DashboardRegion region;
        CRect base;
        if (view == this || !getRegionTags(view, region, base))
            return;
        const CRect r = regionRect(region, base, dynamic_cast<CKnob*>(view) != nullptr, s, height);
        if (auto* scroll = dynamic_cast<CScrollView*>(view)) {
            // The scroll offset is read before the resize and written back after, so the scrolled
            // position is kept, and the wheel step is then rescaled to the new range.
            const CPoint offset = scroll->getScrollOffset();
            scroll->setViewSize(r);
            scroll->setMouseableArea(r);
            scroll->setScrollOffset(offset);
            configureDashboardScroll(scroll);
        } else {
            view->setViewSize(r);
            view->setMouseableArea(r);
        }
    });
    CRect bar = getViewSize();
    // Moves the bar so that its top edge equals the clamped split, keeping its height.
    bar.offset(0, s - bar.top);
    setViewSize(bar);
    setMouseableArea(bar);
    frame->invalid();
}

CMouseEventResult DashboardSplitView::onMouseDown(CPoint& where, const CButtonState& buttons) {
    if (!buttons.isLeftButton())
        return kMouseEventNotHandled;
    // A double-click resets to 484 and ends any drag; a single press records the pointer's y and
    // the split.
    if (buttons.isDoubleClick()) {
        dragging = false;
        apply(kDefaultSplitPosition);
        return kMouseEventHandled;
    }
    dragging = true;
    dragStartY = where.y;
    dragStartSplit = splitPosition();
    return kMouseEventHandled;
}

CMouseEventResult DashboardSplitView::onMouseMoved(CPoint& where, const CButtonState& buttons) {
    if (!dragging)
        return kMouseEventNotHandled;
    // If the button is no longer held, the drag ends without moving the bar.
    if (!buttons.isLeftButton()) {
        dragging = false;
        return kMouseEventHandled;
    }
    // Split follows the pointer's travel: started at 484 with the press at y 490, the pointer at
    // 530 gives apply(524), which apply then clamps.
    apply(dragStartSplit + where.y - dragStartY);
    return kMouseEventHandled;
}

CMouseEventResult DashboardSplitView::onMouseUp(CPoint&, const CButtonState&) {
    // Ends a drag whatever the button state.
    dragging = false;
    return kMouseEventHandled;
}

CMouseEventResult DashboardSplitView::onMouseCancel() {
    dragging = false;
    return kMouseEventHandled;
}

void DashboardSplitView::onKeyboardEvent(KeyboardEvent& event) {
    // Only key-down events act, and other keys are left unconsumed.
    if (event.type != EventType::KeyDown)
        return;
    switch (event.virt) {
        case VirtualKey::Up:
            apply(splitPosition() - kKeyStep);
            break;
        case VirtualKey::Down:
            apply(splitPosition() + kKeyStep);
            break;
        case VirtualKey::Home:
            apply(kDefaultSplitPosition);
            break;
        default:
            return;
    }
    event.consumed = true;
}

void DashboardSplitView::draw(CDrawContext* context) {
    DrawStateGuard guard(context);
    const CRect& r = getViewSize();
    context->setFillColor(paletteColor(1));
    context->drawRect(r, kDrawFilled);
    context->setFrameColor(paletteColor(7));
    context->setLineWidth(1);
    const double centre = r.getCenter().y;
    // Three grip lines, 4 units apart, centred on the bar's middle between x + 640 and x + 860.
    for (int i = -1; i <= 1; ++i)
        context->drawLine(CPoint(r.left + 640, centre + 4 * i), CPoint(r.left + 860, centre + 4 * i));
    context->setFont(kNormalFont, 11);
    context->setFontColor(paletteColor(5));
    context->drawString("DRAG TO RESIZE PANELS  /  DOUBLE-CLICK RESET",
                        CRect(r.left + 10, r.top, r.left + 580, r.bottom), kCenterText);
    setDirty(false);
}

// Depth first from `view`, stopping at each split view so that views inside one are not searched.
void relayoutSplitViews(CView* view) {
    if (!view)
        return;
    if (auto* split = dynamic_cast<DashboardSplitView*>(view)) {
        split->reapply();
        return;
    }
    if (auto* container = view->asViewContainer())
        for (uint32_t i = 0; i < container->getNbViews(); ++i)
            relayoutSplitViews(container->getView(i));
}

}  // namespace morvaskelde::vudozizudiru
