// UI description files: reading, lookups, views made through the factory and the controller,
// rendering a template to PNG, and bad input.
#include "framefixture.h"
#include "ui/offscreen.h"
#include "ui/optionmenu.h"
#include "ui/scrollview.h"

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>

using namespace VSTGUI;
using namespace uitest;

namespace {

// Bitmap files are named in upper case, the description names them in lower case.
const char* kDescription = R"(<?xml version="1.0" encoding="UTF-8"?>
<vstgui-ui-description version="1">
  <bitmaps>
    <bitmap name="Shell" path="shell.png"/>
    <bitmap name="Shell#2.0x" path="shell#2.0x.png"/>
    <bitmap name="Missing" path="nowhere.png"/>
    <bitmap name="Plain" path="Shell"/>
  </bitmaps>
  <fonts>
    <font name="nav" font-name="Arial" size="13" bold="true"/>
  </fonts>
  <colors>
    <color name="panel" rgba="#203040ff"/>
    <color name="accent" rgba="#68d6e8"/>
  </colors>
  <gradients>
    <gradient name="Glass">
      <color-stop rgba="#00ff00ff" start="0"/>
      <color-stop rgba="accent" start="1"/>
    </gradient>
  </gradients>
  <control-tags>
    <control-tag name="kDepth" tag="22"/>
    <control-tag name="kMode" tag="21"/>
  </control-tags>
  <template name="main" class="CViewContainer" origin="0, 0" size="200, 120" background-color="panel">
    <view class="CView" origin="10, 10" size="40, 40" bitmap="Shell"/>
    <view class="CGradientView" origin="60, 10" size="40, 40" gradient="Glass" gradient-angle="0" frame-width="0"/>
    <view class="CTextLabel" origin="10, 60" size="180, 20" title="PITCH — GRID · 24" font="nav"
          font-color="#ffffffff" transparent="true" text-alignment="left"/>
    <view class="CKnob" origin="110, 10" size="40, 40" control-tag="kDepth" min-value="0" max-value="1"
          transparent="true" handle-color="accent"/>
    <view custom-view-name="Meter" class="CView" origin="160, 10" size="30, 40" module-icon="pan"
          tooltip="level"/>
    <view class="CBogusView" origin="0, 0" size="10, 10"/>
    <view template="strip" origin="0, 90"/>
  </template>
  <template name="strip" class="CViewContainer" size="200, 30" background-color="#000000ff">
    <view class="CTextButton" origin="5, 5" size="60, 20" title="ON" control-tag="kMode" kick-style="false"
          bitmap="Missing"/>
  </template>
  <template name="loop" class="CViewContainer" size="10, 10">
    <view template="loop" origin="0, 0"/>
  </template>
</vstgui-ui-description>
)";

// Exercises the UI description reader end to end: each DescriptionTest writes the shared
// description and two solid PNGs into its own scratch folder, then parses it and checks lookups,
// view building, rendering and error reporting. Delegate stands in for the host's controller and
// control listener, recording each custom view it is offered, every view passed for verification
// and every control tag that changes, so tests can check the count and order of these callbacks.
// MeterView is the custom view Delegate makes for "Meter"; its solid red fill is what the
// rendering test probes for. Malformed, oversized and self-referring input must fail or stop with
// a problem recorded, and a failed re-read must leave the earlier contents usable.
class MeterView : public CView {
public:
    using CView::CView;
    void draw(CDrawContext* c) override {
        c->setFillColor(kRedCColor);
        c->drawRect(getViewSize(), kDrawFilled);
    }
};

