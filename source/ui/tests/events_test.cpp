// The view tree and the frame: event routing, capture, focus, wheel, tooltips, coordinates,
// invalidation and drawing of the tree.
#include "framefixture.h"
#include "ui/scrollview.h"

using namespace VSTGUI;
using namespace uitest;

namespace {

// Each case builds a fresh frame with two probes that overlap at (75, 75); the top one is added
// second, so it lies above. Which probe logs "down" shows where the press went. A hidden or
// mouse-disabled top is passed over, and a top that answers kMouseEventNotHandled lets the same
// press fall through to the view below.
TEST(Events, ClickReachesTopmostMouseEnabledVisibleView) {
    // Settings for the top probe, with the number of presses each probe is expected to log.
    struct Case {
        bool topEnabled, topVisible;
        CMouseEventResult topAnswer;
        int topDowns, bottomDowns;
    } cases[] = {
        {true, true, kMouseEventHandled, 1, 0},
        {false, true, kMouseEventHandled, 0, 1},
        {true, false, kMouseEventHandled, 0, 1},
        {true, true, kMouseEventNotHandled, 1, 1},  // not handled: passed on to the view below
    };
    for (const auto& k : cases) {
        FrameFixture f;
        auto* bottom = f.probe(CRect(0, 0, 100, 100));
        // The top probe answers every mouse event with the case's result.
        auto* top = f.probe(CRect(50, 50, 150, 150), nullptr, k.topAnswer);
        top->setMouseEnabled(k.topEnabled);
        top->setVisible(k.topVisible);
        f.down(CPoint(75, 75));
        EXPECT_EQ(top->count("down"), k.topDowns);
        EXPECT_EQ(bottom->count("down"), k.bottomDowns);
        // The bottom probe sits at the frame's origin, so its local point equals the frame point.
        // When it gets no press, lastPoint stays a default CPoint().
        EXPECT_EQ(bottom->lastPoint, k.bottomDowns ? CPoint(75, 75) : CPoint());
    }
}

// A press on a makes a hold the mouse. Later moves and the release go to a even when the pointer
// lies over b.
TEST(Events, MouseCaptureHoldsUntilRelease) {
    FrameFixture f;
    auto* a = f.probe(CRect(0, 0, 50, 50));
    auto* b = f.probe(CRect(100, 100, 150, 150));

    f.down(CPoint(10, 10));
    // a sits at the origin, so the point it logs is the frame point unchanged.
    f.move(CPoint(120, 120), kLButton);  // over b, but a holds the mouse
    EXPECT_EQ(a->count("moved"), 1);
    EXPECT_EQ(a->lastPoint, CPoint(120, 120));
    EXPECT_EQ(b->count("moved"), 0);
    f.up(CPoint(120, 120));
    EXPECT_EQ(a->count("up"), 1);
    EXPECT_EQ(b->count("up"), 0);

    // With no button held after the release, moves are routed by position again. b logs its first
    // move, and a's count stays at the 1 from before.
    f.move(CPoint(121, 121));  // released: moves go to the view under the pointer
    EXPECT_EQ(b->count("moved"), 1);
    EXPECT_EQ(a->count("moved"), 1);
}

// A view that needs no moves, or a cancel, ends the capture: the release reaches nobody.
TEST(Events, CaptureEndsWithoutNeedForMovesOrOnCancel) {
    // answer is what a returns for the press; cancel says whether the frame gets
    // platformOnMouseCancel between press and release; cancels is how many cancels a should log.
    struct Case {
        CMouseEventResult answer;
        bool cancel;
        int cancels;
    } cases[] = {
        {kMouseDownEventHandledButDontNeedMovedOrUpEvents, false, 0},
        {kMouseEventHandled, true, 1},
    };
    for (const auto& k : cases) {
        FrameFixture f;
        auto* a = f.probe(CRect(0, 0, 50, 50), nullptr, k.answer);
        f.down(CPoint(10, 10));
        // The cancel goes to the view that holds the mouse.
        if (k.cancel)
            f.frame->platformOnMouseCancel();
        f.up(CPoint(10, 10));
        EXPECT_EQ(a->count("cancel"), k.cancels);
        // In both cases the capture is already over, so a logs no release.
        EXPECT_EQ(a->count("up"), 0);
    }
}

// The moves to (10, 10) and (20, 10) both stay inside a, so a is entered only once. The move to
// (70, 10) crosses into b, so a exits and b enters. Leaving the frame makes b exit, so each count
// is 1.
TEST(Events, EnteredAndExitedFollowThePointer) {
    FrameFixture f;
    auto* a = f.probe(CRect(0, 0, 50, 50));
    auto* b = f.probe(CRect(60, 0, 110, 50));
    f.move(CPoint(10, 10));
    f.move(CPoint(20, 10));
    f.move(CPoint(70, 10));
    CPoint out(150, 150);
    f.frame->platformOnMouseExited(out, 0);
    EXPECT_EQ(a->count("entered"), 1);
    EXPECT_EQ(a->count("exited"), 1);
    EXPECT_EQ(b->count("entered"), 1);
    EXPECT_EQ(b->count("exited"), 1);
}

TEST(Events, KeysGoToTheFocusViewThenItsParents) {
    FrameFixture f;
    auto* container = new CViewContainer(CRect(0, 0, 200, 200));
    // A probe at frame level that never asks for the focus. It is added before the container, so
    // Tab passes over it on the way to a.
    f.probe(CRect(0, 0, 10, 10));
    f.frame->addView(container);
    auto* a = f.probe(CRect(0, 0, 50, 50), container);
    auto* b = f.probe(CRect(60, 0, 110, 50), container);
    // Both views want the focus; a was added first, so the first Tab reaches a.
    a->setWantsFocus(true);
    b->setWantsFocus(true);

    // key() returns e.consumed. ProbeView consumes keys, but with no focus view no probe sees this
    // key at all.
    EXPECT_FALSE(f.key(VirtualKey::Up));  // no focus view: nobody takes it
    f.click(CPoint(10, 10));              // a click gives no view the focus: keys stay the host's
    EXPECT_EQ(f.frame->getFocusView(), nullptr);
    EXPECT_FALSE(f.key(VirtualKey::Up));
    EXPECT_EQ(a->count("key"), 0);

    EXPECT_TRUE(f.key(VirtualKey::Tab));  // Tab gives it to the first view that wants it
    EXPECT_EQ(f.frame->getFocusView(), a);
    // a consumes Up because ProbeView consumes every key except Tab.
    EXPECT_TRUE(f.key(VirtualKey::Up));
    EXPECT_EQ(a->count("key"), 1);
    EXPECT_EQ(b->count("key"), 0);
    f.click(CPoint(10, 10));  // a click on the focus view keeps it there
    EXPECT_EQ(f.frame->getFocusView(), a);

    // a logs its first "unfocus" here.
    EXPECT_TRUE(f.key(VirtualKey::Tab));  // Tab moves the focus on
    EXPECT_EQ(f.frame->getFocusView(), b);
    EXPECT_EQ(a->count("unfocus"), 1);
    // (150, 150) lies inside the container but outside both a and b.
    f.click(CPoint(150, 150));  // a click elsewhere takes it away
    EXPECT_EQ(f.frame->getFocusView(), nullptr);
    EXPECT_EQ(b->count("unfocus"), 1);
    // The focus is set directly so that the next steps can show it being cleared.
    f.frame->setFocusView(b);

    // removeView also releases b.
    container->removeView(b);  // removing the focus view clears the focus
    EXPECT_EQ(f.frame->getFocusView(), nullptr);
    f.frame->setFocusView(a);
    container->setVisible(false);  // so does hiding it (or a container around it)
    EXPECT_EQ(f.frame->getFocusView(), nullptr);
    // a's unfocus count is 2: once when Tab moved the focus on, and once when its container was
    // hidden.
    EXPECT_EQ(a->count("unfocus"), 2);
    // With no view that wants the focus, Tab is the host's like every other key.
    EXPECT_FALSE(f.key(VirtualKey::Tab));
}

// Runs once with the child taking the wheel and once without. Either way the child sees the event
// first; the scroll view scrolls only when the child leaves it unconsumed.
TEST(Events, UnconsumedWheelScrollsTheEnclosingScrollView) {
    for (bool childConsumes : {false, true}) {
        FrameFixture f;
        // The visible height is 100 and the content height is 500, so the scroll range is 400.
        auto* scroll = new CScrollView(CRect(0, 0, 100, 100), CRect(0, 0, 100, 500), CScrollView::kVerticalScrollbar);
        scroll->getVerticalScrollbar()->setWheelInc(0.1f);
        f.frame->addView(scroll);
        auto* content = new ProbeView(CRect(0, 0, 84, 500));
        content->consumeWheel = childConsumes;
        scroll->addView(content);

        bool consumed = f.wheel(CPoint(20, 20), -1);  // one step towards the end
        // The event counts as consumed in both runs, either by the child or by the scroll view.
        EXPECT_TRUE(consumed);
        EXPECT_EQ(content->count("wheel"), 1);
        EXPECT_NEAR(scroll->getScrollOffset().y, childConsumes ? 0 : 40, 1e-4) << "0.1 of a range of 400";
    }
}

// Tooltips are shown after a 1000 ms delay, measured on the manual run loop, so the test controls
// time exactly.
TEST(Events, TooltipAppearsAfterItsDelayOnTheDrivenClock) {
    FrameFixture f;
    f.frame->enableTooltips(true, 1000);
    auto* a = f.probe(CRect(10, 10, 50, 50));
    // The view's tooltip text, compared byte for byte when the tooltip is shown.
    a->setTooltipText("Depth \xE2\x80\x94 glide");
    f.probe(CRect(100, 100, 150, 150));  // b, a view without a tooltip

    f.move(CPoint(20, 20));
    // At 999 ms the delay is one millisecond short.
    getManualRunLoop().advance(999);
    EXPECT_FALSE(f.platform->isTooltipShown());
    getManualRunLoop().advance(1);
    EXPECT_TRUE(f.platform->isTooltipShown());
    EXPECT_EQ(f.platform->getTooltipText(), "Depth \xE2\x80\x94 glide");
    // The tooltip is placed at a's rectangle in frame coordinates.
    EXPECT_EQ(f.platform->getTooltipRect(), CRect(10, 10, 50, 50));

    f.move(CPoint(120, 120));  // leaving the view hides it; b has no tooltip
    EXPECT_FALSE(f.platform->isTooltipShown());
    // Even after a long wait nothing is shown over b.
    getManualRunLoop().advance(2000);
    EXPECT_FALSE(f.platform->isTooltipShown());

    f.move(CPoint(20, 20));
    // The delay is only half over when the press comes.
    getManualRunLoop().advance(500);
    f.down(CPoint(20, 20));  // a click cancels the pending tooltip
    // 1500 ms have now passed since the pointer arrived, which is past the delay, yet the
    // cancelled tooltip never shows.
    getManualRunLoop().advance(1000);
    EXPECT_FALSE(f.platform->isTooltipShown());
}

// The frame zoom is 2 and the container scales its children by 0.5 from its origin at (10, 20). A
// point is converted by scaling and then offsetting, and the inverse reverses both steps.
TEST(Events, PointsAreConvertedThroughZoomAndContainerTransforms) {
    FrameFixture f(CRect(0, 0, 400, 400));
    ASSERT_TRUE(f.frame->setZoom(2.0));
    auto* container = new CViewContainer(CRect(10, 20, 110, 120));
    container->setTransform(CGraphicsTransform().scale(0.5, 0.5));
    f.frame->addView(container);
    auto* v = f.probe(CRect(40, 40, 80, 80), container);

    CPoint p(40, 40);  // in the container's child coordinates
    // Worked example: (40, 40) times 0.5 is (20, 20), and adding the origin (10, 20) gives (30,
    // 40).
    container->localToFrame(p);
    EXPECT_EQ(p, CPoint(30, 40));
    // The inverse brings the point back to (40, 40) exactly.
    container->frameToLocal(p);
    EXPECT_EQ(p, CPoint(40, 40));

    // Pixel (70, 90) -> frame (35, 45) -> container child (50, 50): inside v.
    f.down(CPoint(70, 90));
    EXPECT_EQ(v->count("down"), 1);
    // The probe logs the point in its container's child coordinates, not in frame or pixel
    // coordinates.
    EXPECT_EQ(v->lastPoint, CPoint(50, 50));

    // Clearing the platform's invalid rectangle first means only v's invalidation is checked.
    f.platform->clearInvalidRect();
    v->invalid();  // child (40..80) -> frame (30..50, 40..60) -> pixels (60..100, 80..120)
    EXPECT_EQ(f.platform->getInvalidRect(), CRect(60, 80, 100, 120));
}

// An editor that records each size the frame proposes and allows or refuses it according to allow.
class SizeGuard : public VSTGUIEditorInterface {
public:
    // Returning false refuses the resize; every proposed size is kept in asked.
    bool beforeSizeChange(const CRect& newSize, const CRect& oldSize) override {
        asked.push_back(newSize);
        return allow;
    }
    bool allow{true};
    std::vector<CRect> asked;
};

TEST(Events, ZoomAndSizeMayBeRefused) {
    SizeGuard editor;
    FrameFixture f(CRect(0, 0, 300, 200), &editor);
    // A zoom of zero and a NaN zoom are both refused.
    EXPECT_FALSE(f.frame->setZoom(0));
    EXPECT_FALSE(f.frame->setZoom(std::nan("")));
    editor.allow = false;
    // The editor refuses the size for zoom 2, so the zoom and the view size both stay as they
    // were.
    EXPECT_FALSE(f.frame->setZoom(2));
    EXPECT_EQ(f.frame->getZoom(), 1);
    EXPECT_EQ(f.frame->getViewSize(), CRect(0, 0, 300, 200));
    editor.allow = true;
    // Zoom 1.5 scales 300 x 200 to 450 x 300. The editor was asked for exactly that size, and the
    // platform frame is resized to match.
    EXPECT_TRUE(f.frame->setZoom(1.5));
    EXPECT_EQ(f.frame->getViewSize(), CRect(0, 0, 450, 300));
    EXPECT_EQ(editor.asked.back(), CRect(0, 0, 450, 300));
    CRect platformSize;
    f.platform->getSize(platformSize);
    EXPECT_EQ(platformSize, CRect(0, 0, 450, 300));
}

TEST(Events, AfterEventTasksRunOnceTheEventIsDone) {
    FrameFixture f;
    std::vector<std::string> order;
    // Schedules a task from inside its own mouse-down handler. The task is queued before "down" is
    // recorded, yet it runs after the handler has returned.
    class Scheduler : public CView {
    public:
        Scheduler(std::vector<std::string>& o) : CView(CRect(0, 0, 50, 50)), order(o) {}
        CMouseEventResult onMouseDown(CPoint&, const CButtonState&) override {
            getFrame()->doAfterEventProcessing([this] { order.push_back("task"); });
            order.push_back("down");
            // Asking for no moves or release ends the event with the press.
            return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
        }
        std::vector<std::string>& order;
    };
    f.frame->addView(new Scheduler(order));
    f.down(CPoint(10, 10));
    // "down" comes first, so the task waited until the frame had finished handling the press.
    EXPECT_EQ(order, (std::vector<std::string>{"down", "task"}));
    f.frame->doAfterEventProcessing([&] { order.push_back("now"); });  // outside an event: at once
    EXPECT_EQ(order.back(), "now");
}

TEST(Views, AttributesAreStoredByIdAndCopied) {
    CView view(CRect(0, 0, 10, 10));
    const CViewAttributeID region = 0x56323352;  // 'V23R'
    double rect[4] = {1, 2, 3, 4};
    // A 32-bit integer is stored under the region id.
    EXPECT_TRUE(view.setAttribute(region, int32_t(3)));
    // A buffer of four doubles is stored under a second id.
    EXPECT_TRUE(view.setAttribute(0x56323342, sizeof rect, rect));
    int32_t r = 0;
    EXPECT_TRUE(view.getAttribute(region, r));
    EXPECT_EQ(r, 3);
    uint32_t size = 0;
    // getAttributeSize reports the stored byte count.
    EXPECT_TRUE(view.getAttributeSize(0x56323342, size));
    EXPECT_EQ(size, sizeof rect);
    double small = 0;
    EXPECT_FALSE(view.getAttribute(0x56323342, small));  // too small a buffer

    // The copy takes the view's attributes with it, so the region value is still there.
    auto copy = owned(view.newCopy());
    int32_t copied = 0;
    EXPECT_TRUE(copy->getAttribute(region, copied));
    EXPECT_EQ(copied, 3);
    // Removing an attribute succeeds once; after that, reads of it fail.
    EXPECT_TRUE(view.removeAttribute(region));
    EXPECT_FALSE(view.getAttribute(region, r));

    // The tooltip is text when set as an attribute without its terminating zero, too.
    for (const std::string& bytes : {std::string("tip"), std::string("tip\0more", 8), std::string()}) {
        // Three byte strings are tried: plain text, text with an embedded zero followed by more
        // bytes (8 bytes in all), and an empty string.
        ASSERT_TRUE(view.setAttribute(kCViewTooltipAttribute, static_cast<uint32_t>(bytes.size()), bytes.data()));
        // The expected text stops at the first zero. find returns npos when there is none, so the
        // whole string is kept. For example, "tip\0more" gives "tip" and the empty string gives
        // "".
        EXPECT_EQ(view.getTooltipText(), bytes.substr(0, bytes.find('\0'))) << bytes;
    }
}

// A white frame carries a half-transparent blue panel, a red filler that paints far outside its
// bounds, and a hidden filler. Pixels sampled from the render show blending, clipping and
// skipping.
TEST(Views, TreeDrawsBackgroundsAlphaAndClipsChildren) {
    FrameFixture f(CRect(0, 0, 100, 100));
    f.frame->setBackgroundColor(kWhiteCColor);
    auto* panel = new CViewContainer(CRect(10, 10, 60, 60));
    panel->setBackgroundColor(kBlueCColor);
    // Blue (0, 0, 255) at half alpha over white gives about (127.5, 127.5, 255), which the pixel
    // check at (30, 30) expects within near's tolerance.
    panel->setAlphaValue(0.5f);
    f.frame->addView(panel);
    class Filler : public CView {
    public:
        using CView::CView;
        void draw(CDrawContext* c) override {
            c->setFillColor(kRedCColor);
            c->drawRect(CRect(-100, -100, 100, 100), kDrawFilled);  // far beyond its own rectangle
        }
    };
    f.frame->addView(new Filler(CRect(70, 70, 80, 80)));
    // If the hidden filler were drawn, it would paint its 5 x 5 corner red. Pixel (2, 2) staying
    // white shows that it was skipped.
    auto* hidden = new Filler(CRect(0, 0, 5, 5));
    hidden->setVisible(false);
    f.frame->addView(hidden);

    auto image = f.render();
    EXPECT_TRUE(near(getPixel(image, 30, 30), CColor(127, 127, 255)));
    EXPECT_TRUE(near(getPixel(image, 75, 75), kRedCColor));
    EXPECT_TRUE(near(getPixel(image, 85, 85), kWhiteCColor));  // the filler is clipped to its rectangle
    EXPECT_TRUE(near(getPixel(image, 2, 2), kWhiteCColor));
}

// After one full render, invalidating an area redraws only the views it touches. Drawing starts at
// the topmost opaque view that wholly covers the area, so views and backgrounds below that view
// are skipped.
TEST(Views, ARedrawDrawsTheViewsItTouchesFromTheTopmostOneThatHidesItUp) {
    // Counts its draws; an opaque one fills its rectangle and says it hides what lies below.
    class Counter : public CView {
    public:
        Counter(const CRect& r, bool opaque) : CView(r), opaque(opaque) {}
        void draw(CDrawContext* c) override {
            ++draws;
            if (opaque) {
                c->setFillColor(kGreenCColor);
                c->drawRect(getViewSize(), kDrawFilled);
            }
        }
        // bound() clips a copy of the area to the view's rectangle, and equality means the area
        // lay wholly inside. For example, (30, 30, 60, 60) inside (20, 20, 120, 120) gives true,
        // but (100, 100, 150, 150) clips to (100, 100, 120, 120) and gives false.
        bool hidesArea(const CRect& area) const override {
            CRect inside = area;
            return opaque && inside.bound(getViewSize()) == area;
        }
        bool opaque;
        int draws{0};
    };
    // A container that counts how often it paints its background, while still painting it.
    class Panel : public CViewContainer {
    public:
        using CViewContainer::CViewContainer;
        void drawBackgroundRect(CDrawContext* c, const CRect& r) override {
            ++backgrounds;
            CViewContainer::drawBackgroundRect(c, r);
        }
        int backgrounds{0};
    };
    FrameFixture f(CRect(0, 0, 200, 200));
    auto* panel = new Panel(CRect(0, 0, 200, 200));
    panel->setBackgroundColor(kWhiteCColor);
    f.frame->addView(panel);
    auto* below = new Counter(CRect(0, 0, 200, 200), false);
    auto* faded = new CViewContainer(CRect(0, 0, 200, 200));  // its alpha lets what is below show
    faded->setTransparency(true);
    faded->setAlphaValue(0.5f);
    // Opaque, but its container is drawn at half alpha, so it cannot hide what lies below.
    auto* fadedCover = new Counter(CRect(140, 20, 190, 70), true);
    faded->addView(fadedCover);
    auto* cover = new Counter(CRect(20, 20, 120, 120), true);
    // Overlaps the cover's bottom-right corner and is added after it, so it is drawn above the
    // cover.
    auto* above = new Counter(CRect(100, 100, 140, 140), false);
    // Children are drawn in the order they are added: below, faded, cover, above.
    for (CView* v : std::initializer_list<CView*>{below, faded, cover, above})
        panel->addView(v);
    // The first full render draws everything. The counters are reset before each case, so only
    // redraws from invalidation are counted.
    f.render();

    // For each invalid area, the flags say whether below, cover, above and the panel's background
    // are each expected to draw exactly once. The last area lies inside fadedCover, but its faded
    // container cannot hide the views below it, so below and the background are drawn.
    struct Case {
        CRect area;
        bool below, cover, above, background;
    } cases[] = {
        {CRect(30, 30, 60, 60), false, true, false, false},     // inside the cover only
        {CRect(110, 110, 118, 118), false, true, true, false},  // the cover and the view above it
        {CRect(100, 100, 150, 150), true, true, true, true},    // partly beside the cover
        {CRect(150, 30, 160, 40), true, false, false, true},    // under a cover drawn half faded
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.area.left << "," << c.area.top);
        for (Counter* v : {below, cover, above})
            v->draws = 0;
        panel->backgrounds = 0;
        // The frame invalidates the area, and drawInvalid then paints it through the platform.
        f.frame->invalidRect(c.area);
        ASSERT_TRUE(f.platform->drawInvalid());
        EXPECT_EQ(below->draws, c.below ? 1 : 0);
        EXPECT_EQ(cover->draws, c.cover ? 1 : 0);
        EXPECT_EQ(above->draws, c.above ? 1 : 0);
        EXPECT_EQ(panel->backgrounds, c.background ? 1 : 0);
    }
}

