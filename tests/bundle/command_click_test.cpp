// The command buttons of the built bundle's editor, as a host sees them: the editor opens
// offscreen on the UI description in the bundle's Resources folder, a click lands on a button
// of the header, and the controller's edits reach the host's component handler.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "pluginterfaces/gui/iplugview.h"
#include "testhost/module.h"
#include "testhost/plugin.h"
#include "ui/offscreenparent.h"

using namespace Steinberg;
using Kind = testhost::ComponentHandler::Kind;

namespace {

// The header's command row, in canvas units (the editor opens at zoom 0.75): the current
// module's lock toggle and its defaults button.
constexpr double kZoom = 0.75;
constexpr double kLockCardX = 966, kResetCardX = 1102, kCommandRowY = 92;

// A controller state that makes a module current (version 5: magic, version, lock mask,
// module, history mode, zoom in millionths).
std::vector<std::uint8_t> workspaceWithModule(std::int32_t module) {
    const std::int32_t values[] = {0x56475531, 5, 0, module, 0, 0};
    std::vector<std::uint8_t> bytes(sizeof values);
    std::memcpy(bytes.data(), values, sizeof values);
    return bytes;
}

struct Edit {
    Kind kind;
    Vst::ParamID id;
    double value;
    int32 flags;
};

std::vector<Edit> recorded(testhost::ComponentHandler& handler) {
    std::vector<Edit> out;
    for (const auto& c : handler.calls())
        out.push_back({c.kind, c.id, c.value, c.flags});
    return out;
}

bool operator==(const Edit& a, const Edit& b) {
    return a.kind == b.kind && a.id == b.id && a.value == b.value && a.flags == b.flags;
}

TEST(BundleCommandButtons, AClickOnAHeaderButtonSendsItsEditsToTheHost) {
    auto module = testhost::Module::load(TESSIVANE_BUNDLE);
    {
        testhost::PluginInstance plugin(*module, testhost::findAudioModuleClass(*module));
        IPtr<IPlugView> view = Steinberg::owned(plugin.controller()->createView("editor"));
        ASSERT_TRUE(view);
        VSTGUI::OffscreenParent parent;
        parent.deliver = [](VSTGUI::OffscreenParent*, const std::uint8_t*, std::int32_t, std::int32_t, std::int32_t) {};
        ASSERT_EQ(view->attached(&parent, VSTGUI::kPlatformTypeOffscreenParent), kResultTrue);
        ASSERT_NE(parent.click, nullptr);
        auto click = [&](double x, double y) { return parent.click(&parent, x * kZoom, y * kZoom); };

        // The tuning module is current: its lock is no edit, only a change of the controller's state.
        plugin.handler().clear();
        ASSERT_TRUE(click(kLockCardX, kCommandRowY));
        EXPECT_EQ(recorded(plugin.handler()), (std::vector<Edit>{{Kind::SetDirty, 0, 0.0, 1}}));
        const std::vector<std::uint8_t> state = plugin.controllerState();
        ASSERT_EQ(state.size(), 24u);
        std::int32_t lockMask = 0;
        std::memcpy(&lockMask, state.data() + 8, 4);
        EXPECT_EQ(lockMask, 0x8) << "the tuning module's lock group";

        // With the system module current, its defaults: correction placement, latency profile
        // (the host is asked to restart for the new latency) and the low-CPU switch.
        ASSERT_EQ(plugin.restoreControllerState(workspaceWithModule(21)), kResultOk);
        plugin.handler().clear();
        ASSERT_TRUE(click(kResetCardX, kCommandRowY));
        const std::vector<Edit> expected = {
            {Kind::BeginEdit, 8, 0.0, 0},  {Kind::PerformEdit, 8, 1.0, 0},  {Kind::EndEdit, 8, 0.0, 0},
            {Kind::BeginEdit, 9, 0.0, 0},  {Kind::PerformEdit, 9, 1.0, 0},  {Kind::RestartComponent, 0, 0.0, 10},
            {Kind::EndEdit, 9, 0.0, 0},    {Kind::BeginEdit, 1228, 0.0, 0}, {Kind::PerformEdit, 1228, 0.0, 0},
            {Kind::EndEdit, 1228, 0.0, 0},
        };
        EXPECT_EQ(recorded(plugin.handler()), expected);
        EXPECT_TRUE(plugin.handler().violations().empty());

        // A click on the header beside the buttons edits nothing.
        plugin.handler().clear();
        ASSERT_TRUE(click(200, kCommandRowY));
        EXPECT_TRUE(plugin.handler().calls().empty());
        view->removed();
    }
}

}  // namespace
