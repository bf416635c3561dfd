#pragma once

// The dual theme: the two skins of the editor (11 dark, the default; 4 light) and how they
// reach the views. Standard views of the UI description name a style row with the attribute
// "dual-theme-index"; the row's attribute values for the current skin are applied to them.
// Views deriving from gui::ThemeAware receive the skin's palette. The controller owns one
// DualTheme for its whole life and applies it to every open editor when the skin changes.

#include "editor/ThemePalette.h"
#include "ui/cview.h"
#include "ui/uidescription.h"

#include <array>
#include <cstdint>
#include <string>
#include <type_traits>

namespace morvaskelde::vudozizudiru {

// View attribute 'DSTY': the style row (int32, 0..27) a view takes from "dual-theme-index".
inline constexpr VSTGUI::CViewAttributeID kDualThemeStyleAttribute = 0x44535459;
inline constexpr int kDualThemeStyleRowCount = 28;

// The theme buttons: on while their skin is the current one.
inline constexpr std::int32_t kDarkThemeButtonTag = 19011;
inline constexpr std::int32_t kLightThemeButtonTag = 19004;

// One row of the dual theme style table: the standard view class whose attributes it sets and
// its attribute values for theme 11 and theme 4.
struct DualThemeStyleValue {
    const char* name;
    const char* dark;
    const char* light;
};
struct DualThemeStyleRow {
    const char* baseViewClass;
    const DualThemeStyleValue* values;
    int count;
};
const std::array<DualThemeStyleRow, kDualThemeStyleRowCount>& dualThemeStyleTable();

// The 24 skin bitmaps in the order they are loaded: for the skins "11" and "04", for "Shell",
// "PitchFrame", "Knob56", "Knob64", "Knob72" and "Knob80", "Dual<skin><name>" and then its
// double-resolution variant "Dual<skin><name>#2.0x".
const std::array<std::string, 24>& skinBitmapNames();

class DualTheme {
public:
    // Builds the style sets of both skins from the style table.
    DualTheme();

    std::uint8_t theme() const { return currentTheme; }
    // True while a skin is being applied (theme buttons ignore the value changes it makes).
    bool applying() const { return applyingTheme; }
    // 4 selects the light skin, any other value the dark one. Open editors change when the skin
    // is applied to them.
    void setTheme(int themeId);

    // The style set of a row (0..27) for a skin (4, else 11); an empty set for other rows.
    const VSTGUI::UIAttributes& styleSet(int themeId, int row) const;

    // Applies the current skin to an editor, given by its frame and UI description: the frame
    // background becomes palette colour 0, then every view of the frame, each before its
    // children, gets applyToView; the frame is redrawn. Nothing without both.
    void applyToEditor(VSTGUI::CFrame* frame, const VSTGUI::IUIDescription* description);
    // The same for an editor object that gives its frame and UI description.
    template <class Editor>
    auto applyToEditor(Editor* editor) -> decltype(editor->getFrame(), editor->getUIDescription(), void()) {
        if (editor)
            applyToEditor(editor->getFrame(), editor->getUIDescription());
    }

    // Applies the current skin to one view: its style row's values (through the description's
    // view factory), the palette for a gui::ThemeAware view, and the on state of the theme
    // buttons; the view is redrawn. Nothing without a view or a description.
    void applyToView(VSTGUI::CView* view, const VSTGUI::IUIDescription* description);

    // Stores the view's "dual-theme-index" in 'DSTY' when it is an integer 0..27.
    static void readStyleIndex(VSTGUI::CView* view, const VSTGUI::UIAttributes& attributes);
    // The style row stored in a view, or -1.
    static int styleIndex(const VSTGUI::CView* view);
    // Asks the description for the 24 skin bitmaps (skinBitmapNames), so that they are found and
    // loaded before they are first drawn. The UI layer decodes the single-resolution images now
    // (or finds them decoded by an earlier editor) and a "#2.0x" image when it is first drawn at
    // a zoom that needs it; a missing image is a problem of the description either way.
    static void preloadSkinBitmaps(const VSTGUI::IUIDescription* description);

private:
    std::array<VSTGUI::UIAttributes, kDualThemeStyleRowCount> darkStyles;
    std::array<VSTGUI::UIAttributes, kDualThemeStyleRowCount> lightStyles;
    std::uint8_t currentTheme = kDarkThemeId;
    bool applyingTheme = false;
};

}  // namespace morvaskelde::vudozizudiru
