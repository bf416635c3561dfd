// The controller's editor side: the editor window it makes, the custom-view factory, the check
// of every view the UI description makes, and the list of open editors.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>

#include "ControllerEditorFixture.h"
#include "displays/GraphicEqView.h"
#include "displays/ReverbSpaceView.h"
#include "editor/DashboardChoice.h"
#include "editor/DashboardKnob.h"
#include "editor/FamilyTextButton.h"
#include "editor/ProportionalEditor.h"
#include "frame/BundleResources.h"
#include "frame/Controller.h"
#include "frame/CustomViewFactory.h"
#include "testhost/bytestream.h"
#include "testhost/componenthandler.h"
#include "testhost/hostapplication.h"
#include "ui/scrollview.h"

using namespace Steinberg;
using namespace VSTGUI;
using namespace morvaskelde::vudozizudiru;
using Kind = testhost::ComponentHandler::Kind;
using morvaskelde::vudozizudiru::test_support::ControllerEditorFixture;

namespace {

TEST_F(ControllerEditorFixture, OnlyTheNameEditorGivesAView) {
    for (const char* refused : {"editorial", "Editor", "", "edito"}) {
        SCOPED_TRACE(refused);
        EXPECT_EQ(controller->createView(refused), nullptr);
    }
    EXPECT_EQ(controller->createView(nullptr), nullptr);
    // Setting the circular mode first shows that creating the editor switches the shared default
    // knob mode to linear, rather than the test seeing a default that was already linear.
    CFrame::setDefaultKnobMode(kCircularMode);
    IPtr<ProportionalEditor> e = editor();
    ASSERT_TRUE(e);
    EXPECT_EQ(CFrame::getDefaultKnobMode(), kLinearMode);
    // The editor starts at the controller's workspace zoom, which is 0.75 for a new controller.
    EXPECT_EQ(e->getZoomFactor(), 0.75);
    CPoint minSize, maxSize;
    e->getEditorSizeConstrains(minSize, maxSize);
    EXPECT_EQ(minSize, CPoint(768, 460));
    EXPECT_EQ(maxSize, CPoint(3072, 4800));
    // No fixed list of zoom steps is offered, so the zoom is not limited to preset values.
    EXPECT_TRUE(e->getAllowedZoomFactors().empty());
    EXPECT_TRUE(e->tooltipsEnabled());
}

TEST_F(ControllerEditorFixture, TheEditorOpensFromTheBundlesDescriptionWithItsControlsBound) {
    IPtr<ProportionalEditor> e = editor();
    ASSERT_TRUE(e->open(nullptr, PlatformType::kOffscreen));
    // The frame is the base size scaled by the starting zoom: 1536 × 0.75 = 1152 and 1104 × 0.75 =
    // 828.
    EXPECT_EQ(e->getFrame()->getViewSize(), CRect(0, 0, 1152, 828));
    // A lower bound, so adding more bound controls to the description keeps this passing.
    EXPECT_GE(e->boundControlCount(), 8u);
    // Opening at the zoom it starts from does not mark the project modified.
    EXPECT_TRUE(handler->callsOf(Kind::SetDirty).empty());
    EXPECT_DOUBLE_EQ(controller->workspace.zoom, 0.75);
    e->close();
}

TEST_F(ControllerEditorFixture, AZoomChangeIsStoredAndMarksTheProject) {
    IPtr<ProportionalEditor> e = editor();
    ASSERT_TRUE(e->open(nullptr, PlatformType::kOffscreen));
    // This is the base size at zoom 1.0; it is 4/3 of the 1152 × 828 the editor opened at, so the
    // zoom becomes 1.0.
    ViewRect r(0, 0, 1536, 1104);
    ASSERT_EQ(e->onSize(&r), kResultOk);
    EXPECT_DOUBLE_EQ(controller->workspace.zoom, 1.0);
    // Exactly one SetDirty call for the one change of zoom.
    EXPECT_EQ(handler->callsOf(Kind::SetDirty).size(), 1u);
    ASSERT_EQ(e->onSize(&r), kResultOk);  // the same zoom again
    // A size that keeps the zoom unchanged adds no second SetDirty, so only a real change marks
    // the project.
    EXPECT_EQ(handler->callsOf(Kind::SetDirty).size(), 1u);
    e->close();
}

TEST_F(ControllerEditorFixture, TheFactoryMakesTheViewsThatExistAndNoneForOtherNames) {
    UIAttributes attributes;
    attributes.setAttribute("origin", "10, 20");
    // Origin and size give the rectangle (10, 20, 40, 60): right = 10 + 30 and bottom = 20 + 40.
    attributes.setAttribute("size", "30, 40");
    // The grips need the ProportionalEditor they resize.
    const std::set<std::string_view> made = {
        "DualGuiBackdrop", "ModuleIcon",  "DashboardSplit", "DashboardKnob", "DashboardAlgorithmKnob", "FamilyButton",
        "FamilyPower",     "ColorChoice", "GraphicEQ",      "ReverbSpace",   "DetectorGateMeter",      "FamilyKorvanel",
        "FamilyNatural",   "FamilySuper", "FamilyEnabled",  "UserPresetBar"};
    // These two are made only when an editor is passed, so they belong to neither set's no-editor
    // case.
    const std::set<std::string_view> needEditor = {"WindowResizeGrip", "WindowHeightGrip"};
    IPtr<ProportionalEditor> e = editor();
    // Every registered custom-view name is tried once without an editor and once with one.
    for (std::string_view name : kCustomViewNames) {
        SCOPED_TRACE(name);
        // The copy gives a null-terminated string for c_str, which a string_view does not promise.
        const std::string text(name);
        // owned takes over the reference the factory returns, so each view is released at the end
        // of the iteration.
        auto view = VSTGUI::owned(controller->createCustomView(text.c_str(), attributes, nullptr, nullptr));
        // A view must exist exactly when the name is in the set: any other name must give null
        // without an editor.
        EXPECT_EQ(view != nullptr, made.count(name) == 1);
        if (view) {
            EXPECT_EQ(view->getViewSize(), CRect(10, 20, 40, 60));
        }
        // With the editor passed, the grips are made as well as every name that needs no editor.
        auto inEditor = VSTGUI::owned(controller->createCustomView(text.c_str(), attributes, nullptr, e.get()));
        EXPECT_EQ(inEditor != nullptr, made.count(name) == 1 || needEditor.count(name) == 1);
    }
    // Neither an unknown name nor a null name gives a view.
    EXPECT_EQ(controller->createCustomView("NoSuchView", attributes, nullptr, nullptr), nullptr);
    EXPECT_EQ(controller->createCustomView(nullptr, attributes, nullptr, nullptr), nullptr);
}

TEST_F(ControllerEditorFixture, TheDisplayViewsAreMadeWithTheirRectangleAndTheController) {
    UIAttributes attributes;
    attributes.setAttribute("origin", "10, 20");
    attributes.setAttribute("size", "1000, 400");
    // The plain value 2000 goes in through plainToNormalized, so the view's plainValue below
    // checks the round trip back to plain.
    ASSERT_EQ(controller->setParamNormalized(1182, plainToNormalized(1182, 2000)), kResultOk);
    ASSERT_EQ(controller->setParamNormalized(1071, 1.0), kResultOk);

    SharedPointer<CView> eq = VSTGUI::owned(controller->createCustomView("GraphicEQ", attributes, nullptr, nullptr));
    auto* graphicEq = dynamic_cast<GraphicEqView*>(eq.get());
    ASSERT_NE(graphicEq, nullptr);
    // The origin of (10, 20) and the size of 1000 × 400 give the rectangle's right edge 1010 and
    // bottom edge 420.
    EXPECT_EQ(eq->getViewSize(), CRect(10, 20, 1010, 420));
    // The display reads the controller's current value at creation rather than the parameter's
    // default.
    EXPECT_NEAR(graphicEq->plainValue(1182), 2000, 1e-9);
    EXPECT_FALSE(graphicEq->isActive());

    SharedPointer<CView> reverb =
        VSTGUI::owned(controller->createCustomView("ReverbSpace", attributes, nullptr, nullptr));
    auto* space = dynamic_cast<ReverbSpaceView*>(reverb.get());
    ASSERT_NE(space, nullptr);
    EXPECT_EQ(reverb->getViewSize(), CRect(10, 20, 1010, 420));
    // The result is the 1.0 set on the controller above, not the -1.0 passed as the second
    // argument.
    EXPECT_EQ(space->normalizedValue(1071, -1.0), 1.0);
    EXPECT_FALSE(space->isActive());
}

TEST_F(ControllerEditorFixture, DashboardControlsAreMadeFromTheirAttributes) {
    IPtr<ProportionalEditor> e = editor();
    UIAttributes a;
    a.setAttribute("origin", "10, 20");
    a.setAttribute("size", "94, 79");
    // The steps text is read through parseAlgorithmSteps, so "12" becomes a twelve-step knob.
    a.setAttribute("algorithm-steps", "12");
    a.setAttribute("algorithm-label", "TYPE");
    auto steps = VSTGUI::owned(controller->createCustomView("DashboardAlgorithmKnob", a, nullptr, e.get()));
    auto* knob = dynamic_cast<DashboardAlgorithmKnob*>(steps.get());
    ASSERT_NE(knob, nullptr);
    EXPECT_EQ(knob->steps(), 12);
    // With the editor as listener, the knob's edits go through the editor's parameter binding.
    EXPECT_EQ(knob->getListener(), static_cast<IControlListener*>(e.get()));
    // The knob takes focus, which the dashboard tests need for editing it from the keyboard.
    EXPECT_TRUE(knob->wantsFocus());

    auto power = VSTGUI::owned(controller->createCustomView("FamilyPower", a, nullptr, e.get()));
    auto plain = VSTGUI::owned(controller->createCustomView("FamilyButton", a, nullptr, e.get()));
    ASSERT_TRUE(dynamic_cast<FamilyTextButton*>(power.get()) && dynamic_cast<FamilyTextButton*>(plain.get()));
    // Both names make a FamilyTextButton; they differ only in the power look.
    EXPECT_TRUE(static_cast<FamilyTextButton*>(power.get())->getPowerLook());
    EXPECT_FALSE(static_cast<FamilyTextButton*>(plain.get())->getPowerLook());
    // The plain family button is changed to the kick style when it is made.
    EXPECT_EQ(static_cast<FamilyTextButton*>(plain.get())->getStyle(), CTextButton::kKickStyle);

    auto choice = VSTGUI::owned(controller->createCustomView("ColorChoice", a, nullptr, e.get()));
    ASSERT_NE(dynamic_cast<DashboardChoice*>(choice.get()), nullptr);
    // The color choice menu is made in the check style.
    EXPECT_EQ(static_cast<DashboardChoice*>(choice.get())->getStyle(), COptionMenu::kCheckStyle);

    // Verifying a text button of the family gives it the controller's reduced motion.
    controller->reducedMotion = true;
    controller->verifyView(plain, a, nullptr, e.get());
    EXPECT_TRUE(static_cast<FamilyTextButton*>(plain.get())->getReducedMotion());
}

// No description is passed, so the named control tag cannot be resolved and the tag stays -1.
TEST(CustomViewArgs, AttributesGiveTheRectangleTagAndDefaults) {
    UIAttributes a;
    a.setAttribute("origin", "10, 20");
    a.setAttribute("size", "30, 40");
    a.setAttribute("control-tag", "22");
    // Without a description or an editor, the tag and the proportional editor take their defaults.
    CustomViewArgs args = readCustomViewArgs(a, nullptr, nullptr, nullptr);
    EXPECT_EQ(args.rect, CRect(10, 20, 40, 60));
    EXPECT_EQ(args.tag, -1);  // no description
    // With no "module-icon" attribute, the icon defaults to "system".
    EXPECT_EQ(args.moduleIcon, "system");
    EXPECT_EQ(args.proportional, nullptr);

    // The inline description declares the tag name "Depth" as 22, so a tag given by name can be
    // resolved.
    UIDescription description("inline");
    ASSERT_TRUE(description.parseString(R"(<vstgui-ui-description version="1"><control-tags>
        <control-tag name="Depth" tag="22"/></control-tags></vstgui-ui-description>)",
                                        "inline"));
    // Without an "origin" attribute, the rectangle starts at (0, 0).
    UIAttributes b;
    b.setAttribute("size", "30, 40");
    b.setAttribute("control-tag", "Depth");
    b.setAttribute("module-icon", "reverb");
    args = readCustomViewArgs(b, &description, nullptr, nullptr);
    EXPECT_EQ(args.rect, CRect(0, 0, 30, 40));
    // The tag is found by its name through the description.
    EXPECT_EQ(args.tag, 22);
    EXPECT_EQ(args.moduleIcon, "reverb");
}

