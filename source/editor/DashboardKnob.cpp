/*
 * Draws the dashboard knobs in code and adds item stepping for list parameters. drawKnobFace
 * derives every size from the box's shorter side. It paints the shadow, face, highlight and rim,
 * then the track and value arcs through drawArcSegments, and finally a pointer, all in colours
 * from knobColors. DashboardAlgorithmKnob overrides those colours with an orange accent and routes
 * every value through snapToItem. It also fetches the value's text from the edit controller
 * through utf16ToUtf8 and wraps it under the face with wrapLabel. Arrow, Home and End keys and
 * Ctrl+wheel become single edits bracketed by beginEdit and endEdit.
 */
#include "editor/DashboardKnob.h"

#include <algorithm>
#include <cmath>

#include "pluginterfaces/vst/ivsteditcontroller.h"

namespace morvaskelde::vudozizudiru {

using namespace VSTGUI;

namespace {

constexpr double kPi = 3.14159265358979323846;
double degrees(double radians) {
    return radians * 180.0 / kPi;
}

// The accent of the algorithm knob: orange, a darker orange on the light skin.
constexpr CColor kAlgorithmAccent{255, 145, 61, 255};
constexpr CColor kAlgorithmAccentLight{191, 86, 0, 255};

// High surrogates are 0xD800..0xDBFF and low surrogates are 0xDC00..0xDFFF.
bool isHighSurrogate(char16_t u) {
    return u >= 0xD800 && u < 0xDC00;
}
bool isLowSurrogate(char16_t u) {
    return u >= 0xDC00 && u < 0xE000;
}

bool noModifiers(const KeyboardEvent& event) {
    return event.modifiers.empty();
}

}  // namespace

std::string utf16ToUtf8(const char16_t* text, std::size_t capacity) {
    std::string out;
    if (!text)
        return out;
    for (std::size_t i = 0; i < capacity && text[i] != 0; ++i) {
        const char16_t u = text[i];
        // A pair is combined only when its low half lies within capacity. For example, 0xD83D
        // followed by 0xDE00 becomes 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        if (isHighSurrogate(u) && i + 1 < capacity && isLowSurrogate(text[i + 1])) {
            out += toUTF8(0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00));
            ++i;
        } else {
            out += toUTF8(u);
        }
    }
    return out;
}

std::pair<std::string, std::string> wrapLabel(const std::string& text, int limit) {
    const std::size_t n = text.size();
    // A negative limit counts as 0. For "Spectral Flux" with limit 8, the blank at index 8 is at
    // least 8 / 3, so the lines are "Spectral" and "Flux".
    const std::size_t lim = static_cast<std::size_t>(std::max(limit, 0));
    if (n <= lim)
        return {text, {}};
    std::size_t cut = lim;
    const std::size_t blank = text.rfind(' ', lim);
    // A blank before limit / 3 is ignored, and the cut then falls exactly at limit, even in the
    // middle of a word.
    if (blank != std::string::npos && blank >= lim / 3)
        cut = blank;
    std::string first = text.substr(0, cut);
    std::size_t rest = cut;
    // Exactly one blank at the cut is dropped; any further blanks stay at the start of the second
    // line.
    if (rest < n && text[rest] == ' ')
        ++rest;
    std::string second = text.substr(rest);
    if (second.size() > lim) {
        // With limit 8, a 15-byte remainder such as "Harmonic Series" becomes "Harmon..", which is
        // 8 bytes.
        second.resize(lim <= 2 ? lim : lim - 2);
        second += "..";
    }
    return {first, second};
}

void drawArcSegments(CDrawContext* context, double cx, double cy, double r, double from, double to) {
    // The knob's angles are floats: a sweep within a millionth of a degree of a whole number of
    // steps counts as that number (270 degrees are 36 segments, not 37).
    const int n = std::max(1, static_cast<int>(std::ceil(std::abs(to - from) / 7.5 - 1e-6)));
    LineList lines;
    lines.reserve(static_cast<std::size_t>(n));
    auto point = [&](int i) {
        // Points are spaced evenly in degrees and converted to radians. Because y grows downward,
        // increasing angles run clockwise on screen.
        const double a = (from + (to - from) * i / n) * kPi / 180.0;
        return CPoint(cx + r * std::cos(a), cy + r * std::sin(a));
    };
    CPoint previous = point(0);
    for (int i = 1; i <= n; ++i) {
        const CPoint next = point(i);
        lines.emplace_back(previous, next);
        previous = next;
    }
    // All segments are joined end to end and drawn with one drawLines call.
    context->drawLines(lines);
}

