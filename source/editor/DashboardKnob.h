#pragma once

// The dashboard's rotary controls, drawn in code from the theme palette at whatever size the
// layout gives them. DashboardKnob is the plain knob; DashboardAlgorithmKnob steps through the
// items of a list parameter (algorithms, models, shapes), shows the current item's text under
// the knob and keeps it in its tooltip. Both leave the plain mouse wheel to the dashboard's
// scroll view: only Ctrl+wheel turns them.

#include "editor/ThemeAware.h"
#include "ui/controls.h"

#include <cstdint>
#include <string>
#include <utility>

namespace Steinberg::Vst {
class IEditController;
}

namespace morvaskelde::vudozizudiru {

// The seven colours of a knob face.
struct KnobColors {
    VSTGUI::CColor face, highlight, rim, shadow, track, valueArc, pointer;
};

// A host string (UTF-16, up to its first zero unit or 128 units) as UTF-8: a high surrogate
// followed by a low one is one 4-byte sequence; every other unit, a lone surrogate included, is
// encoded by its own value.
std::string utf16ToUtf8(const char16_t* text, std::size_t capacity = 128);

// Splits a value text into two lines for `limit` bytes a line: at the last blank at or before
// `limit` unless that lies before limit / 3, else at `limit`; the second line is cut to
// limit - 2 bytes and ".." when it is still too long.
std::pair<std::string, std::string> wrapLabel(const std::string& text, int limit);

// Draws the straight lines that stand for an arc of radius r about (cx, cy) from `from` to `to`
// degrees: one segment per 7.5 degrees or part of it, at least one.
void drawArcSegments(VSTGUI::CDrawContext* context, double cx, double cy, double r, double from, double to);

class DashboardKnob;
// Draws a knob's face, arcs and pointer in a w x h box at the context's origin; nothing when
// the face radius would be below 4 units.
void drawKnobFace(const DashboardKnob& knob, VSTGUI::CDrawContext* context, double w, double h);

class DashboardKnob : public VSTGUI::CKnob, public gui::ThemeAware {
public:
    DashboardKnob(const VSTGUI::CRect& size, VSTGUI::IControlListener* listener, int32_t tag,
                  VSTGUI::CBitmap* background);
    DashboardKnob(const DashboardKnob&) = default;

    VSTGUI::CView* newCopy() const override { return new DashboardKnob(*this); }
    void draw(VSTGUI::CDrawContext* context) override;
    // Only Ctrl+wheel turns the knob; a plain wheel is left to the scroll view.
    void onMouseWheelEvent(VSTGUI::MouseWheelEvent& event) override;
    // From the palette once themed, else from the handle and handle-shadow colours.
    virtual KnobColors knobColors() const;

    void applyTheme(const ThemePalette& palette, const VSTGUI::IUIDescription* description) override;
    bool isThemed() const { return themed; }

private:
    bool themed{false};
};

class DashboardAlgorithmKnob : public DashboardKnob {
public:
    // `steps` is the list's step count (its items minus one): the knob stops at steps + 1
    // values; 0 turns stepping off. The controller gives the value texts and may be null.
    DashboardAlgorithmKnob(const VSTGUI::CRect& size, VSTGUI::IControlListener* listener, int32_t tag,
                           VSTGUI::CBitmap* background, int32_t steps, std::string label,
                           Steinberg::Vst::IEditController* controller);
    DashboardAlgorithmKnob(const DashboardAlgorithmKnob&) = default;

    static constexpr const char* kTooltipSuffix = " | drag, arrows or Ctrl+wheel: one item; plain wheel scrolls";

    VSTGUI::CView* newCopy() const override { return new DashboardAlgorithmKnob(*this); }
    void draw(VSTGUI::CDrawContext* context) override;
    void onMouseWheelEvent(VSTGUI::MouseWheelEvent& event) override;
    void onKeyboardEvent(VSTGUI::KeyboardEvent& event) override;
    // Every value the knob takes lies on an item.
    void setValue(float value) override;
    void valueChanged() override;
    KnobColors knobColors() const override;

    // The item value nearest to x (halves away from zero); x itself without stepping or with a
    // range that is not increasing.
    float snapToItem(float x) const;
    // One item up (+1) or down (-1) as one edit.
    void stepItem(int direction);
    // Fetches the text of the current value from the controller; on a change stores it, sets
    // the tooltip and redraws.
    void updateTooltip();

    int32_t steps() const { return itemSteps; }
    const std::string& valueText() const { return text; }

private:
    // Sets an item value as one edit (begin, value, text, value changed, end).
    void editTo(float value);

    Steinberg::Vst::IEditController* controller;
    int32_t itemSteps;
    std::string label;
    std::string text;
};

}  // namespace morvaskelde::vudozizudiru