TEST(CustomViewArgs, AlgorithmStepsAreADecimalStepCountOrNone) {
    struct Case {
        const char* text;
        std::int32_t steps;
    } cases[] = {{"12", 12}, {"1", 1}, {"0", 0}, {"-3", 0}, {"abc", 0}, {"12x", 0}, {"", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string text = c.text;
        EXPECT_EQ(parseAlgorithmSteps(&text), c.steps);
    }
    // A missing attribute gives no steps.
    EXPECT_EQ(parseAlgorithmSteps(nullptr), 0);
}

TEST_F(ControllerEditorFixture, CommandButtonsAreBoundToTheController) {
    struct Case {
        std::int32_t tag;
        bool command;
        CTextButton::Style style;
    } cases[] = {{17003, false, CTextButton::kOnOffStyle}, {17002, true, CTextButton::kKickStyle},
                 {19103, true, CTextButton::kOnOffStyle},  {16022, true, CTextButton::kOnOffStyle},
                 {18228, true, CTextButton::kKickStyle},   {22, false, CTextButton::kOnOffStyle}};
    IPtr<ProportionalEditor> e = editor();
    UIAttributes none;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        auto button =
            VSTGUI::owned(new CTextButton(CRect(0, 0, 10, 10), e.get(), c.tag, "x", CTextButton::kOnOffStyle));
        // verifyView returns the same button and does not replace it.
        EXPECT_EQ(controller->verifyView(button, none, nullptr, e.get()), button.get());
        EXPECT_TRUE(button->wantsFocus());
        // Command tags are rebound to the controller; the others keep the editor as their
        // listener.
        if (c.command)
            EXPECT_EQ(button->getListener(), static_cast<IControlListener*>(controller.get()));
        else
            EXPECT_EQ(button->getListener(), static_cast<IControlListener*>(e.get()));
        // Some command buttons are also switched to the kick style; the others keep the on-off
        // style.
        EXPECT_EQ(button->getStyle(), c.style);
    }
}

