// The proportional editor window: its size rules, its answers to the host's size negotiation
// with hosts that resize at once, later or never, content scaling, and the controls it binds to
// the controller's parameters. Offscreen.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "EditorHost.h"
#include "editor/ProportionalEditor.h"
#include "ui/offscreen.h"
#include "ui/optionmenu.h"

using namespace Steinberg;
using namespace VSTGUI;
using namespace morvaskelde::vudozizudiru;
using morvaskelde::vudozizudiru::test_support::FakePlugFrame;
using morvaskelde::vudozizudiru::test_support::WorkArea;
using Kind = testhost::ComponentHandler::Kind;

namespace {

// NaN is fed into the zoom and size rules, which must fall back to their defaults rather than pass
// it on.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(ProportionalEditorRules, ZoomIsQuantisedDownwardsTo32PixelColumns) {
    struct Case {
        double zoom;
        int units;
    } cases[] = {{1.0, 48}, {0.75, 36}, {0.7, 33}, {2.0, 96}, {0.0, 1}, {kNaN, 36}, {-1.0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zoom);
        EXPECT_EQ(ProportionalEditor::units(c.zoom), c.units);
    }
    // A unit is 32 pixels wide, so 33 units give 1056.
    EXPECT_EQ(ProportionalEditor::widthForUnits(ProportionalEditor::units(0.7)), 1056);
    // The height scales with the units: 1104 × 36 / 48 = 828.
    EXPECT_EQ(ProportionalEditor::pixelHeightFor(36, 1104), 828);
}

TEST(ProportionalEditorRules, SmallWorkAreasNarrowTheZoomRange) {
    // 1366 x 728: min(2, 1302/1536, 632/1104) = 0.5725.
    const double fit = ProportionalEditor::fitZoom(CPoint(1366, 728));
    EXPECT_NEAR(fit, 632.0 / 1104.0, 1e-12);
    // clampZoom raises anything below 0.5 to 0.5, and the next line shows zooms above the fit are
    // lowered to the fit.
    EXPECT_EQ(ProportionalEditor::clampZoom(0.1, fit), 0.5);
    EXPECT_EQ(ProportionalEditor::clampZoom(1.0, fit), fit);
    // 1024 x 600: the fit 0.4565 is below 0.5, so every zoom becomes the fit: 21 units, 672 px.
    const double small = ProportionalEditor::fitZoom(CPoint(1024, 600));
    for (double z : {0.1, 0.5, 1.0, 2.0, kNaN}) {
        EXPECT_EQ(ProportionalEditor::clampZoom(z, small), small);
        EXPECT_EQ(ProportionalEditor::widthForUnits(ProportionalEditor::units(ProportionalEditor::clampZoom(z, small))),
                  672);
    }
    // A work area with a NaN width gives the default zoom 0.75.
    EXPECT_EQ(ProportionalEditor::fitZoom(CPoint(kNaN, 700)), 0.75);
}

TEST(ProportionalEditorRules, ContentHeightStaysWithinTheCanvasAndTheWorkArea) {
    // The cases give a minimum content height of 920 and, at zoom 0.5, an upper cap of 2400. At
    // zoom 1.0, a work height of 1200 caps 1500 to 1200. NaN falls back to 1104, and a work height
    // of 0 sets no cap.
    EXPECT_EQ(ProportionalEditor::clampContentHeight(800, 1.0, 2000), 920);
    EXPECT_EQ(ProportionalEditor::clampContentHeight(3000, 0.5, 5000), 2400);
    EXPECT_EQ(ProportionalEditor::clampContentHeight(1500, 1.0, 1200), 1200);
    EXPECT_EQ(ProportionalEditor::clampContentHeight(kNaN, 1.0, 2000), 1104);
    EXPECT_EQ(ProportionalEditor::clampContentHeight(1000, 1.0, 0), 1000);
}

