// The dashboard split bar: its limits, the region rules, mouse and keys.
#include "SkinFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace morvaskelde::vudozizudiru::test_support;

namespace {

// A region view of the canvas; its base rectangle comes from the description's attributes.
CView* regionView(CViewContainer* parent, const char* region, const CRect& base, bool knob = false) {
    // The cast gives both arms of the conditional the common type CView*, so a CKnob and a plain
    // CView can come from one expression.
    CView* v = knob ? static_cast<CView*>(new CKnob(base, nullptr, -1, nullptr, nullptr)) : new CView(base);
    UIAttributes a;
    a.setAttribute("v23-region", region);
    // With no base-origin or base-size attribute the base rectangle is the view's own size, as the
    // "upper" and "toolbar" cases of RegionTagsAndBaseRectangles expect.
    readRegionTags(v, a);
    // The canvas owns the view from here on; the returned pointer stays valid only while the frame
    // is open.
    parent->addView(v);
    return v;
}

// A frame at zoom 1 whose canvas container (at the origin, the content height tall) holds the
// bar at 484 and one view of each region.
struct SplitFrame {
    CFrame* frame;
    CViewContainer* canvas;
    DashboardSplitView* bar;
    // Raw pointers into the frame's view tree; closing the frame in the destructor releases all of
    // them.
    CView *history, *lower, *toolbar, *bottom, *backdrop, *fixed, *other, *upperKnob;

    // The default 1104 matches the backdrop's base height, so only a different contentHeight makes
    // the bottom region move.
    explicit SplitFrame(double contentHeight = 1104) {
        frame = new CFrame(CRect(0, 0, 1536, contentHeight));
        frame->open();
        canvas = new CViewContainer(CRect(0, 0, 1536, contentHeight));
        frame->addView(canvas);
        // The backdrop's base stays 1104 tall whatever contentHeight is;
        // BottomRegionFollowsOnlyTheContentHeight expects it stretched to 1304 for a 1304 frame.
        backdrop = regionView(canvas, "backdrop", CRect(0, 0, 1536, 1104));
        upperKnob = regionView(canvas, "upper", CRect(100, 200, 156, 256), true);
        history = regionView(canvas, "history", CRect(336, 490, 836, 514));
        toolbar = regionView(canvas, "toolbar", CRect(16, 540, 174, 568));
        lower = regionView(canvas, "lower", CRect(12, 582, 1524, 1070));
        bottom = regionView(canvas, "bottom", CRect(0, 1074, 1506, 1104));
        // A region name outside the known set; the first layout is expected to leave this view at
        // its own rectangle.
        other = regionView(canvas, "sideways", CRect(5, 6, 7, 8));
        // Added without region tags, so the split layout has nothing to read for it and must leave
        // it alone.
        fixed = new CView(CRect(9, 9, 19, 19));
        canvas->addView(fixed);
        // 24 units tall with its top at 484, the default split position.
        bar = new DashboardSplitView(CRect(0, 484, 1536, 508));
        canvas->addView(bar);
        // The base rectangles describe a split of 516, where upperRegionRect returns them
        // unchanged; laid out at 484, history, toolbar and the lower region's top all move up 32
        // (490 to 458, 540 to 508, 582 to 550).
        relayoutSplitViews(frame);
    }
    ~SplitFrame() { frame->close(); }

