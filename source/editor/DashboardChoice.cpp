/*
 * Implements a list-parameter control on top of COptionMenu. It draws its own field with the
 * current item's title and a chevron, and it opens a separate popup menu anchored under itself
 * instead of the stock menu. A mouse press or Return first restyles the popup theme and then
 * defers the opening through doAfterEventProcessing. popupAnchored copies the titles and icons
 * into a fresh menu, and that menu's callback writes the picked index back as one
 * begin/set/changed/end edit. The item dots come from choiceColors, which maps the control's tag
 * and the item index to fixed colour tables, and makeSwatch renders each colour as a small bitmap.
 */
#include "editor/DashboardChoice.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace morvaskelde::vudozizudiru {

using namespace VSTGUI;

namespace {

// Splits 0xRRGGBB into three bytes with full alpha. The uint8_t casts keep only the low byte of
// each shift, so 0x49d9ff gives red 0x49, green 0xd9 and blue 0xff.
constexpr CColor rgb(uint32_t hex) {
    return CColor(static_cast<uint8_t>(hex >> 16), static_cast<uint8_t>(hex >> 8), static_cast<uint8_t>(hex), 255);
}

constexpr std::array<CColor, 12> kKeyColors = {
    rgb(0x49d9ff), rgb(0x8395ff), rgb(0xaf83ff), rgb(0xe77ee8), rgb(0xff8fad), rgb(0xffc477),
    rgb(0xffe58a), rgb(0xb5e67e), rgb(0x6ee6ae), rgb(0x50dece), rgb(0x69b7ff), rgb(0xbea2ff),
};
constexpr std::array<CColor, 2> kCharacterColors = {rgb(0x67e5b3), rgb(0xffac60)};
constexpr std::array<CColor, 21> kScaleColors = {
    rgb(0x8094a6), rgb(0x55ddcd), rgb(0x65bcff), rgb(0xb195ff), rgb(0xdc97ef), rgb(0xe3add9), rgb(0x6dddc6),
    rgb(0xbe91eb), rgb(0x70cfff), rgb(0xf3c67f), rgb(0xdf9cad), rgb(0x9fe6ad), rgb(0x9ed8ed), rgb(0xe795c7),
    rgb(0xe6cc92), rgb(0xc7b8ff), rgb(0xaf9ce5), rgb(0xe8a76e), rgb(0x89d8d0), rgb(0xed929b), rgb(0xb4a2f4),
};

// These are the parameter ids that choiceColors compares with getTag(). A tag matching none of
// them still gets a colour from the scale table.
constexpr int32_t kKeyParameter = 32;
constexpr int32_t kCharacterParameter = 21;
constexpr int32_t kScaleParameter = 33;

template <std::size_t N>
CColor pick(const std::array<CColor, N>& table, int32_t index) {
    // Out-of-range indices clamp to the first or last entry. A negative index gets entry 0, and
    // pick(kCharacterColors, 5) returns entry 1.
    return table[static_cast<std::size_t>(std::clamp<int32_t>(index, 0, static_cast<int32_t>(N) - 1))];
}

// A 14 x 14 dot of radius 6 with a one-pixel soft edge.
SharedPointer<CBitmap> makeSwatch(const CColor& color) {
    // If pixel access cannot be created, the bitmap is returned without any pixels written.
    auto bitmap = VSTGUI::owned(new CBitmap(DashboardChoice::kSwatchSize, DashboardChoice::kSwatchSize, 1.0));
    auto pixels = CBitmapPixelAccess::create(bitmap);
    if (!pixels)
        return bitmap;
    for (uint32_t y = 0; y < DashboardChoice::kSwatchSize; ++y)
        for (uint32_t x = 0; x < DashboardChoice::kSwatchSize; ++x) {
            // Pixel centres run from 0 to 13, so the dot is centred at 6.5. Alpha is (6 -
            // distance) * 255 clamped to 0..255. Pixels at distance 5 or less are fully opaque and
            // those at 6 or more are fully transparent. At distance 5.5 the alpha is 127, and the
            // corner pixel (0, 0), about 9.19 away, gets 0.
            const double distance = std::hypot(x - 6.5, y - 6.5);
            const double alpha = std::clamp((6 - distance) * 255, 0.0, 255.0);
            CColor c = color;
            c.alpha = static_cast<uint8_t>(alpha);
            // Each pixel is addressed with setPosition before setColor writes to it.
            pixels->setPosition(x, y);
            pixels->setColor(c);
        }
    return bitmap;
}

}  // namespace

