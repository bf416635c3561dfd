// Tessivane UI layer (this project's own implementation; see base.h): option menu and its
// popup, drawn inside the frame with the window's option menu look (GenericOptionMenuTheme).
#pragma once

#include "ui/controls.h"

namespace VSTGUI {

class CMenuItem : public CBaseObject {
public:
    enum Flags : int32_t { kNoFlags = 0, kDisabled = 1 << 0, kTitle = 1 << 1, kChecked = 1 << 2, kSeparator = 1 << 3 };

    explicit CMenuItem(const UTF8String& title, int32_t tag = -1, int32_t flags = kNoFlags, CBitmap* icon = nullptr)
        : title(title), tag(tag), flags(flags), icon(icon) {}
    void setTitle(const UTF8String& t) { title = t; }
    const UTF8String& getTitle() const { return title; }
    void setTag(int32_t t) { tag = t; }
    int32_t getTag() const { return tag; }
    void setEnabled(bool state) { state ? flags &= ~kDisabled : flags |= kDisabled; }
    bool isEnabled() const { return !(flags & kDisabled); }
    void setIsTitle(bool state) { state ? flags |= kTitle : flags &= ~kTitle; }
    bool isTitle() const { return flags & kTitle; }
    void setChecked(bool state) { state ? flags |= kChecked : flags &= ~kChecked; }
    bool isChecked() const { return flags & kChecked; }
    bool isSeparator() const { return flags & kSeparator; }
    void setIcon(CBitmap* b) { icon = b; }
    CBitmap* getIcon() const { return icon; }
    // Whether the user can choose the item.
    bool isSelectable() const { return isEnabled() && !isTitle() && !isSeparator(); }

private:
    UTF8String title;
    int32_t tag;
    int32_t flags;
    SharedPointer<CBitmap> icon;
};
using CMenuItemList = std::vector<SharedPointer<CMenuItem>>;

class COptionMenu;

// The open popup: a view over the whole frame that draws the item box and ends on a choice,
// a click outside the box, or Escape. It fades in over the theme's animation time.
class GenericOptionMenu : public CView {
public:
    GenericOptionMenu(COptionMenu* menu, CFrame* frame, const CPoint& location);
    ~GenericOptionMenu() override;

    const CRect& getBox() const { return box; }
    int32_t getHoverIndex() const { return hover; }
    // The item at a point in frame coordinates, or -1.
    int32_t itemAt(const CPoint& where) const;
    // The rectangle of an item, in frame coordinates.
    CRect itemRect(int32_t index) const;
    // Ends the popup with an item index, or -1 for none.
    void close(int32_t result);

    void draw(CDrawContext* context) override;
    CMouseEventResult onMouseDown(CPoint& where, const CButtonState& buttons) override;
    CMouseEventResult onMouseMoved(CPoint& where, const CButtonState& buttons) override;
    void onMouseWheelEvent(MouseWheelEvent& event) override;
    void onKeyboardEvent(KeyboardEvent& event) override;

private:
    void moveHover(int direction);
    CCoord rowHeight(int32_t index) const;
    // The column for the check mark, before the icons and titles.
    CCoord checkColumnWidth() const;

    SharedPointer<COptionMenu> menu;
    SharedPointer<CVSTGUITimer> fadeTimer;
    uint32_t fadeElapsed{0};
    GenericOptionMenuTheme theme;
    CRect box;
    int32_t hover;
    CView* previousFocus{nullptr};
    bool closed{false};
};

class COptionMenu : public CParamDisplay {
public:
    enum Style : int32_t { kPopupStyle = 1 << 8, kCheckStyle = 1 << 9, kMultipleCheckStyle = 1 << 10 };
    using PopupCallback = std::function<void(COptionMenu* menu)>;

    COptionMenu(const CRect& size, IControlListener* listener, int32_t tag, CBitmap* background = nullptr,
                CBitmap* bgWhenClick = nullptr, int32_t style = 0);
    COptionMenu();
    COptionMenu(const COptionMenu& other);
    ~COptionMenu() override;

    // The menu takes over the caller's reference to the item.
    CMenuItem* addEntry(CMenuItem* item, int32_t index = -1);
    CMenuItem* addEntry(const UTF8String& title, int32_t index = -1, int32_t itemFlags = CMenuItem::kNoFlags);
    CMenuItem* addSeparator(int32_t index = -1);
    bool removeEntry(int32_t index);
    bool removeAllEntry();
    int32_t getNbEntries() const { return static_cast<int32_t>(items.size()); }
    CMenuItem* getEntry(int32_t index) const;
    CMenuItemList* getItems() { return &items; }
    CMenuItem* getCurrent() const { return getEntry(getCurrentIndex()); }
    int32_t getCurrentIndex(bool countSeparator = false) const;
    bool setCurrent(int32_t index, bool countSeparator = true);
    // The item chosen in the last popup, or -1 when it was dismissed.
    int32_t getLastResult() const { return lastResult; }
    bool isPopupOpen() const { return openPopup != nullptr; }

    // Opens the popup with its top-left corner at a point in frame coordinates; the callback
    // runs when it closes (getLastResult tells the choice). Works for menus outside any view.
    void popup(CFrame* frame, const CPoint& frameLocation, const PopupCallback& callback = {});
    // Opens the popup under the control; choosing an item sets the value (index) in an edit.
    bool popup();

    void setValue(float val) override;
    void draw(CDrawContext* context) override;
    CMouseEventResult onMouseDown(CPoint& where, const CButtonState& buttons) override;
    void onKeyboardEvent(KeyboardEvent& event) override;
    void onMouseWheelEvent(MouseWheelEvent& event) override;
    CView* newCopy() const override { return new COptionMenu(*this); }

private:
    friend class GenericOptionMenu;
    void popupClosed(int32_t result);
    void stepCurrent(int direction);

    CMenuItemList items;
    int32_t lastResult{-1};
    GenericOptionMenu* openPopup{nullptr};
    PopupCallback popupCallback;
};

}  // namespace VSTGUI