// The scroll view shows 100 rows of a 400-row container. A child's visible size is its rectangle
// clipped to the rows currently shown.
TEST(Views, VisibleSizeIsLimitedByTheScrollView) {
    FrameFixture f;
    auto* scroll = new CScrollView(CRect(0, 0, 100, 100), CRect(0, 0, 100, 400),
                                   CScrollView::kVerticalScrollbar | CScrollView::kOverlayScrollbars);
    f.frame->addView(scroll);
    auto* v = new CView(CRect(0, 80, 50, 150));
    scroll->addView(v);
    // At offset 0, rows 0 to 100 are shown, so the child (rows 80 to 150) is cut at 100.
    EXPECT_EQ(v->getVisibleViewSize(), CRect(0, 80, 50, 100));
    scroll->setScrollOffset(CPoint(0, 60));
    // At offset 60, rows 60 to 160 are shown, so the whole child is visible.
    EXPECT_EQ(v->getVisibleViewSize(), CRect(0, 80, 50, 150));
    scroll->setScrollOffset(CPoint(0, 200));
    // At offset 200, rows 200 to 300 are shown, and the child lies entirely outside them.
    EXPECT_TRUE(v->getVisibleViewSize().isEmpty());
}

// Records the run-loop time of each timer message. With releaseOnFire set, it drops the only
// strong reference to its timer from inside the notification.
class TimerTarget : public CBaseObject {
public:
    CMessageResult notify(CBaseObject* sender, IdStringPtr message) override {
        // Other messages are reported as unknown.
        if (message != CVSTGUITimer::kMsgTimer)
            return kMessageUnknown;
        fired.push_back(getManualRunLoop().now());
        if (releaseOnFire) {
            timer = nullptr;  // the timer may be released while it notifies
        }
        return kMessageNotified;
    }
    std::vector<uint64_t> fired;
    SharedPointer<CVSTGUITimer> timer;
    bool releaseOnFire{false};
};

