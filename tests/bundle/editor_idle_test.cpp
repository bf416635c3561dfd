// What an editor asks to redraw while nothing but telemetry changes: the built bundle's editor
// opens offscreen, its timers run on the host's clock for its first frames, and from then on
// every invalidation that reaches its frame is listed with the view that asked for it. An idle
// editor asks for none at all, and nothing is drawn; while the demo voice's telemetry arrives
// only the live displays ask (their invalidations are listed in the output).

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "pluginterfaces/gui/iplugview.h"
#include "testhost/module.h"
#include "testhost/plugin.h"
#include "testhost/render.h"
#include "tools/demo_voice.h"
#include "tools/telemetry_csv.h"
#include "ui/offscreenparent.h"

using namespace Steinberg;

namespace {

constexpr double kZoom = 0.75;  // the editor's opening zoom

// The live displays, which redraw on their own timers.
const char* const kDisplayViews[] = {"FamilyKorvanelView", "DetectorGateMeterView", "GraphicEqView",
                                     "ReverbSpaceView",    "ReverbAlgorithmList",   "FamilyChoiceButton"};

bool isDisplayView(const std::string& type) {
    for (const char* name : kDisplayViews) {
        const std::string suffix = std::string("::") + name;
        if (type.size() >= suffix.size() && type.compare(type.size() - suffix.size(), suffix.size(), suffix) == 0)
            return true;
    }
    return false;
}

struct Invalidation {
    std::string type;
    std::int32_t x, y, width, height;
};

struct Record {
    bool on = false;
    std::vector<Invalidation> invalidations;
    double drawnPixels = 0;
};

void invalidated(VSTGUI::OffscreenParent* self, const char* type, std::int32_t x, std::int32_t y, std::int32_t width,
                 std::int32_t height) {
    auto* record = static_cast<Record*>(self->hostData);
    if (record->on)
        record->invalidations.push_back({type, x, y, width, height});
}

void drawn(VSTGUI::OffscreenParent* self, std::int32_t, std::int32_t, std::int32_t width, std::int32_t height) {
    auto* record = static_cast<Record*>(self->hostData);
    if (record->on)
        record->drawnPixels += static_cast<double>(width) * height;
}

// Opens the plug-in's editor on `parent`, an offscreen parent that records into `record`.
void openOffscreen(testhost::PluginInstance& plugin, Record& record, IPtr<IPlugView>& view,
                   VSTGUI::OffscreenParent& parent) {
    view = Steinberg::owned(plugin.controller()->createView("editor"));
    ASSERT_TRUE(view);
    parent.hostData = &record;
    parent.invalidated = &invalidated;
    parent.drawn = &drawn;
    ASSERT_EQ(view->attached(&parent, VSTGUI::kPlatformTypeOffscreenParent), kResultTrue);
    ASSERT_NE(parent.advance, nullptr);
}

// Each view type with its invalidations (count, and the rectangles, each once).
std::string describe(const std::vector<Invalidation>& list) {
    std::map<std::string, std::map<std::string, int>> byType;
    for (const Invalidation& i : list) {
        std::ostringstream rect;
        rect << i.x << "," << i.y << " " << i.width << "x" << i.height;
        ++byType[i.type][rect.str()];
    }
    std::ostringstream out;
    for (const auto& [type, rects] : byType) {
        out << "  " << type << ":";
        for (const auto& [rect, count] : rects)
            out << " " << rect << " (" << count << "x)";
        out << "\n";
    }
    return out.str();
}

TEST(BundleEditorIdle, AnIdleEditorAsksForNoRedrawOnceItStandsStill) {
    auto module = testhost::Module::load(TESSIVANE_BUNDLE);
    struct Case {
        const char* name;
        double clickX, clickY;  // canvas units; negative for none
    } cases[] = {
        {"as it opens", -1, -1},
        // The light skin's button: a click, a pressed button and a hover under the pointer.
        {"after a click on the light skin's button", 1330, 27},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testhost::PluginInstance plugin(*module, testhost::findAudioModuleClass(*module));
        IPtr<IPlugView> view;
        Record record;
        VSTGUI::OffscreenParent parent;
        ASSERT_NO_FATAL_FAILURE(openOffscreen(plugin, record, view, parent));
        if (c.clickX >= 0) {
            ASSERT_TRUE(parent.click(&parent, c.clickX * kZoom, c.clickY * kZoom));
        }
        // The first frames: every timer fires a few times and what it animates comes to rest.
        for (int tick = 0; tick < 40; ++tick)
            ASSERT_TRUE(parent.advance(&parent, 25));
        record.on = true;
        for (int tick = 0; tick < 80; ++tick)
            ASSERT_TRUE(parent.advance(&parent, 25));
        record.on = false;
        view->removed();

        EXPECT_TRUE(record.invalidations.empty()) << "views that asked for a redraw in 2 s of standing still:\n"
                                                  << describe(record.invalidations);
        EXPECT_EQ(record.drawnPixels, 0);
    }
}

TEST(BundleEditorIdle, WhileTelemetryArrivesOnlyTheDisplaysAskForRedraws) {
    auto module = testhost::Module::load(TESSIVANE_BUNDLE);
    // The first two seconds of the demo voice's telemetry, as a host receives it.
    const std::vector<tessivane::tools::TelemetryValue> telemetry =
        tessivane::tools::recordDemoVoiceTelemetry(*module, 2);
    ASSERT_FALSE(telemetry.empty());

    testhost::PluginInstance plugin(*module, testhost::findAudioModuleClass(*module));
    IPtr<IPlugView> view;
    Record record;
    VSTGUI::OffscreenParent parent;
    ASSERT_NO_FATAL_FAILURE(openOffscreen(plugin, record, view, parent));
    std::int64_t now = 0;  // ms
    for (const auto& v : telemetry) {
        const auto at = static_cast<std::int64_t>(std::llround(v.time * 1000));
        if (at > now) {
            ASSERT_TRUE(parent.advance(&parent, static_cast<std::uint32_t>(at - now)));
            now = at;
        }
        record.on = now >= 500;  // after the first frames
        plugin.controller()->setParamNormalized(v.id, v.value);
    }
    record.on = false;
    view->removed();

    std::vector<Invalidation> own, displays;
    for (const Invalidation& i : record.invalidations)
        (isDisplayView(i.type) ? displays : own).push_back(i);
    EXPECT_TRUE(own.empty()) << "views that asked for a redraw while telemetry arrived:\n" << describe(own);
    EXPECT_FALSE(displays.empty());
    std::cout << "live: the displays asked for " << displays.size() << " redraws in " << (now - 500) / 1000.0 << " s, "
              << record.drawnPixels / ((now - 500) / 1000.0) << " pixels drawn per second\n"
              << describe(displays);
}

}  // namespace
