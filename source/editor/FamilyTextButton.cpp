/*
 * Draws a themed text button with a fading hover highlight. Mouse entry and exit set hovered and
 * start a repeating timer. Its ticks reach hoverTick through notify, and each one moves
 * hoverAmount exponentially toward 1 or 0 until it snaps and the timer stops. applyTheme takes the
 * colours and gradients from the palette. draw blends the frame colours toward the accent for one
 * pass, lets the base button draw, overlays the tint, underline, frames and power symbol, then
 * restores the colours.
 */
#include "editor/FamilyTextButton.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "ui/uidescription.h"

namespace morvaskelde::vudozizudiru {

using namespace VSTGUI;

namespace {

constexpr double kPi = 3.14159265358979323846;
// The power symbol's "on" colour on the dark skin: a deep green on the lit gradient.
constexpr CColor kPowerOnDark{8, 50, 33, 255};

// F + (A - F) * k per channel, truncated, opaque.
CColor towards(const CColor& from, const CColor& to, double k) {
    // Example: a channel of 100 towards 200 with k 0.25 gives 100 + 100 * 0.25 = 125. For k in
    // 0..1 the result lies between the two channels, so the cast cannot overflow.
    auto channel = [k](uint8_t a, uint8_t b) { return static_cast<uint8_t>(a + (static_cast<double>(b) - a) * k); };
    return CColor(channel(from.red, to.red), channel(from.green, to.green), channel(from.blue, to.blue), 255);
}

}  // namespace

FamilyTextButton::FamilyTextButton(const CRect& size, IControlListener* listener, int32_t tag, UTF8StringPtr title,
                                   Style style, bool powerLook)
    : CTextButton(size, listener, tag, title, style), powerLook(powerLook) {}

// The copy keeps the look and the reduced-motion setting but starts unhovered and without a timer,
// with its lastTick taken at its own construction.
FamilyTextButton::FamilyTextButton(const FamilyTextButton& other)
    : CTextButton(other), ThemeAware(other), powerLook(other.powerLook), reducedMotion(other.reducedMotion) {}

FamilyTextButton::~FamilyTextButton() {
    if (hoverTimer)
        hoverTimer->stop();
}

CColor FamilyTextButton::accentColor() const {
    return isModuleButton() && palette().isLight() ? paletteColor(13) : paletteColor(7);
}

// Only switching it on acts at once: any running fade stops and hoverAmount jumps to 1 or 0 by the
// current hover. Switching it off leaves the amount, and the next entry or exit animates.
void FamilyTextButton::setReducedMotion(bool state) {
    reducedMotion = state;
    if (!state)
        return;
    if (hoverTimer)
        hoverTimer->stop();
    hoverAmount = hovered ? 1.f : 0.f;
    invalid();
}

// The timer is made once, stopped, and reused for every later fade. lastTick is reset so that the
// first tick measures only the time since this start, not since the previous fade.
void FamilyTextButton::startHoverAnimation() {
    if (reducedMotion) {
        hoverAmount = hovered ? 1.f : 0.f;
    } else {
        if (!hoverTimer)
            hoverTimer = VSTGUI::owned(new CVSTGUITimer(this, kHoverIntervalMs, false));
        lastTick = monotonicNanos();
        hoverTimer->start();
    }
    invalid();
}

void FamilyTextButton::stopHover() {
    if (hoverTimer)
        hoverTimer->stop();
    hovered = false;
    hoverAmount = 0;
}

CMessageResult FamilyTextButton::notify(CBaseObject* sender, IdStringPtr message) {
    if (hoverTimer && sender == hoverTimer.get() && message == CVSTGUITimer::kMsgTimer) {
        hoverTick();
        return kMessageNotified;
    }
    return CTextButton::notify(sender, message);
}

void FamilyTextButton::hoverTick() {
    // A button without a frame, or one that is hidden, fully transparent or clipped away, shows no
    // fade, so the animation ends here with the hover cleared.
    if (!getFrame() || !isVisible() || !(getAlphaValue() > 0) || getVisibleViewSize().isEmpty()) {
        stopHover();
        return;
    }
    const uint64_t now = monotonicNanos();
    const double elapsed = (static_cast<double>(now) - static_cast<double>(lastTick)) * 1e-9;
    // A negative difference counts as 0 and a long stall as at most kMaxHoverStep, so one late
    // tick closes at most 1 - exp(-0.1 / 0.035), about 94 %, of the remaining gap.
    const double dt = std::clamp(elapsed, 0.0, kMaxHoverStep);
    lastTick = now;
    const double target = hovered ? 1.0 : 0.0;
    // Each tick closes the fraction 1 - exp(-dt / 0.035) of the gap. At dt 0.016 that is about
    // 0.37, so from 0 the amount goes 0.37, 0.60, 0.75 and so on. The gap 0.63^n drops below 0.015
    // after 10 ticks, about 160 ms.
    double amount = hoverAmount + (1 - std::exp(-dt / kHoverTimeConstant)) * (target - hoverAmount);
    if (std::abs(target - amount) < kHoverSnap) {
        amount = target;
        hoverTimer->stop();
    }
    hoverAmount = static_cast<float>(amount);
    invalid();
}

CMouseEventResult FamilyTextButton::onMouseEntered(CPoint&, const CButtonState&) {
    // A disabled button ignores entry, while exit is always taken so that a highlight already
    // begun can fade out.
    if (!getMouseEnabled())
        return kMouseEventNotHandled;
    hovered = true;
    startHoverAnimation();
    return kMouseEventHandled;
}

CMouseEventResult FamilyTextButton::onMouseExited(CPoint&, const CButtonState&) {
    hovered = false;
    startHoverAnimation();
    return kMouseEventHandled;
}

bool FamilyTextButton::removed(CView* parent) {
    stopHover();
    return CTextButton::removed(parent);
}

void FamilyTextButton::setMouseEnabled(bool state) {
    if (!state)
        stopHover();
    CTextButton::setMouseEnabled(state);
}

void FamilyTextButton::applyTheme(const ThemePalette& palette, const IUIDescription* description) {
    ThemeAware::applyTheme(palette, description);
    const bool section = isModuleButton() && palette.isLight() && !powerLook;
    setTextColor(paletteColor(section ? 2 : 4));
    setTextColorHighlighted(paletteColor(section ? 14 : 4));
    setFrameColor(paletteColor(section ? 4 : 6));
    setFrameColorHighlighted(paletteColor(section ? 13 : 7));
    setFrameWidth(1);
    setRoundRadius(5);
    if (description) {
        // Gradient names join skin, kind and state, for example Dual04SectionOff for a module
        // button under the light skin. A name the description lacks leaves the previous gradient
        // in place.
        const std::string prefix = palette.themeId == kDarkThemeId ? "Dual11" : "Dual04";
        const char* kind = powerLook ? "Power" : (isModuleButton() && palette.isLight() ? "Section" : "Native");
        if (CGradient* g = description->getGradient((prefix + kind + "Off").c_str()))
            setGradient(g);
        if (CGradient* g = description->getGradient((prefix + kind + "On").c_str()))
            setGradientHighlighted(g);
    }
    invalid();
}

void FamilyTextButton::draw(CDrawContext* context) {
    // The hover and selection colours are set for this drawing only (directly, so that drawing
    // does not ask for another redraw) and put back afterwards.
    const CColor frame = frameColor, frameHighlighted = frameColorHighlighted;
    const CColor accent = accentColor();
    const bool value = getValueNormalized() >= 0.5f;
    const bool on = isModuleButton() && value;
    const double k = std::clamp(static_cast<double>(hoverAmount), 0.0, 1.0);
    const bool hoverShown = k > 0 && getMouseEnabled();
    // The selection frame wins over hover: a selected module button takes the accent fully and is
    // not blended.
    if (on) {
        frameColorHighlighted = accent;
    } else if (hoverShown) {
        frameColor = towards(frame, accent, k);
        frameColorHighlighted = towards(frameHighlighted, accent, k);
    }
    {
        DrawStateGuard guard(context);
        CTextButton::draw(context);
        CRect inset = getViewSize();
        inset.inset(2, 2);
        context->setDrawMode(kAntiAliasing | kNonIntegralMode);
        if (!powerLook) {
            if (hoverShown && !on) {
                // The tint's opacity follows the fade: at k 0.5 its alpha is 17 of 255.
                context->setFillColor(withAlpha(accent, static_cast<uint8_t>(k * 34)));
                context->drawRect(inset, kDrawFilled);
            }
            if (value && !isModuleButton() && inset.getHeight() >= 18) {
                context->setFillColor(withAlpha(accent, 210));
                context->drawRect(CRect(inset.left + 4, inset.bottom - 2.5, inset.right - 4, inset.bottom - 0.5),
                                  kDrawFilled);
            }
        }
        if (on) {
            CRect r = getViewSize();
            r.inset(1.8, 1.8);
            context->setFrameColor(accent);
            context->setLineWidth(2.3);
            context->drawRect(r, kDrawStroked);
        }
        // The keyboard focus, which only Tab gives a button (a click leaves the keys to the host).
        if (CFrame* f = getFrame(); f && f->getFocusView() == this) {
            CRect r = getViewSize();
            r.inset(3, 3);
            context->setFrameColor(accent);
            context->setLineWidth(1.5);
            context->drawRect(r, kDrawStroked);
        }
        if (powerLook) {
            const CRect r = getViewSize();
            const double d = std::min(r.getWidth(), r.getHeight());
            const CPoint c = r.getCenter();
            CColor color = paletteColor(5);
            if (value)
                color = palette().isLight() ? paletteColor(2) : kPowerOnDark;
            context->setFrameColor(color);
            context->setLineWidth(1.8);
            context->setLineStyle(CLineStyle(CLineStyle::kLineCapRound, CLineStyle::kLineJoinRound));
            // An open ring from 40 to 320 degrees clockwise from straight up, and the stem.
            const double radius = 0.23 * d;
            LineList ring;
            auto point = [&](double deg) {
                const double a = deg * kPi / 180.0;
                return CPoint(c.x + radius * std::sin(a), c.y - radius * std::cos(a));
            };
            // 24 chords of about 11.7 degrees each approximate the arc. Because x uses sin and y
            // subtracts cos in the downward-growing y, angles run clockwise from straight up. At d
            // 20 the radius is 4.6 and the stem 5.75 long.
            for (int i = 0; i < 24; ++i)
                ring.emplace_back(point(40 + 280.0 * i / 24), point(40 + 280.0 * (i + 1) / 24));
            context->drawLines(ring);
            context->drawLine(c, CPoint(c.x, c.y - 0.2875 * d));
        }
    }
    // Restored after the guard's scope so that later reads and theme changes see the themed
    // colours. setDirty(false) marks the view as drawn.
    frameColor = frame;
    frameColorHighlighted = frameHighlighted;
    setDirty(false);
}

}  // namespace morvaskelde::vudozizudiru