// Serves both as the controller consulted while views are made and as the listener that controls
// report to; each vector grows in call order, so tests compare whole sequences.
class Delegate : public IController, public IControlListener {
public:
    CView* createView(const UIAttributes& attributes, const IUIDescription* description) override {
        // Each call records its name, empty when absent; returning nullptr for anything but
        // "Meter" lets the factory build that view from its class instead.
        const std::string* name = attributes.getAttributeValue("custom-view-name");
        customNames.push_back(name ? *name : "");
        if (!name || *name != "Meter")
            return nullptr;
        // Origin and size are read as points and combined into a rectangle from origin and size,
        // so origin 160, 10 with size 30, 40 gives CRect(160, 10, 190, 50), as checked later.
        CPoint origin, size;
        attributes.getPointAttribute("origin", origin);
        attributes.getPointAttribute("size", size);
        const std::string* icon = attributes.getAttributeValue("module-icon");
        iconName = icon ? *icon : "";
        descriptionSeen = description;
        return new MeterView(CRect(origin, size));
    }
    // Returns the view unchanged; the record lets a test count every view made, containers and the
    // template's root included.
    CView* verifyView(CView* view, const UIAttributes& attributes, const IUIDescription*) override {
        verified.push_back(view);
        return view;
    }
    // Reached through controls that got this delegate as listener; the tag is the number the
    // control-tag name resolved to.
    void valueChanged(CControl* control) override { changedTags.push_back(control->getTag()); }

    std::vector<std::string> customNames;
    std::vector<CView*> verified;
    std::vector<int32_t> changedTags;
    std::string iconName;
    const IUIDescription* descriptionSeen{nullptr};
};

class DescriptionTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Naming the folder after the running test keeps tests from sharing files; scratchFolder
        // empties it first.
        folder = scratchFolder(::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Written in upper case while the description names them in lower case, so lookups must
        // match regardless of case; the 80x80 file is the double-resolution image of the 40x40
        // one.
        writeSolidPNG(folder + "/SHELL.PNG", 40, 40, kRedCColor);
        writeSolidPNG(folder + "/SHELL#2.0X.PNG", 80, 80, kBlueCColor);
        path = folder + "/Test.uidesc";
        std::ofstream(path) << kDescription;
    }
    std::string folder, path;
};

TEST_F(DescriptionTest, ReadsResourcesAndAnswersLookups) {
    UIDescription d(path);
    ASSERT_TRUE(d.parse()) << d.getLastError();
    EXPECT_EQ(d.getTagForName("kDepth"), 22);
    EXPECT_EQ(d.getTagForName("kNothing"), -1);
    // A name made only of digits is its own tag; trailing non-digits make it unknown rather than a
    // partial read of 12.
    EXPECT_EQ(d.getTagForName("1096"), 1096);  // a number names its own tag
    EXPECT_EQ(d.getTagForName("12x"), -1);
    CFontDesc* nav = d.getFont("nav");
    ASSERT_NE(nav, nullptr);
    EXPECT_EQ(nav->getSize(), 13);
    EXPECT_EQ(nav->getStyle(), kBoldFace);
    // The declared font-name Arial is expected to resolve to DejaVu Sans.
    EXPECT_EQ(nav->resolvedFamily(), "DejaVu Sans");
    CColor c;
    EXPECT_TRUE(d.getColor("panel", c));
    EXPECT_EQ(c, CColor(0x20, 0x30, 0x40));
    // A literal colour works wherever a colour name does; its fourth byte, 0x80, becomes the
    // alpha.
    EXPECT_TRUE(d.getColor("#68d6e880", c));
    EXPECT_EQ(c.alpha, 0x80);
    EXPECT_FALSE(d.getColor("nocolour", c));
    CGradient* glass = d.getGradient("Glass");
    ASSERT_NE(glass, nullptr);
    // The last stop names the colour "accent", so stops may refer to named colours; #68d6e8
    // carries no alpha byte.
    EXPECT_EQ(glass->getColorStops().rbegin()->second, CColor(0x68, 0xd6, 0xe8));
    CBitmap* shell = d.getBitmap("Shell");
    ASSERT_NE(shell, nullptr);
    // The declared "Shell#2.0x" entry joins Shell as a second image, while the width stays the 40
    // units of the 1x image.
    EXPECT_EQ(shell->getNumImages(), 2u);
    EXPECT_EQ(shell->getWidth(), 40);
    CBitmap* doubled = d.getBitmap("Shell#2.0x");  // a variant asked for by itself
    ASSERT_NE(doubled, nullptr);
    // Even alone, the 80-pixel image reports 40, its width in units at scale 2.
    EXPECT_EQ(doubled->getWidth(), 40);
    CBitmap* plain = d.getBitmap("Plain");  // no declared variant: "SHELL#2.0X.PNG" is found by name
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->getNumImages(), 2u);
    EXPECT_EQ(d.getBitmap("Missing"), nullptr);
    EXPECT_EQ(d.getBitmap("Undeclared"), nullptr);
    // Names come back sorted, not in file order (main, strip, loop).
    EXPECT_EQ(d.getTemplateNames(), (std::vector<std::string>{"loop", "main", "strip"}));
}