void drawKnobFace(const DashboardKnob& knob, CDrawContext* context, double w, double h) {
    const double m = std::min(w, h);
    const double lw = std::clamp(m * 0.0425, 1.6, 3.2);
    const double ar = m / 2 - 0.75 - lw / 2;
    // For a 56-unit box, lw is 2.38, ar is 26.06 and R is 26.06 - 1.19 - 1.96 = 22.91.
    const double R = ar - lw / 2 - std::max(m * 0.035, 1.5);
    // The negated comparison also returns when R is NaN.
    if (!(R >= 4))
        return;
    const double cx = w / 2, cy = h / 2;
    const double v = std::clamp(static_cast<double>(knob.getValueNormalized()), 0.0, 1.0);
    // The start and range angles are in radians. They feed cos and sin directly and are converted
    // with degrees() only for the arcs.
    const double start = knob.getStartAngle(), range = knob.getRangeAngle();
    const double valueAngle = start + range * v;
    const KnobColors colors = knob.knobColors();

    context->setDrawMode(kAntiAliasing | kNonIntegralMode);
    // Shadow: two soft ellipses under the face, a little low.
    context->setFillColor(withAlpha(colors.shadow, 22));
    context->drawEllipse(CRect(cx - R - 1.8, cy - R - 0.4, cx + R + 1.8, cy + R + 3.2), kDrawFilled);
    context->setFillColor(withAlpha(colors.shadow, 34));
    context->drawEllipse(CRect(cx - R - 0.9, cy - R + 0.1, cx + R + 0.9, cy + R + 1.9), kDrawFilled);
    // Face, then a highlight built from shrinking circles drawn towards the upper left.
    context->setFillColor(colors.face);
    context->drawEllipse(CRect(cx - R, cy - R, cx + R, cy + R), kDrawFilled);
    context->setFillColor(withAlpha(colors.highlight, 17));
    // Twelve translucent circles shrink to 26% of R, and their centres move 0.42 of the shrink
    // toward the upper left. Their overlap is densest there.
    for (int i = 1; i <= 12; ++i) {
        const double r = R * (1 - i * 0.74 / 12);
        const double shift = 0.42 * (R - r);
        context->drawEllipse(CRect(cx - shift - r, cy - shift - r, cx - shift + r, cy - shift + r), kDrawFilled);
    }
    // Rim.
    context->setFrameColor(colors.rim);
    context->setLineWidth(1.1);
    const double rr = R - 0.55;
    context->drawEllipse(CRect(cx - rr, cy - rr, cx + rr, cy + rr), kDrawStroked);
    // Track and value arcs.
    context->setLineStyle(CLineStyle(CLineStyle::kLineCapRound, CLineStyle::kLineJoinRound));
    context->setLineWidth(lw);
    // Each arc is skipped when its sweep is 0.75 degrees or less, so a value of 0 draws only the
    // track and a value of 1 only the value arc. The track goes from the value angle to the end,
    // then the value arc from the start.
    if (std::abs(degrees(range * (1 - v))) > 0.75) {
        context->setFrameColor(colors.track);
        drawArcSegments(context, cx, cy, ar, degrees(valueAngle), degrees(start + range));
    }
    if (std::abs(degrees(range * v)) > 0.75) {
        context->setFrameColor(colors.valueArc);
        drawArcSegments(context, cx, cy, ar, degrees(start), degrees(valueAngle));
    }
    // Pointer, unless a handle bitmap or a handle drawing style takes its place.
    const int32_t style = knob.getDrawStyle();
    // The pointer runs from 30% to 82% of the face radius along the value angle. draw calls
    // drawHandle in exactly the cases with a bitmap or the circle style, and neither is drawn when
    // only the skip style is set.
    if (!knob.getHandleBitmap() && !(style & CKnob::kHandleCircleDrawing) && !(style & CKnob::kSkipHandleDrawing)) {
        context->setLineWidth(std::clamp(R * 0.12, 2.0, 3.4));
        context->setFrameColor(colors.pointer);
        const double c = std::cos(valueAngle), s = std::sin(valueAngle);
        context->drawLine(CPoint(cx + 0.3 * R * c, cy + 0.3 * R * s), CPoint(cx + 0.82 * R * c, cy + 0.82 * R * s));
    }
}

//------------------------------------------------------------------------------------------
// DashboardKnob
//------------------------------------------------------------------------------------------
DashboardKnob::DashboardKnob(const CRect& size, IControlListener* listener, int32_t tag, CBitmap* background)
    : CKnob(size, listener, tag, background, nullptr, CPoint(0, 0), 0) {
    // Focus lets the arrow, Home and End keys reach the algorithm knob.
    setWantsFocus(true);
}

