#pragma once

// The themed push buttons of the pitch correction: its on/off switch and its two correction
// characters. A button with a choice of 0 or more selects that value of its parameter (one of a
// pair of radio buttons); a button with the choice -1 toggles its parameter. The button is a
// control bound to the parameter with its tag: the editor's parameter binding keeps its value up
// to date and turns its edits (beginEdit, valueChanged, endEdit) into the controller's edits.

#include <cstdint>

#include "editor/ThemeAware.h"
#include "ui/controls.h"

namespace morvaskelde::vudozizudiru {

class FamilyChoiceButton : public VSTGUI::CControl, public gui::ThemeAware {
public:
    static constexpr std::int32_t kToggle = -1;

    FamilyChoiceButton(const VSTGUI::CRect& size, VSTGUI::IControlListener* listener, std::int32_t tag,
                       std::int32_t choice);
    FamilyChoiceButton(const FamilyChoiceButton& other);

    std::int32_t getChoice() const { return choice; }
    bool isHovered() const { return hover; }
    // Choice buttons: active when (choice == 1) equals (value >= 0.5); the toggle: value >= 0.5.
    bool isActive() const;
    // "NATURAL" (choice 0), "SUPERTUNE" (any other choice), "KORVANEL ON" / "KORVANEL OFF" (toggle).
    const char* caption() const;

    // One complete edit: beginEdit, the new value (the choice, or the toggled value), valueChanged,
    // endEdit; then a redraw.
    void press();

    VSTGUI::CView* newCopy() const override;
    void draw(VSTGUI::CDrawContext* context) override;
    VSTGUI::CMouseEventResult onMouseDown(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons) override;
    VSTGUI::CMouseEventResult onMouseEntered(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons) override;
    VSTGUI::CMouseEventResult onMouseExited(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons) override;
    void onKeyboardEvent(VSTGUI::KeyboardEvent& event) override;

private:
    std::int32_t choice;
    bool hover = false;
};

}  // namespace morvaskelde::vudozizudiru