TEST_F(DescriptionTest, MakesViewsThroughFactoryAndDelegateAndVerifiesEveryView) {
    UIDescription d(path);
    ASSERT_TRUE(d.parse());
    Delegate delegate;
    auto view = owned(d.createView("main", &delegate));
    ASSERT_TRUE(view);
    auto* root = view->asViewContainer();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->getViewSize(), CRect(0, 0, 200, 120));
    EXPECT_EQ(root->getBackgroundColor(), CColor(0x20, 0x30, 0x40));
    EXPECT_EQ(root->getNbViews(), 6u);  // the unknown class is left out

    // The delegate is consulted only for views carrying custom-view-name, so exactly one call is
    // recorded.
    EXPECT_EQ(delegate.customNames, (std::vector<std::string>{"Meter"}));
    EXPECT_EQ(delegate.iconName, "pan");
    EXPECT_EQ(delegate.descriptionSeen, &d);
    // Index 4 because CBogusView is dropped, which also puts the strip template at index 5.
    auto* meter = dynamic_cast<MeterView*>(root->getView(4));
    ASSERT_NE(meter, nullptr);
    EXPECT_EQ(meter->getViewSize(), CRect(160, 10, 190, 50));
    EXPECT_EQ(meter->getTooltipText(), "level");  // the class's attributes apply to the custom view

    // Every view made is verified, children before their container.
    EXPECT_EQ(delegate.verified.size(), 8u);
    // Eight verified views: the root, its six children and the strip's button; the root comes last
    // since children are verified first.
    EXPECT_EQ(delegate.verified.back(), view.get());

    auto* knob = dynamic_cast<CKnob*>(root->getView(3));
    ASSERT_NE(knob, nullptr);
    EXPECT_EQ(knob->getTag(), 22);
    // Controls made with a delegate get it as their listener, which is how valueChanged is reached
    // in the click test.
    EXPECT_EQ(knob->getListener(), &delegate);
    EXPECT_EQ(knob->getColorHandle(), CColor(0x68, 0xd6, 0xe8));
    auto* label = dynamic_cast<CTextLabel*>(root->getView(2));
    ASSERT_NE(label, nullptr);
    // The title's UTF-8 bytes pass through unchanged: an em dash and a middle dot.
    EXPECT_EQ(label->getText(), "PITCH \xE2\x80\x94 GRID \xC2\xB7 24");
    EXPECT_EQ(label->getFont()->getSize(), 13);

    auto* strip = root->getView(5)->asViewContainer();
    ASSERT_NE(strip, nullptr);
    // A template used as a view takes its size from the template (200, 30) and its origin from the
    // referring view (0, 90).
    EXPECT_EQ(strip->getViewSize(), CRect(0, 90, 200, 120));
    auto* button = dynamic_cast<CTextButton*>(strip->getView(0));
    ASSERT_NE(button, nullptr);
    // kick-style="false" selects the on/off style.
    EXPECT_EQ(button->getStyle(), CTextButton::kOnOffStyle);
    EXPECT_EQ(button->getTag(), 21);

    // Problems are reported, not fatal.
    std::string all;
    for (const auto& p : d.getProblems())
        all += p + "\n";
    // The unknown class and the unreadable bitmap each leave a problem naming them.
    EXPECT_NE(all.find("CBogusView"), std::string::npos);
    EXPECT_NE(all.find("Missing"), std::string::npos);
}