// An offscreen editor on the first UI description, with a host.
class EditorFixture : public ::testing::Test {
protected:
    // Connects the handler so edits from the editor's controls reach it and can be checked. The
    // fake plug frame records every size the editor asks the host for.
    void SetUp() override {
        controller->setComponentHandler(handler);
        plugFrame = Steinberg::owned(new FakePlugFrame());
    }
    // Closes the frame if it is open and detaches it before releasing the editor. Only after that
    // is the handler disconnected.
    void TearDown() override {
        if (editor) {
            if (editor->getFrame())
                editor->close();
            editor->setFrame(nullptr);
        }
        editor = nullptr;
        controller->setComponentHandler(nullptr);
    }
    // Each call replaces the previous editor in the fixture. zoomChanged records every zoom the
    // editor reports, in order.
    ProportionalEditor* make(double storedZoom) {
        editor = Steinberg::owned(new ProportionalEditor(controller, "main", TESSIVANE_UIDESC, storedZoom));
        editor->setFrame(plugFrame);
        editor->zoomChanged = [this](double z) { reported.push_back(z); };
        return editor;
    }
    ViewRect size() {
        ViewRect r;
        editor->getSize(&r);
        return r;
    }
    CRect frameSize() const { return editor->getFrame()->getViewSize(); }
    // The first child of the frame is the canvas. It keeps its own coordinates (1536 × 1104 at the
    // default height) while the frame's zoom scales it.
    CView* canvas() const { return editor->getFrame()->getView(0); }

    IPtr<morvaskelde::vudozizudiru::test_support::TestController> controller =
        Steinberg::owned(new morvaskelde::vudozizudiru::test_support::TestController());
    IPtr<testhost::ComponentHandler> handler = Steinberg::owned(new testhost::ComponentHandler());
    IPtr<FakePlugFrame> plugFrame;
    IPtr<ProportionalEditor> editor;
    std::vector<double> reported;
};

TEST_F(EditorFixture, SizeBeforeOpenIsTheDefaultCanvasAtTheOpeningZoom) {
    WorkArea area(3840, 2400);
    struct Case {
        double stored, scale;
        int width, height;
    } cases[] = {{1.0, 1.0, 1536, 1104},
                 {0.0, 1.0, 1152, 828},
                 {0.0, 2.0, 1152, 828},
                 {1.0, 2.0, 3072, 2208},
                 {0.7, 1.0, 1056, 759}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.stored << " at scale " << c.scale);
        make(c.stored);
        ASSERT_EQ(editor->setContentScaleFactor(static_cast<float>(c.scale)), kResultOk);
        const ViewRect r = size();
        EXPECT_EQ(r.getWidth(), c.width);
        EXPECT_EQ(r.getHeight(), c.height);
    }
    // A null rectangle is rejected rather than written to.
    EXPECT_EQ(editor->getSize(nullptr), kInvalidArgument);
}

TEST_F(EditorFixture, WithoutAMonitorTheWorkAreaIs1024By768) {
    WorkArea area(0, 0);
    make(1.0);
    EXPECT_EQ(editor->monitorWorkArea(), CPoint(1024, 768));
    // Fit min(2, 960/1536, 672/1104) = 0.6087: 29 units.
    EXPECT_EQ(size().getWidth(), 928);
}

TEST_F(EditorFixture, OpensAtTheStoredZoomAndAsksTheHostForThatSize) {
    WorkArea area(3840, 2400);
    struct Case {
        double stored;
        int width, height;
    } cases[] = {{1.0, 1536, 1104}, {0.75, 1152, 828}, {0.0, 1152, 828}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        make(c.stored);
        reported.clear();
        plugFrame->requests.clear();
        ASSERT_TRUE(editor->open(nullptr, PlatformType::kOffscreen));
        EXPECT_EQ(frameSize(), CRect(0, 0, c.width, c.height));
        // The frame's zoom is the pixel width over the canvas width of 1536.
        EXPECT_EQ(editor->getFrame()->getZoom(), c.width / 1536.0);
        ASSERT_FALSE(plugFrame->requests.empty());
        EXPECT_EQ(plugFrame->requests.back().getWidth(), c.width);
        EXPECT_EQ(plugFrame->requests.back().getHeight(), c.height);
        ASSERT_FALSE(reported.empty());
        // The reported zoom is the quantised one: width / 1536, not the stored value.
        EXPECT_DOUBLE_EQ(reported.back(), c.width / 1536.0);
        EXPECT_EQ(canvas()->getViewSize(), CRect(0, 0, 1536, 1104));
        // Knobs follow straight vertical drags, which the knob drag test further down relies on.
        EXPECT_EQ(editor->getFrame()->getKnobMode(), kLinearMode);
        // Closing before the next make leaves each case to open a fresh frame.
        editor->close();
    }
}