TEST(Timers, FireAtTheirIntervalOnTheDrivenClockUntilStopped) {
    auto& loop = getManualRunLoop();
    TimerTarget target;
    target.timer = owned(new CVSTGUITimer(&target, 16, false));
    const uint64_t t0 = loop.now();
    loop.advance(100);
    EXPECT_TRUE(target.fired.empty());  // not started

    // Started at t0 + 100 with a 16 ms interval, the timer fires after 16, 32 and 48 of the next
    // 50 ms.
    target.timer->start();
    loop.advance(50);
    EXPECT_EQ(target.fired, (std::vector<uint64_t>{t0 + 116, t0 + 132, t0 + 148}));
    // With a 33 ms interval, the next 66 ms bring exactly two more firings, for 5 in all.
    target.timer->setFireTime(33);
    loop.advance(66);
    EXPECT_EQ(target.fired.size(), 5u);
    // A stopped timer fires no more, however much time passes.
    target.timer->stop();
    loop.advance(1000);
    EXPECT_EQ(target.fired.size(), 5u);

    target.timer->start();
    target.releaseOnFire = true;
    // The restarted timer fires once (the sixth firing), and the target then releases it. The
    // release stops it, so the long advance that follows adds nothing.
    loop.advance(33);
    EXPECT_EQ(target.timer, nullptr);
    loop.advance(1000);
    EXPECT_EQ(target.fired.size(), 6u);
}

