// A window-less host (such as tessivane-editor-shot) letting time pass and clicking on the
// editor before it renders: the displays' timers run and their telemetry is drawn as in a
// window, and the skin buttons switch the skin.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "DisplayTestRig.h"
#include "displays/DetectorGateMeterView.h"
#include "displays/FamilyKorvanelView.h"
#include "ui/offscreenparent.h"
#include "ui/vst3editor.h"

using namespace VSTGUI;
using namespace morvaskelde::vudozizudiru;
using namespace morvaskelde::vudozizudiru::test_support;

namespace {

void ignorePixels(OffscreenParent*, const uint8_t*, int32_t, int32_t, int32_t) {}

class OffscreenHostTest : public ::testing::Test {
protected:
    OffscreenHostTest() { editor->getUIDescription()->setResourceFolder(TESSIVANE_SKIN_DIR); }

    template <class T>
    T* find() {
        std::vector<T*> views;
        editor->getFrame()->getChildViewsOfType<T>(views, true);
        return views.empty() ? nullptr : views.front();
    }

    ControllerRig rig;
    Steinberg::IPtr<VST3Editor> editor =
        Steinberg::owned(new VST3Editor(rig.controller.get(), "main", TESSIVANE_DISPLAY_UIDESC));
    OffscreenParent parent;
};

TEST_F(OffscreenHostTest, TimePassesOnlyWhenTheHostLetsItAndTheDisplaysDrawAsInAWindow) {
    parent.deliver = &ignorePixels;
    ASSERT_EQ(editor->attached(&parent, kPlatformTypeOffscreenParent), Steinberg::kResultTrue);
    ASSERT_NE(parent.advance, nullptr);
    ASSERT_NE(parent.click, nullptr);
    auto* grid = find<FamilyKorvanelView>();
    auto* gate = find<DetectorGateMeterView>();
    ASSERT_TRUE(grid && gate);

    // Sends every 40 ms for 0.8 s.
    for (int i = 0; i < 20; ++i) {
        rig.send({220.0, 57.0, true, -20.0, -26.0, true, -30.0});
        ASSERT_TRUE(parent.advance(&parent, 40));
    }
    EXPECT_EQ(grid->state().model.count(), 800u / 33u);
    EXPECT_TRUE(grid->state().fresh);
    EXPECT_TRUE(gate->freshness().fresh);  // its timer saw the sequence change
    EXPECT_NEAR(gate->freshness().sendInterval(), 0.040, 0.011);

    // The clock stands still between the host's steps.
    const std::uint64_t before = monotonicNanos();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(monotonicNanos(), before);

    // A click on the light skin's button switches every view of the editor to it.
    EXPECT_TRUE(parent.click(&parent, 1330, 27));
    EXPECT_EQ(rig.controller->theme.theme(), kLightThemeId);
    EXPECT_TRUE(grid->palette().isLight());
    EXPECT_EQ(grid->plateBitmap(), editor->getUIDescription()->getBitmap("Dual04PitchFrame"));
    EXPECT_TRUE(parent.click(&parent, 1246, 27));
    EXPECT_EQ(rig.controller->theme.theme(), kDarkThemeId);
    EXPECT_TRUE(parent.render(&parent));

    editor->removed();
    EXPECT_EQ(parent.advance, nullptr);
    EXPECT_EQ(parent.click, nullptr);
    const std::uint64_t after = monotonicNanos();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_GT(monotonicNanos(), after);  // the real clock again
}

TEST_F(OffscreenHostTest, AVersionOneHostGetsNeitherTimeNorClicks) {
    parent.version = 1;
    ASSERT_EQ(editor->attached(&parent, kPlatformTypeOffscreenParent), Steinberg::kResultTrue);
    EXPECT_NE(parent.render, nullptr);
    EXPECT_EQ(parent.advance, nullptr);
    EXPECT_EQ(parent.click, nullptr);
    editor->removed();
}

}  // namespace
