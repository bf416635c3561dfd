// Partial redraws against whole ones at fractional zooms: a frame's picture kept as a window keeps
// it, each invalidated rectangle drawn into it as the X11 window draws it, compared with the
// whole frame drawn again.

#include "framefixture.h"

namespace {

using namespace VSTGUI;
using namespace uitest;

// The frame's pixels kept between drawings, as a window keeps them: every rectangle the frame is
// asked to redraw is drawn into them on `drawInvalid`, clipped to it.
class KeptWindow {
public:
    explicit KeptWindow(CFrame& frame) : frame(frame) {
        frame.setInvalidationObserver([this](CView*, const CRect& pixels) { invalid.push_back(pixels); });
        context = COffscreenContext::create(CPoint(frame.getWidth(), frame.getHeight()), 1.0);
        draw(CRect(0, 0, frame.getWidth(), frame.getHeight()));
    }
    ~KeptWindow() { frame.setInvalidationObserver({}); }
    KeptWindow(const KeptWindow&) = delete;
    KeptWindow& operator=(const KeptWindow&) = delete;

    void drawInvalid() {
        const std::vector<CRect> rects = std::move(invalid);
        invalid.clear();
        for (const CRect& r : rects)
            draw(r);
    }
    CBitmap* picture() const { return context->getBitmap(); }

private:
    void draw(const CRect& r) {
        context->saveGlobalState();
        context->setClipRect(r);
        frame.platformDrawRect(context, r);
        context->restoreGlobalState();
    }
    CFrame& frame;
    SharedPointer<COffscreenContext> context;
    std::vector<CRect> invalid;
};

// A view that paints a colour, and asks for a redraw of `area` (its whole rectangle by default)
// when the colour changes. Integral: a filled rectangle with a one-unit frame, as buttons draw;
// otherwise a fill laid on with anti-aliasing where it lies (covering the device pixels at its
// edges in part), as the displays draw.
class Swatch : public CView {
public:
    Swatch(const CRect& r, const CColor& c, bool integral) : CView(r), colour(c), integral(integral) {}
    void setColour(const CColor& c) {
        colour = c;
        invalidRect(area.isEmpty() ? getViewSize() : area);
    }
    void draw(CDrawContext* context) override {
        context->saveGlobalState();
        context->setFillColor(colour);
        if (integral) {
            context->drawRect(getViewSize(), kDrawFilled);
            context->setFrameColor(kBlackCColor);
            context->drawRect(getViewSize(), kDrawStroked);
        } else {
            context->setDrawMode(kAntiAliasing | kNonIntegralMode);
            context->drawRect(area.isEmpty() ? getViewSize() : area, kDrawFilled);
        }
        context->restoreGlobalState();
    }
    CColor colour;
    bool integral;
    CRect area;
};

// An anti-aliased disc: the drawing call before the next view's is anti-aliased.
class Disc : public CView {
public:
    using CView::CView;
    void draw(CDrawContext* context) override {
        context->saveGlobalState();
        context->setDrawMode(kAntiAliasing | kNonIntegralMode);
        context->setFillColor(CColor(40, 160, 220));
        context->drawEllipse(getViewSize(), kDrawFilled);
        context->restoreGlobalState();
    }
};

// An opaque view: fills its rectangle (snapped to whole device pixels) and says it hides what
// lies below it.
class Cover : public CView {
public:
    using CView::CView;
    void draw(CDrawContext* context) override {
        context->setFillColor(CColor(90, 90, 90));
        context->drawRect(getViewSize(), kDrawFilled);
    }
    bool hidesArea(const CRect& a) const override {
        CRect inside = a;
        return inside.bound(getViewSize()) == a;
    }
};

class PartialRedraw : public ::testing::TestWithParam<double> {};

// A button changes colour (the hover on a button beside another view): its rectangle ends within
// a device pixel that it shares with what lies beside it.
TEST_P(PartialRedraw, AViewThatChangesGivesTheWholeRedrawsPixels) {
    FrameFixture f(CRect(0, 0, 192, 96));
    f.frame->setBackgroundColor(kWhiteCColor);
    f.frame->addView(new Disc(CRect(10, 10, 70, 70)));
    auto* button = new Swatch(CRect(74.5, 22.3, 131.4, 49.6), CColor(60, 60, 200), true);
    f.frame->addView(button);
    f.frame->addView(new Swatch(CRect(131.4, 22.3, 170, 49.6), CColor(200, 200, 60), true));
    ASSERT_TRUE(f.frame->setZoom(GetParam()));
    KeptWindow window(*f.frame);

    for (const CColor& c : {CColor(220, 80, 40), CColor(60, 60, 200), CColor(20, 200, 90)}) {
        button->setColour(c);
        window.drawInvalid();
        const PixelDifference d = comparePixels(window.picture(), f.render());
        EXPECT_LE(d.largest, 1) << d.pixels << " pixels differ";
    }
}

// A view below an opaque one changes only where the opaque one covers it, and in the device
// pixel at the opaque view's edge, which that view covers only in part: there the view below is
// drawn again too.
TEST_P(PartialRedraw, AnOpaqueViewHidesOnlyTheDevicePixelsItCoversWhole) {
    FrameFixture f(CRect(0, 0, 144, 96));
    f.frame->setBackgroundColor(kWhiteCColor);
    auto* panel = new CViewContainer(CRect(6, 4, 55.6, 60.3));
    panel->setTransparency(true);
    f.frame->addView(panel);
    auto* below = new Swatch(CRect(0, 0, 49.6, 56.3), CColor(200, 30, 30), false);
    below->area = CRect(30, 0, 49.6, 56.3);
    panel->addView(below);
    panel->addView(new Cover(CRect(20, 0, 49.6, 56.3)));
    ASSERT_TRUE(f.frame->setZoom(GetParam()));
    KeptWindow window(*f.frame);

    for (const CColor& c : {CColor(30, 200, 30), CColor(30, 30, 200)}) {
        below->setColour(c);
        window.drawInvalid();
        const PixelDifference d = comparePixels(window.picture(), f.render());
        EXPECT_LE(d.largest, 1) << d.pixels << " pixels differ";
    }
}

INSTANTIATE_TEST_SUITE_P(Zooms, PartialRedraw,
                         ::testing::Values(0.5, 0.75, 0.79166666666666663, 1.0, 1.3541666666666667),
                         [](const ::testing::TestParamInfo<double>& info) {
                             return "Zoom" + std::to_string(static_cast<int>(std::lround(info.param * 1000)));
                         });

// A view's drawing reaches every device pixel that its rectangle touches: a one-unit frame along
// an edge that ends within a device pixel still covers that pixel.
TEST(Redraw, AOneUnitFrameAtAnEdgeWithinADevicePixelStillCoversIt) {
    FrameFixture f(CRect(0, 0, 48, 48));
    f.frame->setBackgroundColor(kWhiteCColor);
    f.frame->addView(new Swatch(CRect(4, 4, 30, 30), kWhiteCColor, true));
    ASSERT_TRUE(f.frame->setZoom(0.75));  // the swatch ends at 22.5 device pixels
    auto picture = f.render();
    for (uint32_t edge : {3u, 22u}) {
        EXPECT_TRUE(near(getPixel(picture, edge, 12), kBlackCColor, 40)) << "column " << edge;
        EXPECT_TRUE(near(getPixel(picture, 12, edge), kBlackCColor, 40)) << "row " << edge;
    }
}

}  // namespace
