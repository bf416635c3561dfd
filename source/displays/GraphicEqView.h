#pragma once

// The graphic equaliser: the engine's four parametric equalisers (input mid, input side, output
// mid, output side) as a frequency-response curve with draggable band handles over the live
// 64-band spectrum of the same signal, with a knob panel and a band strip for the values that
// have no handle (cut filters, Q, the input's common mid+side gain).
//
// The view polls the spectrum telemetry on a 75 ms timer while the workspace keeps it active and
// writes parameters through the controller's edit calls (a drag keeps its edits open from press
// to release). Each tick invalidates only what changed: the spectrum's bars and caption, or the
// whole view when a value it shows changed. Without a controller it draws the registry defaults
// and edits nothing.

#include <array>
#include <cstdint>
#include <string>

#include "editor/ThemeAware.h"
#include "editor/WorkspaceDisplay.h"
#include "ui/cview.h"

namespace Steinberg::Vst {
class EditController;
}

namespace morvaskelde::vudozizudiru {

class GraphicEqView : public VSTGUI::CView, public gui::ThemeAware, public gui::WorkspaceDisplay {
public:
    static constexpr std::uint32_t kTimerMs = 75;
    static constexpr int kBankCount = 4;
    static constexpr int kBandCount = 64;
    static constexpr int kMaxBands = 6;
    // A bank is fresh while its frame counter changed within this many timer ticks.
    static constexpr int kFreshTicks = 8;
    static constexpr std::uint32_t kMaxFrameAge = 1000;

    // Edit target kinds of the knob panel and the band strip (1 is a band handle).
    enum TargetKind : std::int32_t {
        kNoDrag = 0,
        kHandleDrag = 1,
        kLowCut = 2,
        kHighCut = 3,
        kBandFrequency = 4,
        kBandGain = 5,
        kBandQ = 6,
        kCommonGain = 7,
    };

    // The parameters of one page.
    struct PageParameters {
        int bandCount = 0;
        std::array<std::uint32_t, kMaxBands> gain{};
        std::array<std::uint32_t, kMaxBands> frequency{};
        std::array<std::uint32_t, kMaxBands> q{};
        std::array<std::uint32_t, kMaxBands> common{};  // input pages only; 0 on output pages
        std::uint32_t lowCut = 0;
        std::uint32_t highCut = 0;
        std::uint32_t enable = 0;
    };
    // outputPage 0 input, 1 output; sidePage 0 mid, 1 side.
    static PageParameters pageParameters(int outputPage, int sidePage);

    // Where things are, in view coordinates, for a view of width W and height H.
    struct PlotLayout {
        double left = 48, top = 40, right = 0, bottom = 0;
        double panelEdge = 0;  // E: the knob panel's left edge
        double stripTop = 0;   // S: the band strip's top
        double rowHeight = 0;  // of the knob rows
        std::array<double, 2> knobColumns{};
        double width() const { return right - left; }
        double height() const { return bottom - top; }
    };
    static PlotLayout plotLayout(double width, double height);
    static double frequencyAtX(const PlotLayout& layout, double x);
    static double xOfFrequency(const PlotLayout& layout, double hz);
    static double gainAtY(const PlotLayout& layout, double y);
    static double yOfGain(const PlotLayout& layout, double db);
    // One peaking band's response in dB at `hz`, designed at 48 kHz (gain clamped by the caller).
    static double bandResponseDb(double gainDb, double centreHz, double q, double hz);
    // "500" below 1 kHz, "2.00k" below 10 kHz, "10.0k" from there.
    static std::string frequencyText(double hz);

    GraphicEqView(const VSTGUI::CRect& size, Steinberg::Vst::EditController* controller);
    ~GraphicEqView() override;

    //---- the workspace
    void setActive(bool state) override;
    void setHistorySeconds(double) override {}
    void setReducedMotion(bool) override {}
    bool isActive() const { return active; }
    bool timerRunning() const;

    //---- parameters
    // The parameter of an edit target kind for the selected band; 0 for none.
    std::uint32_t targetParameter(int kind) const;
    double plainValue(std::uint32_t id) const;
    void setPlainValue(std::uint32_t id, double plain);
    void beginEdits(std::uint32_t first, std::uint32_t second = 0);
    void endEdits();
    void stepTarget(int kind, double delta);
    void selectBand(int band);
    // The gain a band shows and its handle stands at: band gain plus common gain (input pages),
    // clamped to +-24 dB.
    double displayedGain(int band) const;