TEST_F(ControllerEditorFixture, OnlyTheDashboardScrollGainsOverlayScrollbars) {
    const int32_t style = CScrollView::kVerticalScrollbar | CScrollView::kDontDrawFrame;
    // The role is matched with case: "Dashboard-Scroll" gets nothing.
    for (const char* role : {"dashboard-scroll", "Dashboard-Scroll", "other"}) {
        SCOPED_TRACE(role);
        auto scroll = VSTGUI::owned(new CScrollView(CRect(0, 0, 100, 100), CRect(0, 0, 100, 400), style));
        UIAttributes a;
        a.setAttribute("workspace-role", role);
        controller->verifyView(scroll, a, nullptr, nullptr);
        const bool dashboard = std::string(role) == "dashboard-scroll";
        // Only the overlay-scrollbar bit is added; the style's other bits stay as they were.
        EXPECT_EQ(scroll->getStyle(), dashboard ? style | CScrollView::kOverlayScrollbars : style);
    }
}

TEST_F(ControllerEditorFixture, OpenEditorsCloseInAnyOrderWithoutADanglingEntry) {
    IPtr<ProportionalEditor> a = editor(), b = editor();
    ASSERT_TRUE(a->open(nullptr, PlatformType::kOffscreen));
    ASSERT_TRUE(b->open(nullptr, PlatformType::kOffscreen));
    using List = std::vector<VST3Editor*>;
    // Editors are listed in the order they were opened.
    EXPECT_EQ(controller->openEditors, (List{a.get(), b.get()}));
    a->close();
    // Closing removes only that editor's entry.
    EXPECT_EQ(controller->openEditors, (List{b.get()}));
    controller->willClose(a.get());  // twice is harmless
    EXPECT_EQ(controller->openEditors, (List{b.get()}));
    ASSERT_TRUE(a->open(nullptr, PlatformType::kOffscreen));
    // A reopened editor is added at the end, after the ones still open.
    EXPECT_EQ(controller->openEditors, (List{b.get(), a.get()}));
    // An editor released while open leaves the list too.
    b = nullptr;
    // Dropping the last reference to an open editor removes it from the list, so the list never
    // holds a destroyed editor.
    EXPECT_EQ(controller->openEditors, (List{a.get()}));
    a->close();
    EXPECT_TRUE(controller->openEditors.empty());
}