// Two callback timers on one manual run loop. Over 30 ms, fast fires at 10, 20 and 30, and slow
// fires at 25, so the firings come in time order.
TEST(Timers, CallbackTimersAndTimersOfOneRunLoopInterleaveInTimeOrder) {
    ManualRunLoop loop;
    // New timers register with the run loop installed here.
    setRunLoop(&loop);
    std::vector<std::string> order;
    {
        auto fast = owned(new CVSTGUITimer([&](CVSTGUITimer*) { order.push_back("fast"); }, 10));
        auto slow = owned(new CVSTGUITimer([&](CVSTGUITimer*) { order.push_back("slow"); }, 25));
        loop.advance(30);
        EXPECT_EQ(loop.activeTimers(), 2u);
    }
    // Both timers were released at the end of the block, which removed them from the loop.
    EXPECT_EQ(loop.activeTimers(), 0u);  // released timers leave the run loop
    // The run loop is uninstalled so that later tests do not use this local loop.
    setRunLoop(nullptr);
    EXPECT_EQ(order, (std::vector<std::string>{"fast", "fast", "slow", "fast"}));
}

// A timer stops where it started even when the run loop was changed meanwhile (both loops
// hand out the same ids).
TEST(Timers, StopLeavesTheRunLoopTheTimerStartedOn) {
    // other is registered on second. timer is registered on first and then released while second
    // is installed. Its stop must go to first, or else the shared id would remove other from
    // second.
    ManualRunLoop first, second;
    int fired = 0, otherFired = 0;
    setRunLoop(&second);
    auto other = owned(new CVSTGUITimer([&](CVSTGUITimer*) { ++otherFired; }, 10));
    setRunLoop(&first);
    {
        auto timer = owned(new CVSTGUITimer([&](CVSTGUITimer*) { ++fired; }, 10));
        setRunLoop(&second);
    }
    ASSERT_EQ(first.activeTimers(), 0u);  // nothing left to call the released timer
    first.advance(100);
    second.advance(100);
    EXPECT_EQ(fired, 0);
    // other still fires every 10 ms on second: 100 / 10 = 10 times.
    EXPECT_EQ(otherFired, 10);
    // Releasing other is what empties second.
    other = nullptr;
    EXPECT_EQ(second.activeTimers(), 0u);
    setRunLoop(nullptr);
}

