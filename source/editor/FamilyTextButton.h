#pragma once

// The editor's themed push and toggle button: command buttons (module strip, zoom, lock,
// randomise, ...), buttons bound to toggle parameters, power switches and the preset bar's
// buttons. A text button with the theme's colours and gradients, a short animated hover
// highlight (a 16 ms timer on the monotonic clock, 35 ms time constant), an "on" underline, a
// frame for the selected module button, a focus frame, and an optional power-symbol look.

#include "editor/ThemeAware.h"
#include "editor/WorkspaceDisplay.h"
#include "ui/controls.h"
#include "ui/platform.h"

#include <cstdint>

namespace morvaskelde::vudozizudiru {

class FamilyTextButton : public VSTGUI::CTextButton, public gui::ThemeAware, public gui::ReducedMotionView {
public:
    // The workspace module strip's buttons.
    static constexpr int32_t kFirstModuleButtonTag = 16000;
    static constexpr int32_t kLastModuleButtonTag = 16022;
    static constexpr uint32_t kHoverIntervalMs = 16;
    static constexpr double kHoverTimeConstant = 0.035;  // seconds
    static constexpr double kHoverSnap = 0.015;
    static constexpr double kMaxHoverStep = 0.1;  // seconds of animation per tick at most

    FamilyTextButton(const VSTGUI::CRect& size, VSTGUI::IControlListener* listener, int32_t tag,
                     VSTGUI::UTF8StringPtr title = nullptr, Style style = kKickStyle, bool powerLook = false);
    FamilyTextButton(const FamilyTextButton& other);
    ~FamilyTextButton() override;

    VSTGUI::CMessageResult notify(VSTGUI::CBaseObject* sender, VSTGUI::IdStringPtr message) override;
    VSTGUI::CView* newCopy() const override { return new FamilyTextButton(*this); }
    void draw(VSTGUI::CDrawContext* context) override;
    void setMouseEnabled(bool state) override;
    VSTGUI::CMouseEventResult onMouseEntered(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons) override;
    VSTGUI::CMouseEventResult onMouseExited(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons) override;
    bool removed(VSTGUI::CView* parent) override;
    void applyTheme(const ThemePalette& palette, const VSTGUI::IUIDescription* description) override;

    // Hover changes jump instead of animating while it is set.
    void setReducedMotion(bool state) override;
    bool getReducedMotion() const { return reducedMotion; }
    void setPowerLook(bool state) { powerLook = state; }
    bool getPowerLook() const { return powerLook; }
    void startHoverAnimation();

    bool isHovered() const { return hovered; }
    float getHoverAmount() const { return hoverAmount; }
    bool isHoverTimerRunning() const { return hoverTimer && hoverTimer->isRunning(); }
    bool isModuleButton() const { return getTag() >= kFirstModuleButtonTag && getTag() <= kLastModuleButtonTag; }
    // Palette colour 13 for a module button under the light skin, else colour 7.
    VSTGUI::CColor accentColor() const;

private:
    void hoverTick();
    void stopHover();

    bool hovered{false};
    bool powerLook{false};
    bool reducedMotion{false};
    float hoverAmount{0};
    VSTGUI::SharedPointer<VSTGUI::CVSTGUITimer> hoverTimer;
    uint64_t lastTick{VSTGUI::monotonicNanos()};
};

}  // namespace morvaskelde::vudozizudiru