TEST_F(DescriptionTest, ControlsMadeFromTheDescriptionReachTheListener) {
    UIDescription d(path);
    ASSERT_TRUE(d.parse());
    Delegate delegate;           // outlives the frame
    d.setController(&delegate);  // the description's own controller serves when none is given
    FrameFixture f(CRect(0, 0, 200, 120));
    f.frame->addView(d.createView("main", nullptr));
    EXPECT_EQ(delegate.customNames.size(), 1u);
    // Strip origin 0, 90 plus the button's 5, 5 and 60x20 puts the button at 5..65 by 95..115,
    // which holds (20, 100).
    f.click(CPoint(20, 100));  // the ON button of the strip
    EXPECT_EQ(delegate.changedTags, (std::vector<int32_t>{21}));
}

TEST_F(DescriptionTest, TemplateRendersToPngWithDoubleResolutionBitmapsAtScaleTwo) {
    UIDescription d(path);
    ASSERT_TRUE(d.parse());
    Delegate delegate;
    for (double scale : {1.0, 2.0}) {
        std::string error;
        // On failure the image is null and the reason is written to error.
        auto image = renderTemplate(d, "main", scale, &delegate, &error);
        ASSERT_TRUE(image) << error;
        // Probes are given in description units and scaled to device pixels, so (30, 30) reads
        // pixel (60, 60) at scale 2.
        auto at = [&](double x, double y) {
            return getPixel(image, static_cast<uint32_t>(x * scale), static_cast<uint32_t>(y * scale));
        };
        EXPECT_EQ(cairo_image_surface_get_width(image->getImage(0)), static_cast<int>(200 * scale));
        EXPECT_TRUE(near(at(5, 55), CColor(0x20, 0x30, 0x40)));                  // background
        EXPECT_TRUE(near(at(30, 30), scale == 1.0 ? kRedCColor : kBlueCColor));  // "#2.0x" at scale 2
        // Near the left end of the gradient the colour is close to, but not exactly, the first
        // stop, hence the wider tolerance.
        EXPECT_TRUE(near(at(61, 30), kGreenCColor, 20));                         // gradient start
        EXPECT_TRUE(near(at(175, 30), kRedCColor));                              // custom view
        // Some ink was drawn within the label's rectangle, scaled like the probes.
        EXPECT_FALSE(findInkBounds(image, CRect(10 * scale, 60 * scale, 190 * scale, 80 * scale), 255).isEmpty());

        std::string png = folder + "/main@" + std::to_string(static_cast<int>(scale)) + "x.png";
        ASSERT_TRUE(image->writePNG(png, &error)) << error;
        cairo_surface_t* back = CBitmap::loadPNGFile(png, &error);
        ASSERT_NE(back, nullptr) << error;
        EXPECT_EQ(cairo_image_surface_get_height(back), static_cast<int>(120 * scale));
        cairo_surface_destroy(back);
    }
}

TEST_F(DescriptionTest, StandardClassAttributesApplyToCustomViewsOfThatClass) {
    UIDescription d(path);
    ASSERT_TRUE(d.parse());
    const IViewFactory* factory = d.getViewFactory();
    UIAttributes style;
    // The style mixes attributes of several classes; each class applies those it knows.
    style.setAttribute("background-color", "#14191cff");
    style.setAttribute("gradient", "Glass");
    style.setAttribute("text-color", "accent");

    CViewContainer container(CRect(0, 0, 10, 10));
    EXPECT_TRUE(factory->applyCustomViewAttributeValues(&container, "CViewContainer", style, &d));
    EXPECT_EQ(container.getBackgroundColor(), CColor(0x14, 0x19, 0x1c));

    // A subclass stands in for a custom view whose factory class is CTextButton.
    class ThemedButton : public CTextButton {
    public:
        using CTextButton::CTextButton;
    };
    ThemedButton button(CRect(0, 0, 50, 20));
    EXPECT_TRUE(factory->applyCustomViewAttributeValues(&button, "CTextButton", style, &d));
    EXPECT_EQ(button.getGradient(), d.getGradient("Glass"));
    EXPECT_EQ(button.getTextColor(), CColor(0x68, 0xd6, 0xe8));
    // An unknown class name applies nothing and reports false.
    EXPECT_FALSE(factory->applyCustomViewAttributeValues(&button, "CNoSuchClass", style, &d));
}