// The container grows from 100 x 100 to 150 x 120, so its right edge moves 50 and its bottom edge
// moves 20. Each child follows its flags only while autosizing is enabled.
TEST(Views, AutosizingFollowsTheFlagsAndCanBeTurnedOff) {
    struct Case {
        int32_t flags;
        // For example, Right | Bottom moves both horizontal edges by 50 (10 to 60, 30 to 80) and
        // both vertical edges by 20 (10 to 30, 30 to 50).
        CRect expected;  // after the container grows by 50 x 20
    } cases[] = {
        {kAutosizeNone, CRect(10, 10, 30, 30)},
        {kAutosizeLeft | kAutosizeRight, CRect(10, 10, 80, 30)},    // stretches
        {kAutosizeRight | kAutosizeBottom, CRect(60, 30, 80, 50)},  // moves with the far edges
        {kAutosizeAll, CRect(10, 10, 80, 50)},
    };
    for (const auto& k : cases) {
        for (bool enabled : {true, false}) {
            CViewContainer container(CRect(0, 0, 100, 100));
            container.setAutosizingEnabled(enabled);
            auto* child = new CView(CRect(10, 10, 30, 30));
            child->setAutosizeFlags(k.flags);
            container.addView(child);
            container.setViewSize(CRect(0, 0, 150, 120));
            EXPECT_EQ(child->getViewSize(), enabled ? k.expected : CRect(10, 10, 30, 30)) << k.flags;
            // The mouseable area follows the view size whether or not the child was resized.
            EXPECT_EQ(child->getMouseableArea(), child->getViewSize());
        }
    }
}

