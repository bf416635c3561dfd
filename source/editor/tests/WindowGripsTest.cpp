// The window grips: what a drag asks the editor for, with the screen pointer injected, and how
// the grips draw.
#include "SkinFixture.h"

#include <gtest/gtest.h>

using namespace morvaskelde::vudozizudiru::test_support;

namespace {

// The screen pointer that the grips read, set by the test; "unknown" makes the system fail.
struct InjectedPointer {
    // Installs the callback the grips call for the system pointer. It copies `where` and succeeds
    // while `known` is true, and fails otherwise, so a test steers the pointer between events just
    // by assigning `where`.
    InjectedPointer() {
        setScreenPointerSource([this](CPoint& p) {
            if (!known)
                return false;
            p = where;
            return true;
        });
    }
    // The callback captures `this`, so it is cleared here. Each test declares the pointer before
    // its GripFrame, which means the frame, and any grip that could still call the source, is
    // destroyed first.
    ~InjectedPointer() { setScreenPointerSource(nullptr); }
    CPoint where;
    bool known{true};
};

// An editor frame holding both grips at the bottom of a 1536 x 1104 canvas, at a zoom.
struct GripFrame {
    DualTheme theme;
    // `theme` is declared above `controller` because members are built in declaration order and
    // the controller is built from the theme.
    SkinController controller{theme};
    CFrame* frame;
    WindowResizeGrip* corner;
    WindowHeightGrip* bar;

    // The controller starts at the frame's zoom with a pixel height of 1104 times that zoom (1656
    // at zoom 1.5). The grips' callbacks capture `this`, so a GripFrame must stay where it was
    // constructed.
    explicit GripFrame(double zoom = 1) {
        controller.zoom = zoom;
        controller.pixelHeight = 1104 * zoom;
        frame = new CFrame(CRect(0, 0, 1536, 1104));
        frame->open();
        frame->setZoom(zoom);
        // The bottom strip covers frame rows 1074 to 1104 and the grips' rects are relative to it.
        // The corner therefore spans frame x 1506..1536 and the bar x 0..1506, both over the full
        // 30-row height.
        auto* bottom = new CViewContainer(CRect(0, 1074, 1536, 1104));
        corner = new WindowResizeGrip(
            CRect(1506, 0, 1536, 30), [this](double z) { return controller.setZoom(z); },
            [this] { return controller.zoom; });
        bar = new WindowHeightGrip(
            CRect(0, 0, 1506, 30), [this](double px) { return controller.setPixelHeight(px); },
            [this] { return controller.pixelHeight; }, [this] { return controller.zoom; });
        bottom->addView(bar);
        bottom->addView(corner);
        frame->addView(bottom);
    }
    ~GripFrame() { frame->close(); }