TEST_F(DescriptionTest, BadOrMissingFilesGiveClearErrorsAndKeepWhatWasRead) {
    struct Case {
        const char* name;
        const char* content;  // nullptr: no file
        const char* expected;
    } cases[] = {
        {"absent.uidesc", nullptr, "cannot open"},
        {"empty.uidesc", "", "not well-formed"},
        {"broken.uidesc", "<vstgui-ui-description><template name=\"main\">", "not well-formed"},
        {"binary.uidesc", "\x89PNG\r\n\x1a\n", "not well-formed"},
        {"other.uidesc", "<?xml version=\"1.0\"?><svg/>", "\"svg\""},
        {"deep.uidesc", "", "nested more than 256"},
        {"laughs.uidesc", R"(<?xml version="1.0"?><!DOCTYPE d [<!ENTITY a "aaaaaaaaaaaaaaaa">
            <!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;"><!ENTITY c "&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;">
            <!ENTITY d "&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;"><!ENTITY e "&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;">
            <!ENTITY f "&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;"><!ENTITY g "&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;">
            ]><vstgui-ui-description><template name="main" tooltip="&g;"/></vstgui-ui-description>)",
         "amplification"},  // 256 MiB of text from entities within entities
        {"huge.uidesc", "", "more than the 67108864"},
    };
    for (const auto& k : cases) {
        std::string file = folder + "/" + k.name;
        // The oversized file is made by extending it past kMaxDescriptionBytes, so the size check
        // must come before any parsing.
        if (std::string(k.name) == "huge.uidesc") {
            std::ofstream(file) << "<vstgui-ui-description>";
            std::filesystem::resize_file(file, UIDescription::kMaxDescriptionBytes + 1);  // sparse
        } else if (std::string(k.name) == "deep.uidesc") {
            // A hundred thousand opening tags and no closing ones, far past the nesting limit of
            // 256.
            std::ofstream out(file);
            out << "<vstgui-ui-description>";
            for (int i = 0; i < 100000; ++i)
                out << "<view>";
        } else if (k.content) {
            std::ofstream(file) << k.content;
        }
        UIDescription d(file);
        EXPECT_FALSE(d.parse()) << k.name;
        // Each error names both the file and the reason.
        EXPECT_NE(d.getLastError().find(k.name), std::string::npos) << d.getLastError();
        EXPECT_NE(d.getLastError().find(k.expected), std::string::npos) << d.getLastError();
        // A failed parse leaves no template to make views from.
        EXPECT_EQ(d.createView("main", nullptr), nullptr);
    }
    UIDescription d(path);
    ASSERT_TRUE(d.parse());
    EXPECT_FALSE(d.parseString("<vstgui-ui-description>", "update"));  // a failed re-read loses nothing
    EXPECT_EQ(d.getTagForName("kDepth"), 22);
    auto view = owned(d.createView("main", nullptr));
    EXPECT_TRUE(view);
    // An empty path fails as well.
    EXPECT_EQ(UIDescription("").parse(), false);

    // A template of 1e9 units parses fine; only rendering it fails, with a "too large" error
    // instead of an image.
    ASSERT_TRUE(d.parseString(R"(<vstgui-ui-description><template name="huge" size="1e9, 10"/>
                                 </vstgui-ui-description>)",
                              "huge"));
    std::string error;
    EXPECT_FALSE(renderTemplate(d, "huge", 1.0, nullptr, &error));
    EXPECT_NE(error.find("too large"), std::string::npos);
}