TEST_F(EditorFixture, AHostThatResizesAtOnceLeavesTheFrameAtTheQuantisedSize) {
    WorkArea area(3840, 2400);
    make(1.0);
    ASSERT_TRUE(editor->open(nullptr, PlatformType::kOffscreen));
    ASSERT_TRUE(editor->setZoom(0.7));
    EXPECT_EQ(frameSize(), CRect(0, 0, 1056, 759));
    EXPECT_EQ(editor->getLastHostRect().getWidth(), 1056);
    // setZoom(0.7) reports 33/48 = 0.6875, the zoom of the quantised width, not 0.7.
    EXPECT_DOUBLE_EQ(reported.back(), 33.0 / 48.0);
    // The frame's own request for an unquantised size goes to the host, which sets the
    // quantised one.
    EXPECT_FALSE(editor->getFrame()->setSize(1000, 700));
    // 1000 / 32 = 31.25, rounded down to 31 units, gives 992.
    EXPECT_EQ(frameSize().getWidth(), 992);
    EXPECT_EQ(plugFrame->requests.back().getWidth(), 992);
}

TEST_F(EditorFixture, AHostThatResizesLaterSetsTheSizeThroughOnSize) {
    WorkArea area(3840, 2400);
    make(1.0);
    ASSERT_TRUE(editor->open(nullptr, PlatformType::kOffscreen));
    // In Deferred mode, the fake host stores the request and applies it only when deliver is
    // called.
    plugFrame->mode = FakePlugFrame::Mode::Deferred;
    reported.clear();
    ASSERT_TRUE(editor->setZoom(0.75));
    EXPECT_EQ(frameSize().getWidth(), 1536);
    EXPECT_TRUE(reported.empty());
    // deliver runs the stored resize through onSize. Only then do the frame size and the reported
    // zoom change.
    ASSERT_EQ(plugFrame->deliver(), kResultOk);
    EXPECT_EQ(frameSize(), CRect(0, 0, 1152, 828));
    EXPECT_DOUBLE_EQ(reported.back(), 0.75);
}

TEST_F(EditorFixture, ARefusedResizeLeavesTheFrameAsItWas) {
    WorkArea area(3840, 2400);
    make(1.0);
    ASSERT_TRUE(editor->open(nullptr, PlatformType::kOffscreen));
    plugFrame->mode = FakePlugFrame::Mode::Refuse;
    // When the host refuses, both calls return false and the frame keeps its size.
    EXPECT_FALSE(editor->setZoom(0.5));
    EXPECT_FALSE(editor->stepZoom(0.05));
    EXPECT_EQ(frameSize().getWidth(), 1536);
}

TEST_F(EditorFixture, ZoomOperationsWithoutAFrameDoNothing) {
    WorkArea area(3840, 2400);
    make(1.0);
    // Before open, no frame exists, so each call returns false and the host is never asked.
    EXPECT_FALSE(editor->applyZoom(1.0, 1104));
    EXPECT_FALSE(editor->stepZoom(0.05));
    EXPECT_FALSE(editor->fitToScreen());
    EXPECT_FALSE(editor->setPixelHeight(800));
    EXPECT_TRUE(plugFrame->requests.empty());
}

TEST_F(EditorFixture, StepsAndFitFollowTheWorkArea) {
    // The fit is min(2, 2496/1536, 1344/1104), about 1.217.
    WorkArea area(2560, 1440);  // fit 1.217
    make(1.0);
    ASSERT_TRUE(editor->open(nullptr, PlatformType::kOffscreen));
    // 1.05 × 48 = 50.4 gives 50 units, which is 1600 px.
    ASSERT_TRUE(editor->stepZoom(0.05));
    EXPECT_EQ(frameSize().getWidth(), 1600);  // 50/48
    ASSERT_TRUE(editor->setZoom(0.5));
    ASSERT_TRUE(editor->stepZoom(-0.05));
    // Stepping down from 0.5 gives 0.45, which is clamped back to 0.5: 24 units, 768 px.
    EXPECT_EQ(frameSize().getWidth(), 768);  // held at 0.5
    ASSERT_TRUE(editor->fitToScreen());
    // The fit of about 1.217 × 48 = 58.4 gives 58 units.
    EXPECT_EQ(frameSize().getWidth(), 32 * ProportionalEditor::units(ProportionalEditor::fitZoom(CPoint(2560, 1440))));
}