    // Events in frame pixels.
    CMouseEventResult down(CPoint p, int32_t buttons = kLButton) { return frame->platformOnMouseDown(p, buttons); }
    CMouseEventResult move(CPoint p, int32_t buttons = kLButton) { return frame->platformOnMouseMoved(p, buttons); }
    CMouseEventResult up(CPoint p) { return frame->platformOnMouseUp(p, kLButton); }
    // Frame point (1520, 1090) lies inside the corner grip. Multiplying by the zoom gives the
    // platform pixel the frame receives, e.g. (2280, 1635) at zoom 1.5. barPixel does the same at
    // x 700, inside the bar.
    CPoint cornerPixel() const { return CPoint(1520 * frame->getZoom(), 1090 * frame->getZoom()); }
    CPoint barPixel() const { return CPoint(700 * frame->getZoom(), 1090 * frame->getZoom()); }
};

// The expected zoom is the start plus (dx·1536 + dy·1104) / (1536² + 1104²), the drag projected on
// the canvas diagonal. The divisor is 2359296 + 1218816 = 3578112, so a 100,100 drag adds
// 264000/3578112 and a full −1536,−1104 drag subtracts exactly 1.
TEST(WindowResizeGrip, DragAsksForTheZoomAlongTheCanvasDiagonal) {
    struct Case {
        double dx, dy, startZoom, zoom;
    } cases[] = {
        {100, 100, 1, 1 + 264000.0 / 3578112},  // the figure of the drag down and right
        {0, -100, 1, 1 - 110400.0 / 3578112},   // straight up lowers the zoom
        {-1536, -1104, 1.5, 0.5},               // one canvas diagonal takes one unit of zoom
    };
    for (const auto& k : cases) {
        // A new pointer and frame per case keep one case's requests out of the next case's
        // zoomRequests.
        InjectedPointer pointer;
        GripFrame f;
        f.controller.zoom = k.startZoom;
        pointer.where = CPoint(900, 700);
        // The event point only has to hit the grip and never moves. The drag distance comes from
        // the injected pointer, which goes from (900, 700) to (900 + dx, 700 + dy).
        EXPECT_EQ(f.down(f.cornerPixel()), kMouseEventHandled);
        EXPECT_TRUE(f.corner->isDragging());
        pointer.where = CPoint(900 + k.dx, 700 + k.dy);
        f.move(f.cornerPixel());
        ASSERT_EQ(f.controller.zoomRequests.size(), 1u);
        EXPECT_NEAR(f.controller.zoomRequests[0], k.zoom, 1e-12);
        // The static helper must give the same figure the drag requested.
        EXPECT_NEAR(WindowResizeGrip::zoomForDrag(k.startZoom, k.dx, k.dy), k.zoom, 1e-12);
        f.up(f.cornerPixel());
        EXPECT_FALSE(f.corner->isDragging());
    }
    // The first case's figure in round numbers.
    EXPECT_NEAR(1 + 264000.0 / 3578112, 1.0738, 1e-4);
}

// Start height 828. The pointer goes 50 down, then 20 up from its start, giving 878 and then 808.
// Each request is measured from the grab, not from the previous move.
TEST(WindowHeightGrip, DragAsksForTheStartHeightPlusThePointerMovement) {
    InjectedPointer pointer;
    GripFrame f;
    f.controller.pixelHeight = 828;
    pointer.where = CPoint(300, 400);
    EXPECT_EQ(f.down(f.barPixel()), kMouseEventHandled);
    f.controller.pixelHeight = 900;  // the host resized meanwhile: the drag keeps its start height
    pointer.where = CPoint(340, 450);
    f.move(f.barPixel());
    pointer.where = CPoint(340, 380);
    f.move(f.barPixel());
    EXPECT_EQ(f.controller.heightRequests, (std::vector<double>{878, 808}));
    // The height bar never asks for a zoom.
    EXPECT_TRUE(f.controller.zoomRequests.empty());
}

// A right-button press is not taken, so the later moves neither drag nor request anything.
TEST(WindowGrips, RightButtonIsNotHandled) {
    InjectedPointer pointer;
    GripFrame f;
    for (CPoint p : {f.cornerPixel(), f.barPixel()}) {
        EXPECT_EQ(f.down(p, kRButton), kMouseEventNotHandled);
        pointer.where = CPoint(1000, 1000);
        f.move(p, kRButton);
    }
    EXPECT_FALSE(f.corner->isDragging());
    EXPECT_FALSE(f.bar->isDragging());
    EXPECT_TRUE(f.controller.zoomRequests.empty());
    EXPECT_TRUE(f.controller.heightRequests.empty());
}

// Released outside the window, the grip hears no mouse-up: the next movement ends the drag.
TEST(WindowGrips, ReleaseOutsideEndsTheDragAtTheNextMovement) {
    InjectedPointer pointer;
    GripFrame f;
    pointer.where = CPoint(900, 700);
    f.down(f.cornerPixel());
    pointer.where = CPoint(950, 720);
    // A move arriving with no button held is how the grip learns of a release it never heard. It
    // is handled, ends the drag and requests nothing.
    EXPECT_EQ(f.corner->onMouseMoved(pointer.where, CButtonState(0)), kMouseEventHandled);
    EXPECT_FALSE(f.corner->isDragging());
    // With the drag over, even a left-button move is not handled.
    EXPECT_EQ(f.corner->onMouseMoved(pointer.where, CButtonState(kLButton)), kMouseEventNotHandled);
    EXPECT_TRUE(f.controller.zoomRequests.empty());

    f.down(f.barPixel());
    EXPECT_TRUE(f.bar->isDragging());
    // Cancelling also ends a drag and is reported as handled.
    EXPECT_EQ(f.bar->onMouseCancel(), kMouseEventHandled);
    EXPECT_FALSE(f.bar->isDragging());
}

// Without the system's pointer the grips use the event point in frame coordinates times the zoom.
TEST(WindowGrips, FallbackPointerIsTheEventPointTimesTheZoom) {
    InjectedPointer pointer;
    // With `known` false the callback fails, so the grips fall back to the event point.
    pointer.known = false;
    GripFrame f(1.5);
    f.down(f.cornerPixel());
    // At zoom 1.5, 150 platform pixels are 100 frame units. The fallback multiplies them back by
    // the zoom to 150 screen pixels, so the zoom rises by 150·1536/3578112.
    f.move(CPoint(f.cornerPixel().x + 150, f.cornerPixel().y));  // 150 frame pixels right
    ASSERT_EQ(f.controller.zoomRequests.size(), 1u);
    EXPECT_NEAR(f.controller.zoomRequests[0], 1.5 + 150 * 1536 / 3578112.0, 1e-9);

    f.up(f.cornerPixel());
    f.down(f.barPixel());
    f.move(CPoint(f.barPixel().x, f.barPixel().y - 60));
    ASSERT_EQ(f.controller.heightRequests.size(), 1u);
    // The bar starts at the controller's 1104·1.5 = 1656 and the pointer rose 60, so 1596 is
    // requested.
    EXPECT_NEAR(f.controller.heightRequests[0], 1104 * 1.5 - 60, 1e-9);

    // The point is in the coordinates of the grip's container, which starts at frame row 1074. It
    // becomes frame (1510, 1094) and is then scaled by 1.5.
    const CPoint fallback = screenPointerPosition(*f.corner, CPoint(1510, 20), 1.5);
    EXPECT_EQ(fallback, CPoint(1510 * 1.5, (1074 + 20) * 1.5));
}

// A refused request turns the ridges into the theme's warning colour until the next grab.
TEST(WindowGrips, RefusedRequestDrawsTheRidgesInPaletteColourEleven) {
    // Two palettes show that the warning colour is taken from whichever theme was applied.
    for (int theme : {11, 4}) {
        InjectedPointer pointer;
        GripFrame f;
        f.corner->applyTheme(themePalette(theme), nullptr);
        f.bar->applyTheme(themePalette(theme), nullptr);
        // With `accept` false the controller refuses every request, so the first drag of each grip
        // is refused.
        f.controller.accept = false;
        // Draws the grip into a fresh recording context and keeps only the line records, one per
        // ridge.
        auto ridges = [&](CView* grip) {
            auto context = CRecordingDrawContext::create(CPoint(1536, 1104));
            grip->draw(context);
            return context->recordsOf(DrawRecord::Line);
        };
        for (CView* grip : {static_cast<CView*>(f.corner), static_cast<CView*>(f.bar)}) {
            const CPoint at = grip == f.corner ? f.cornerPixel() : f.barPixel();
            pointer.where = CPoint(500, 500);
            f.down(at);
            pointer.where = CPoint(520, 530);
            f.move(at);
            f.up(at);
            const auto refused = ridges(grip);
            ASSERT_EQ(refused.size(), 3u);
            for (const auto& r : refused)
                EXPECT_EQ(r.frameColor, themePalette(theme).color(11)) << theme;
            f.controller.accept = true;
            f.move(at);  // a movement after the release asks for nothing
            EXPECT_EQ(ridges(grip)[0].frameColor, themePalette(theme).color(11));
            f.down(at);  // the next grab clears it
            for (const auto& r : ridges(grip))
                EXPECT_EQ(r.frameColor, CColor(42, 191, 255, 255));
            f.up(at);
            f.controller.accept = false;
        }
        // Each grip's last grab cleared its refusal, and the release after it asked for nothing.
        EXPECT_TRUE(f.corner->isRefused() == false && f.bar->isRefused() == false);
    }
}

TEST(WindowGrips, DrawTheirRidgesAndText) {
    // Null callbacks are enough for drawing. With no theme applied the grip draws from palette 11.
    WindowResizeGrip corner(CRect(100, 50, 130, 80), nullptr, nullptr);
    auto context = CRecordingDrawContext::create(CPoint(200, 100));
    corner.draw(context);
    const auto rects = context->recordsOf(DrawRecord::Rect);
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_EQ(rects[0].rect, CRect(100, 50, 130, 80));
    EXPECT_EQ(rects[0].fillColor, themePalette(11).color(1));
    const auto lines = context->recordsOf(DrawRecord::Line);
    ASSERT_EQ(lines.size(), 3u);
    const double d[] = {8, 14, 20};
    for (int i = 0; i < 3; ++i) {
        // Each ridge is a diagonal ending 4 in from the right and bottom edges. For d = 8 it runs
        // from (122, 76) to (126, 72), and larger d gives longer ridges.
        EXPECT_EQ(lines[i].points[0], CPoint(130 - d[i], 76));
        EXPECT_EQ(lines[i].points[1], CPoint(126, 80 - d[i]));
        EXPECT_EQ(lines[i].lineWidth, 2);
    }

    WindowHeightGrip bar(CRect(0, 200, 1000, 230), nullptr, nullptr, nullptr);
    context = CRecordingDrawContext::create(CPoint(1000, 300));
    bar.draw(context);
    const auto barLines = context->recordsOf(DrawRecord::Line);
    ASSERT_EQ(barLines.size(), 3u);
    // The bar's ridges are centred on x 500 and span 440..560, between rows 212 and 218 of the
    // 200..230 band.
    EXPECT_EQ(barLines[0].points[0], CPoint(440, 212));
    EXPECT_EQ(barLines[2].points[1], CPoint(560, 218));
    const auto text = context->recordsOf(DrawRecord::String);
    ASSERT_EQ(text.size(), 1u);
    EXPECT_EQ(text[0].text, "DRAG TO RESIZE WINDOW HEIGHT");
    // The label starts 10 in from the bar's left edge and takes its full height.
    EXPECT_EQ(text[0].rect, CRect(10, 200, 300, 230));
    EXPECT_EQ(text[0].fontSize, 10);
    EXPECT_EQ(text[0].fontColor, themePalette(11).color(5));
    // The bar is drawn opaque.
    EXPECT_FALSE(bar.getTransparency());
}

}  // namespace
