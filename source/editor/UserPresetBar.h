#pragma once

// The editor's strip for user presets: a title, previous and next buttons, a menu of the
// presets, SAVE, SAVE AS... and REFRESH, a name field for new presets, a question before
// unsaved changes are dropped, and a status line. The bar is a thin view over the shared
// gui::UserPresetModel: every action calls the model and then redraws the bar from the model's
// state; a 333 ms timer follows changes made elsewhere (another editor's bar, parameter edits).

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "editor/FamilyTextButton.h"
#include "editor/ThemeAware.h"
#include "editor/UserPresetModel.h"
#include "editor/WorkspaceDisplay.h"
#include "ui/optionmenu.h"

namespace morvaskelde::vudozizudiru {

// The bar's preset menu: a themed option menu whose popup is the window's drawn menu. A preset
// is chosen only in the popup (opened by a click, Return, Enter or Space); arrow keys and a
// wheel turn with Control only move the item shown, and a plain wheel turn is left to the views
// behind, so scrolling over the bar never loads a preset.
class UserPresetMenu : public VSTGUI::COptionMenu, public gui::ThemeAware, public gui::ReducedMotionView {
public:
    static constexpr int32_t kMenuStyle = VSTGUI::COptionMenu::kCheckStyle;  // 512

    UserPresetMenu(const VSTGUI::CRect& size, VSTGUI::IControlListener* listener, int32_t tag);
    UserPresetMenu(const UserPresetMenu& other);

    VSTGUI::CView* newCopy() const override { return new UserPresetMenu(*this); }
    VSTGUI::CMouseEventResult onMouseDown(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons) override;
    void onKeyboardEvent(VSTGUI::KeyboardEvent& event) override;
    void onMouseWheelEvent(VSTGUI::MouseWheelEvent& event) override;
    void applyTheme(const ThemePalette& palette, const VSTGUI::IUIDescription* description) override;
    // The popup fades in over 120 ms, or appears at once with reduced motion.
    void setReducedMotion(bool reduced) override;

    const VSTGUI::GenericOptionMenuTheme& getMenuTheme() const { return menuTheme; }

private:
    // Hands the window the menu's popup look.
    void useMenuTheme();
    // Shows the next choosable item in a direction without choosing it.
    void stepShownItem(int direction);

    VSTGUI::GenericOptionMenuTheme menuTheme;
};

class UserPresetBar : public VSTGUI::CViewContainer, public VSTGUI::IControlListener, public gui::ThemeAware {
public:
    static constexpr int32_t kPreviousTag = -2110;
    static constexpr int32_t kMenuTag = -2111;
    static constexpr int32_t kNextTag = -2112;
    static constexpr int32_t kSaveTag = -2113;
    static constexpr int32_t kSaveAsTag = -2114;
    static constexpr int32_t kRefreshTag = -2115;
    static constexpr int32_t kNameTag = -2116;
    static constexpr uint32_t kRefreshIntervalMs = 333;

    enum Mode : int32_t {
        kBrowsing = 0,    // the menu and the previous and next buttons
        kConfirming = 1,  // a chosen preset waits while unsaved changes are answered for
        kNaming = 2,      // the name field for a new preset
    };

    static constexpr std::string_view kDefaultName = "My Tessivane";
    static constexpr std::string_view kCopySuffix = " copy";
    static constexpr std::string_view kEmptyLibraryTitle = "User library \xE2\x80\x94 no saved presets";
    static constexpr std::string_view kFactoryTitle = "Factory \xE2\x80\x94 not released";
    static constexpr std::string_view kPresetItemPrefix = "User / ";
    static constexpr std::string_view kModifiedMarker = " *";
    static constexpr std::string_view kConfirmText = "Unsaved changes. Save before loading?";
    static constexpr std::string_view kNamingPrompt =
        "Name the user preset; Save As never overwrites an existing name.  ";

    UserPresetBar(const VSTGUI::CRect& size, std::shared_ptr<gui::UserPresetModel> model);
    ~UserPresetBar() override;