TEST_F(EditorFixture, TheHostsHeightSetsTheContentHeight) {
    WorkArea area(3840, 2400);
    make(1.0);
    ASSERT_TRUE(editor->open(nullptr, PlatformType::kOffscreen));
    ViewRect tall(0, 0, 1536, 1500);
    // A host height taller than the default at the same width becomes the content height. The
    // canvas grows with it to 1536 × 1500.
    ASSERT_EQ(editor->onSize(&tall), kResultOk);
    EXPECT_EQ(editor->getContentHeight(), 1500);
    EXPECT_EQ(canvas()->getViewSize(), CRect(0, 0, 1536, 1500));
    ASSERT_TRUE(editor->setPixelHeight(1200));
    EXPECT_EQ(frameSize(), CRect(0, 0, 1536, 1200));
    EXPECT_EQ(editor->pixelHeight(), 1200);
    // A proposal: 1000 x 700 on 1920 x 1080 becomes 992 x 694; too short a canvas is raised.
    WorkArea hd(1920, 1080);
    ViewRect proposal(0, 0, 1000, 700);
    ASSERT_EQ(editor->checkSizeConstraint(&proposal), kResultOk);
    EXPECT_EQ(proposal.getWidth(), 992);
    EXPECT_EQ(proposal.getHeight(), 694);
    ViewRect flat(0, 0, 1536, 400);
    ASSERT_EQ(editor->checkSizeConstraint(&flat), kResultOk);
    EXPECT_EQ(flat.getWidth(), 1344);  // the fit 0.891: 42 units
    EXPECT_EQ(flat.getHeight(), 805);  // 920 units at 42/48
    ViewRect none(0, 0, 0, 500);
    // A zero width is rejected both as a proposal and as a new size.
    EXPECT_EQ(editor->checkSizeConstraint(&none), kInvalidArgument);
    EXPECT_EQ(editor->onSize(&none), kInvalidArgument);
}

TEST_F(EditorFixture, ANestedOnSizeIsRefused) {
    WorkArea area(3840, 2400);
    make(1.0);
    ASSERT_TRUE(editor->open(nullptr, PlatformType::kOffscreen));
    tresult nested = kResultOk;
    // The callback runs while the outer onSize is still in progress. The nested call must be
    // refused so the outer size wins.
    editor->zoomChanged = [&](double) {
        ViewRect inner(0, 0, 768, 552);
        nested = editor->onSize(&inner);
    };
    ViewRect r(0, 0, 1152, 828);
    EXPECT_EQ(editor->onSize(&r), kResultOk);
    EXPECT_EQ(nested, kResultFalse);
    EXPECT_EQ(frameSize().getWidth(), 1152);
}

TEST_F(EditorFixture, AContentScaleChangeKeepsTheUserZoom) {
    // The fit is min(2, 3136/1536, 2304/1104), which is 2, so a doubled scale at zoom 1.0 still
    // fits.
    WorkArea area(3200, 2400);  // fit 2
    make(1.0);
    ASSERT_TRUE(editor->open(nullptr, PlatformType::kOffscreen));
    reported.clear();
    ASSERT_EQ(editor->setContentScaleFactor(2.0f), kResultOk);
    // At scale 2, the host is asked for 1536 × 2, while the reported user zoom stays 1.0.
    EXPECT_EQ(plugFrame->requests.back().getWidth(), 3072);
    EXPECT_EQ(frameSize().getWidth(), 3072);
    ASSERT_FALSE(reported.empty());
    EXPECT_DOUBLE_EQ(reported.back(), 1.0);
    // The window hears of it too: its tooltips are drawn at the host's scale.
    auto* window = static_cast<OffscreenPlatformFrame*>(editor->getFrame()->getPlatformFrame());
    EXPECT_DOUBLE_EQ(window->getContentScale(), 2.0);
    // NaN and zero scales are rejected.
    EXPECT_EQ(editor->setContentScaleFactor(std::numeric_limits<float>::quiet_NaN()), kInvalidArgument);
    EXPECT_EQ(editor->setContentScaleFactor(0.0f), kInvalidArgument);
}