TEST_F(DescriptionTest, UnknownAndSelfReferringTemplatesMakeNoViews) {
    UIDescription d(path);
    ASSERT_TRUE(d.parse());
    // An unknown template makes no view but leaves a problem naming it.
    EXPECT_EQ(d.createView("nothing", nullptr), nullptr);
    auto loop = owned(d.createView("loop", nullptr));  // stops instead of recursing forever
    ASSERT_TRUE(loop);
    std::string all;
    for (const auto& p : d.getProblems())
        all += p;
    EXPECT_NE(all.find("nothing"), std::string::npos);
    EXPECT_NE(all.find("\"loop\" refers to itself"), std::string::npos);
}

// Templates that refer to each other end, however they branch, and stop at the view limit.
TEST_F(DescriptionTest, TemplateReferencesEndAndStopAtTheViewLimit) {
    // Builds templates t0 to t(levels-1), each holding width references to the next and the last
    // holding plain views; chain(3, 10) expands to 10 + 100 + 1000 views, below the limit, while
    // chain(7, 10) would reach ten million.
    auto chain = [](int levels, int width) {
        std::string xml = "<vstgui-ui-description>";
        for (int level = 0; level < levels; ++level) {
            xml += "<template name=\"t" + std::to_string(level) + "\" class=\"CViewContainer\" size=\"10, 10\">";
            for (int i = 0; i < width; ++i)
                xml += level + 1 < levels ? "<view template=\"t" + std::to_string(level + 1) + "\"/>" : "<view/>";
            xml += "</template>";
        }
        return xml + "</vstgui-ui-description>";
    };
    // Seventy containers nested inside t0 exceed the allowed depth, so only the outermost is kept
    // as t0's child.
    std::string nested = "<vstgui-ui-description><template name=\"t0\">";
    for (int i = 0; i < 70; ++i)
        nested += "<view class=\"CViewContainer\">";
    for (int i = 0; i < 70; ++i)
        nested += "</view>";
    nested += "</template></vstgui-ui-description>";
    struct Case {
        const char* what;
        std::string xml;
        int children;  // of the template's view
        const char* problem;
    } cases[] = {
        {"twice", R"(<vstgui-ui-description><template name="t0"><view template="t0"/><view/><view template="t0"/>
                     </template></vstgui-ui-description>)",
         1, "\"t0\" refers to itself"},
        {"mutual", R"(<vstgui-ui-description><template name="t0"><view template="t1"/><view template="t1"/></template>
                      <template name="t1" class="CViewContainer"><view template="t0"/><view template="t0"/></template>
                      </vstgui-ui-description>)",
         2, "\"t0\" refers to itself"},
        {"branching", chain(7, 10), 1, "more than 100000 views"},  // the limit is reached in the first
        {"nested", nested, 1, "nested too deeply"},
        {"wide", chain(3, 10), 10, nullptr},
    };
    for (const auto& k : cases) {
        UIDescription d(path);
        // Each case parses its own XML from a string into a fresh description.
        ASSERT_TRUE(d.parseString(k.xml, k.what)) << d.getLastError();
        auto view = owned(d.createView("t0", nullptr));
        ASSERT_TRUE(view) << k.what;
        EXPECT_EQ(view->asViewContainer()->getNbViews(), k.children) << k.what;
        std::string all;
        for (const auto& p : d.getProblems())
            all += p + "\n";
        // A case that names no problem must report none at all.
        if (k.problem)
            EXPECT_NE(all.find(k.problem), std::string::npos) << k.what << ": " << all;
        else
            EXPECT_EQ(all, "") << k.what;
    }
}

