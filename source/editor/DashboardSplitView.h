#pragma once

// The bar that splits the editor's canvas into the upper dashboard and the lower area, and the
// region rules by which the views of the UI description follow it. A view names its region with
// "v23-region" and may give its place in the layout at canvas height 1104 with
// "v23-base-origin" and "v23-base-size"; the bar's top edge is the split position.

#include "editor/ThemeAware.h"
#include "ui/cview.h"
#include "ui/uidescription.h"

#include <cstdint>

namespace VSTGUI {
class CScrollView;
}

namespace morvaskelde::vudozizudiru {

// View attribute 'V23R': the region (int32) of a view.
inline constexpr VSTGUI::CViewAttributeID kRegionAttribute = 0x56323352;
// View attribute 'V23B': the base rectangle (four doubles: left, top, right, bottom), canvas units.
inline constexpr VSTGUI::CViewAttributeID kRegionBaseAttribute = 0x56323342;

enum class DashboardRegion : std::int32_t {
    Fixed = 0,
    Upper = 1,
    History = 2,
    Lower = 3,
    Toolbar = 4,
    Bottom = 5,
    Backdrop = 6
};

// Split positions: the reset position and the limits.
inline constexpr double kDefaultSplitPosition = 484;
inline constexpr double kMinSplitPosition = 360;
inline constexpr double kMaxSplitPosition = 660;
// The canvas heights the layout is drawn for (the base rectangles) and the smallest one.
inline constexpr double kBaseContentHeight = 1104;
inline constexpr double kMinContentHeight = 920;

// Reads "v23-region" (and the base rectangle) into 'V23R' and 'V23B'. A view without
// "v23-region" gets neither and never moves with the bar.
void readRegionTags(VSTGUI::CView* view, const VSTGUI::UIAttributes& attributes);
// The region and base rectangle of a view; false when it has not both.
bool getRegionTags(const VSTGUI::CView* view, DashboardRegion& region, VSTGUI::CRect& base);

// The split position within its limits for a canvas height: 360 to 660 (to height - 350 on
// canvases below 1010 units; the height counts as at least 920). Not a number gives 360.
double clampSplitPosition(double split, double contentHeight);

// Where a view of the upper region goes for a split position: scaled from y 124 by
// (split - 150) / 366 (a knob also about its centre horizontally) from split 472 on, below it the
// compact layout in which the narrow left-hand column re-flows into two rows of four cells.
VSTGUI::CRect upperRegionRect(const VSTGUI::CRect& base, bool isKnob, double split);

// One wheel step of the dashboard scroll view scrolls 28 canvas units.
void configureDashboardScroll(VSTGUI::CScrollView* scrollView);

class DashboardSplitView : public VSTGUI::CView, public gui::ThemeAware {
public:
    explicit DashboardSplitView(const VSTGUI::CRect& size);

    double splitPosition() const { return getViewSize().top; }

    // Lays the window out for a split position (clamped against the canvas height): every view
    // of the frame with region tags gets its rectangle, the bar moves to the split. Nothing
    // while the bar is not in a frame.
    void apply(double split);
    // apply at the bar's current top edge.
    void reapply() { apply(splitPosition()); }

    void draw(VSTGUI::CDrawContext* context) override;
    VSTGUI::CMouseEventResult onMouseDown(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons) override;
    VSTGUI::CMouseEventResult onMouseUp(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons) override;
    VSTGUI::CMouseEventResult onMouseMoved(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons) override;
    VSTGUI::CMouseEventResult onMouseCancel() override;
    void onKeyboardEvent(VSTGUI::KeyboardEvent& event) override;

    bool isDragging() const { return dragging; }

private:
    // The height of the canvas the bar lays out: its parent's height in the parent's child
    // coordinates, at least 920 (1104 without a parent).
    double contentHeight() const;

    bool dragging{false};
    double dragStartY{0};
    double dragStartSplit{kDefaultSplitPosition};
};

// Lays out again every split view below `view` (depth first, not into split views): the
// editor calls it on its frame after every resize.
void relayoutSplitViews(VSTGUI::CView* view);

}  // namespace morvaskelde::vudozizudiru