TEST_F(EditorFixture, AContentScaleSetBeforeOpeningReachesTheWindow) {
    WorkArea area(3200, 2400);
    make(1.0);
    // A scale set before the frame exists is kept and handed to the window when it opens.
    ASSERT_EQ(editor->setContentScaleFactor(1.5f), kResultOk);
    ASSERT_TRUE(editor->open(nullptr, PlatformType::kOffscreen));
    auto* window = static_cast<OffscreenPlatformFrame*>(editor->getFrame()->getPlatformFrame());
    EXPECT_DOUBLE_EQ(window->getContentScale(), 1.5);
}

TEST_F(EditorFixture, AContentScaleChangeWithALateHostIsToldWhenTheHostResizes) {
    WorkArea area(3200, 2400);
    make(1.0);
    ASSERT_TRUE(editor->open(nullptr, PlatformType::kOffscreen));
    plugFrame->mode = FakePlugFrame::Mode::Deferred;
    reported.clear();
    ASSERT_EQ(editor->setContentScaleFactor(2.0f), kResultOk);
    // With a late host, the zoom is reported only once the resize is delivered, and exactly once.
    EXPECT_TRUE(reported.empty());
    ASSERT_EQ(plugFrame->deliver(), kResultOk);
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_DOUBLE_EQ(reported.back(), 1.0);
}

TEST_F(EditorFixture, ADraggedKnobEditsItsParameterInOneGesture) {
    WorkArea area(3840, 2400);
    make(1.0);
    ASSERT_TRUE(editor->open(nullptr, PlatformType::kOffscreen));
    std::vector<CKnob*> knobs;
    editor->getFrame()->getChildViewsOfType<CKnob>(knobs, true);
    // Tag 22 is the parameter the knob is bound to. The same parameter id must appear in each
    // handler call.
    auto depth = std::find_if(knobs.begin(), knobs.end(), [](CKnob* k) { return k->getTag() == 22; });
    ASSERT_NE(depth, knobs.end());
    CPoint center = (*depth)->getViewSize().getCenter();
    (*depth)->localToFrame(center);
    handler->clear();
    CFrame* frame = editor->getFrame();
    CPoint p = center;
    // In linear mode, moving the pointer 40 px up from the knob's centre raises its value.
    frame->platformOnMouseDown(p, kLButton);
    p = center - CPoint(0, 40);
    frame->platformOnMouseMoved(p, kLButton);
    frame->platformOnMouseUp(p, kLButton);
    const auto calls = handler->calls();
    // The drag gives one begin, one perform and one end call, with nothing in between.
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].kind, Kind::BeginEdit);
    EXPECT_EQ(calls[1].kind, Kind::PerformEdit);
    EXPECT_EQ(calls[2].kind, Kind::EndEdit);
    for (const auto& c : calls)
        EXPECT_EQ(c.id, 22u);
    EXPECT_GT(calls[1].value, 0.5);
    EXPECT_DOUBLE_EQ(controller->getParamNormalized(22), calls[1].value);
    // The handler records calls that break its own gesture rules, and a correct drag produces
    // none.
    EXPECT_TRUE(handler->violations().empty());

    // A change from the host's side moves the knob.
    controller->setParamNormalized(22, 0.25);
    EXPECT_FLOAT_EQ((*depth)->getValueNormalized(), 0.25f);
}

