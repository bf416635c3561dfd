// The skins in the opened editor: the controller's theme follows the skin buttons in every open
// editor, the frame background is the skin's, and a resize lays the split layout out again.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "ControllerEditorFixture.h"
#include "editor/DashboardSplitView.h"
#include "editor/DualTheme.h"
#include "editor/WindowGrips.h"
#include "ui/offscreen.h"
#include "ui/scrollview.h"

using namespace morvaskelde::vudozizudiru::test_support;

namespace {

// The views of a frame of one type, in tree order.
template <class T>
std::vector<T*> viewsOf(CFrame* frame) {
    std::vector<T*> views;
    frame->getChildViewsOfType<T>(views, true);
    return views;
}

CTextButton* buttonWithTag(CFrame* frame, int32_t tag) {
    for (CTextButton* b : viewsOf<CTextButton>(frame))
        if (b->getTag() == tag)
            return b;
    return nullptr;
}

// A user's click on a button: press and release at its centre.
void click(CControl* control) {
    CPoint p = control->getViewSize().getCenter();
    control->onMouseDown(p, CButtonState(kLButton));
    control->onMouseUp(p, CButtonState(kLButton));
}

CColor rgb(uint32_t hex) {
    return CColor((hex >> 16) & 0xff, (hex >> 8) & 0xff, hex & 0xff, 255);
}

TEST_F(ControllerEditorFixture, TheSkinButtonsRethemeEveryOpenEditor) {
    IPtr<ProportionalEditor> a = editor(), b = editor();
    ASSERT_TRUE(a->open(nullptr, PlatformType::kOffscreen));
    ASSERT_TRUE(b->open(nullptr, PlatformType::kOffscreen));
    for (ProportionalEditor* e : {a.get(), b.get()}) {
        EXPECT_EQ(e->getFrame()->getBackgroundColor(), rgb(0x14191c));
        ASSERT_NE(buttonWithTag(e->getFrame(), kLightThemeButtonTag), nullptr);
        EXPECT_EQ(buttonWithTag(e->getFrame(), kDarkThemeButtonTag)->getValue(), 1.f);
    }

    click(buttonWithTag(a->getFrame(), kLightThemeButtonTag));
    EXPECT_EQ(controller->theme.theme(), kLightThemeId);
    for (ProportionalEditor* e : {a.get(), b.get()}) {
        EXPECT_EQ(e->getFrame()->getBackgroundColor(), rgb(0xaabbd0));
        EXPECT_EQ(buttonWithTag(e->getFrame(), kLightThemeButtonTag)->getValue(), 1.f);
        EXPECT_EQ(buttonWithTag(e->getFrame(), kDarkThemeButtonTag)->getValue(), 0.f);
    }

    // A value set by code, outside a user's gesture, switches nothing.
    CTextButton* dark = buttonWithTag(b->getFrame(), kDarkThemeButtonTag);
    dark->setValue(1.f);
    dark->valueChanged();
    EXPECT_EQ(controller->theme.theme(), kLightThemeId);

    click(dark);
    EXPECT_EQ(controller->theme.theme(), kDarkThemeId);
    EXPECT_EQ(a->getFrame()->getBackgroundColor(), rgb(0x14191c));
    // An editor that opens later takes the current skin.
    controller->setEditorTheme(kLightThemeId);
    IPtr<ProportionalEditor> c = editor();
    ASSERT_TRUE(c->open(nullptr, PlatformType::kOffscreen));
    EXPECT_EQ(c->getFrame()->getBackgroundColor(), rgb(0xaabbd0));
    for (ProportionalEditor* e : {a.get(), b.get(), c.get()})
        e->close();
}

// Through an opened editor whose description has no shell image over the frame: the frame
// background is the skin's colour 0.
TEST_F(ControllerEditorFixture, TheFrameBackgroundIsTheSkinsBaseColour) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("tessivane-bare-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "Tessivane.uidesc") << R"(<?xml version="1.0" encoding="UTF-8"?>
<vstgui-ui-description version="1">
  <template name="main" class="CViewContainer" size="1536, 1104" transparent="true"/>
</vstgui-ui-description>
)";
    controller->resourceFolder = folder.string();
    IPtr<ProportionalEditor> e = editor();
    ASSERT_TRUE(e->open(nullptr, PlatformType::kOffscreen));
    auto* platform = dynamic_cast<OffscreenPlatformFrame*>(e->getFrame()->getPlatformFrame());
    ASSERT_NE(platform, nullptr);
    EXPECT_EQ(getPixel(platform->render(), 20, 20), rgb(0x14191c));
    controller->setEditorTheme(kLightThemeId);
    EXPECT_EQ(getPixel(platform->render(), 20, 20), rgb(0xaabbd0));
    e->close();
    std::filesystem::remove_all(folder);
}

TEST_F(ControllerEditorFixture, AResizeLaysTheSplitLayoutOutAgain) {
    IPtr<ProportionalEditor> e = editor();
    ASSERT_TRUE(e->open(nullptr, PlatformType::kOffscreen));
    CFrame* frame = e->getFrame();
    ASSERT_EQ(viewsOf<DashboardSplitView>(frame).size(), 1u);
    ASSERT_EQ(viewsOf<WindowResizeGrip>(frame).size(), 1u);
    ASSERT_EQ(viewsOf<WindowHeightGrip>(frame).size(), 1u);
    CScrollView* dashboard = nullptr;
    for (CScrollView* s : viewsOf<CScrollView>(frame))
        if (s->getStyle() & CScrollView::kOverlayScrollbars)
            dashboard = s;
    ASSERT_NE(dashboard, nullptr);
    const double split = viewsOf<DashboardSplitView>(frame).front()->splitPosition();
    EXPECT_EQ(dashboard->getViewSize().top, split + 66);
    EXPECT_EQ(dashboard->getViewSize().bottom, 1104 - 34);

    // The host makes the window taller: the canvas is 1400 units high at zoom 1.
    ViewRect r(0, 0, 1536, 1400);
    ASSERT_EQ(e->onSize(&r), kResultOk);
    EXPECT_EQ(dashboard->getViewSize().bottom, 1400 - 34);
    EXPECT_EQ(viewsOf<WindowResizeGrip>(frame).front()->getViewSize().bottom, 1400);
    // A content height set without a resize lays it out too.
    e->setContentHeight(1000);
    EXPECT_EQ(dashboard->getViewSize().bottom, 1000 - 34);
    EXPECT_EQ(viewsOf<WindowHeightGrip>(frame).front()->getViewSize().bottom, 1000);
    e->close();
}

}  // namespace