    VSTGUI::CMessageResult notify(VSTGUI::CBaseObject* sender, VSTGUI::IdStringPtr message) override;
    void valueChanged(VSTGUI::CControl* control) override;
    void controlBeginEdit(VSTGUI::CControl* control) override;
    void controlEndEdit(VSTGUI::CControl* control) override;
    void applyTheme(const ThemePalette& palette, const VSTGUI::IUIDescription* description) override;

    // Redraws the bar from the model; without force only when the model's list, current preset,
    // modified state or status, or the bar's mode changed since the last redraw. Nothing while
    // the menu's popup is open.
    void refresh(bool force);
    // Loads the preset at `index` of the model's list, asking first when there are unsaved
    // changes. Nothing for an index outside the list.
    void selectFromMenu(int index);
    // Loads the preset waiting for an answer (if it is still listed) and returns to browsing.
    void completePendingLoad();
    // Opens the name field with a proposed name: "<current name> copy", or "My Tessivane" while
    // no preset is current.
    void defaultSaveAsName();
    // Enables or disables a child: mouse, focus, and alpha 1.0 or 0.4.
    static void setViewEnabled(VSTGUI::CView* view, bool enabled);
    // The current name followed by " copy", the name cut at a UTF-8 character boundary so that
    // the whole stays within the preset name limit.
    static std::string copyName(std::string_view name);

    Mode mode() const { return barMode; }
    const std::shared_ptr<gui::UserPresetModel>& model() const { return presetModel; }
    const std::filesystem::path& getPendingPath() const { return pendingPath; }
    UserPresetMenu* getMenu() const { return menu; }
    VSTGUI::CTextEdit* getNameEdit() const { return nameEdit; }
    FamilyTextButton* getPreviousButton() const { return previousButton; }
    FamilyTextButton* getNextButton() const { return nextButton; }
    FamilyTextButton* getSaveButton() const { return saveButton; }
    FamilyTextButton* getSaveAsButton() const { return saveAsButton; }
    FamilyTextButton* getRefreshButton() const { return refreshButton; }
    VSTGUI::CTextLabel* getTitleLabel() const { return titleLabel; }
    VSTGUI::CTextLabel* getStatusLabel() const { return statusLabel; }
    VSTGUI::CTextLabel* getConfirmLabel() const { return confirmLabel; }
    bool isTimerRunning() const { return timer && timer->isRunning(); }

private:
    FamilyTextButton* addButton(const VSTGUI::CRect& size, int32_t tag, const char* title, const char* tooltip);
    VSTGUI::CTextLabel* addLabel(const VSTGUI::CRect& size, const char* text, VSTGUI::CHoriTxtAlign align);
    void runAction(VSTGUI::CControl* control);
    void rebuildMenu(bool modified);

    std::shared_ptr<gui::UserPresetModel> presetModel;
    VSTGUI::SharedPointer<VSTGUI::CVSTGUITimer> timer;
    UserPresetMenu* menu = nullptr;
    VSTGUI::CTextEdit* nameEdit = nullptr;
    FamilyTextButton* previousButton = nullptr;
    FamilyTextButton* nextButton = nullptr;
    FamilyTextButton* saveButton = nullptr;
    FamilyTextButton* saveAsButton = nullptr;
    FamilyTextButton* refreshButton = nullptr;
    VSTGUI::CTextLabel* titleLabel = nullptr;
    VSTGUI::CTextLabel* statusLabel = nullptr;
    VSTGUI::CTextLabel* confirmLabel = nullptr;
    std::filesystem::path pendingPath;
    Mode barMode = kBrowsing;
    Mode lastMode = kBrowsing;
    bool updating = false;
    bool lastModified = false;
    int64_t lastGeneration = -1;
    std::string lastStatus;
    // The button that has acted in its current press: a press acts once, even when the pointer
    // leaves the button and comes back (or the button under it changes its role).
    VSTGUI::CControl* actedControl = nullptr;
};

}  // namespace morvaskelde::vudozizudiru