TEST_F(DescriptionTest, BadAttributeValuesAreReportedAndIgnored) {
    UIDescription d(path);
    // The unreadable origin leaves the label at 0, 0 with its given size, and the unknown font
    // colour is skipped; each bad value adds one problem, two in all.
    ASSERT_TRUE(d.parseString(R"(<vstgui-ui-description>
      <template name="main" size="50, 50">
        <view class="CTextLabel" origin="a, b" size="20, 20" font-color="nope" title="x"/>
      </template></vstgui-ui-description>)",
                              "inline"));
    auto view = owned(d.createView("main", nullptr));
    ASSERT_TRUE(view);
    auto* label = dynamic_cast<CTextLabel*>(view->asViewContainer()->getView(0));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->getViewSize(), CRect(0, 0, 20, 20));
    EXPECT_EQ(d.getProblems().size(), 2u);
}

// Hosts may run with a locale whose decimal mark is a comma; descriptions are read the same.
TEST_F(DescriptionTest, NumbersReadTheSameInALocaleWithADecimalComma) {
    // A comma-decimal locale is built into the output folder with localedef when missing and found
    // through LOCPATH; the test is skipped where it cannot be made or set.
    const std::string locales = std::string(UI_TEST_OUTPUT_DIR) + "/locales";
    const std::string make = "localedef -i de_DE -f UTF-8 \"" + locales + "/de_DE.UTF-8\" >/dev/null 2>&1";
    if (!std::filesystem::exists(locales + "/de_DE.UTF-8/LC_NUMERIC")) {
        std::filesystem::create_directories(locales);
        if (std::system(make.c_str()) != 0 && !std::filesystem::exists(locales + "/de_DE.UTF-8/LC_NUMERIC"))
            GTEST_SKIP() << "localedef cannot make de_DE.UTF-8";
    }
    setenv("LOCPATH", locales.c_str(), 1);
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8"))
        GTEST_SKIP() << "de_DE.UTF-8 is not available";
    ASSERT_EQ(std::strtod("1.5", nullptr), 1.0);  // the locale is in force
    UIDescription d(path);
    const bool parsed = d.parseString(R"(<vstgui-ui-description><fonts><font name="f" size="13.5"/></fonts>
        <template name="main" size="50.5, 40.25"><view class="CView" origin="+1.5, 2.75" size="10.5, 4"/>
        </template></vstgui-ui-description>)",
                                      "decimals");
    // The view is made while the comma locale is still set, so both parsing and creation run under
    // it.
    auto view = owned(parsed ? d.createView("main", nullptr) : nullptr);
    // The locale and LOCPATH are restored before any assertion can return early, so a failure does
    // not leave later tests in the comma locale.
    std::setlocale(LC_NUMERIC, "C");
    unsetenv("LOCPATH");
    ASSERT_TRUE(view);
    EXPECT_EQ(view->getViewSize(), CRect(0, 0, 50.5, 40.25));
    // Origin +1.5, 2.75 and size 10.5, 4 give right 12 and bottom 6.75; a leading plus sign is
    // accepted.
    EXPECT_EQ(view->asViewContainer()->getView(0)->getViewSize(), CRect(1.5, 2.75, 12, 6.75));
    EXPECT_EQ(d.getFont("f")->getSize(), 13.5);
    EXPECT_TRUE(d.getProblems().empty());
}

TEST_F(DescriptionTest, RenderToolWritesThePngAndRefusesBadFiles) {
    std::string out = folder + "/tool.png";
    // Scale 2 makes the 200-unit-wide main template a 400-pixel-wide PNG.
    std::string command =
        std::string("\"") + UI_RENDER_TOOL + "\" \"" + path + "\" -s 2 -o \"" + out + "\" 2>/dev/null >/dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0);
    std::string error;
    cairo_surface_t* image = CBitmap::loadPNGFile(out, &error);
    ASSERT_NE(image, nullptr) << error;
    EXPECT_EQ(cairo_image_surface_get_width(image), 400);
    cairo_surface_destroy(image);

    // A missing description must make the tool exit with a non-zero status.
    std::string bad = std::string("\"") + UI_RENDER_TOOL + "\" \"" + folder + "/absent.uidesc\" 2>/dev/null";
    EXPECT_NE(std::system(bad.c_str()), 0);
}

}  // namespace
