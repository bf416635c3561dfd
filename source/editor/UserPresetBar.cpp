/*
 * Builds and drives the user preset strip, a container of themed buttons, labels, a name field and
 * an option menu, and is the listener for all of them. A user action runs valueChanged, then
 * runAction, which calls the shared model and may switch barMode between browsing, confirming and
 * naming; refresh(true) then redraws every child from the model. A repeating timer calls
 * refresh(false), which redraws only when the model's generation, modified flag or status, or
 * barMode, has changed. barMode and pendingPath carry a chosen preset across the confirming and
 * naming steps.
 */
#include "editor/UserPresetBar.h"

#include <algorithm>
#include <utility>

#include "editor/presets/PresetNames.h"
#include "ui/cview.h"
#include "ui/uidescription.h"

using namespace VSTGUI;

namespace morvaskelde::vudozizudiru {

namespace {

constexpr uint32_t kPopupFadeMs = 120;

// The font of the UI description with that name, or null without a description.
CFontDesc* descriptionFont(const IUIDescription* description, const char* name) {
    return description ? description->getFont(name) : nullptr;
}

}  // namespace

//------------------------------------------------------------------------------------------
// UserPresetMenu
//------------------------------------------------------------------------------------------
UserPresetMenu::UserPresetMenu(const CRect& size, IControlListener* listener, int32_t tag)
    : COptionMenu(size, listener, tag, nullptr, nullptr, kMenuStyle) {
    setWantsFocus(true);
}

UserPresetMenu::UserPresetMenu(const UserPresetMenu& other)
    : COptionMenu(other), gui::ThemeAware(other), gui::ReducedMotionView(other), menuTheme(other.menuTheme) {}

// Runs before each popup opens so that the frame's generic option menu uses this menu's current
// theme, including changes applyTheme made since the last popup.
void UserPresetMenu::useMenuTheme() {
    if (CFrame* frame = getFrame())
        if (IPlatformFrame* platform = frame->getPlatformFrame())
            platform->setupGenericOptionMenu(true, &menuTheme);
}

CMouseEventResult UserPresetMenu::onMouseDown(CPoint& where, const CButtonState& buttons) {
    useMenuTheme();
    return COptionMenu::onMouseDown(where, buttons);
}

void UserPresetMenu::onKeyboardEvent(KeyboardEvent& event) {
    // Key-ups and presses with any modifier are returned unconsumed.
    if (event.type != EventType::KeyDown || !event.modifiers.empty())
        return;
    switch (event.virt) {
        case VirtualKey::Return:
        case VirtualKey::Enter:
        case VirtualKey::Space:
            // Only the popup chooses a preset.
            useMenuTheme();
            // The base class opens the popup; a choice made there reaches the bar through
            // valueChanged.
            COptionMenu::onKeyboardEvent(event);
            return;
        case VirtualKey::Up:
            stepShownItem(-1);
            break;
        case VirtualKey::Down:
            stepShownItem(1);
            break;
        default:
            return;
    }
    event.consumed = true;
}

void UserPresetMenu::onMouseWheelEvent(MouseWheelEvent& event) {
    // A plain wheel turn belongs to the views behind (the editor scrolls).
    if (!event.modifiers.has(ModifierKey::Control) || event.deltaY == 0)
        return;
    stepShownItem(event.deltaY > 0 ? -1 : 1);
    event.consumed = true;
}

void UserPresetMenu::stepShownItem(int direction) {
    // Walks from the shown item past entries that can't be chosen, such as the header at 0 and the
    // factory line at the end; if none is selectable in that direction the shown item stays.
    // Example: presets at items 1..3, shown item 3, direction 1 reaches 4 (disabled), then 5
    // equals getNbEntries and the walk stops.
    for (int32_t i = getCurrentIndex(true) + direction; i >= 0 && i < getNbEntries(); i += direction) {
        if (CMenuItem* item = getEntry(i); item && item->isSelectable()) {
            // Shown only: the listener hears nothing, so nothing is loaded.
            setCurrent(i);
            return;
        }
    }
}

void UserPresetMenu::setReducedMotion(bool reduced) {
    menuTheme.menuAnimationTime = reduced ? 0 : kPopupFadeMs;
}

void UserPresetMenu::applyTheme(const ThemePalette& palette, const IUIDescription* description) {
    ThemeAware::applyTheme(palette, description);
    setFontColor(paletteColor(4));
    setBackColor(paletteColor(2));
    setFrameColor(paletteColor(6));
    if (CFontDesc* nav = descriptionFont(description, "nav"))
        setFont(nav);
    // The popup items use a fresh 15-point copy of the normal font, held by menuTheme; the closed
    // menu uses the description's nav font when there is one.
    auto font = VSTGUI::owned(new CFontDesc(*kNormalFont));
    font->setSize(15);
    menuTheme.font = font;
    menuTheme.backgroundColor = popupBackground(palette);
    menuTheme.selectedBackgroundColor = popupSelection(palette);
    menuTheme.textColor = paletteColor(4);
    menuTheme.selectedTextColor = paletteColor(4);
    menuTheme.titleTextColor = paletteColor(7);
    menuTheme.separatorColor = paletteColor(6);
    menuTheme.inset = CPoint(8, 7);
    invalid();
}

//------------------------------------------------------------------------------------------
// UserPresetBar
//------------------------------------------------------------------------------------------
UserPresetBar::UserPresetBar(const CRect& size, std::shared_ptr<gui::UserPresetModel> model)
    : CViewContainer(size), presetModel(std::move(model)) {
    // Child rects are fixed pixel positions. The name field shares the menu's rect and the confirm
    // label spans from the previous to the next button, so each takes the place of those views in
    // its mode.
    titleLabel = addLabel(CRect(10, 7, 94, 33), "PRESETS", kLeftText);
    previousButton = addButton(CRect(100, 7, 142, 41), kPreviousTag, "<",
                               "Load previous user preset; asks before discarding unsaved changes");
    menu = new UserPresetMenu(CRect(148, 7, 616, 41), this, kMenuTag);
    menu->setTooltipText("Select a user preset. Ctrl+wheel changes selection; ordinary wheel does not load presets.");
    addView(menu);
    nextButton = addButton(CRect(622, 7, 664, 41), kNextTag, ">",
                           "Load next user preset; asks before discarding unsaved changes");
    saveButton = addButton(CRect(672, 7, 776, 41), kSaveTag, "SAVE",
                           "Save current preset, or enter a name for a new user preset");
    saveAsButton = addButton(CRect(784, 7, 940, 41), kSaveAsTag, "SAVE AS...",
                             "Create a new preset without overwriting another name");
    refreshButton =
        addButton(CRect(948, 7, 1106, 41), kRefreshTag, "REFRESH", "Refresh the user library without loading a preset");
    nameEdit = new CTextEdit(CRect(148, 7, 616, 41), this, kNameTag);
    // Immediate change makes valueChanged fire on each keystroke; valueChanged ignores the name
    // field, whose text is read only when SAVE is pressed in naming.
    nameEdit->setImmediateTextChange(true);
    nameEdit->setWantsFocus(true);
    nameEdit->setHoriAlign(kLeftText);
    nameEdit->setTextInset(CPoint(8, 0));
    nameEdit->setVisible(false);
    addView(nameEdit);
    confirmLabel = addLabel(CRect(100, 7, 664, 41), std::string(kConfirmText).c_str(), kLeftText);
    confirmLabel->setVisible(false);
    statusLabel = addLabel(CRect(10, 42, 1106, 55), "", kLeftText);
    statusLabel->setTextTruncateMode(CTextLabel::kTruncateTail);
    // The dark palette until the editor's theme arrives.
    applyTheme(palette(), nullptr);
    refresh(true);
    // Started last, after every child exists; each tick arrives in notify.
    timer = VSTGUI::owned(new CVSTGUITimer(this, kRefreshIntervalMs, true));
}

UserPresetBar::~UserPresetBar() {
    // Stops the ticks that would otherwise keep calling notify on a bar being destroyed.
    if (timer)
        timer->stop();
}

FamilyTextButton* UserPresetBar::addButton(const CRect& size, int32_t tag, const char* title, const char* tooltip) {
    // Kick style: the value is high while pressed and drops on release; valueChanged acts only on
    // the first high value of a press.
    auto* button = new FamilyTextButton(size, this, tag, title, CTextButton::kKickStyle);
    button->setWantsFocus(true);
    button->setTooltipText(tooltip);
    addView(button);
    return button;
}

CTextLabel* UserPresetBar::addLabel(const CRect& size, const char* text, CHoriTxtAlign align) {
    auto* label = new CTextLabel(size, text);
    label->setTransparency(true);
    label->setMouseEnabled(false);
    label->setStyle(label->getStyle() | CParamDisplay::kNoFrame);
    label->setHoriAlign(align);
    addView(label);
    return label;
}

CMessageResult UserPresetBar::notify(CBaseObject* sender, IdStringPtr message) {
    if (message == CVSTGUITimer::kMsgTimer) {
        // A hidden, detached or fully faded bar skips the model poll; the first tick after it
        // shows again catches up.
        if (isAttached() && isVisible() && getAlphaValue() > 0.f)
            refresh(false);
        return kMessageNotified;
    }
    return CViewContainer::notify(sender, message);
}

void UserPresetBar::setViewEnabled(CView* view, bool enabled) {
    if (!view)
        return;
    view->setMouseEnabled(enabled);
    view->setWantsFocus(enabled);
    view->setAlphaValue(enabled ? 1.f : 0.4f);
    // A control that can no longer be used does not keep the keys.
    if (!enabled)
        if (CFrame* frame = view->getFrame(); frame && frame->getFocusView() == view)
            frame->setFocusView(nullptr);
}

std::string UserPresetBar::copyName(std::string_view name) {
    std::size_t keep = std::min(name.size(), gui::presets::kMaxPresetNameBytes - kCopySuffix.size());
    // Never cut inside a character: step back over continuation bytes.
    while (keep > 0 && keep < name.size() && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80)
        --keep;
    return std::string(name.substr(0, keep)) + std::string(kCopySuffix);
}

void UserPresetBar::rebuildMenu(bool modified) {
    // Menu layout: item 0 is a disabled header, items 1..n are the model's entries in list order,
    // and item n+1 is a disabled factory line. runAction subtracts 1 from the chosen item to get
    // the entry.
    const auto& entries = presetModel->entries();
    menu->removeAllEntry();
    std::string header = entries.empty() ? std::string(kEmptyLibraryTitle) : presetModel->currentName();
    if (modified)
        header += kModifiedMarker;
    menu->addEntry(header, -1, CMenuItem::kDisabled);
    const int current = presetModel->currentIndex();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        CMenuItem* item = menu->addEntry(std::string(kPresetItemPrefix) + entries[i].name);
        // The current preset carries a check mark; with no current preset (index -1) no item is
        // checked.
        if (item && static_cast<int>(i) == current)
            item->setChecked(true);
    }
    menu->addEntry(std::string(kFactoryTitle), -1, CMenuItem::kDisabled);
    menu->setCurrent(0);
}