TEST_F(EditorFixture, AnOptionMenuListsTheParametersValueTexts) {
    WorkArea area(3840, 2400);
    make(1.0);
    // The value is set before open, so the menu must take its starting index from the parameter.
    controller->setParamNormalized(7, 0.5);
    ASSERT_TRUE(editor->open(nullptr, PlatformType::kOffscreen));
    std::vector<COptionMenu*> menus;
    editor->getFrame()->getChildViewsOfType<COptionMenu>(menus, true);
    auto mode = std::find_if(menus.begin(), menus.end(), [](COptionMenu* m) { return m->getTag() == 7; });
    ASSERT_NE(mode, menus.end());
    ASSERT_EQ((*mode)->getNbEntries(), 3);
    EXPECT_EQ((*mode)->getEntry(0)->getTitle(), "Stereo");
    EXPECT_EQ((*mode)->getEntry(2)->getTitle(), "Swap");
    // With three entries, 0.5 maps to index 1, since the index is the value times (entries − 1).
    EXPECT_EQ((*mode)->getCurrentIndex(), 1);
    // Choosing an item edits the parameter with the item's index.
    handler->clear();
    (*mode)->beginEdit();
    (*mode)->setValue(2);
    (*mode)->valueChanged();
    (*mode)->endEdit();
    // Index 2 of 3 maps back to 1.0.
    EXPECT_DOUBLE_EQ(controller->getParamNormalized(7), 1.0);
    ASSERT_EQ(handler->callsOf(Kind::PerformEdit).size(), 1u);
    EXPECT_DOUBLE_EQ(handler->callsOf(Kind::PerformEdit)[0].value, 1.0);
    controller->setParamNormalized(7, 0.0);
    EXPECT_EQ((*mode)->getCurrentIndex(), 0);
}

TEST_F(EditorFixture, AValueDisplayShowsTheParametersText) {
    WorkArea area(3840, 2400);
    make(1.0);
    ASSERT_TRUE(editor->open(nullptr, PlatformType::kOffscreen));
    std::vector<CParamDisplay*> displays;
    editor->getFrame()->getChildViewsOfType<CParamDisplay>(displays, true);
    auto depth = std::find_if(displays.begin(), displays.end(), [](CParamDisplay* d) {
        // Text labels and option menus also derive from CParamDisplay. They are excluded so only
        // the plain value display is picked.
        return d->getTag() == 22 && !dynamic_cast<CTextLabel*>(d) && !dynamic_cast<COptionMenu*>(d);
    });
    ASSERT_NE(depth, displays.end());
    auto text = [&] {
        // Draws the display into a recording context and returns the first string it drew. If
        // nothing was drawn, it returns an empty string.
        auto context = CRecordingDrawContext::create(CPoint(1536, 1104));
        (*depth)->draw(context);
        const auto strings = context->recordsOf(DrawRecord::String);
        return strings.empty() ? std::string() : strings.front().text;
    };
    for (double v : {0.25, 0.8}) {
        controller->setParamNormalized(22, v);
        Steinberg::Vst::String128 expected{};
        controller->getParamStringByValue(22, v, expected);
        std::string utf8;
        // Keeps the low byte of each UTF-16 unit of the controller's text.
        for (const auto* c = expected; *c; ++c)
            utf8 += static_cast<char>(*c);
        EXPECT_EQ(text(), utf8);
    }
}

TEST_F(EditorFixture, ClosingEndsAnOpenGestureAndUnbinds) {
    WorkArea area(3840, 2400);
    make(1.0);
    ASSERT_TRUE(editor->open(nullptr, PlatformType::kOffscreen));
    EXPECT_GT(editor->boundControlCount(), 0u);
    std::vector<CKnob*> knobs;
    editor->getFrame()->getChildViewsOfType<CKnob>(knobs, true);
    ASSERT_FALSE(knobs.empty());
    handler->clear();
    // Starts a gesture and leaves it open, so close has to end it.
    knobs[0]->beginEdit();
    editor->close();
    EXPECT_EQ(editor->boundControlCount(), 0u);
    EXPECT_EQ(handler->callsOf(Kind::BeginEdit).size(), 1u);
    // Closing sends the one missing end call, with no gesture rule broken.
    EXPECT_EQ(handler->callsOf(Kind::EndEdit).size(), 1u);
    EXPECT_TRUE(handler->violations().empty());
    // Controls are unbound after close, so this change must not reach any released control.
    controller->setParamNormalized(22, 0.9);  // nothing left to move
}

}  // namespace
