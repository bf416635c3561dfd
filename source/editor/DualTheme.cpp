/*
 * Holds the VSTGUI attribute sets of the two themes and applies them to views. Each style row
 * pairs a base view class with attribute names that each carry a dark value and a light value, and
 * the constructor builds one UIAttributes per row for each theme. readStyleIndex stores a row
 * index on a view as it is created. applyToEditor later walks the frame, re-applies each view's
 * row through the description's view factory, hands the palette to ThemeAware views and sets the
 * two theme buttons. preloadSkinBitmaps requests the skin bitmap names from the description.
 */
#include "editor/DualTheme.h"

#include "editor/ThemeAware.h"

#include <functional>

namespace morvaskelde::vudozizudiru {

namespace {

using VSTGUI::CView;
using VSTGUI::IUIDescription;

// Attribute values: theme 11 first, theme 4 second.
constexpr DualThemeStyleValue kContainerBase[] = {{"background-color", "#14191cff", "#aabbd0ff"}};
// In every entry the first value is used for the dark theme and the second for the light theme, as
// the constructor reads them.
constexpr DualThemeStyleValue kNativePanel[] = {
    {"frame-color", "#485a63ff", "#526c88ff"},
    {"gradient", "Dual11NativeOff", "Dual04NativeOff"},
};
constexpr DualThemeStyleValue kMainText[] = {{"font-color", "#edf3f5ff", "#111f33ff"}};
constexpr DualThemeStyleValue kSecondaryText[] = {{"font-color", "#acbdc5ff", "#314d6aff"}};
constexpr DualThemeStyleValue kNativeButton[] = {
    {"frame-color", "#485a63ff", "#526c88ff"},          {"frame-color-highlighted", "#68d6e8ff", "#174f90ff"},
    {"gradient", "Dual11NativeOff", "Dual04NativeOff"}, {"gradient-highlighted", "Dual11NativeOn", "Dual04NativeOn"},
    {"text-color", "#edf3f5ff", "#111f33ff"},           {"text-color-highlighted", "#68d6e8ff", "#174f90ff"},
};
constexpr DualThemeStyleValue kAccentText[] = {{"font-color", "#68d6e8ff", "#174f90ff"}};
constexpr DualThemeStyleValue kMenu[] = {
    {"back-color", "#303a40ff", "#dce5efff"},
    {"font-color", "#edf3f5ff", "#111f33ff"},
    {"frame-color", "#485a63ff", "#526c88ff"},
};
constexpr DualThemeStyleValue kSectionButton[] = {
    {"frame-color", "#485a63ff", "#111f33ff"},
    {"frame-color-highlighted", "#68d6e8ff", "#a6c5e5ff"},
    {"gradient", "Dual11NativeOff", "Dual04SectionOff"},
    {"gradient-highlighted", "Dual11NativeOn", "Dual04SectionOn"},
    {"text-color", "#edf3f5ff", "#dce5efff"},
    {"text-color-highlighted", "#68d6e8ff", "#dde8f3ff"},
};
constexpr DualThemeStyleValue kKnob56[] = {
    {"bitmap", "Dual11Knob56", "Dual04Knob56"},
    {"corona-color", "#68d6e8ff", "#174f90ff"},
    {"handle-color", "#edf3f5ff", "#111f33ff"},
    {"handle-shadow-color", "#485a63ff", "#526c88ff"},
};
constexpr DualThemeStyleValue kTextEdit[] = {
    {"back-color", "#20272bff", "#c1ceddff"},
    {"font-color", "#68d6e8ff", "#174f90ff"},
    {"frame-color", "#20272bff", "#c1ceddff"},
};
constexpr DualThemeStyleValue kPlainButton[] = {
    {"frame-color", "#485a63ff", "#526c88ff"},          {"frame-color-highlighted", "#68d6e8ff", "#174f90ff"},
    {"gradient", "Dual11NativeOff", "Dual04NativeOff"}, {"gradient-highlighted", "Dual11NativeOn", "Dual04NativeOn"},
    {"text-color", "#edf3f5ff", "#111f33ff"},           {"text-color-highlighted", "#edf3f5ff", "#111f33ff"},
};
constexpr DualThemeStyleValue kPlainSectionButton[] = {
    {"frame-color", "#485a63ff", "#111f33ff"},
    {"frame-color-highlighted", "#68d6e8ff", "#a6c5e5ff"},
    {"gradient", "Dual11NativeOff", "Dual04SectionOff"},
    {"gradient-highlighted", "Dual11NativeOn", "Dual04SectionOn"},
    {"text-color", "#edf3f5ff", "#dce5efff"},
    {"text-color-highlighted", "#edf3f5ff", "#dde8f3ff"},
};
constexpr DualThemeStyleValue kScroll[] = {
    {"scrollbar-background-color", "#20272bff", "#c1ceddff"},
    {"scrollbar-frame-color", "#485a63ff", "#526c88ff"},
    {"scrollbar-scroller-color", "#68d6e8ff", "#174f90ff"},
};
constexpr DualThemeStyleValue kShadow[] = {{"gradient", "Dash11Shadow", "Dash04Shadow"}};
constexpr DualThemeStyleValue kGlass[] = {
    {"frame-color", "#485a63ff", "#526c88ff"},
    {"gradient", "Dual11V25Glass", "Dual04V25Glass"},
};
constexpr DualThemeStyleValue kTintSky[] = {{"background-color", "#9bbdc9ff", "#346795ff"}};
constexpr DualThemeStyleValue kPowerButton[] = {
    {"frame-color", "#485a63ff", "#526c88ff"},        {"frame-color-highlighted", "#62e6a8ff", "#116041ff"},
    {"gradient", "Dual11PowerOff", "Dual04PowerOff"}, {"gradient-highlighted", "Dual11PowerOn", "Dual04PowerOn"},
    {"text-color", "#edf3f5ff", "#111f33ff"},         {"text-color-highlighted", "#083221ff", "#dce5efff"},
};
constexpr DualThemeStyleValue kTintTeal[] = {{"background-color", "#83bebdff", "#267869ff"}};
constexpr DualThemeStyleValue kTintAccent[] = {{"background-color", "#68d6e8ff", "#126598ff"}};
constexpr DualThemeStyleValue kTintViolet[] = {{"background-color", "#9cb4ceff", "#735896ff"}};
constexpr DualThemeStyleValue kTintSea[] = {{"background-color", "#8eb8c5ff", "#376e8aff"}};
constexpr DualThemeStyleValue kTintAmber[] = {{"background-color", "#dba979ff", "#8b5c28ff"}};
constexpr DualThemeStyleValue kTintSlate[] = {{"background-color", "#b5c0c7ff", "#51677cff"}};
constexpr DualThemeStyleValue kKnob64[] = {
    {"bitmap", "Dual11Knob64", "Dual04Knob64"},
    {"corona-color", "#68d6e8ff", "#174f90ff"},
    {"handle-color", "#edf3f5ff", "#111f33ff"},
    {"handle-shadow-color", "#485a63ff", "#526c88ff"},
};
constexpr DualThemeStyleValue kCompactMenu[] = {
    {"back-color", "#303a40ff", "#dce5efff"},
    {"font-color", "#edf3f5ff", "#111f33ff"},
};
constexpr DualThemeStyleValue kKnobColours[] = {
    {"back-color", "#303a40ff", "#dce5efff"},
    {"font-color", "#edf3f5ff", "#111f33ff"},
    {"frame-color", "#485a63ff", "#526c88ff"},
};

// The count comes from the array's own type, so it cannot drift from its values list.
template <std::size_t N>
constexpr DualThemeStyleRow row(const char* base, const DualThemeStyleValue (&values)[N]) {
    return {base, values, static_cast<int>(N)};
}
// A bare row has no values and a count of 0, so the constructor's inner loops never read its null
// pointer.
constexpr DualThemeStyleRow bare(const char* base) {
    return {base, nullptr, 0};
}

// A row's position is the number a view gives in "dual-theme-index"; rows sharing a base class
// differ only in their values.
constexpr std::array<DualThemeStyleRow, kDualThemeStyleRowCount> kStyleTable{{
    row("CViewContainer", kContainerBase),    // 0
    bare("CView"),                            // 1
    row("CGradientView", kNativePanel),       // 2
    row("CTextLabel", kMainText),             // 3
    row("CTextLabel", kSecondaryText),        // 4
    row("CTextButton", kNativeButton),        // 5
    row("CTextLabel", kAccentText),           // 6
    row("COptionMenu", kMenu),                // 7
    row("CTextButton", kSectionButton),       // 8
    row("CKnob", kKnob56),                    // 9
    row("CTextEdit", kTextEdit),              // 10
    row("CTextButton", kPlainButton),         // 11
    bare("CViewContainer"),                   // 12
    row("CTextButton", kPlainSectionButton),  // 13
    row("CScrollView", kScroll),              // 14
    row("CGradientView", kShadow),            // 15
    row("CGradientView", kGlass),             // 16
    row("CViewContainer", kTintSky),          // 17
    row("CTextButton", kPowerButton),         // 18
    row("CViewContainer", kTintTeal),         // 19
    row("CViewContainer", kTintAccent),       // 20
    row("CViewContainer", kTintViolet),       // 21
    row("CViewContainer", kTintSea),          // 22
    row("CViewContainer", kTintAmber),        // 23
    row("CViewContainer", kTintSlate),        // 24
    row("CKnob", kKnob64),                    // 25
    row("COptionMenu", kCompactMenu),         // 26
    row("CKnob", kKnobColours),               // 27
}};

// Sets a flag for the life of the object and then restores its earlier value.
class FlagScope {
public:
    // Nested scopes, such as applyToView inside applyToEditor, leave the flag true until the
    // outermost scope ends.
    explicit FlagScope(bool& flag) : flag(flag), previous(flag) { flag = true; }
    ~FlagScope() { flag = previous; }
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;

private:
    bool& flag;
    bool previous;
};

// The view, then every view below it, each before its children.
void forEachViewDepthFirst(CView* view, const std::function<void(CView*)>& f) {
    f(view);
    // Children are visited in index order, and null entries are skipped.
    if (auto* container = view->asViewContainer())
        for (uint32_t i = 0; i < container->getNbViews(); ++i)
            if (CView* child = container->getView(i))
                forEachViewDepthFirst(child, f);
}

// 2 skins times 6 parts times 2 names fills all 24 slots: "Dual11Shell", "Dual11Shell#2.0x", and
// so on, skin 11 first.
std::array<std::string, 24> makeSkinBitmapNames() {
    std::array<std::string, 24> names;
    std::size_t i = 0;
    for (const char* skin : {"11", "04"})
        for (const char* part : {"Shell", "PitchFrame", "Knob56", "Knob64", "Knob72", "Knob80"}) {
            names[i++] = std::string("Dual") + skin + part;
            names[i++] = std::string("Dual") + skin + part + "#2.0x";
        }
    return names;
}

}  // namespace

const std::array<DualThemeStyleRow, kDualThemeStyleRowCount>& dualThemeStyleTable() {
    return kStyleTable;
}

const std::array<std::string, 24>& skinBitmapNames() {
    // Built once, on the first call.
    static const std::array<std::string, 24> names = makeSkinBitmapNames();
    return names;
}

DualTheme::DualTheme() {
    // Builds the dark set of every row, then the light set, from the table's two value columns.
    for (std::size_t r = 0; r < kStyleTable.size(); ++r)
        for (int i = 0; i < kStyleTable[r].count; ++i)
            darkStyles[r].setAttribute(kStyleTable[r].values[i].name, kStyleTable[r].values[i].dark);
    for (std::size_t r = 0; r < kStyleTable.size(); ++r)
        for (int i = 0; i < kStyleTable[r].count; ++i)
            lightStyles[r].setAttribute(kStyleTable[r].values[i].name, kStyleTable[r].values[i].light);
}

void DualTheme::setTheme(int themeId) {
    // Any id other than the light one selects the dark theme.
    currentTheme = themeId == kLightThemeId ? kLightThemeId : kDarkThemeId;
}

const VSTGUI::UIAttributes& DualTheme::styleSet(int themeId, int row) const {
    static const VSTGUI::UIAttributes none;
    // An out-of-range row gets one shared empty set instead of indexing past the arrays.
    if (row < 0 || row >= kDualThemeStyleRowCount)
        return none;
    return themeId == kLightThemeId ? lightStyles[static_cast<std::size_t>(row)]
                                    : darkStyles[static_cast<std::size_t>(row)];
}

void DualTheme::applyToEditor(VSTGUI::CFrame* frame, const IUIDescription* description) {
    if (!frame || !description)
        return;
    FlagScope scope(applyingTheme);
    // Both frame and description are required. The frame's background takes palette colour 0, and
    // the walk below visits the frame itself first.
    frame->setBackgroundColor(themePalette(currentTheme).color(0));
    forEachViewDepthFirst(frame, [&](CView* view) { applyToView(view, description); });
    frame->invalid();
}

void DualTheme::applyToView(CView* view, const IUIDescription* description) {
    if (!view || !description)
        return;
    FlagScope scope(applyingTheme);
    // An untagged view gets -1 and no factory attributes, but it is still themed and, if it is a
    // theme button, set below.
    const int row = styleIndex(view);
    if (row >= 0)
        if (const VSTGUI::IViewFactory* factory = description->getViewFactory())
            factory->applyCustomViewAttributeValues(view, kStyleTable[static_cast<std::size_t>(row)].baseViewClass,
                                                    styleSet(currentTheme, row), description);
    if (auto* themed = dynamic_cast<gui::ThemeAware*>(view))
        themed->applyTheme(themePalette(currentTheme), description);
    if (auto* button = dynamic_cast<VSTGUI::CTextButton*>(view)) {
        // The button of the current theme is set to 1 and the other to 0; buttons with other tags
        // are left alone.
        if (button->getTag() == kDarkThemeButtonTag)
            button->setValue(currentTheme == kDarkThemeId ? 1.f : 0.f);
        else if (button->getTag() == kLightThemeButtonTag)
            button->setValue(currentTheme == kLightThemeId ? 1.f : 0.f);
    }
    view->invalid();
}

void DualTheme::readStyleIndex(CView* view, const VSTGUI::UIAttributes& attributes) {
    std::int32_t row = -1;
    // A missing or out-of-range index stores nothing, so the view stays unstyled.
    if (view && attributes.getIntegerAttribute("dual-theme-index", row) && row >= 0 && row < kDualThemeStyleRowCount)
        view->setAttribute(kDualThemeStyleAttribute, row);
}

int DualTheme::styleIndex(const CView* view) {
    std::int32_t row = -1;
    // A stored value outside the table also counts as untagged.
    if (!view || !view->getAttribute(kDualThemeStyleAttribute, row) || row < 0 || row >= kDualThemeStyleRowCount)
        return -1;
    return row;
}

void DualTheme::preloadSkinBitmaps(const IUIDescription* description) {
    if (!description)
        return;
    // Each of the 24 names is requested once and the result discarded.
    for (const std::string& name : skinBitmapNames())
        description->getBitmap(name.c_str());
}

}  // namespace morvaskelde::vudozizudiru