// A child learns whether its container is walking its children when it is attached, detached
// or destroyed from such a walk (when it must not add or remove siblings), and that a direct
// removeView is no walk (the container finds its place again after the child's removed()).
TEST(Views, ContainersTellWhetherTheyAreWalkingTheirChildren) {
    // Logs each attach, removal and destruction, noting whether its container was walking its
    // children at that moment.
    struct Watcher : CView {
        Watcher(std::vector<std::string>& log, CViewContainer* home)
            : CView(CRect(0, 0, 10, 10)), log(log), home(home) {}
        bool attached(CView* parent) override {
            log.push_back(std::string("attached ") + walking(parent));
            return CView::attached(parent);
        }
        bool removed(CView* parent) override {
            log.push_back(std::string("removed ") + walking(parent));
            return CView::removed(parent);
        }
        // The container has already let go of the child when it destroys it.
        ~Watcher() override { log.push_back(std::string("destroyed ") + walking(home)); }
        // Reports "in a walk" only when parent is a container that is currently iterating its
        // children. A null parent or a plain view counts as direct.
        static const char* walking(CView* parent) {
            auto* c = parent ? parent->asViewContainer() : nullptr;
            return c && c->isIteratingChildren() ? "in a walk" : "directly";
        }
        std::vector<std::string>& log;
        // The container the watcher was added to, checked again in the destructor.
        CViewContainer* home;
    };
    std::vector<std::string> log;
    FrameFixture f;
    auto* inner = new CViewContainer(CRect(0, 0, 50, 50));
    // This child's container is not yet attached, so the child's first log entry comes only when
    // the frame attaches the container.
    inner->addView(new Watcher(log, inner));
    f.frame->addView(inner);  // attaching the container walks it
    auto* direct = new Watcher(log, inner);
    inner->addView(direct);     // one child attached directly
    // The log shows that the direct removal also destroyed the child, outside any walk.
    inner->removeView(direct);  // and removed directly
    // An extra reference keeps inner alive after the frame lets it go.
    inner->remember();
    f.frame->removeView(inner);  // detaching the container walks it
    EXPECT_FALSE(inner->isIteratingChildren());
    // Dropping the extra reference destroys inner, which destroys its remaining watcher during a
    // walk.
    inner->forget();  // and so does destroying it
    EXPECT_EQ(log, (std::vector<std::string>{"attached in a walk", "attached directly", "removed directly",
                                             "destroyed directly", "removed in a walk", "destroyed in a walk"}));
}