// Editors share the decoded skin images: the first editor decodes each image it loads once, a
// second one open beside it decodes nothing and draws the same pixels.
TEST_F(ControllerEditorFixture, TwoEditorsDecodeEachImageOnce) {
    // Purging first drops images that earlier tests left unused, so this editor's loads show up as
    // decodes.
    ImageCache::purgeUnused();
    const ImageCache::Statistics before = ImageCache::statistics();
    IPtr<ProportionalEditor> a = editor(), b = editor();
    // Each editor opens offscreen and renders once; the returned bitmap is what it drew.
    auto openAndDraw = [](ProportionalEditor& e) {
        EXPECT_TRUE(e.open(nullptr, PlatformType::kOffscreen));
        return static_cast<OffscreenPlatformFrame*>(e.getFrame()->getPlatformFrame())->render();
    };
    const SharedPointer<CBitmap> first = openAndDraw(*a);
    const ImageCache::Statistics afterFirst = ImageCache::statistics();
    // At least the twelve single-resolution skin images that the editor loads as it opens.
    EXPECT_GE(afterFirst.decodes - before.decodes, 12u);
    // Each newly cached image was decoded exactly once.
    EXPECT_EQ(afterFirst.decodes - before.decodes, afterFirst.images - before.images);

    const SharedPointer<CBitmap> second = openAndDraw(*b);
    // The second editor adds no decodes, so it reuses every image the first one decoded.
    EXPECT_EQ(ImageCache::statistics().decodes, afterFirst.decodes);
    ASSERT_TRUE(first && second);
    ASSERT_EQ(first->getSize(), second->getSize());
    cairo_surface_t* x = first->getImage(0);
    cairo_surface_t* y = second->getImage(0);
    // Flushing writes out pending drawing before the raw pixel data is read.
    cairo_surface_flush(x);
    cairo_surface_flush(y);
    // The compared length is stride × height, which is the whole buffer including row padding; the
    // sizes were checked equal just above.
    const size_t bytes =
        static_cast<size_t>(cairo_image_surface_get_stride(x)) * static_cast<size_t>(cairo_image_surface_get_height(x));
    EXPECT_EQ(std::memcmp(cairo_image_surface_get_data(x), cairo_image_surface_get_data(y), bytes), 0);
    a->close();
    b->close();
}