void UserPresetBar::refresh(bool force) {
    // While the popup is open nothing is rebuilt and the last* values stay untouched, so the first
    // tick after it closes still sees the change.
    if (!presetModel || (menu && menu->isPopupOpen()))
        return;
    const bool modified = presetModel->isModified();
    const auto generation = static_cast<int64_t>(presetModel->generation());
    const std::string status = presetModel->status();
    if (!force && generation == lastGeneration && modified == lastModified && barMode == lastMode &&
        status == lastStatus)
        return;
    // Computed before lastMode is overwritten. It is true only on the refresh that enters naming,
    // so focus moves to the field once and not on every redraw.
    const bool startsNaming = barMode == kNaming && lastMode != kNaming;
    lastGeneration = generation;
    lastModified = modified;
    lastMode = barMode;
    lastStatus = status;
    updating = true;

    const bool browsing = barMode == kBrowsing;
    menu->setVisible(browsing);
    previousButton->setVisible(browsing);
    nextButton->setVisible(browsing);
    nameEdit->setVisible(barMode == kNaming);
    confirmLabel->setVisible(barMode == kConfirming);
    refreshButton->setVisible(barMode != kNaming);

    switch (barMode) {
        case kBrowsing:
            saveButton->setTitle("SAVE");
            saveAsButton->setTitle("SAVE AS...");
            refreshButton->setTitle("REFRESH");
            break;
        case kConfirming:
            saveButton->setTitle("Save + load");
            saveAsButton->setTitle("Discard + load");
            refreshButton->setTitle("Cancel");
            break;
        case kNaming:
            saveButton->setTitle("SAVE");
            saveAsButton->setTitle("Cancel");
            break;
    }

    const int current = presetModel->currentIndex();
    const int count = static_cast<int>(presetModel->entries().size());
    const bool hasFolder = !presetModel->folder().empty();
    // Previous needs a preset before the current one, and next loads index 0 when no preset is
    // current. Example: with count 3, current -1 enables next only and current 2 enables previous
    // only.
    setViewEnabled(previousButton, browsing && current >= 1);
    setViewEnabled(nextButton, browsing && count > 0 && current < count - 1);
    setViewEnabled(saveButton, hasFolder);
    // SAVE needs a folder to write into. Outside browsing the second button stands for Discard +
    // load or Cancel, which need none.
    setViewEnabled(saveAsButton, barMode != kBrowsing || hasFolder);

    if (browsing)
        rebuildMenu(modified);
    statusLabel->setText(barMode == kNaming ? std::string(kNamingPrompt) + status : status);

    updating = false;
    if (startsNaming)
        if (CFrame* frame = getFrame())
            frame->setFocusView(nameEdit);
    invalid();
}