    //---- the spectrum
    // One poll of the four banks' frame counters and band values (every bank is smoothed).
    void updateSpectrum();
    float spectrum(int bank, int band) const;
    // Timer ticks since the bank's frame counter last changed, measured on the monotonic clock.
    std::uint32_t frameAge(int bank) const;
    bool bankFresh(int bank) const { return frameAge(bank) <= static_cast<std::uint32_t>(kFreshTicks); }

    int getOutputPage() const { return outputPage; }
    int getSidePage() const { return sidePage; }
    int getSelectedBand() const { return selectedBand; }
    int getDragMode() const { return dragMode; }
    int bandCount() const { return outputPage ? 4 : 6; }
    const PlotLayout layout() const { return plotLayout(getWidth(), getHeight()); }

    //---- CView
    // A whole redraw: what it shows becomes the picture the timer compares with.
    void invalid() override;
    VSTGUI::CMessageResult notify(VSTGUI::CBaseObject* sender, VSTGUI::IdStringPtr message) override;
    void draw(VSTGUI::CDrawContext* context) override;
    void onMouseWheelEvent(VSTGUI::MouseWheelEvent& event) override;
    VSTGUI::CMouseEventResult onMouseDown(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons) override;
    VSTGUI::CMouseEventResult onMouseUp(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons) override;
    VSTGUI::CMouseEventResult onMouseMoved(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons) override;
    VSTGUI::CMouseEventResult onMouseCancel() override;
    bool attached(VSTGUI::CView* parent) override;
    bool removed(VSTGUI::CView* parent) override;

private:
    // What a draw shows besides the fixed parts: the page, the band, the values of the page's
    // parameters, the heights of the page's spectrum bars (negative: not drawn) and whether its
    // bank is fresh.
    struct Picture {
        int outputPage = -1, sidePage = -1, band = -1;
        std::array<double, 4 * kMaxBands + 3> values{};
        std::array<double, kBandCount> bars{};
        bool fresh = false;
        double width = 0.0, height = 0.0;
    };
    Picture picture() const;
    // Invalidates what differs between `shown` and `now` and keeps `now` as shown.
    void showChanges(const Picture& now);

    PageParameters page() const { return pageParameters(outputPage, sidePage); }
    int clampedBand() const;
    double commonGain(int band) const;
    // The band handle nearest to a point (view coordinates) within sqrt(limit) pixels, or -1.
    int nearestHandle(double x, double y, double squaredLimit) const;
    void resetToDefault(std::uint32_t id);
    void toggleEnable();
    void changeOnce(std::uint32_t id, double plain);
    bool canPoll() const;
    void updateTimer();

    void drawHeader(VSTGUI::CDrawContext* context, double width);
    void drawPlot(VSTGUI::CDrawContext* context, const PlotLayout& l);
    void drawSpectrum(VSTGUI::CDrawContext* context, const PlotLayout& l);
    void drawCurve(VSTGUI::CDrawContext* context, const PlotLayout& l);
    void drawHandles(VSTGUI::CDrawContext* context, const PlotLayout& l);
    void drawKnobs(VSTGUI::CDrawContext* context, const PlotLayout& l);
    void drawStrip(VSTGUI::CDrawContext* context, const PlotLayout& l, double width);

    Steinberg::Vst::EditController* controller;
    VSTGUI::SharedPointer<VSTGUI::CVSTGUITimer> timer;
    std::array<std::array<float, kBandCount>, kBankCount> spectrumValues{};
    std::array<double, kBankCount> lastFrameCounter{-1.0, -1.0, -1.0, -1.0};
    // Monotonic time of each bank's last counter change; 0: none seen.
    std::array<std::uint64_t, kBankCount> changeNanos{};
    // Monotonic time of the last poll; 0: none yet.
    std::uint64_t lastPollNanos = 0;
    int outputPage = 0;
    int sidePage = 0;
    int selectedBand = 2;
    int dragMode = kNoDrag;
    VSTGUI::CPoint lastMouse;
    VSTGUI::CPoint grabOffset;
    std::array<std::uint32_t, 2> editedIds{};
    int editedCount = 0;
    bool active = false;
    Picture shown;
};

}  // namespace morvaskelde::vudozizudiru
