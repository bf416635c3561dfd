#pragma once

// The custom-view factory's side of the UI description: the names it answers and what it reads
// from a view's attributes before it makes the view.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ui/controls.h"
#include "ui/uidescription.h"

namespace VSTGUI {
class VST3Editor;
}

namespace morvaskelde::vudozizudiru {

class Controller;
class ProportionalEditor;

// Every custom-view name the UI description may use.
inline constexpr std::array<std::string_view, 18> kCustomViewNames = {
    "DashboardKnob",     "DashboardAlgorithmKnob",
    "UserPresetBar",     "DashboardSplit",
    "DualGuiBackdrop",   "WindowResizeGrip",
    "WindowHeightGrip",  "ModuleIcon",
    "FamilyButton",      "FamilyPower",
    "ColorChoice",       "ReverbSpace",
    "DetectorGateMeter", "GraphicEQ",
    "FamilyKorvanel",    "FamilyNatural",
    "FamilySuper",       "FamilyEnabled",
};

// What a custom view is made from.
struct CustomViewArgs {
    VSTGUI::CRect rect;                          // "origin" to "origin" + "size"; a missing one counts as (0, 0)
    std::int32_t tag = -1;                       // "control-tag" through the description; -1 without either
    VSTGUI::CBitmap* bitmap = nullptr;           // "bitmap" through the description
    std::int32_t algorithmSteps = 0;             // "algorithm-steps": the list's step count; 0 turns stepping off
    std::string algorithmLabel;                  // "algorithm-label"
    std::string moduleIcon = "system";           // "module-icon"
    VSTGUI::VST3Editor* editor = nullptr;        // the listener of controls
    ProportionalEditor* proportional = nullptr;  // the editor when it is a ProportionalEditor (grips)
    Controller* controller = nullptr;
    const VSTGUI::IUIDescription* description = nullptr;
};

CustomViewArgs readCustomViewArgs(const VSTGUI::UIAttributes& attributes, const VSTGUI::IUIDescription* description,
                                  VSTGUI::VST3Editor* editor, Controller* controller);

// "algorithm-steps" as a decimal integer; below 1, or no number, gives 0.
std::int32_t parseAlgorithmSteps(const std::string* text);

// The style a command button gets from verifyView, or none for a tag that is no command tag.
std::optional<VSTGUI::CTextButton::Style> commandButtonStyle(std::int32_t tag);

}  // namespace morvaskelde::vudozizudiru
