#pragma once

// The plug-in window. The UI description lays the editor out on a canvas 1536 units wide whose
// height (the content height) is 920 to 2400 units, 1104 by default. The window always shows the
// whole width, so its width fixes the zoom (pixels per unit, the host's content scale
// included), and the zoom moves in steps of 1/48: the window is a whole number of 32-pixel
// columns wide. The zoom is limited to 0.5..2, narrowed on small screens to what fits the
// work area of the window's monitor.
//
// The editor resizes itself only by asking the host (applyZoom); the host's onSize then sets
// the quantised size, derives the content height from it and reports the user zoom (zoom /
// content scale) through zoomChanged.

#include <functional>

#include "ui/vst3editor.h"

namespace morvaskelde::vudozizudiru {

class ProportionalEditor : public VSTGUI::VST3Editor {
public:
    static constexpr double kCanvasWidth = 1536.0;
    static constexpr double kDefaultContentHeight = 1104.0;
    static constexpr double kMinContentHeight = 920.0;
    static constexpr double kMaxContentHeight = 2400.0;
    static constexpr double kZoomSteps = 48.0;  // zoom quantum 1/48: 32 pixels of width
    static constexpr double kDefaultZoom = 0.75;
    static constexpr double kMinZoom = 0.5;
    static constexpr double kMaxZoom = 2.0;

    // `storedZoom` is the user zoom to start from (0 or less, or not finite: none).
    ProportionalEditor(Steinberg::Vst::EditController* controller, VSTGUI::UTF8StringPtr templateName,
                       VSTGUI::UTF8StringPtr xmlFile, double storedZoom);

    // Told the user zoom after every successful host resize and content-scale change.
    std::function<void(double userZoom)> zoomChanged;
    void setStoredZoom(double z) { storedZoom = z; }
    double getStoredZoom() const { return storedZoom; }

    //---- the framework editor
    bool open(void* parent, const VSTGUI::PlatformType& type) override;
    void close() override;
    // The frame is opaque with the dark opening colour until the skin's colour replaces it.
    void frameOpened(VSTGUI::CFrame* frame) override;
    bool isOpen() const { return windowOpen; }

    //---- IPlugView
    Steinberg::tresult PLUGIN_API getSize(Steinberg::ViewRect* rect) override;
    Steinberg::tresult PLUGIN_API onSize(Steinberg::ViewRect* rect) override;
    Steinberg::tresult PLUGIN_API canResize() override { return Steinberg::kResultTrue; }
    Steinberg::tresult PLUGIN_API checkSizeConstraint(Steinberg::ViewRect* rect) override;
    //---- framework editor interface
    int32_t getKnobMode() const override { return VSTGUI::kLinearMode; }
    bool beforeSizeChange(const VSTGUI::CRect& newSize, const VSTGUI::CRect& oldSize) override;
    //---- IPlugViewContentScaleSupport
    Steinberg::tresult PLUGIN_API setContentScaleFactor(ScaleFactor factor) override;

    //---- zoom operations (each false while there is no frame)
    // Asks the host for the window of zoom z (clamped, quantised) and content height H
    // (clamped); the host's answer.
    bool applyZoom(double z, double contentHeight);
    bool setZoom(double z) { return applyZoom(z, contentHeight); }
    // Steps the zoom by d rounded to 1/48 steps (the zoom commands use -0.05 and +0.05).
    bool stepZoom(double d);
    bool fitToScreen();
    // The height grip: the current zoom with a content height of px / zoom.
    bool setPixelHeight(double px);
    double pixelHeight() const;
    // A new content height at the current zoom.
    bool requestContentHeight(double h) { return applyZoom(currentZoom(), h); }
    // Stretches the full-width views to a content height (at least 920) without a resize.
    void setContentHeight(double h);
    double getContentHeight() const { return contentHeight; }

    // Pixels per unit now (the window's), or the opening zoom while there is no frame.
    double currentZoom() const;
    // currentZoom / content scale.
    double userZoom() const;
    double getInitialZoom() const { return initialZoom; }
    const Steinberg::ViewRect& getLastHostRect() const { return lastHostRect; }
    // Width and height of the work area of the window's monitor (1024 x 768 when unknown).
    VSTGUI::CPoint monitorWorkArea() const;

    //---- the size rules
    static double fitZoom(const VSTGUI::CPoint& workArea);
    static double clampZoom(double z, double fit);
    static double clampContentHeight(double h, double z, double pixelLimit);
    static double pixelLimit(const VSTGUI::CPoint& workArea);
    // Units of 1/48 in a zoom (rounded down, at least 1).
    static int units(double z);
    static int widthForUnits(int u) { return 32 * u; }
    static int pixelHeightFor(int u, double contentHeight);
    static double effectiveZoom(const VSTGUI::CPoint& workArea, double scale, double storedZoom);

private:
    double scale() const;
    void stretchFullWidthViews();
    // Every split view lays the window out again at its split position.
    void relayoutSplitViews();

    double storedZoom;
    Steinberg::ViewRect lastHostRect{0, 0, 960, 690};
    double contentHeight{kDefaultContentHeight};
    bool windowOpen{false};
    bool resizingInternally{false};
    bool inOnSize{false};
    void* parentWindow{nullptr};
    double initialZoom{kDefaultZoom};
};

}  // namespace morvaskelde::vudozizudiru