// A red-to-blue gradient is rendered offscreen at three angles. 0 runs left to right, 90 top to
// bottom, and 180 right to left, so the end colours swap places between 0 and 180.
TEST(Views, GradientViewRunsAlongItsAngle) {
    struct Case {
        double angle;
        CPoint red, blue;  // where each end colour shows
    } cases[] = {
        {0, CPoint(1, 20), CPoint(38, 20)}, {90, CPoint(20, 1), CPoint(20, 38)}, {180, CPoint(38, 20), CPoint(1, 20)}};
    for (const auto& k : cases) {
        auto view = makeOwned<CGradientView>(CRect(0, 0, 40, 40));
        view->setGradient(owned(CGradient::create(0, 1, kRedCColor, kBlueCColor)));
        view->setGradientAngle(k.angle);
        // With frame width 0, no frame is drawn over the edge pixels that are sampled.
        view->setFrameWidth(0);
        auto image = renderViewOffscreen(view);
        ASSERT_TRUE(image);
        // Each end colour must match within 16 per channel.
        EXPECT_TRUE(near(getPixel(image, uint32_t(k.red.x), uint32_t(k.red.y)), kRedCColor, 16)) << k.angle;
        EXPECT_TRUE(near(getPixel(image, uint32_t(k.blue.x), uint32_t(k.blue.y)), kBlueCColor, 16)) << k.angle;
    }
}