KnobColors DashboardKnob::knobColors() const {
    // themed is set by applyTheme, and the shown code never resets it. On light palettes the face
    // is a mix of palette colours 15 and 6.
    if (themed) {
        const ThemePalette& p = palette();
        KnobColors k;
        k.face = p.isLight() ? mixColor(p.color(15), p.color(6), 0.3) : p.color(15);
        k.highlight = p.color(14);
        k.rim = p.color(6);
        k.shadow = p.color(12);
        k.track = mixColor(p.color(6), p.color(1), 0.45);
        k.valueArc = p.color(7);
        k.pointer = p.color(4);
        return k;
    }
    // Before any theme is applied, all seven colours are derived from the handle and handle-shadow
    // colours.
    const CColor handle = getColorHandle(), shadow = getColorShadowHandle();
    KnobColors k;
    k.face = mixColor(shadow, handle, 0.1);
    k.highlight = mixColor(k.face, handle, 0.4);
    k.rim = mixColor(shadow, handle, 0.45);
    k.shadow = shadow;
    k.track = mixColor(k.face, handle, 0.3);
    k.valueArc = handle;
    k.pointer = handle;
    return k;
}

void DashboardKnob::applyTheme(const ThemePalette& palette, const IUIDescription* description) {
    ThemeAware::applyTheme(palette, description);
    themed = true;
    invalid();
}

void DashboardKnob::draw(CDrawContext* context) {
    DrawStateGuard guard(context);
    const CRect r = getViewSize();
    // The face is drawn with the view's top-left corner as the origin and is skipped when either
    // side is 8 units or less.
    if (r.getWidth() > 8 && r.getHeight() > 8) {
        CDrawContext::Transform origin(*context, CGraphicsTransform().translate(r.left, r.top));
        drawKnobFace(*this, context, r.getWidth(), r.getHeight());
    }
    const int32_t style = getDrawStyle();
    if (getHandleBitmap() || ((style & kHandleCircleDrawing) && !(style & kSkipHandleDrawing)))
        drawHandle(context);
    setDirty(false);
}

void DashboardKnob::onMouseWheelEvent(MouseWheelEvent& event) {
    // Without Ctrl the event returns unconsumed, so it reaches the scroll view.
    if (!event.modifiers.has(ModifierKey::Control))
        return;
    CKnob::onMouseWheelEvent(event);
}

//------------------------------------------------------------------------------------------
// DashboardAlgorithmKnob
//------------------------------------------------------------------------------------------
DashboardAlgorithmKnob::DashboardAlgorithmKnob(const CRect& size, IControlListener* listener, int32_t tag,
                                               CBitmap* background, int32_t steps, std::string label,
                                               Steinberg::Vst::IEditController* controller)
    : DashboardKnob(size, listener, tag, background),
      controller(controller),
      itemSteps(std::max<int32_t>(steps, 0)),
      label(std::move(label)) {}

KnobColors DashboardAlgorithmKnob::knobColors() const {
    KnobColors k = DashboardKnob::knobColors();
    // The light accent is used only when a theme has been applied and its palette is light. The
    // same colour replaces both the value arc and the pointer.
    const CColor accent = isThemed() && palette().isLight() ? kAlgorithmAccentLight : kAlgorithmAccent;
    k.valueArc = accent;
    k.pointer = accent;
    return k;
}

float DashboardAlgorithmKnob::snapToItem(float x) const {
    const float lo = getMin(), hi = getMax();
    if (itemSteps == 0 || !(lo < hi))
        return x;
    // With min 0, max 1 and 4 steps, x = 0.3 gives t = 0.3 and round(1.2) = 1, so the result is
    // 0.25. x = 0.375 rounds 1.5 up to 2, giving 0.5, and values outside the range clamp to its
    // ends.
    const double t = std::clamp((static_cast<double>(x) - lo) / (static_cast<double>(hi) - lo), 0.0, 1.0);
    const double k = std::round(itemSteps * t);  // halves away from zero
    return static_cast<float>(lo + k * (static_cast<double>(hi) - lo) / itemSteps);
}

void DashboardAlgorithmKnob::setValue(float x) {
    // Every value set here, including values from the host, is snapped to an item before the
    // tooltip is refreshed.
    DashboardKnob::setValue(snapToItem(x));
    updateTooltip();
}

void DashboardAlgorithmKnob::valueChanged() {
    setValue(snapToItem(getValue()));
    if (controller && getTag() >= 0) {
        const double current = controller->getParamNormalized(static_cast<Steinberg::Vst::ParamID>(getTag()));
        // The listeners are not notified when the controller already holds this normalized value
        // within 1e-7. With no controller or a negative tag, they are always notified.
        if (std::abs(current - static_cast<double>(getValueNormalized())) < 1e-7)
            return;
    }
    DashboardKnob::valueChanged();
}

void DashboardAlgorithmKnob::editTo(float target) {
    beginEdit();
    // Bypasses this class's setValue, then refreshes the tooltip itself. The later valueChanged
    // re-snaps a value that is already on an item.
    DashboardKnob::setValue(snapToItem(target));
    updateTooltip();
    valueChanged();
    endEdit();
    invalid();
}