CColor choiceColors(int32_t parameterId, int32_t index) {
    if (parameterId == kKeyParameter)
        return pick(kKeyColors, index);
    if (parameterId == kCharacterParameter)
        return pick(kCharacterColors, index);
    // The scale's items start at entry 1; entry 0 is the colour of "none" in the long scale list.
    return pick(kScaleColors, parameterId == kScaleParameter ? index + 1 : index);
}

DashboardChoice::DashboardChoice(const CRect& size, IControlListener* listener, int32_t tag)
    : COptionMenu(size, listener, tag, nullptr, nullptr, kControlStyle) {
    // Focus is needed so that Return reaches onKeyboardEvent and can open the popup.
    setWantsFocus(true);
}

DashboardChoice::DashboardChoice(const DashboardChoice& other)
    : COptionMenu(other), ThemeAware(other), reducedMotion(other.reducedMotion) {}

// The palette is read on every call, so a theme change reaches the next popup. Reduced motion sets
// the menu animation time to 0.
void DashboardChoice::stylePopupMenu() {
    const ThemePalette& p = palette();
    menuTheme.backgroundColor = popupBackground(p);
    menuTheme.selectedBackgroundColor = popupSelection(p);
    menuTheme.textColor = p.color(4);
    menuTheme.selectedTextColor = p.color(4);
    menuTheme.titleTextColor = p.color(7);
    menuTheme.separatorColor = p.color(6);
    auto font = VSTGUI::owned(new CFontDesc(*kNormalFont));
    font->setSize(15);
    menuTheme.font = font;
    menuTheme.inset = CPoint(8, 7);
    menuTheme.menuAnimationTime = reducedMotion ? 0 : 120;
    // The theme is installed only when the control sits in a frame that has a platform frame.
    // Otherwise menuTheme is filled in but not applied.
    if (CFrame* frame = getFrame())
        if (IPlatformFrame* platform = frame->getPlatformFrame())
            platform->setupGenericOptionMenu(true, &menuTheme);
    // A dot before every item that has no icon yet (the binding may have refilled the items).
    const int32_t count = getNbEntries();
    // Items that already have an icon keep it, so repeated calls do not rebuild swatches. The tag
    // serves as the parameter id for the colour.
    for (int32_t i = 0; i < count; ++i)
        if (CMenuItem* item = getEntry(i); item && !item->getIcon())
            item->setIcon(makeSwatch(choiceColors(getTag(), i)));
    swatchCount = count;
}

void DashboardChoice::schedulePopup() {
    CFrame* frame = getFrame();
    // The shared pointer keeps the control alive until the deferred call runs. getFrame() must be
    // non-null here, and both callers check it first.
    SharedPointer<DashboardChoice> self(this);
    frame->doAfterEventProcessing([self] { self->popupAnchored(); });
}

CMouseEventResult DashboardChoice::onMouseDown(CPoint& where, const CButtonState& buttons) {
    stylePopupMenu();
    // Other mouse buttons, a control without a frame and an empty list fall back to COptionMenu's
    // own handling. A left press returns without asking for move or up events.
    if (!buttons.isLeftButton() || !getFrame() || getNbEntries() == 0)
        return COptionMenu::onMouseDown(where, buttons);
    schedulePopup();
    return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
}

void DashboardChoice::onKeyboardEvent(KeyboardEvent& event) {
    stylePopupMenu();
    // Only an unmodified Return opens the popup. All other keys, and Return with modifiers, go to
    // COptionMenu.
    if (event.type == EventType::KeyDown && event.virt == VirtualKey::Return && event.modifiers.empty() && getFrame()) {
        schedulePopup();
        event.consumed = true;
        return;
    }
    COptionMenu::onKeyboardEvent(event);
}

void DashboardChoice::onMouseWheelEvent(MouseWheelEvent& event) {
    // With Ctrl the generic view handling, which ignores the wheel; never consumed.
    if (event.modifiers.has(ModifierKey::Control))
        CView::onMouseWheelEvent(event);
}

