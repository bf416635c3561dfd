/*
 * Implements a button whose value is its bound parameter's value. isActive reads that value
 * according to the choice: a radio member is lit for its own value, and the toggle is lit when on.
 * Mouse down and Return or Space key presses all end in press, which writes the new value through
 * the control's own edit calls. Hover only changes the picture. The copy constructor carries the
 * choice, so newCopy keeps the radio or toggle role, and hover starts false in a copy.
 */
#include "displays/FamilyChoiceButton.h"

using namespace VSTGUI;

namespace morvaskelde::vudozizudiru {

namespace {

constexpr double kCaptionSize = 11.0;
constexpr double kUnderlineMinHeight = 18.0;

}  // namespace

FamilyChoiceButton::FamilyChoiceButton(const CRect& size, IControlListener* listener, std::int32_t tag,
                                       std::int32_t choice)
    : CControl(size, listener, tag), choice(choice) {
    // Transparent, so the parent shows through; the drawn rectangle covers the whole size anyway.
    setTransparency(true);
    setWantsFocus(true);
}

FamilyChoiceButton::FamilyChoiceButton(const FamilyChoiceButton& other)
    : CControl(other), gui::ThemeAware(other), choice(other.choice) {}

CView* FamilyChoiceButton::newCopy() const {
    return new FamilyChoiceButton(*this);
}

bool FamilyChoiceButton::isActive() const {
    const bool on = getValue() >= 0.5f;
    // Example: a value of 0.7 lights a choice-1 button and darkens a choice-0 button, so exactly
    // one of a radio pair is lit. A value of exactly 0.5 counts as on.
    return choice >= 0 ? (choice == 1) == on : on;
}

const char* FamilyChoiceButton::caption() const {
    if (choice < 0)
        return isActive() ? "KORVANEL ON" : "KORVANEL OFF";
    return choice == 0 ? "NATURAL" : "SUPERTUNE";
}

void FamilyChoiceButton::press() {
    beginEdit();
    // A choice button always writes its own choice, so pressing one that is already active
    // rewrites the same value. The toggle flips around 0.5: 0.3 becomes 1 and 0.5 becomes 0.
    const float next = choice >= 0 ? static_cast<float>(choice) : (getValue() >= 0.5f ? 0.f : 1.f);
    setValue(next);
    // valueChanged notifies the listener between beginEdit and endEdit, so the new value travels
    // as one complete edit.
    valueChanged();
    endEdit();
    invalid();
}

CMouseEventResult FamilyChoiceButton::onMouseDown(CPoint&, const CButtonState& buttons) {
    if (!buttons.isLeftButton())
        return kMouseEventNotHandled;
    press();
    // A press acts on mouse down alone; no move or up events are asked for, so there is no drag or
    // release handling.
    return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
}

CMouseEventResult FamilyChoiceButton::onMouseEntered(CPoint&, const CButtonState&) {
    // Hover is only shown for a control whose mouse input is enabled; draw checks this again in
    // case it changes while the pointer is inside.
    if (!getMouseEnabled())
        return kMouseEventNotHandled;
    hover = true;
    invalid();
    return kMouseEventHandled;
}

CMouseEventResult FamilyChoiceButton::onMouseExited(CPoint&, const CButtonState&) {
    hover = false;
    invalid();
    return kMouseEventHandled;
}

void FamilyChoiceButton::onKeyboardEvent(KeyboardEvent& event) {
    if (event.type != EventType::KeyDown)
        return;
    // Return, the Space key and a typed space all press; any other key is left unconsumed for the
    // host.
    if (event.virt == VirtualKey::Return || event.virt == VirtualKey::Space || event.character == U' ') {
        press();
        event.consumed = true;
    }
}

void FamilyChoiceButton::draw(CDrawContext* context) {
    if (!context)
        return;
    DrawStateGuard guard(context);
    context->setDrawMode(kAntiAliasing | kNonIntegralMode);
    const bool light = palette().isLight();
    const bool active = isActive();
    const CRect r = getViewSize();

    // The fill depends on both the active state and whether the skin is light. The light skin uses
    // palette entries, and the dark skin uses a mapped or a fixed colour.
    context->setFillColor(active ? (light ? paletteColor(13) : mapColor({7, 53, 74}))
                                 : (light ? paletteColor(1) : CColor(12, 25, 38)));
    context->setFrameColor(active ? paletteColor(7) : (light ? paletteColor(6) : CColor(41, 70, 85)));
    context->setLineWidth(1);
    context->drawRect(r, kDrawFilledAndStroked);

    CRect inset = r;
    inset.inset(2, 2);
    if (hover && getMouseEnabled()) {
        context->setFillColor(palette().color(7, 36));
        context->drawRect(inset, kDrawFilled);
    }
    // The underline needs room: it is drawn only when the inset is at least 18 units high, 2 units
    // above its bottom and 4 units in from each side.
    if (active && inset.getHeight() >= kUnderlineMinHeight) {
        context->setFillColor(paletteColor(7));
        context->drawRect(CRect(inset.left + 4, inset.bottom - 2.5, inset.right - 4, inset.bottom - 0.5), kDrawFilled);
    }

    context->setFont(kNormalFont, kCaptionSize);
    context->setFontColor(active ? (light ? paletteColor(4) : paletteColor(7)) : paletteColor(4));
    context->drawString(caption(), r, kCenterText);

    // The focus frame is 2 units wide and is drawn last, so it lies over the caption.
    if (const CFrame* frame = getFrame(); frame && frame->getFocusView() == this) {
        context->setFrameColor(paletteColor(4));
        context->setLineWidth(2);
        context->drawRect(r, kDrawStroked);
    }
    setDirty(false);
}

}  // namespace morvaskelde::vudozizudiru
