#pragma once

// The dashboard's control for list parameters (key, correction character, scale, channel mode
// and the like): a themed field that shows the current item and opens a themed popup list right
// under itself, with a coloured dot before each item. The editor's parameter binding fills its
// items with the parameter's value texts; picking an item edits the parameter as one edit.

#include "editor/ThemeAware.h"
#include "editor/WorkspaceDisplay.h"
#include "ui/optionmenu.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace morvaskelde::vudozizudiru {

// The dot colour of item `index` of a list parameter: the key colours for the key (32), two
// for the correction character (21), else the scale table (from its entry 1 for the scale, 33).
VSTGUI::CColor choiceColors(int32_t parameterId, int32_t index);

// The byte length of the first of two lines that a title is split into when it does not fit
// one line: the longest prefix (at least 2 bytes, else 1) that `fits`, moved back off UTF-8
// continuation bytes (never below the start), then to the last blank up to it when that blank
// lies past half of it.
template <class Fits>
std::size_t choiceTitleBreak(const std::string& title, Fits&& fits);

class DashboardChoice : public VSTGUI::COptionMenu, public gui::ThemeAware, public gui::ReducedMotionView {
public:
    static constexpr int32_t kControlStyle = VSTGUI::COptionMenu::kCheckStyle;    // 512
    static constexpr int32_t kPopupMenuStyle = VSTGUI::COptionMenu::kPopupStyle;  // 256
    static constexpr int kSwatchSize = 14;

    DashboardChoice(const VSTGUI::CRect& size, VSTGUI::IControlListener* listener, int32_t tag);
    DashboardChoice(const DashboardChoice& other);

    VSTGUI::CView* newCopy() const override { return new DashboardChoice(*this); }
    void draw(VSTGUI::CDrawContext* context) override;
    // The choice never changes by wheel, so the scroll view scrolls.
    void onMouseWheelEvent(VSTGUI::MouseWheelEvent& event) override;
    VSTGUI::CMouseEventResult onMouseDown(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons) override;
    void onKeyboardEvent(VSTGUI::KeyboardEvent& event) override;

    // The popup's look from the palette, set on the window; dots for items without an icon.
    void stylePopupMenu();
    void setReducedMotion(bool state) override { reducedMotion = state; }
    bool getReducedMotion() const { return reducedMotion; }
    const VSTGUI::GenericOptionMenuTheme& getMenuTheme() const { return menuTheme; }
    // The popup menu while it is open, else null.
    VSTGUI::COptionMenu* getOpenPopup() const { return popupMenu; }

private:
    // Opens the popup under the control once the event that asked for it is done.
    void schedulePopup();
    void popupAnchored();

    VSTGUI::GenericOptionMenuTheme menuTheme;
    int32_t swatchCount{-1};
    bool reducedMotion{false};
    VSTGUI::COptionMenu* popupMenu{nullptr};
};

template <class Fits>
std::size_t choiceTitleBreak(const std::string& title, Fits&& fits) {
    const std::size_t n = title.size();
    std::size_t b = 1;
    for (std::size_t len = n; len >= 2; --len)
        if (fits(title.substr(0, len))) {
            b = len;
            break;
        }
    while (b < n && b > 0 && (static_cast<unsigned char>(title[b]) & 0xC0) == 0x80)
        --b;
    if (n > 0) {
        const std::size_t blank = title.rfind(' ', std::min(b, n - 1));
        if (blank != std::string::npos && blank > b / 2)
            b = blank;
    }
    return b;
}

}  // namespace morvaskelde::vudozizudiru