// A dirty view invalidates its rectangle in frame coordinates. A render clears the dirty flag.
TEST(Views, DirtyViewsAskForRedrawAndAreCleanOnceDrawn) {
    FrameFixture f(CRect(0, 0, 100, 100));
    auto* panel = new CViewContainer(CRect(20, 20, 80, 80));
    auto* v = new CView(CRect(10, 10, 20, 20));
    panel->addView(v);
    f.frame->addView(panel);
    // The first render draws everything, so the invalid rectangle that follows comes only from
    // setDirty.
    f.render();
    f.platform->clearInvalidRect();
    v->setDirty(true);
    EXPECT_TRUE(v->isDirty());
    // The panel's origin (20, 20) plus v's (10, 10, 20, 20) gives (30, 30, 40, 40).
    EXPECT_EQ(f.platform->getInvalidRect(), CRect(30, 30, 40, 40));
    f.render();
    EXPECT_FALSE(v->isDirty());

    auto copy = owned(static_cast<CViewContainer*>(panel->newCopy()));  // copies bring their children
    ASSERT_EQ(copy->getNbViews(), 1u);
    // The copied child is a new view of the same size. The copy itself is not attached to any
    // frame.
    EXPECT_NE(copy->getView(0), v);
    EXPECT_EQ(copy->getView(0)->getViewSize(), v->getViewSize());
    EXPECT_FALSE(copy->isAttached());
}

}  // namespace

// A clock that reads the manual run loop converts milliseconds to nanoseconds: 33 ms becomes
// 33,000,000 ns.
TEST(Clock, MonotonicClockIsReplaceableAndRestoredByAnEmptyFunction) {
    const uint64_t before = monotonicNanos();
    EXPECT_LE(before, monotonicNanos());
    setMonotonicClock([] { return getManualRunLoop().now() * 1000000; });
    const uint64_t start = monotonicNanos();
    getManualRunLoop().advance(33);
    EXPECT_EQ(monotonicNanos() - start, 33000000u);
    // An empty function restores the default clock, which again returns at least the first
    // reading.
    setMonotonicClock({});
    EXPECT_GE(monotonicNanos(), before);
}

// Each query fails until a source is installed, then returns whatever the source writes, and fails
// again once an empty function is installed.
TEST(Screen, PointerAndWorkAreaComeFromTheInstalledSourcesAndFailWithout) {
    CPoint p;
    CRect r;
    EXPECT_FALSE(getScreenPointerPosition(p));
    EXPECT_FALSE(getMonitorWorkArea(nullptr, r));
    setScreenPointerSource([](CPoint& where) {
        where = CPoint(640, 360);
        return true;
    });
    setMonitorWorkAreaSource([](void*, CRect& area) {
        area = CRect(0, 0, 1366, 728);
        return true;
    });
    EXPECT_TRUE(getScreenPointerPosition(p));
    EXPECT_EQ(p, CPoint(640, 360));
    EXPECT_TRUE(getMonitorWorkArea(nullptr, r));
    EXPECT_EQ(r, CRect(0, 0, 1366, 728));
    setScreenPointerSource({});
    setMonitorWorkAreaSource({});
    EXPECT_FALSE(getScreenPointerPosition(p));
}
