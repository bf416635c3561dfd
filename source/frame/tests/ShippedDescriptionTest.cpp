// The bundle's UI description as it ships: the views the controller's factory makes stand in it
// without views inside, and the detector-gate meter is wide enough for every status it shows, in
// both skins and at every zoom.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "ControllerEditorFixture.h"
#include "displays/DetectorGateMeterView.h"
#include "displays/GateMeterLayout.h"
#include "editor/ThemePalette.h"
#include "frame/CustomViewFactory.h"
#include "ui/offscreen.h"
#include "ui/uidescription.h"

using namespace morvaskelde::vudozizudiru::test_support;

namespace {

const std::string kDescriptionFile = TESSIVANE_RESOURCES "/Tessivane.uidesc";

// Makes every view of the standard class its element names, as a host without the controller's
// factory would, and lists the custom views the factory replaces that hold views of their own.
class StandardViewsOnly : public IController {
public:
    CView* verifyView(CView* view, const UIAttributes& attributes, const IUIDescription*) override {
        const std::string* name = attributes.getAttributeValue("custom-view-name");
        if (!name || std::find(kCustomViewNames.begin(), kCustomViewNames.end(), *name) == kCustomViewNames.end())
            return view;
        seen.insert(*name);
        if (auto* container = view->asViewContainer(); container && container->getNbViews() > 0) {
            const std::string* origin = attributes.getAttributeValue("origin");
            holdingViews.push_back(*name + " at " + (origin ? *origin : std::string("0, 0")));
        }
        return view;
    }

    std::set<std::string> seen;
    std::vector<std::string> holdingViews;
};

TEST(ShippedDescription, TheViewsTheFactoryMakesHoldNoViewsInTheDescription) {
    UIDescription description(kDescriptionFile);
    ASSERT_TRUE(description.parse()) << description.getLastError();
    StandardViewsOnly controller;
    SharedPointer<CView> root = VSTGUI::owned(description.createView("main", &controller));
    ASSERT_NE(root, nullptr);
    for (const char* display : {"GraphicEQ", "ReverbSpace", "DetectorGateMeter", "FamilyKorvanel", "FamilyNatural",
                                "FamilySuper", "FamilyEnabled", "UserPresetBar"})
        EXPECT_TRUE(controller.seen.count(display)) << display;
    std::string holding;
    for (const std::string& v : controller.holdingViews)
        holding += "\n  " + v;
    EXPECT_TRUE(controller.holdingViews.empty()) << "custom views with views inside:" << holding;
}

// Every status the gate meter can show: off, waiting, open or closed, with no level or with
// every level it writes (tenths of a dB from -90 to +6).
std::vector<std::string> gateStatusTexts() {
    std::vector<std::string> texts;
    for (bool enabled : {false, true})
        for (bool live : {false, true})
            for (bool open : {false, true})
                for (int tenths = 0; tenths <= 960; ++tenths) {
                    gui::GateReading gate;
                    gate.enabled = enabled;
                    gate.live = live;
                    gate.open = open;
                    gate.level = live ? tenths / 960.0 : 0.0;
                    texts.push_back(gui::gateStatusText(gate));
                    if (!live)
                        break;
                }
    return texts;
}

class GateMeterStatus : public ControllerEditorFixture, public ::testing::WithParamInterface<double> {};

TEST_P(GateMeterStatus, TheLongestFitsTheLabelColumnInBothSkins) {
    const double zoom = GetParam();
    controller->workspace.zoom = zoom;
    IPtr<ProportionalEditor> e = editor();
    ASSERT_TRUE(e->open(nullptr, PlatformType::kOffscreen));
    ASSERT_NEAR(e->getFrame()->getZoom(), zoom, 1e-9);
    std::vector<DetectorGateMeterView*> meters;
    e->getFrame()->getChildViewsOfType<DetectorGateMeterView>(meters, true);
    ASSERT_EQ(meters.size(), 1u);
    DetectorGateMeterView& meter = *meters[0];
    const CRect r = meter.getViewSize();
    const std::vector<std::string> texts = gateStatusTexts();

    for (int theme : {kDarkThemeId, kLightThemeId}) {
        SCOPED_TRACE(theme);
        controller->setEditorTheme(theme);
        // The status as the view draws it: its box and font.
        auto context = CRecordingDrawContext::create(CPoint(r.right, r.bottom));
        meter.draw(context);
        const auto strings = context->recordsOf(DrawRecord::String);
        const auto status = std::find_if(strings.begin(), strings.end(),
                                         [](const DrawRecord& s) { return s.text.rfind("GATE ", 0) == 0; });
        ASSERT_NE(status, strings.end());
        EXPECT_EQ(status->rect, CRect(r.left + 6, r.top, gui::gateMeterLayout(r).trackLeft - 6, r.bottom));
        CFontDesc font(status->fontName.c_str(), status->fontSize * zoom);
        const double room = status->rect.getWidth() * zoom;
        double widest = 0;
        std::string longest;
        for (const std::string& text : texts)
            if (const double w = font.getStringWidth(text.c_str()); w > widest) {
                widest = w;
                longest = text;
            }
        EXPECT_LE(widest, room + 1e-6) << "\"" << longest << "\" in a meter " << r.getWidth() << " wide";
        EXPECT_GE(status->rect.getHeight(), status->fontSize * 1.15);
    }
    e->close();
}

INSTANTIATE_TEST_SUITE_P(Zooms, GateMeterStatus, ::testing::Values(0.75, 1.0, 1.5, 2.0));

}  // namespace
