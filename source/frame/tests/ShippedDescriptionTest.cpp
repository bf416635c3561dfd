// The bundle's UI description as it ships: the views the controller's factory makes stand in it
// without views inside.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "frame/CustomViewFactory.h"
#include "ui/uidescription.h"

using namespace VSTGUI;
using namespace morvaskelde::vudozizudiru;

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

}  // namespace
