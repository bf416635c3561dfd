// The mouse wheel over the built bundle's editor, as a host without a window turns it: the
// editor opens offscreen on the UI description in the bundle's Resources folder, what moves is
// read from its renders and what it edits from the host's component handler.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "pluginterfaces/gui/iplugview.h"
#include "testhost/module.h"
#include "testhost/plugin.h"
#include "ui/offscreenparent.h"

using namespace Steinberg;
using Kind = testhost::ComponentHandler::Kind;

namespace {

// Canvas units; the editor opens at zoom 0.75 (1104 units tall) with the panels' split bar at
// 484. The module strip of the toolbar below the bar (a row of module buttons wider than the
// window) and the dashboard below the strip.
constexpr double kZoom = 0.75;
struct Area {
    double left, top, right, bottom;
};
constexpr Area kStrip{12, 508, 1192, 542};
constexpr Area kDashboard{12, 550, 1524, 1070};
// The first card's title row, and the centre of its input gain knob (parameter 2).
constexpr Area kCardTitle{12, 560, 1100, 590};
constexpr double kInputKnobX = 859, kInputKnobY = 659;
constexpr Vst::ParamID kInputGain = 2;

struct Picture {
    std::int32_t width{0}, height{0};
    std::vector<std::uint32_t> pixels;

    // The pixels of an area, row by row.
    std::vector<std::uint32_t> area(const Area& a) const {
        std::vector<std::uint32_t> out;
        for (auto y = static_cast<std::int32_t>(a.top * kZoom); y < static_cast<std::int32_t>(a.bottom * kZoom); ++y)
            for (auto x = static_cast<std::int32_t>(a.left * kZoom); x < static_cast<std::int32_t>(a.right * kZoom);
                 ++x)
                out.push_back(pixels.at(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                                        static_cast<std::size_t>(x)));
        return out;
    }
};

void keep(VSTGUI::OffscreenParent* self, const std::uint8_t* data, std::int32_t width, std::int32_t height,
          std::int32_t stride) {
    auto* picture = static_cast<Picture*>(self->hostData);
    picture->width = width;
    picture->height = height;
    picture->pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (std::int32_t y = 0; y < height; ++y)
        std::memcpy(picture->pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width),
                    data + static_cast<std::ptrdiff_t>(y) * stride, static_cast<std::size_t>(width) * 4);
}

TEST(BundleEditorWheel, AWheelOverTheModuleStripMovesTheStripAndNotTheDashboard) {
    auto module = testhost::Module::load(TESSIVANE_BUNDLE);
    {
        testhost::PluginInstance plugin(*module, testhost::findAudioModuleClass(*module));
        IPtr<IPlugView> view = Steinberg::owned(plugin.controller()->createView("editor"));
        ASSERT_TRUE(view);
        Picture picture;
        VSTGUI::OffscreenParent parent;
        parent.hostData = &picture;
        parent.deliver = &keep;
        ASSERT_EQ(view->attached(&parent, VSTGUI::kPlatformTypeOffscreenParent), kResultTrue);
        ASSERT_NE(parent.wheel, nullptr);
        auto render = [&] {
            EXPECT_TRUE(parent.render(&parent));
            return picture;
        };
        auto wheelAt = [&](const Area& a, double deltaY) {
            return parent.wheel(&parent, (a.left + a.right) / 2 * kZoom, (a.top + a.bottom) / 2 * kZoom, 0, deltaY, 0);
        };

        plugin.handler().clear();
        const Picture before = render();
        ASSERT_EQ(picture.width, 1152);

        // A plain wheel turn towards the user over the strip shows other module buttons; the
        // dashboard stays where it was and nothing is edited.
        EXPECT_TRUE(wheelAt(kStrip, -1));
        const Picture stripMoved = render();
        EXPECT_NE(stripMoved.area(kStrip), before.area(kStrip));
        EXPECT_EQ(stripMoved.area(kDashboard), before.area(kDashboard));
        EXPECT_TRUE(plugin.handler().calls().empty());

        // The way back returns the strip to the start.
        EXPECT_TRUE(wheelAt(kStrip, 1));
        EXPECT_EQ(render().area(kStrip), before.area(kStrip));

        // Ctrl+wheel over a dashboard knob turns the knob in one edit and scrolls nothing.
        EXPECT_TRUE(parent.wheel(&parent, kInputKnobX * kZoom, kInputKnobY * kZoom, 0, 1,
                                 VSTGUI::OffscreenParent::kWheelControl));
        const Picture knobTurned = render();
        EXPECT_EQ(knobTurned.area(kCardTitle), before.area(kCardTitle));
        EXPECT_EQ(knobTurned.area(kStrip), before.area(kStrip));
        std::vector<std::pair<Kind, Vst::ParamID>> edits;
        for (const auto& c : plugin.handler().calls())
            edits.emplace_back(c.kind, c.id);
        EXPECT_EQ(edits,
                  (std::vector<std::pair<Kind, Vst::ParamID>>{
                      {Kind::BeginEdit, kInputGain}, {Kind::PerformEdit, kInputGain}, {Kind::EndEdit, kInputGain}}));

        // Over the dashboard a plain turn scrolls the dashboard and leaves the strip alone.
        EXPECT_TRUE(wheelAt(kDashboard, -1));
        const Picture dashboardMoved = render();
        EXPECT_NE(dashboardMoved.area(kCardTitle), before.area(kCardTitle));
        EXPECT_EQ(dashboardMoved.area(kStrip), before.area(kStrip));
        view->removed();
    }
}

}  // namespace