TEST_F(ControllerEditorFixture, TerminateForgetsTheOpenEditors) {
    IPtr<ProportionalEditor> a = editor();
    ASSERT_TRUE(a->open(nullptr, PlatformType::kOffscreen));
    // terminate empties the list while the editor is still open.
    controller->terminate();
    EXPECT_TRUE(controller->openEditors.empty());
    a->close();
    // Closing after terminate neither re-adds the editor nor leaves an entry.
    EXPECT_TRUE(controller->openEditors.empty());
}

TEST_F(ControllerEditorFixture, ARestoredZoomResizesTheOpenEditors) {
    IPtr<ProportionalEditor> e = editor();
    ASSERT_TRUE(e->open(nullptr, PlatformType::kOffscreen));
    // The zoom starts at 0.75, so taking a restored zoom of 1.0 is a visible change.
    ASSERT_EQ(controller->workspace.zoom, 0.75);
    // No host frame: the request goes nowhere, but the stored zoom is taken.
    const std::int32_t state[] = {0x56475531, 5, 0, 3, 0, 1000000};
    // The words are copied in host byte order, the same as restoreControllerState in
    // ControllerTest, where the last word is the zoom in millionths: 1000000 gives 1.0.
    IPtr<testhost::ByteStream> stream = Steinberg::owned(new testhost::ByteStream(std::vector<std::uint8_t>(
        reinterpret_cast<const std::uint8_t*>(state), reinterpret_cast<const std::uint8_t*>(state) + sizeof(state))));
    ASSERT_EQ(controller->setState(stream), kResultOk);
    EXPECT_EQ(e->getStoredZoom(), 1.0);
    e->close();
}

TEST(BundleResources, AreFoundBesideTheModulesFolder) {
    // The resources folder is the "Resources" folder beside the module's architecture folder,
    // inside "Contents".
    EXPECT_EQ(resourcesFolderForModule("/x/Tessivane.vst3/Contents/x86_64-linux/Tessivane.so"),
              "/x/Tessivane.vst3/Contents/Resources");
    // An empty module path gives an empty folder.
    EXPECT_EQ(resourcesFolderForModule(""), "");
    // The module running these tests finds a folder.
    EXPECT_FALSE(bundleResourcesFolder().empty());
}

}  // namespace