    // Mouse helpers go through the frame's platform entry points, so the frame's own hit testing
    // must route the event to the bar.
    CMouseEventResult down(CPoint p, int32_t buttons = kLButton) { return frame->platformOnMouseDown(p, buttons); }
    CMouseEventResult move(CPoint p, int32_t buttons = kLButton) { return frame->platformOnMouseMoved(p, buttons); }
    CMouseEventResult up(CPoint p) { return frame->platformOnMouseUp(p, kLButton); }
    // Keys go straight to the bar, bypassing focus; the return value is whether the bar marked the
    // event consumed.
    bool key(VirtualKey k, EventType type = EventType::KeyDown) {
        KeyboardEvent e;
        e.type = type;
        e.virt = k;
        bar->onKeyboardEvent(e);
        return e.consumed;
    }
};

// The cases fit an upper limit of height minus 350 held between 570 and 660: 1000 gives 650, 920
// gives 570, 800 would give 450 and is raised to 570, 1104 would give 754 and is cut to 660. The
// lower limit is always 360.
TEST(DashboardSplit, RangeDependsOnTheContentHeight) {
    struct Case {
        double height, upper;
    } cases[] = {{1104, 660}, {920, 570}, {1000, 650}, {1010, 660}, {2400, 660}, {800, 570}};
    for (const auto& k : cases) {
        EXPECT_EQ(clampSplitPosition(0, k.height), 360) << k.height;
        EXPECT_EQ(clampSplitPosition(5000, k.height), k.upper) << k.height;
        EXPECT_EQ(clampSplitPosition(484, k.height), 484) << k.height;
    }
    // NaN is expected at the lower limit, not propagated into the layout.
    EXPECT_EQ(clampSplitPosition(std::numeric_limits<double>::quiet_NaN(), 1104), 360);
    EXPECT_EQ(clampSplitPosition(-std::numeric_limits<double>::infinity(), 1104), 360);
    EXPECT_EQ(clampSplitPosition(std::numeric_limits<double>::infinity(), 1104), 660);
}

// At split 516 the scale is (516 - 150) / 366 = 1, so base rectangles come back unchanged.
TEST(DashboardSplit, UpperRegionScalesFromTheTopOfTheDashboard) {
    const CRect base(100, 200, 156, 256);
    EXPECT_EQ(upperRegionRect(base, true, 516), base);
    EXPECT_EQ(upperRegionRect(CRect(340, 170, 1500, 480), false, 516), CRect(340, 170, 1500, 480));

    // Knob tops are measured from y 124: base top 200 is 124 + 76, and the 76 is scaled by k.
    const double k = (660 - 150) / 366.0;  // 1.393
    const CRect knob = upperRegionRect(base, true, 660);
    EXPECT_NEAR(knob.top, 124 + 76 * k, 1e-9);
    EXPECT_NEAR(knob.getHeight(), 56 * k, 1e-9);
    EXPECT_NEAR(knob.getWidth(), 56 * k, 1e-9);
    // A knob grows around its horizontal centre (100 + 56 / 2 = 128), staying square.
    EXPECT_NEAR(knob.getCenter().x, 128, 1e-9);
    EXPECT_NEAR(knob.getHeight() / base.getHeight(), 1.393, 1e-3);
    const CRect label = upperRegionRect(base, false, 660);
    // A label keeps its left and right edges; only its vertical position and height scale.
    EXPECT_EQ(label.left, 100);
    EXPECT_EQ(label.right, 156);
    EXPECT_NEAR(label.getHeight(), 56 * k, 1e-9);
}

// Below the normal range the knobs keep their 56-unit size and move to the positions listed;
// labels are placed relative to the knob cell they belong to.
TEST(DashboardSplit, CompactGridAtFourHundred) {
    struct Case {
        CRect base;
        bool knob;
        CRect expected;
    } cases[] = {
        {CRect(40, 130, 96, 186), true, CRect(36, 160.5, 92, 216.5)},                      // row 0, column 0
        {CRect(30, 126, 98, 142), false, CRect(30, 140.5, 98, 156.5)},                     // the label above it
        {CRect(30, 190, 98, 206), false, CRect(32, 218.5, 96, 234.5)},                     // a label below the knob
        {CRect(190, 220, 246, 276), true, CRect(68 * 3 + 36, 160.5, 68 * 3 + 92, 216.5)},  // row 1, column 1
        {CRect(190, 400, 246, 456), true, CRect(68 * 3 + 36, 285.5, 68 * 3 + 92, 341.5)},  // row 3 (clamped)
    };
    for (const auto& k : cases) {
        const CRect r = upperRegionRect(k.base, k.knob, 400);
        EXPECT_EQ(r, k.expected) << k.base.left << "," << k.base.top;
        // Width is checked on its own as well, so a failing case reports a size change separately
        // from a position change.
        EXPECT_EQ(r.getWidth(), k.expected.getWidth());
    }
    // Tall views end at the history strip (split - 26); views on the right below y 164 as well.
    EXPECT_EQ(upperRegionRect(CRect(12, 124, 316, 486), false, 400), CRect(12, 124, 316, 374));
    EXPECT_EQ(upperRegionRect(CRect(336, 168, 1524, 484), false, 400), CRect(336, 168, 1524, 374));
    // A right-hand view that ends above y 164 keeps its base rectangle.
    EXPECT_EQ(upperRegionRect(CRect(336, 130, 756, 154), false, 400), CRect(336, 130, 756, 154));
}

// A view that starts below the history strip keeps its top and gets no height, never a bottom
// above its top.
TEST(DashboardSplit, CompactRectanglesAreNeverInverted) {
    // At 471 the strip edge is 445, already above the first base top of 480, so the zero-height
    // case is hit at every split.
    for (double split : {360.0, 400.0, 471.0}) {
        for (const CRect& base : {CRect(400, 380, 900, 480), CRect(12, 420, 316, 760)}) {
            const CRect r = upperRegionRect(base, false, split);
            EXPECT_GE(r.bottom, r.top) << split;
            EXPECT_EQ(r.top, base.top);
            // For split 400 and base top 420, split - 26 = 374 is above the top, so bottom becomes
            // 420 and the height is 0.
            EXPECT_EQ(r.bottom, std::max(split - 26, base.top));
        }
    }
}

TEST(DashboardSplit, FirstLayoutPlacesTheRegionsAroundTheBar) {
    SplitFrame f;
    // The layout moves the regions around the bar, never the bar itself.
    EXPECT_EQ(f.bar->getViewSize(), CRect(0, 484, 1536, 508));
    EXPECT_EQ(f.history->getViewSize(), CRect(336, 458, 836, 482));
    EXPECT_EQ(f.toolbar->getViewSize(), CRect(16, 508, 174, 536));
    EXPECT_EQ(f.lower->getViewSize(), CRect(12, 550, 1524, 1070));
    EXPECT_EQ(f.bottom->getViewSize(), CRect(0, 1074, 1506, 1104));
    EXPECT_EQ(f.backdrop->getViewSize(), CRect(0, 0, 1536, 1104));
    EXPECT_EQ(f.other->getViewSize(), CRect(5, 6, 7, 8));
    EXPECT_EQ(f.fixed->getViewSize(), CRect(9, 9, 19, 19));
    // The mouseable area is expected to follow the resized view, so clicks land on the moved
    // rectangle.
    EXPECT_EQ(f.lower->getMouseableArea(), f.lower->getViewSize());
}

TEST(DashboardSplit, DragMovesHistoryToolbarAndLowerRegion) {
    SplitFrame f;
    const CRect history = f.history->getViewSize(), toolbar = f.toolbar->getViewSize(), lower = f.lower->getViewSize(),
                bottom = f.bottom->getViewSize();
    // y 490 lies inside the bar's 484..508, so the press starts a drag.
    EXPECT_EQ(f.down(CPoint(300, 490)), kMouseEventHandled);
    EXPECT_TRUE(f.bar->isDragging());
    // A 30-unit pointer move gives split 514; history and toolbar shift whole, the lower region
    // only stretches at its top, and the bottom region stays put.
    f.move(CPoint(300, 520));
    EXPECT_EQ(f.bar->splitPosition(), 514);
    EXPECT_EQ(f.history->getViewSize(), CRect(history).offset(0, 30));
    EXPECT_EQ(f.toolbar->getViewSize(), CRect(toolbar).offset(0, 30));
    EXPECT_EQ(f.lower->getViewSize().top, lower.top + 30);
    EXPECT_EQ(f.lower->getViewSize().bottom, lower.bottom);
    EXPECT_EQ(f.bottom->getViewSize(), bottom);
    // 2000 is clamped to 660, the upper limit for height 1104.
    f.move(CPoint(300, 2000));  // held at the limit
    EXPECT_EQ(f.bar->splitPosition(), 660);
    f.up(CPoint(300, 2000));
    EXPECT_FALSE(f.bar->isDragging());
    // A move with no button held after release must not move the split.
    f.move(CPoint(300, 300), 0);
    EXPECT_EQ(f.bar->splitPosition(), 660);

    // The pointer's button released elsewhere: the next movement ends the drag.
    f.down(CPoint(300, 670));
    CPoint elsewhere(300, 600);
    // A move reaching the bar with no button down ends the drag but still reports the event as
    // handled.
    EXPECT_EQ(f.bar->onMouseMoved(elsewhere, CButtonState(0)), kMouseEventHandled);
    EXPECT_FALSE(f.bar->isDragging());
}

TEST(DashboardSplit, BottomRegionFollowsOnlyTheContentHeight) {
    // 200 units taller: the bottom region shifts by 200 (1074 to 1274) and the lower region's
    // bottom follows (1070 to 1270), while its top stays at 550.
    SplitFrame f(1304);
    EXPECT_EQ(f.bottom->getViewSize(), CRect(0, 1274, 1506, 1304));
    EXPECT_EQ(f.backdrop->getViewSize(), CRect(0, 0, 1536, 1304));
    EXPECT_EQ(f.lower->getViewSize(), CRect(12, 550, 1524, 1270));
    // Moving the split does not touch the bottom region.
    f.bar->apply(400);
    EXPECT_EQ(f.bottom->getViewSize(), CRect(0, 1274, 1506, 1304));
}

TEST(DashboardSplit, DoubleClickAndHomeReturnTo484) {
    // At height 920 the range is 360..570, so 560 and the reset value 484 are both reachable at
    // every height here.
    for (double height : {920.0, 1104.0, 2400.0}) {
        SplitFrame f(height);
        f.bar->apply(560);
        // A double click resets the split and does not start a drag.
        EXPECT_EQ(f.down(CPoint(300, 565), kLButton | kDoubleClick), kMouseEventHandled);
        EXPECT_EQ(f.bar->splitPosition(), 484) << height;
        EXPECT_FALSE(f.bar->isDragging());
        f.up(CPoint(300, 565));
        f.bar->apply(380);
        EXPECT_TRUE(f.key(VirtualKey::Home));
        EXPECT_EQ(f.bar->splitPosition(), 484) << height;
    }
}

// Each arrow key moves by 12: 484 + 12 = 496, and two steps up give 472, with history's top at 472
// - 26 = 446.
TEST(DashboardSplit, KeysStepByTwelve) {
    SplitFrame f;
    EXPECT_TRUE(f.key(VirtualKey::Down));
    EXPECT_EQ(f.bar->splitPosition(), 496);
    EXPECT_TRUE(f.key(VirtualKey::Up));
    EXPECT_TRUE(f.key(VirtualKey::Up));
    EXPECT_EQ(f.bar->splitPosition(), 472);
    EXPECT_EQ(f.history->getViewSize().top, 446);
    // Only key-down events for Up, Down and Home are expected to be consumed; KeyUp, Left and End
    // leave the split at 472.
    EXPECT_FALSE(f.key(VirtualKey::Up, EventType::KeyUp));
    EXPECT_FALSE(f.key(VirtualKey::Left));
    EXPECT_FALSE(f.key(VirtualKey::End));
    EXPECT_EQ(f.bar->splitPosition(), 472);
    // The bar has to want focus for arrow keys to reach it through the frame.
    EXPECT_TRUE(f.bar->wantsFocus());
}

TEST(DashboardSplit, OtherButtonsAndIdleMovesAreNotHandled) {
    SplitFrame f;
    CPoint onBar(10, 490), above(10, 400);
    // Only the left button starts a drag, and a move with the button held but no prior press on
    // the bar is not taken.
    EXPECT_EQ(f.bar->onMouseDown(onBar, CButtonState(kRButton)), kMouseEventNotHandled);
    EXPECT_EQ(f.bar->onMouseMoved(above, CButtonState(kLButton)), kMouseEventNotHandled);
    EXPECT_EQ(f.bar->splitPosition(), 484);
}

// A bar placed directly in a zoomed frame measures the canvas in canvas units, not in the
// frame's pixels.
TEST(DashboardSplit, CanvasHeightOfAZoomedFrame) {
    // At zoom 0.75 the frame is 828 pixels tall, but the canvas is still 1104 units, giving an
    // upper limit of 660, so 640 stays as set.
    CFrame* frame = new CFrame(CRect(0, 0, 1536, 1104));
    frame->open();
    frame->setZoom(0.75);
    auto* lower = new CView(CRect(12, 582, 1524, 1070));
    UIAttributes a;
    a.setAttribute("v23-region", "lower");
    readRegionTags(lower, a);
    // The lower region sits directly in the frame, with no canvas container between it and the
    // bar.
    frame->addView(lower);
    auto* bar = new DashboardSplitView(CRect(0, 484, 1536, 508));
    frame->addView(bar);
    bar->apply(640);
    EXPECT_EQ(bar->splitPosition(), 640);  // 828 pixels would have held it at 570
    // The lower region's bottom is set by the 1104-unit content height, so it stays at 1070.
    EXPECT_EQ(lower->getViewSize().bottom, 1070);
    frame->close();
}

TEST(DashboardSplit, OutsideAFrameTheBarIgnoresLayoutRequests) {
    // Without a frame the bar has no canvas to measure, and apply leaves the position at 484.
    DashboardSplitView bar(CRect(0, 484, 1536, 508));
    bar.apply(600);
    EXPECT_EQ(bar.splitPosition(), 484);
    // A null frame is expected to return without effect.
    relayoutSplitViews(nullptr);
}

// Region names are matched exactly: "Lower" is read as Fixed. Origin "5, 6" and size "7, 8" give
// the base (5, 6, 12, 14); an origin without a size is ignored and the view's own rectangle is
// kept.
TEST(DashboardSplit, RegionTagsAndBaseRectangles) {
    struct Case {
        const char* region;
        const char* origin;
        const char* size;
        DashboardRegion expected;
        CRect base;
    } cases[] = {
        {"upper", nullptr, nullptr, DashboardRegion::Upper, CRect(1, 2, 11, 22)},
        {"history", "5, 6", "7, 8", DashboardRegion::History, CRect(5, 6, 12, 14)},
        {"bottom", "5, 6", nullptr, DashboardRegion::Bottom, CRect(1, 2, 11, 22)},
        {"Lower", nullptr, nullptr, DashboardRegion::Fixed, CRect(1, 2, 11, 22)},
        {"backdrop", nullptr, nullptr, DashboardRegion::Backdrop, CRect(1, 2, 11, 22)},
        {"toolbar", nullptr, nullptr, DashboardRegion::Toolbar, CRect(1, 2, 11, 22)},
    };
    for (const auto& k : cases) {
        CView v(CRect(1, 2, 11, 22));
        UIAttributes a;
        a.setAttribute("v23-region", k.region);
        if (k.origin)
            a.setAttribute("v23-base-origin", k.origin);
        if (k.size)
            a.setAttribute("v23-base-size", k.size);
        readRegionTags(&v, a);
        DashboardRegion region;
        CRect base;
        ASSERT_TRUE(getRegionTags(&v, region, base)) << k.region;
        EXPECT_EQ(region, k.expected) << k.region;
        EXPECT_EQ(base, k.base) << k.region;
    }
    CView untagged(CRect(0, 0, 1, 1));
    readRegionTags(&untagged, UIAttributes());
    DashboardRegion region;
    CRect base;
    // A view without a region attribute reports no tags at all.
    EXPECT_FALSE(getRegionTags(&untagged, region, base));
}

// At split 600 the lower region is 84 past the base split of 516, so the scroll view's top moves
// from 582 to 666 while its scroll offset is kept.
TEST(DashboardSplit, ScrollViewKeepsItsOffsetAndScrollsTwentyEightUnits) {
    SplitFrame f;
    auto* scroll =
        new CScrollView(CRect(12, 582, 1524, 1070), CRect(0, 0, 1500, 1500), CScrollView::kVerticalScrollbar);
    UIAttributes a;
    a.setAttribute("v23-region", "lower");
    readRegionTags(scroll, a);
    f.canvas->addView(scroll);
    scroll->setScrollOffset(CPoint(0, 300));
    f.bar->apply(600);
    EXPECT_EQ(scroll->getViewSize().top, 666);
    EXPECT_EQ(scroll->getScrollOffset(), CPoint(0, 300));
    const double range = 1500 - scroll->getVisibleClientRect().getHeight();
    // The scrollbar works in a normalized 0..1 range, so 28 units of scrolling is 28 divided by
    // the scrollable range.
    EXPECT_FLOAT_EQ(scroll->getVerticalScrollbar()->getWheelInc(), static_cast<float>(28 / range));
    EXPECT_NEAR(scroll->getVerticalScrollbar()->getWheelStepSize(), 28, 1e-3);

    // A null view and a scroll view without a vertical bar are both expected to return without
    // effect.
    configureDashboardScroll(nullptr);
    CScrollView noBar(CRect(0, 0, 10, 10), CRect(0, 0, 10, 50), 0);
    configureDashboardScroll(&noBar);
    // A container that fits: one wheel step is the whole (empty) range.
    CScrollView fits(CRect(0, 0, 100, 100), CRect(0, 0, 100, 50), CScrollView::kVerticalScrollbar);
    configureDashboardScroll(&fits);
    // When the content is shorter than the view the range is not positive, and the increment is
    // expected to stay 28 instead of being divided by it.
    EXPECT_FLOAT_EQ(fits.getVerticalScrollbar()->getWheelInc(), 28.f);
}

// The expected drawing is one filled background in palette colour 1, three grip lines in the
// middle of the bar, and the hint text at font size 11 in colour 5, starting 10 units from the
// left.
TEST(DashboardSplit, DrawsGripLinesAndItsText) {
    DashboardSplitView bar(CRect(0, 484, 1536, 508));
    bar.applyTheme(themePalette(4), nullptr);
    auto context = CRecordingDrawContext::create(CPoint(1536, 600));
    bar.draw(context);
    const auto rects = context->recordsOf(DrawRecord::Rect);
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_EQ(rects[0].fillColor, themePalette(4).color(1));
    const auto lines = context->recordsOf(DrawRecord::Line);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].points[0], CPoint(640, 492));
    EXPECT_EQ(lines[2].points[1], CPoint(860, 500));
    EXPECT_EQ(lines[1].frameColor, themePalette(4).color(7));
    const auto text = context->recordsOf(DrawRecord::String);
    ASSERT_EQ(text.size(), 1u);
    EXPECT_EQ(text[0].text, "DRAG TO RESIZE PANELS  /  DOUBLE-CLICK RESET");
    EXPECT_EQ(text[0].rect, CRect(10, 484, 580, 508));
    EXPECT_EQ(text[0].fontSize, 11);
    EXPECT_EQ(text[0].fontColor, themePalette(4).color(5));
}

}  // namespace
