// Palettes, colour mapping and the dual theme: style rows, theme buttons, palettes of themed
// views, the frame background and the preloading of the skin bitmaps.
#include "SkinFixture.h"

#include "editor/ThemeAware.h"

#include <gtest/gtest.h>

using namespace morvaskelde::vudozizudiru::test_support;

namespace {

// Splits a 0xRRGGBB value into bytes by shifting and truncating to uint8_t, so 0x14191c gives
// (0x14, 0x19, 0x1c); bits above the low 24 are dropped, and alpha defaults to opaque.
constexpr CColor rgb(uint32_t hex, uint8_t alpha = 255) {
    return CColor(static_cast<uint8_t>(hex >> 16), static_cast<uint8_t>(hex >> 8), static_cast<uint8_t>(hex), alpha);
}

// A themed view that records the palettes it receives and whether the theme was applying.
class ThemedProbe : public CView, public gui::ThemeAware {
public:
    // Without a theme pointer, sawApplying stays false. The tests that only check palettes build
    // probes this way.
    ThemedProbe(const DualTheme* theme = nullptr) : CView(CRect(0, 0, 10, 10)), theme(theme) {}
    // The base call runs first so that palette() already holds the new palette when the counters
    // are updated. sawApplying records whether the DualTheme reported applying() during this very
    // call.
    void applyTheme(const ThemePalette& p, const IUIDescription* d) override {
        gui::ThemeAware::applyTheme(p, d);
        ++applications;
        sawApplying = theme && theme->applying();
    }
    const DualTheme* theme;
    int applications{0};
    bool sawApplying{false};
};

// A description that answers only bitmap requests and records their names.
class RecordingDescription : public IUIDescription {
public:
    // Names are appended in call order, duplicates included. Returning null means no bitmap is
    // ever loaded. The vector is mutable because the interface method is const.
    CBitmap* getBitmap(UTF8StringPtr name) const override {
        requested.push_back(name);
        return nullptr;
    }
    CFontDesc* getFont(UTF8StringPtr) const override { return nullptr; }
    bool getColor(UTF8StringPtr, CColor&) const override { return false; }
    CGradient* getGradient(UTF8StringPtr) const override { return nullptr; }
    int32_t getTagForName(UTF8StringPtr) const override { return -1; }
    IControlListener* getControlListener(UTF8StringPtr) const override { return nullptr; }
    IController* getController() const override { return nullptr; }
    const IViewFactory* getViewFactory() const override { return nullptr; }
    void reportProblem(const std::string&) const override {}
    mutable std::vector<std::string> requested;
};

// A description with the gradients the style rows name and no bitmaps.
std::unique_ptr<UIDescription> styleDescription() {
    // Declares a gradient for every style value whose name starts with "gradient", for both the
    // dark and the light name. All of them share the same two colour stops, because the tests only
    // check that the names resolve. The 40x40 template "t" is only there to complete the
    // description.
    auto d = std::make_unique<UIDescription>("");
    std::string gradients;
    for (const auto& row : dualThemeStyleTable())
        for (int i = 0; i < row.count; ++i)
            if (std::string(row.values[i].name).find("gradient") == 0)
                for (const char* g : {row.values[i].dark, row.values[i].light})
                    gradients += std::string("<gradient name=\"") + g +
                                 "\"><color-stop rgba=\"#102030ff\" start=\"0\"/>"
                                 "<color-stop rgba=\"#405060ff\" start=\"1\"/></gradient>";
    // A failed parse is a non-fatal expectation, so the test goes on with whatever the description
    // holds.
    EXPECT_TRUE(d->parseString("<vstgui-ui-description><gradients>" + gradients +
                                   "</gradients>"
                                   "<template name=\"t\" size=\"40, 40\"/></vstgui-ui-description>",
                               "style.uidesc"));
    return d;
}

TEST(ThemePalette, BothSetsAndTheirIds) {
    // Theme 11 is the dark palette and 4 the light one. The entries sample six of the sixteen
    // indices.
    const ThemePalette dark = themePalette(11), light = themePalette(4);
    EXPECT_EQ(dark.themeId, 11);
    EXPECT_EQ(light.themeId, 4);
    struct Entry {
        int index;
        uint32_t dark, light;
    } entries[] = {{0, 0x14191c, 0xaabbd0},  {4, 0xedf3f5, 0x111f33},  {7, 0x68d6e8, 0x174f90},
                   {11, 0xff8e9c, 0xa02641}, {13, 0x294650, 0xa6c5e5}, {15, 0x192329, 0xc7d6e7}};
    for (const auto& e : entries) {
        EXPECT_EQ(dark.color(e.index), rgb(e.dark)) << e.index;
        EXPECT_EQ(light.color(e.index), rgb(e.light)) << e.index;
    }
    // Only the dark palette's alpha is checked, over indices 0 to 15.
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(dark.color(i).alpha, 255);
}

TEST(ThemePalette, AnyOtherIdGivesTheDarkPalette) {
    // 7, 0, -4 and 400 all fall back to the dark palette; 11 is the identity case.
    for (int id : {7, 0, -4, 11, 400})
        EXPECT_EQ(themePalette(id), themePalette(11)) << id;
    // The fallback also reports themeId 11, not the id that was requested.
    EXPECT_EQ(themePalette(7).themeId, 11);
}

TEST(ThemePalette, MixAndDerivedColours) {
    // At 0.5: (0+255)/2 = 127.5 rounds to 128, 100/2 = 50, (200+100)/2 = 150. The result's alpha
    // is 255 whatever the inputs' alphas (17 and 3) are.
    EXPECT_EQ(mixColor(CColor(0, 100, 200, 17), CColor(255, 0, 100, 3), 0.5), CColor(128, 50, 150, 255));
    EXPECT_EQ(mixColor(CColor(10, 10, 10), CColor(20, 20, 20), 0.25), CColor(13, 13, 13, 255));  // 12.5 rounds up
    const ThemePalette dark = themePalette(11);
    // (3 * #303a40 + #0c1418) / 4 per channel, integer division.
    EXPECT_EQ(fieldShade(dark), CColor((3 * 0x30 + 0x0c) / 4, (3 * 0x3a + 0x14) / 4, (3 * 0x40 + 0x18) / 4, 255));
    // The popup background is the only derived colour here with alpha below 255 (244).
    EXPECT_EQ(popupBackground(dark), rgb(0x20272b, 244));
    EXPECT_EQ(popupSelection(themePalette(4)), rgb(0xa6c5e5));
}

// Each design colour is mapped to a palette index by the probe's mapping. The expected colour
// takes its RGB from the current palette and its alpha from the design colour, as the alpha-77
// case shows.
TEST(ThemeAware, MapColorCases) {
    struct Case {
        CColor design;
        int index;
    } cases[] = {
        {rgb(0xffffff), 4},  {rgb(0x808080), 5},  {rgb(0x101010), 3},     {rgb(0x3c3c3c), 1},
        {rgb(0xff2020), 11}, {rgb(0xffc820), 10}, {rgb(0x20ff20), 9},     {rgb(0x2050ff), 8},
        {rgb(0x505a50), 6},  {rgb(0x40d0f0), 7},  {rgb(0xc8bef0, 77), 4},
    };
    // The same index table holds for both themes. Only the palette the index is read from changes.
    for (int theme : {11, 4}) {
        ThemedProbe view;
        view.applyTheme(themePalette(theme), nullptr);
        for (const auto& k : cases) {
            CColor expected = themePalette(theme).color(k.index);
            expected.alpha = k.design.alpha;
            EXPECT_EQ(view.mapColor(k.design), expected) << "theme " << theme << " index " << k.index;
        }
        // A fully transparent colour is kept as it is.
        EXPECT_EQ(view.mapColor(CColor(255, 32, 32, 0)), CColor(255, 32, 32, 0));
    }
}

TEST(ThemeAware, StartsDarkAndCopiesWithItsPalette) {
    // A new ThemeAware starts with the dark palette before any theme is applied.
    ThemedProbe a;
    EXPECT_EQ(a.palette(), themePalette(11));
    a.applyTheme(themePalette(4), nullptr);
    ThemedProbe b;
    // The cast assigns only the ThemeAware part, so the palette is copied while b's CView state is
    // left alone.
    static_cast<gui::ThemeAware&>(b) = a;
    EXPECT_EQ(b.palette().themeId, 4);
}

// A new DualTheme starts on theme 11 and is not applying.
TEST(DualTheme, StyleSetsHoldEachThemesValues) {
    DualTheme theme;
    EXPECT_EQ(theme.theme(), 11);
    EXPECT_FALSE(theme.applying());
    // Row colours are stored as hex text with an "ff" alpha suffix.
    EXPECT_EQ(*theme.styleSet(11, 0).getAttributeValue("background-color"), "#14191cff");
    EXPECT_EQ(*theme.styleSet(4, 0).getAttributeValue("background-color"), "#aabbd0ff");
    EXPECT_EQ(*theme.styleSet(4, 8).getAttributeValue("gradient"), "Dual04SectionOff");
    EXPECT_EQ(theme.styleSet(11, 5).size(), 6u);
    // Row 1 has no attributes for the dark theme. Row 28 lies past the table and gives an empty
    // set.
    EXPECT_EQ(theme.styleSet(11, 1).size(), 0u);
    EXPECT_EQ(theme.styleSet(11, 28).size(), 0u);
    // An unknown theme id (7) reads the dark rows.
    EXPECT_EQ(*theme.styleSet(7, 9).getAttributeValue("bitmap"), "Dual11Knob56");

    theme.setTheme(4);
    EXPECT_EQ(theme.theme(), 4);
    // An unknown id resets the theme to 11 rather than keeping 4.
    theme.setTheme(5);
    EXPECT_EQ(theme.theme(), 11);
}

// Only whole numbers 0 to 27 are stored as a row. Out-of-range, negative, non-numeric or missing
// text leaves the index at -1.
TEST(DualTheme, StyleIndexIsReadOnlyForRowsOfTheTable) {
    struct Case {
        const char* text;
        int row;
    } cases[] = {{"0", 0}, {"27", 27}, {"16", 16}, {"28", -1}, {"-1", -1}, {"two", -1}, {nullptr, -1}};
    for (const auto& k : cases) {
        CView view(CRect(0, 0, 1, 1));
        UIAttributes a;
        if (k.text)
            a.setAttribute("dual-theme-index", k.text);
        DualTheme::readStyleIndex(&view, a);
        EXPECT_EQ(DualTheme::styleIndex(&view), k.row) << (k.text ? k.text : "none");
    }
}

// Each view carries a style row. Re-applying after each setTheme must overwrite the previous
// theme's colours, so both orders are checked.
TEST(DualTheme, ApplyToViewSetsTheRowOfTheCurrentTheme) {
    auto description = styleDescription();
    DualTheme theme;
    auto label = owned(new CTextLabel(CRect(0, 0, 50, 20)));
    auto edit = owned(new CTextEdit(CRect(0, 0, 50, 20), nullptr, 1));
    auto button = owned(new CTextButton(CRect(0, 0, 50, 20)));
    // The container is 300 tall inside a 100-tall view, so a vertical scrollbar exists for the
    // scroller-colour check.
    auto scroll = owned(new CScrollView(CRect(0, 0, 100, 100), CRect(0, 0, 100, 300), CScrollView::kVerticalScrollbar));
    label->setAttribute(kDualThemeStyleAttribute, int32_t{3});
    edit->setAttribute(kDualThemeStyleAttribute, int32_t{10});
    button->setAttribute(kDualThemeStyleAttribute, int32_t{18});
    scroll->setAttribute(kDualThemeStyleAttribute, int32_t{14});
    for (int id : {11, 4}) {
        theme.setTheme(id);
        for (CView* v : {static_cast<CView*>(label), static_cast<CView*>(edit), static_cast<CView*>(button),
                         static_cast<CView*>(scroll)})
            theme.applyToView(v, description.get());
        const bool dark = id == 11;
        EXPECT_EQ(label->getFontColor(), rgb(dark ? 0xedf3f5 : 0x111f33));
        EXPECT_EQ(edit->getBackColor(), rgb(dark ? 0x20272b : 0xc1cedd));
        EXPECT_EQ(edit->getFontColor(), rgb(dark ? 0x68d6e8 : 0x174f90));
        EXPECT_EQ(button->getFrameColorHighlighted(), rgb(dark ? 0x62e6a8 : 0x116041));
        EXPECT_EQ(button->getTextColorHighlighted(), rgb(dark ? 0x083221 : 0xdce5ef));
        EXPECT_EQ(button->getGradientHighlighted(), description->getGradient(dark ? "Dual11PowerOn" : "Dual04PowerOn"));
        EXPECT_EQ(scroll->getVerticalScrollbar()->getScrollerColor(), rgb(dark ? 0x68d6e8 : 0x174f90));
    }
    // No reported problems means every gradient the rows name resolved in styleDescription.
    EXPECT_TRUE(description->getProblems().empty()) << description->getProblems().front();
}

TEST(DualTheme, ThemedViewsGetThePaletteWithOrWithoutAStyleRow) {
    auto description = styleDescription();
    DualTheme theme;
    theme.setTheme(4);
    // "28" and "-1" give no style row and "3" gives row 3. The probe gets the palette in all three
    // cases.
    for (const char* index : {"28", "-1", "3"}) {
        ThemedProbe view(&theme);
        UIAttributes a;
        a.setAttribute("dual-theme-index", index);
        DualTheme::readStyleIndex(&view, a);
        theme.applyToView(&view, description.get());
        EXPECT_EQ(view.palette().themeId, 4) << index;
        // applyTheme runs while applying() is true, and the check after the loop shows the flag is
        // cleared afterwards.
        EXPECT_TRUE(view.sawApplying);
    }
    EXPECT_FALSE(theme.applying());
    // Nothing without a view or a description.
    ThemedProbe view;
    // With a null description or a null view, applyTheme is never called, so the count stays 0.
    theme.applyToView(&view, nullptr);
    theme.applyToView(nullptr, description.get());
    EXPECT_EQ(view.applications, 0);
}

// Applies the theme to frames as to open editors: the frame background and every view below it.
TEST(DualTheme, ApplyToEditorThemesEveryOpenEditor) {
    auto description = styleDescription();
    DualTheme theme;
    struct Editor {
        CFrame* frame;
        CTextButton* dark;
        CTextButton* light;
        ThemedProbe* themed;
        Editor() {
            frame = new CFrame(CRect(0, 0, 200, 100));
            frame->open();
            // The panel covers x 100 to 200, so pixel (50, 50) lies outside every child and shows
            // only the frame background.
            auto* panel = new CViewContainer(CRect(100, 0, 200, 100));
            dark = new CTextButton(CRect(0, 0, 40, 20), nullptr, kDarkThemeButtonTag);
            light = new CTextButton(CRect(0, 30, 40, 50), nullptr, kLightThemeButtonTag);
            themed = new ThemedProbe();
            panel->addView(dark);
            panel->addView(light);
            panel->addView(themed);
            frame->addView(panel);
        }
        ~Editor() { frame->close(); }
        CColor background() const {
            auto* platform = static_cast<OffscreenPlatformFrame*>(frame->getPlatformFrame());
            return getPixel(platform->render(), 50, 50);
        }
    };
    // Two editors prove that applying to one frame does not depend on or disturb the other.
    Editor a, b;
    for (int id : {4, 11, 4}) {
        theme.setTheme(id);
        for (Editor* e : {&a, &b})
            theme.applyToEditor(e->frame, description.get());
        const bool light = id == 4;
        for (Editor* e : {&a, &b}) {
            EXPECT_EQ(e->background(), light ? rgb(0xaabbd0) : rgb(0x14191c));
            // The current theme's button reads 1 and the other button reads 0.
            EXPECT_EQ(e->light->getValue(), light ? 1.f : 0.f);
            EXPECT_EQ(e->dark->getValue(), light ? 0.f : 1.f);
            EXPECT_EQ(e->themed->palette().themeId, id);
        }
    }
    // Three applyToEditor calls on editor a gave exactly three palette applications to its probe.
    EXPECT_EQ(a.themed->applications, 3);

    // Without a frame or a description nothing changes.
    theme.setTheme(11);
    // These calls must leave a's last light theme (id 4) and its background untouched.
    theme.applyToEditor(a.frame, nullptr);
    theme.applyToEditor(nullptr, description.get());
    EXPECT_EQ(a.themed->palette().themeId, 4);
    EXPECT_EQ(a.background(), rgb(0xaabbd0));
}

// An editor object that hands over its frame and description, as the plug-in's editor does.
TEST(DualTheme, ApplyToEditorTakesAnEditorsFrameAndDescription) {
    auto description = styleDescription();
    // Supplies only getFrame and getUIDescription, the two members the overload taking an editor
    // pointer uses here.
    struct FakeEditor {
        CFrame* frame;
        const UIDescription* description;
        CFrame* getFrame() const { return frame; }
        const UIDescription* getUIDescription() const { return description; }
    };
    // The frame is never opened. forget() at the end releases the reference created by new.
    auto* frame = new CFrame(CRect(0, 0, 10, 10));
    FakeEditor editor{frame, description.get()};
    DualTheme theme;
    theme.setTheme(4);
    theme.applyToEditor(&editor);
    EXPECT_EQ(frame->getBackgroundColor(), rgb(0xaabbd0));
    // The test only requires that a null editor pointer returns without touching anything.
    theme.applyToEditor(static_cast<FakeEditor*>(nullptr));
    frame->forget();
}

TEST(DualTheme, PreloadsTheSkinBitmapsInOrder) {
    RecordingDescription d;
    DualTheme::preloadSkinBitmaps(&d);
    // Twelve names per theme, 24 in all. The Dual11 names fill indices 0 to 11 and the Dual04
    // names 12 to 23, each single-resolution name followed by its "#2.0x" name.
    ASSERT_EQ(d.requested.size(), 24u);
    EXPECT_EQ(d.requested[0], "Dual11Shell");
    EXPECT_EQ(d.requested[1], "Dual11Shell#2.0x");
    EXPECT_EQ(d.requested[2], "Dual11PitchFrame");
    EXPECT_EQ(d.requested[11], "Dual11Knob80#2.0x");
    EXPECT_EQ(d.requested[12], "Dual04Shell");
    EXPECT_EQ(d.requested[22], "Dual04Knob80");
    EXPECT_EQ(d.requested[23], "Dual04Knob80#2.0x");
    // The whole request order must equal skinBitmapNames(), the list the image tests check.
    EXPECT_EQ(std::vector<std::string>(skinBitmapNames().begin(), skinBitmapNames().end()), d.requested);
    // A null description must be accepted without any request.
    DualTheme::preloadSkinBitmaps(nullptr);
}

}  // namespace
