// Tessivane UI layer: option menu and its drawn popup.
#include "ui/optionmenu.h"

#include <optional>

namespace VSTGUI {

//------------------------------------------------------------------------------------------
// GenericOptionMenu
//------------------------------------------------------------------------------------------
namespace {
const char* kCheckMark = "\xE2\x9C\x93";  // U+2713

CRect frameArea(CFrame* frame) {
    // A zoom that isn't positive counts as 1. The frame's size is divided by the zoom, so a frame
    // 800 pixels wide at zoom 2 gives an area 400 units wide.
    double z = frame->getZoom() > 0 ? frame->getZoom() : 1.0;
    return CRect(0, 0, frame->getWidth() / z, frame->getHeight() / z);
}

// The width of the icon column: the widest icon, or none when no item has an icon (the
// column is then left out).
std::optional<CCoord> iconColumnWidth(COptionMenu& menu) {
    std::optional<CCoord> width;
    for (const auto& item : *menu.getItems())
        if (CBitmap* icon = item->getIcon())
            width = std::max(width.value_or(0), icon->getWidth());
    return width;
}
}  // namespace

GenericOptionMenu::GenericOptionMenu(COptionMenu* m, CFrame* frame, const CPoint& location)
    : CView(frameArea(frame)), menu(m) {
    if (frame->getPlatformFrame())
        theme = frame->getPlatformFrame()->getGenericOptionMenuTheme();
    if (!theme.font)
        theme.font = kSystemFont;
    setTransparency(true);
    setWantsFocus(true);
    // Remembered so that close can hand focus back to this view if it is still in the frame.
    previousFocus = frame->getFocusView();

    CCoord textWidth = 0;
    for (const auto& item : *menu->getItems())
        textWidth = std::max(textWidth, theme.font->getStringWidth(item->getTitle().c_str()));
    const std::optional<CCoord> iconWidth = iconColumnWidth(*menu);
    // With inset.x 4, font size 12, no icons and a widest title of 80, the width is 8 + 16 + 80 =
    // 104. The box is never narrower than the menu control itself.
    CCoord width = theme.inset.x * 2 + checkColumnWidth() + (iconWidth ? *iconWidth + theme.inset.x : 0) + textWidth;
    width = std::max(width, menu->getWidth());
    CCoord height = theme.inset.y * 2;
    for (int32_t i = 0; i < menu->getNbEntries(); ++i)
        height += rowHeight(i);
    box = CRect(location.x, location.y, location.x + width, location.y + height);
    // Keep the box inside the frame, moving it left or up as needed.
    const CRect area = viewSize;
    // Right and bottom are corrected before left and top, so a box larger than the frame ends up
    // aligned to the frame's left and top edges.
    if (box.right > area.right)
        box.offset(area.right - box.right, 0);
    if (box.bottom > area.bottom)
        box.offset(0, area.bottom - box.bottom);
    if (box.left < area.left)
        box.offset(area.left - box.left, 0);
    if (box.top < area.top)
        box.offset(0, area.top - box.top);

    int32_t current = menu->getCurrentIndex(true);
    CMenuItem* item = menu->getEntry(current);
    // Hovering starts on the current entry, counting separators, when it is selectable; otherwise
    // nothing is hovered.
    hover = item && item->isSelectable() ? current : -1;

    // With a fade time set, the popup starts invisible and gains elapsed / time alpha every 16 ms.
    // At 100 ms it reaches 96/100 after six ticks; the seventh tick caps it at 1 and stops the
    // timer.
    if (theme.menuAnimationTime > 0) {
        setAlphaValue(0.f);
        constexpr uint32_t kFrameMs = 16;
        fadeTimer = owned(new CVSTGUITimer(
            [this](CVSTGUITimer* t) {
                fadeElapsed += kFrameMs;
                setAlphaValue(
                    std::min(1.f, static_cast<float>(fadeElapsed) / static_cast<float>(theme.menuAnimationTime)));
                if (getAlphaValue() >= 1.f)
                    t->stop();
            },
            kFrameMs));
    }
}

GenericOptionMenu::~GenericOptionMenu() {
    if (fadeTimer)
        fadeTimer->stop();
    // Clears the menu's pointer to this popup when it is destroyed without closing, so the menu
    // does not keep pointing at a destroyed view; after close, popupClosed has already cleared it.
    if (!closed && menu && menu->openPopup == this)
        menu->openPopup = nullptr;
}

CCoord GenericOptionMenu::checkColumnWidth() const {
    // Room for the check mark: one font size plus one horizontal inset.
    return theme.font->getSize() + theme.inset.x;
}

CCoord GenericOptionMenu::rowHeight(int32_t index) const {
    CMenuItem* item = menu->getEntry(index);
    // A separator row is only as tall as its 1-unit line plus the vertical insets; an out-of-range
    // index gets the height of a text row.
    if (item && item->isSeparator())
        return theme.inset.y * 2 + 1;
    return theme.font->getSize() + theme.inset.y * 2;
}

CRect GenericOptionMenu::itemRect(int32_t index) const {
    // Rows have no stored positions: each rectangle is found by adding the heights of the rows
    // above it, starting below the top inset.
    CCoord top = box.top + theme.inset.y;
    for (int32_t i = 0; i < index; ++i)
        top += rowHeight(i);
    return CRect(box.left, top, box.right, top + rowHeight(index));
}

int32_t GenericOptionMenu::itemAt(const CPoint& where) const {
    // Points inside the box but in the insets match no row and also give -1.
    if (!box.pointInside(where))
        return -1;
    for (int32_t i = 0; i < menu->getNbEntries(); ++i)
        if (itemRect(i).pointInside(where))
            return i;
    return -1;
}

void GenericOptionMenu::moveHover(int direction) {
    const int32_t n = menu->getNbEntries();
    if (n == 0)
        return;
    int32_t i = hover;
    // At most n steps are tried, so when no entry is selectable the hover is left unchanged.
    for (int32_t step = 0; step < n; ++step) {
        // Moving wraps around the ends, and with nothing hovered it starts at the first or last
        // entry. With 4 entries, moving +1 from 3 gives 0, and moving -1 from 0 gives 3.
        i = i < 0 ? (direction > 0 ? 0 : n - 1) : (i + direction + n) % n;
        if (menu->getEntry(i)->isSelectable()) {
            hover = i;
            invalid();
            return;
        }
    }
}

void GenericOptionMenu::close(int32_t result) {
    // The closed flag makes close run only once, even when a key and a click both try to close the
    // popup.
    if (closed)
        return;
    closed = true;
    if (fadeTimer)
        fadeTimer->stop();
    // Both references keep the popup and the menu alive through removeView and the menu's
    // callback, either of which may release the last outside reference.
    SharedPointer<GenericOptionMenu> guard(this);
    SharedPointer<COptionMenu> m = menu;
    if (CFrame* frame = getFrame()) {
        if (frame->getFocusView() == this)
            frame->setFocusView(previousFocus && frame->isChild(previousFocus, true) ? previousFocus : nullptr);
        frame->removeView(this);
    }
    // Called after the popup has left the frame, so the callback sees the menu with no popup open
    // and may open another one.
    m->popupClosed(result);
}

void GenericOptionMenu::draw(CDrawContext* context) {
    context->saveGlobalState();
    context->setDrawMode(kAntiAliasing | kNonIntegralMode);
    context->setFillColor(theme.backgroundColor);
    context->drawRect(box, kDrawFilled);
    context->setFont(theme.font);
    const CCoord checkWidth = checkColumnWidth();
    const std::optional<CCoord> iconWidth = iconColumnWidth(*menu);
    const bool checkStyle = menu->getStyle() & (COptionMenu::kCheckStyle | COptionMenu::kMultipleCheckStyle);
    const int32_t current = menu->getCurrentIndex(true);
    for (int32_t i = 0; i < menu->getNbEntries(); ++i) {
        CMenuItem* item = menu->getEntry(i);
        CRect r = itemRect(i);
        if (item->isSeparator()) {
            context->setFrameColor(theme.separatorColor);
            context->setLineWidth(1);
            // A 1-unit line is drawn at the centre of a pixel row (floor + 0.5), so it covers
            // exactly one row instead of blurring across two.
            CCoord y = std::floor(r.getCenter().y) + 0.5;
            context->drawLine(CPoint(r.left + theme.inset.x, y), CPoint(r.right - theme.inset.x, y));
            continue;
        }
        const bool hovered = i == hover && item->isSelectable();
        if (hovered) {
            context->setFillColor(theme.selectedBackgroundColor);
            context->drawRect(r, kDrawFilled);
        }
        // Title colour wins over disabled, disabled over hovered, and hovered over normal.
        CColor color = item->isTitle()      ? theme.titleTextColor
                       : !item->isEnabled() ? theme.disabledTextColor
                       : hovered            ? theme.selectedTextColor
                                            : theme.textColor;
        context->setFontColor(color);
        CCoord x = r.left + theme.inset.x;
        // The check mark appears on checked items, and also on the current entry when the menu
        // uses a check style.
        if (item->isChecked() || (checkStyle && i == current))
            context->drawString(kCheckMark, CRect(x, r.top, x + checkWidth, r.bottom), kLeftText);
        // The check column is always reserved, so titles line up whether or not their row has a
        // mark.
        x += checkWidth;
        if (iconWidth) {
            if (CBitmap* icon = item->getIcon()) {
                CPoint s = icon->getSize();
                // Icons are centred vertically on the row at their own size; the icon column is as
                // wide as the widest icon.
                CCoord top = r.getCenter().y - s.y / 2;
                context->drawBitmap(icon, CRect(x, top, x + s.x, top + s.y));
            }
            x += *iconWidth + theme.inset.x;
        }
        context->drawString(item->getTitle().c_str(), CRect(x, r.top, r.right - theme.inset.x, r.bottom), kLeftText);
    }
    context->restoreGlobalState();
    setDirty(false);
}

CMouseEventResult GenericOptionMenu::onMouseDown(CPoint& where, const CButtonState& buttons) {
    // A press outside the box dismisses the popup with -1, which the menu's callback treats as no
    // choice.
    if (!box.pointInside(where)) {
        close(-1);
        return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    }
    int32_t i = itemAt(where);
    // A press on a separator, a row that can't be selected, or with a button other than the left
    // keeps the popup open.
    if (i >= 0 && menu->getEntry(i)->isSelectable() && buttons.isLeftButton())
        close(i);
    return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
}

CMouseEventResult GenericOptionMenu::onMouseMoved(CPoint& where, const CButtonState& buttons) {
    int32_t i = itemAt(where);
    // Moving over an entry that can't be selected, or off the entries, leaves the hover where it
    // was.
    if (i >= 0 && i != hover && menu->getEntry(i)->isSelectable()) {
        hover = i;
        invalid();
    }
    return kMouseEventHandled;
}

void GenericOptionMenu::onMouseWheelEvent(MouseWheelEvent& event) {
    if (event.deltaY != 0)
        moveHover(event.deltaY > 0 ? -1 : 1);
    event.consumed = true;  // nothing behind an open popup scrolls
}

void GenericOptionMenu::onKeyboardEvent(KeyboardEvent& event) {
    if (event.type != EventType::KeyDown)
        return;
    switch (event.virt) {
        case VirtualKey::Up:
            moveHover(-1);
            break;
        case VirtualKey::Down:
            moveHover(1);
            break;
        case VirtualKey::Return:
        case VirtualKey::Enter:
        case VirtualKey::Space:
            // Return, Enter and Space pick the hovered entry, and do nothing when no entry is
            // hovered.
            if (hover >= 0)
                close(hover);
            break;
        case VirtualKey::Escape:
            close(-1);
            break;
        default:
            break;
    }
    event.consumed = true;  // the popup is modal
}

//------------------------------------------------------------------------------------------
// COptionMenu
//------------------------------------------------------------------------------------------
COptionMenu::COptionMenu(const CRect& size, IControlListener* l, int32_t t, CBitmap* background, CBitmap*, int32_t s)
    : CParamDisplay(size, background, s) {
    listener = l;
    tag = t;
    // A menu with no entries has a value range of 0 to 0; addEntry and removeEntry keep vmax at
    // the count minus one.
    vmax = 0;
}

COptionMenu::COptionMenu() : COptionMenu(CRect(), nullptr, -1) {}

COptionMenu::COptionMenu(const COptionMenu& o) : CParamDisplay(o) {
    // Items are copied one by one, so the copy and the original never share item objects.
    for (const auto& item : o.items)
        items.push_back(owned(new CMenuItem(*item)));
}

COptionMenu::~COptionMenu() = default;

CMenuItem* COptionMenu::addEntry(CMenuItem* item, int32_t index) {
    if (!item)
        return nullptr;
    // owned takes over the caller's reference without adding one, so the menu now owns the item.
    auto owned = VSTGUI::owned(item);
    // Any index outside the current entries, including -1, appends the item.
    if (index < 0 || index >= getNbEntries())
        items.push_back(owned);
    else
        items.insert(items.begin() + index, owned);
    // With three entries, vmax becomes 2, so the value indexes the entries, separators included.
    vmax = static_cast<float>(std::max(0, getNbEntries() - 1));
    return item;
}

CMenuItem* COptionMenu::addEntry(const UTF8String& title, int32_t index, int32_t itemFlags) {
    // The title "-" makes a separator instead of a text entry.
    if (title == "-")
        return addSeparator(index);
    return addEntry(new CMenuItem(title, -1, itemFlags), index);
}

CMenuItem* COptionMenu::addSeparator(int32_t index) {
    return addEntry(new CMenuItem("", -1, CMenuItem::kSeparator), index);
}

bool COptionMenu::removeEntry(int32_t index) {
    if (index < 0 || index >= getNbEntries())
        return false;
    items.erase(items.begin() + index);
    vmax = static_cast<float>(std::max(0, getNbEntries() - 1));
    // Keeps the current value inside the range that has just shrunk.
    bounceValue();
    return true;
}

bool COptionMenu::removeAllEntry() {
    items.clear();
    vmax = 0;
    value = 0;
    invalid();
    return true;
}

CMenuItem* COptionMenu::getEntry(int32_t index) const {
    return index >= 0 && index < getNbEntries() ? items[static_cast<size_t>(index)].get() : nullptr;
}

int32_t COptionMenu::getCurrentIndex(bool countSeparator) const {
    if (items.empty())
        return -1;
    // The value is rounded to an entry index. Without counting separators, the separators before
    // it are subtracted: for the items [A, separator, B] with value 2, this gives 1.
    int32_t index = static_cast<int32_t>(std::lround(value));
    if (countSeparator)
        return index;
    int32_t separators = 0;
    for (int32_t i = 0; i < index && i < getNbEntries(); ++i)
        separators += items[static_cast<size_t>(i)]->isSeparator() ? 1 : 0;
    return index - separators;
}

bool COptionMenu::setCurrent(int32_t index, bool countSeparator) {
    if (!countSeparator) {
        // Turns a position among the entries that are not separators into an entry index: for [A,
        // separator, B], index 1 becomes 2.
        for (int32_t i = 0, seen = 0; i < getNbEntries(); ++i) {
            if (items[static_cast<size_t>(i)]->isSeparator())
                continue;
            if (seen++ == index) {
                index = i;
                break;
            }
        }
    }
    if (index < 0 || index >= getNbEntries())
        return false;
    setValue(static_cast<float>(index));
    invalid();
    return true;
}

void COptionMenu::setValue(float val) {
    if (!std::isfinite(val))
        return;
    CParamDisplay::setValue(std::round(val));
}

void COptionMenu::popup(CFrame* frame, const CPoint& location, const PopupCallback& callback) {
    lastResult = -1;
    // Without a frame, the callback runs at once with the result -1. While another popup is open,
    // the call is ignored and the callback does not run.
    if (!frame || openPopup) {
        if (callback && !openPopup)
            callback(this);
        return;
    }
    popupCallback = callback;
    auto* view = new GenericOptionMenu(this, frame, location);
    // openPopup stays set until popupClosed or the popup's destructor clears it, which blocks a
    // second popup from opening.
    openPopup = view;
    frame->addView(view);
    frame->setFocusView(view);
}

bool COptionMenu::popup() {
    CFrame* frame = getFrame();
    if (!frame || items.empty() || openPopup)
        return false;
    // The popup opens at the control's bottom-left corner, converted to frame coordinates.
    CPoint p = viewSize.getBottomLeft();
    localToFrame(p);
    popup(frame, p, [](COptionMenu* m) {
        int32_t r = m->getLastResult();
        // A result of -1 means the popup was dismissed, and it leaves the value unchanged; any
        // other result is applied as one complete edit.
        if (r < 0)
            return;
        m->beginEdit();
        m->setValue(static_cast<float>(r));
        m->valueChanged();
        m->endEdit();
        m->invalid();
    });
    return true;
}

void COptionMenu::popupClosed(int32_t result) {
    openPopup = nullptr;
    lastResult = result;
    // The callback is moved out and the stored one cleared before it runs, so a callback that
    // opens a new popup keeps the new callback it stores.
    auto callback = std::move(popupCallback);
    popupCallback = {};
    if (callback)
        callback(this);
}

void COptionMenu::stepCurrent(int direction) {
    // Starts next to the current entry and skips entries that can't be selected. It stops at
    // either end without wrapping, and with no entries the loop doesn't run.
    for (int32_t i = getCurrentIndex(true) + direction; i >= 0 && i < getNbEntries(); i += direction) {
        if (!items[static_cast<size_t>(i)]->isSelectable())
            continue;
        beginEdit();
        setValue(static_cast<float>(i));
        valueChanged();
        endEdit();
        invalid();
        return;
    }
}

void COptionMenu::draw(CDrawContext* context) {
    context->saveGlobalState();
    drawBack(context);
    // Only the current entry's title is drawn, over the background; with no current entry, only
    // the background appears.
    if (CMenuItem* item = getCurrent())
        drawPlatformText(context, item->getTitle());
    context->restoreGlobalState();
    setDirty(false);
}

CMouseEventResult COptionMenu::onMouseDown(CPoint& where, const CButtonState& buttons) {
    if (!buttons.isLeftButton())
        return kMouseEventNotHandled;
    popup();
    return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
}

void COptionMenu::onKeyboardEvent(KeyboardEvent& event) {
    // Keys pressed with modifiers, and keys other than these, are left unconsumed for other views.
    if (event.type != EventType::KeyDown || !event.modifiers.empty())
        return;
    switch (event.virt) {
        case VirtualKey::Return:
        case VirtualKey::Enter:
        case VirtualKey::Space:
            popup();
            break;
        case VirtualKey::Up:
            stepCurrent(-1);
            break;
        case VirtualKey::Down:
            stepCurrent(1);
            break;
        default:
            return;
    }
    event.consumed = true;
}

void COptionMenu::onMouseWheelEvent(MouseWheelEvent& event) {
    if (event.deltaY == 0)
        return;
    // Turning the wheel away from the user (deltaY above 0) selects the previous entry, as in the
    // popup.
    stepCurrent(event.deltaY > 0 ? -1 : 1);
    event.consumed = true;
}

}  // namespace VSTGUI