void DashboardChoice::popupAnchored() {
    CFrame* frame = getFrame();
    // The popupMenu check stops a second popup from opening while one is showing, for example when
    // two deferred calls were queued.
    if (!frame || getNbEntries() == 0 || popupMenu)
        return;
    stylePopupMenu();
    // The anchor is the field's bottom-left corner converted to frame coordinates, so the list
    // opens directly under the field.
    CPoint anchor = getViewSize().getBottomLeft();
    localToFrame(anchor);
    auto menu = VSTGUI::owned(
        new COptionMenu(CRect(0, 0, getWidth(), getHeight()), nullptr, -1, nullptr, nullptr, kPopupMenuStyle));
    for (int32_t i = 0; i < getNbEntries(); ++i) {
        CMenuItem* item = getEntry(i);
        CMenuItem* copy = menu->addEntry(item->getTitle());
        copy->setIcon(item->getIcon());
    }
    menu->setCurrent(getCurrentIndex());
    popupMenu = menu;
    SharedPointer<DashboardChoice> self(this);
    menu->popup(frame, anchor, [self](COptionMenu* m) {
        // popupMenu is cleared before the result is checked, so the control can reopen even when
        // nothing was picked.
        self->popupMenu = nullptr;
        const int32_t picked = m->getLastResult();
        // A result outside 0..count-1, such as a popup closed without a choice, leaves the value
        // unchanged.
        if (picked < 0 || picked >= self->getNbEntries())
            return;
        // The item index is written as the float value, and beginEdit/endEdit enclose valueChanged
        // so the change counts as a single edit.
        self->beginEdit();
        self->setValue(static_cast<float>(picked));
        self->valueChanged();
        self->endEdit();
        self->invalid();
    });
}

void DashboardChoice::draw(CDrawContext* context) {
    DrawStateGuard guard(context);
    const ThemePalette& p = palette();
    const CRect r = getViewSize();
    context->setDrawMode(kAntiAliasing | kNonIntegralMode);
    context->setLineWidth(1.3);
    context->setFillColor(fieldShade(p));
    context->setFrameColor(p.color(7));
    context->drawRect(r, kDrawFilledAndStroked);
    context->setFillColor(p.color(7));
    // Draws a 3-unit accent bar along the left edge, inset 3 from the top and bottom.
    context->drawRect(CRect(r.left + 1, r.top + 3, r.left + 4, r.bottom - 3), kDrawFilled);

    // The context keeps a reference to its font until its state is restored: heap fonts only.
    auto font = VSTGUI::makeOwned<CFontDesc>(*kNormalFont);
    // Fields at least 28 tall use a 15-point font and lower ones use 11.
    font->setSize(r.getHeight() >= 28 ? 15 : 11);
    context->setFont(font);
    context->setFontColor(p.color(4));
    CRect outer;  // the clip the parent set: text never draws outside it
    context->getClipRect(outer);
    if (CMenuItem* item = getCurrent()) {
        // The right 24 units are left free for the chevron, and the box's clip is intersected with
        // the parent's clip.
        const CRect box(r.left + 9, r.top + 2, r.right - 24, r.bottom - 2);
        CRect clip = box;
        clip.bound(outer);
        context->setClipRect(clip);
        const std::string& title = item->getTitle();
        // When the title is too wide, the 11-point font is set before choiceTitleBreak runs. The
        // break is therefore measured with the same font the two lines are drawn in.
        if (context->getStringWidth(title.c_str()) <= box.getWidth()) {
            context->drawString(title.c_str(), box, kLeftText);
        } else {
            auto small = VSTGUI::makeOwned<CFontDesc>(*kNormalFont);
            small->setSize(11);
            context->setFont(small);
            const std::size_t b = choiceTitleBreak(title, [&](const std::string& prefix) {
                return context->getStringWidth(prefix.c_str()) <= box.getWidth();
            });
            const std::string first = title.substr(0, b);
            std::string second = title.substr(b);
            // Strips leading blanks from the second line. A second line made only of blanks is
            // erased completely.
            second.erase(
                0, second.find_first_not_of(' ') == std::string::npos ? second.size() : second.find_first_not_of(' '));
            const double cy = r.getCenter().y;
            // The two lines take 13-unit rows directly above and below the vertical centre.
            context->drawString(first.c_str(), CRect(box.left, cy - 13, box.right, cy), kLeftText);
            context->drawString(second.c_str(), CRect(box.left, cy, box.right, cy + 13), kLeftText);
        }
        // Restores the parent's clip so the chevron, which lies outside the text box, is not cut
        // off.
        context->setClipRect(outer);
    }
    // Chevron.
    const double cy = r.getCenter().y;
    context->setFrameColor(p.color(7));
    context->setLineWidth(1.8);
    // The chevron is two strokes forming a V that is 8 units wide and 4 tall, with its tip 14
    // units in from the right edge.
    context->drawLine(CPoint(r.right - 18, cy - 2), CPoint(r.right - 14, cy + 2));
    context->drawLine(CPoint(r.right - 14, cy + 2), CPoint(r.right - 10, cy - 2));
    setDirty(false);
}

}  // namespace morvaskelde::vudozizudiru