void UserPresetBar::controlBeginEdit(CControl* control) {
    // Both the start and the end of a press clear the acted marker, so the next press of the same
    // button acts again.
    if (control == actedControl)
        actedControl = nullptr;
}

void UserPresetBar::controlEndEdit(CControl* control) {
    if (control == actedControl)
        actedControl = nullptr;
}

void UserPresetBar::valueChanged(CControl* control) {
    if (updating || !control || control == nameEdit)
        return;
    if (control != menu) {
        // A button acts once per press, while it is pressed.
        if (!control->isEditing() || control->getValue() < 0.5f || control == actedControl)
            return;
        actedControl = control;
    }
    // The bar may be released by what the action causes; it stays alive until it has redrawn.
    SharedPointer<UserPresetBar> self(this);
    runAction(control);
    refresh(true);
}

void UserPresetBar::runAction(CControl* control) {
    gui::UserPresetModel& model = *presetModel;
    switch (barMode) {
        case kBrowsing:
            if (control == menu) {
                // Menu item i stands for entry i - 1, since item 0 is the header; selectFromMenu
                // treats the header and factory lines as out of range.
                selectFromMenu(static_cast<int>(menu->getCurrentIndex(true)) - 1);
            } else if (control == previousButton) {
                selectFromMenu(model.currentIndex() - 1);
            } else if (control == nextButton) {
                const int current = model.currentIndex();
                selectFromMenu(current < 0 ? 0 : current + 1);
            } else if (control == saveButton) {
                // SAVE overwrites the current file under its own name; with no current file it
                // opens the name field instead.
                if (!model.currentPath().empty())
                    model.save(model.currentName(), true);
                else
                    defaultSaveAsName();
            } else if (control == saveAsButton) {
                defaultSaveAsName();
            } else if (control == refreshButton) {
                model.refresh();
            }
            break;
        case kConfirming:
            if (control == saveButton) {
                // Save + load: with no current file it first asks for a name and keeps
                // pendingPath, so the load follows a successful Save As. A failed save leaves the
                // question standing.
                if (model.currentPath().empty())
                    defaultSaveAsName();
                else if (model.save(model.currentName(), true))
                    completePendingLoad();
            } else if (control == saveAsButton) {
                completePendingLoad();
            } else if (control == refreshButton) {
                pendingPath.clear();
                barMode = kBrowsing;
            }
            break;
        case kNaming:
            if (control == saveButton) {
                // Dropping the focus ends the editing, which stores the typed text.
                if (CFrame* frame = getFrame(); frame && frame->getFocusView() == nameEdit)
                    frame->setFocusView(nullptr);
                // A failed Save As keeps the field open and shows the model's status. A success
                // loads any preset that was waiting in confirming.
                if (model.saveAs(nameEdit->getText())) {
                    barMode = kBrowsing;
                    if (!pendingPath.empty())
                        completePendingLoad();
                }
            } else if (control == saveAsButton) {
                pendingPath.clear();
                barMode = kBrowsing;
            }
            break;
    }
}