void DashboardAlgorithmKnob::stepItem(int direction) {
    if (itemSteps == 0)
        return;
    const float step = (getMax() - getMin()) / static_cast<float>(itemSteps);
    // The inner snapToItem first moves an in-between value onto an item. With 0..1 and 4 steps, +1
    // from 0.5 gives 0.75, while +1 from 1 gives 1.25, which clamps back to 1.
    editTo(snapToItem(snapToItem(getValue()) + static_cast<float>(direction) * step));
}

void DashboardAlgorithmKnob::updateTooltip() {
    if (!controller || getTag() < 0)
        return;
    // The zeroed buffer guarantees a terminating zero for utf16ToUtf8 even when the host writes a
    // short string.
    Steinberg::Vst::String128 buffer{};
    if (controller->getParamStringByValue(static_cast<Steinberg::Vst::ParamID>(getTag()), getValueNormalized(),
                                          buffer) != Steinberg::kResultOk)
        return;
    std::string fetched = utf16ToUtf8(reinterpret_cast<const char16_t*>(buffer), 128);
    // The tooltip is rebuilt and the view redrawn only when the fetched text changes.
    if (fetched == text)
        return;
    text = std::move(fetched);
    const std::string tip = (label.empty() ? text : label + ": " + text) + kTooltipSuffix;
    setTooltipText(tip.c_str());
    invalid();
}

void DashboardAlgorithmKnob::draw(CDrawContext* context) {
    DrawStateGuard guard(context);
    if (text.empty())
        updateTooltip();
    const CRect r = getViewSize();
    const bool tall = r.getHeight() >= 80;
    const double fs = tall ? 13 : 11;
    // d is the face diameter: the width, or the height minus 34 (tall views) or 26, whichever is
    // smaller. An 80 x 110 view gets d = 76 and a 13-point font.
    const double d = std::max(0.0, std::min(r.getWidth(), r.getHeight() - (tall ? 34 : 26)));
    if (d > 8) {
        CDrawContext::Transform box(*context, CGraphicsTransform().translate(r.left + (r.getWidth() - d) / 2, r.top));
        drawKnobFace(*this, context, d, d);
    }
    // The wrap limit in bytes is the width divided by 0.56 of the font size, and at least 6. The
    // 80-wide view gets floor(80 / 7.28) = 10.
    const int limit = std::max(6, static_cast<int>(std::floor(r.getWidth() / (fs * 0.56))));
    const auto [first, second] = wrapLabel(text, limit);
    CRect clip;
    context->getClipRect(clip);
    // The clip is narrowed to the view, so long text cannot spill onto neighbouring controls.
    clip.bound(r);
    context->setClipRect(clip);
    // The context keeps a reference to its font until its state is restored: heap fonts only.
    auto font = VSTGUI::makeOwned<CFontDesc>(*kNormalFont);
    font->setSize(fs);
    context->setFont(font);
    context->setFontColor(paletteColor(4));
    context->drawString(first.c_str(), CRect(r.left, r.top + d + 2, r.right, r.top + d + fs + 6), kCenterText);
    if (!second.empty())
        context->drawString(second.c_str(), CRect(r.left, r.top + d + fs + 5, r.right, r.top + d + 2 * fs + 9),
                            kCenterText);
    setDirty(false);
}

void DashboardAlgorithmKnob::onMouseWheelEvent(MouseWheelEvent& event) {
    if (!event.modifiers.has(ModifierKey::Control))
        return;
    // Ctrl with a vertical delta steps one item by the sign of deltaY and consumes the event. Ctrl
    // with no vertical delta or no steps does nothing and leaves the event unconsumed.
    if (itemSteps > 0 && event.deltaY != 0) {
        stepItem(event.deltaY > 0 ? 1 : -1);
        event.consumed = true;
    }
}

void DashboardAlgorithmKnob::onKeyboardEvent(KeyboardEvent& event) {
    // Key-ups and keys pressed with any modifier go to the plain knob's handling.
    if (event.type != EventType::KeyDown || !noModifiers(event)) {
        DashboardKnob::onKeyboardEvent(event);
        return;
    }
    // Home and End jump to the ends of the range, Left and Down step down, and Up and Right step
    // up. Other keys go to the base handler and are not marked consumed here.
    switch (event.virt) {
        case VirtualKey::Home:
            editTo(getMin());
            break;
        case VirtualKey::End:
            editTo(getMax());
            break;
        case VirtualKey::Left:
        case VirtualKey::Down:
            stepItem(-1);
            break;
        case VirtualKey::Up:
        case VirtualKey::Right:
            stepItem(+1);
            break;
        default:
            DashboardKnob::onKeyboardEvent(event);
            return;
    }
    event.consumed = true;
}

}  // namespace morvaskelde::vudozizudiru