void UserPresetBar::selectFromMenu(int index) {
    if (!presetModel)
        return;
    const auto& entries = presetModel->entries();
    // Indices outside the list, such as the menu's header and factory lines or previous from the
    // first entry, do nothing.
    if (index < 0 || index >= static_cast<int>(entries.size()))
        return;
    pendingPath = entries[static_cast<std::size_t>(index)].path;
    if (presetModel->isModified())
        barMode = kConfirming;
    else
        completePendingLoad();
}

void UserPresetBar::completePendingLoad() {
    if (presetModel) {
        const auto& entries = presetModel->entries();
        // The preset is found again by path, since a save or rescan between choosing and loading
        // may have reordered or removed entries; a path no longer listed loads nothing.
        const auto found = std::find_if(entries.begin(), entries.end(),
                                        [&](const gui::presets::UserPresetEntry& e) { return e.path == pendingPath; });
        if (found != entries.end())
            presetModel->load(static_cast<int>(found - entries.begin()));
    }
    pendingPath.clear();
    // The bar always returns to browsing, whether or not the load succeeded; a failed load shows
    // in the model's status.
    barMode = kBrowsing;
}

void UserPresetBar::defaultSaveAsName() {
    barMode = kNaming;
    if (!presetModel)
        return;
    nameEdit->setText(presetModel->currentPath().empty() ? std::string(kDefaultName)
                                                         : copyName(presetModel->currentName()));
}

void UserPresetBar::applyTheme(const ThemePalette& palette, const IUIDescription* description) {
    ThemeAware::applyTheme(palette, description);
    setBackgroundColor(paletteColor(1));
    menu->applyTheme(palette, description);
    // The nav font is looked up once for all children; without a description the children keep
    // their fonts and only their colours change.
    CFontDesc* nav = descriptionFont(description, "nav");
    for (FamilyTextButton* button : {previousButton, nextButton, saveButton, saveAsButton, refreshButton}) {
        button->applyTheme(palette, description);
        if (nav)
            button->setFont(nav);
    }
    for (CTextLabel* label : {titleLabel, confirmLabel}) {
        label->setFontColor(paletteColor(4));
        if (nav)
            label->setFont(nav);
    }
    statusLabel->setFontColor(paletteColor(5));
    if (CFontDesc* meta = descriptionFont(description, "dual-meta"))
        statusLabel->setFont(meta);
    nameEdit->setFontColor(paletteColor(4));
    nameEdit->setBackColor(paletteColor(2));
    nameEdit->setFrameColor(paletteColor(7));
    if (nav)
        nameEdit->setFont(nav);
    invalid();
}

}  // namespace morvaskelde::vudozizudiru
