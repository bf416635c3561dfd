/*
 * Draws and edits a graphic EQ in one VSTGUI view: a header with mid/side and in/out page tabs and
 * an enable button, a plot with zone columns, a gain/frequency grid, smoothed spectrum bars, the
 * summed response curve and draggable band handles, a knob panel and a band strip. The two page
 * flags choose the parameter IDs through pageParameters and the spectrum bank as sidePage + 2 *
 * outputPage. Every value is read from the controller as a plain value. Edits are bracketed either
 * by beginEdits/endEdits for drags or by changeOnce for single clicks and wheel steps. A timer
 * polls spectrum telemetry, smooths it, and compares a Picture snapshot with the one last drawn,
 * so a tick redraws only the bars and caption that changed.
 */
#include "displays/GraphicEqView.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "displays/ControllerAccess.h"
#include "displays/NumberText.h"
#include "displays/ViewDamage.h"
#include "frame/TelemetryParameter.h"
#include "frame/registry/ParameterRegistry.h"
#include "public.sdk/source/vst/vsteditcontroller.h"

namespace morvaskelde::vudozizudiru {

using namespace VSTGUI;

namespace {

// Band and displayed gains are clamped to plus or minus this, so the plot spans 48 dB from top to
// bottom.
constexpr double kMaxGainDb = 24.0;
// One timer period in seconds; frame ages and the freshness window are counted in these ticks.
constexpr double kTickSeconds = GraphicEqView::kTimerMs / 1000.0;
// A handle is grabbed within 19 px; Ctrl+wheel finds one within 40 px.
constexpr double kGrabRadiusSquared = 361.0;
constexpr double kWheelRadiusSquared = 1600.0;
// Handles are drawn as circles 16 px across, centred on the band's frequency and displayed gain.
constexpr double kHandleRadius = 8.0;

// Header tabs and buttons (view coordinates).
constexpr double kHeaderHeight = 34.0;
// Tabs sit 5 px below the top and are 24 px tall, inside the 34 px header.
constexpr double kTabTop = 5.0, kTabHeight = 24.0;
// MID spans 394 to 464 and SIDE spans 468 to 536. A press anywhere from 394 to 536 picks a side
// page, gap included, split at the SIDE tab's left edge.
constexpr double kMidTabX = 394.0, kSideTabX = 468.0, kTabsEndSide = 536.0;
// IN spans 574 to 638 and OUT spans 642 to 708, tested the same way as the mid/side pair.
constexpr double kInTabX = 574.0, kOutTabX = 642.0, kTabsEndPage = 708.0;
// Band strip.
constexpr double kStripHeight = 29.0;
// Button i starts at 82 + 39 * i and is 35 wide, which leaves a 4 px gap between neighbours that a
// press ignores.
constexpr double kBandButtonX = 82.0, kBandButtonPitch = 39.0, kBandButtonWidth = 35.0, kBandButtonHeight = 24.0;
// Lies past the sixth button's right edge (82 + 39 * 5 + 35 = 312), so a press in the last gap is
// still tested and rejected by the width check.
constexpr double kBandButtonsEnd = 320.0;

// Labels for six equal-width columns across the plot, drawn left to right in this order.
const char* const kZoneNames[6] = {"SUB", "LOW", "LOW-MID", "MID", "HIGH-MID", "HIGH"};
// Translucent column fills, passed through mapColor before use, one per zone name in the same
// order.
constexpr CColor kZoneColors[6] = {{18, 55, 97, 78}, {12, 84, 94, 70}, {73, 62, 19, 60},
                                   {11, 65, 80, 75}, {59, 32, 81, 70}, {85, 31, 52, 65}};
// Vertical grid lines are drawn at these frequencies and labelled through frequencyText.
constexpr double kGridFrequencies[] = {20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000};

// Fill of a selected tab, band button or the enabled EQ button; kTabOff fills the unselected ones.
constexpr CColor kTabOn{35, 71, 86, 255};
constexpr CColor kTabOff{19, 32, 41, 255};

// A non-finite gain counts as 0 dB before clamping, so NaN never reaches the plot mapping.
double clampGain(double db) {
    return std::clamp(std::isfinite(db) ? db : 0.0, -kMaxGainDb, kMaxGainDb);
}

double finiteOr(double v, double fallback) {
    return std::isfinite(v) ? v : fallback;
}

// Font and colour are set on every call, so callers need not restore them between texts.
void drawText(CDrawContext* context, const std::string& text, const CRect& r, double size, const CColor& color,
              CHoriTxtAlign align = kLeftText) {
    context->setFont(kNormalFont, size);
    context->setFontColor(color);
    context->drawString(text.c_str(), r, align);
}

// Writes into the caller's string and returns its buffer. The pointer stays valid only while `out`
// lives unchanged; e.g. (1, 0) gives "OUT / MID".
const char* pageName(int outputPage, int sidePage, std::string& out) {
    out = std::string(outputPage ? "OUT" : "IN") + " / " + (sidePage ? "SIDE" : "MID");
    return out.c_str();
}

// The spectrum's bars: a band's bar rises from the plot's bottom by its level (clamped to 0..1)
// to the power 1.4 over the plot's height less 20; one lower than 0.3 is not drawn.
double barHeight(const GraphicEqView::PlotLayout& l, float level) {
    // Example: level 0.5 gives 0.5^1.4 ≈ 0.379, so on a plot 220 px high the bar is about 0.379 *
    // 200 ≈ 75.8 px.
    const double v = std::clamp(static_cast<double>(level), 0.0, 1.0);
    return std::pow(v, 1.4) * (l.height() - 20.0);
}
// In pixels. Bars below this are neither drawn nor kept in the Picture (stored as -1), so tiny
// residues of a falling bar cause no redraws.
constexpr double kLowestBar = 0.3;
// Band i's bar: its left edge and its width.
struct BarColumn {
    double left, width;
};
BarColumn barColumn(const GraphicEqView::PlotLayout& l, int band) {
    const double step = l.width() / GraphicEqView::kBandCount;
    // Each column is one kBandCount-th of the plot, inset 1.5 px on both sides but never narrower
    // than 1 px; with a step of 10 px, band 3 starts at left + 31.5 and is 7 wide.
    return {l.left + band * step + 1.5, std::max(step - 3.0, 1.0)};
}
// The spectrum's caption (live, or waiting for audio data).
CRect captionRect(const GraphicEqView::PlotLayout& l) {
    // A 330 px wide, 16 px high box centred on the plot, just under its top; showChanges damages
    // the same rectangle when freshness flips.
    const double cx = (l.left + l.right) / 2.0;
    return CRect(cx - 165, l.top + 13, cx + 165, l.top + 29);
}

}  // namespace

//------------------------------------------------------------------------------------------
// Pages, layout and mappings
//------------------------------------------------------------------------------------------
GraphicEqView::PageParameters GraphicEqView::pageParameters(int outputPage, int sidePage) {
    PageParameters p;
    const bool output = outputPage != 0, side = sidePage != 0;
    // Output pages have 4 bands and input pages 6. Entries past bandCount are not filled here.
    p.bandCount = output ? 4 : 6;
    // Each base ID is band 0's. Band i uses base + i, so band 2 on the input side page has gain
    // 1176, frequency 1188 and Q 1308.
    const std::uint32_t gain = output ? (side ? 1216 : 1052) : (side ? 1174 : 1038);
    const std::uint32_t frequency = output ? (side ? 1224 : 1220) : (side ? 1186 : 1180);
    const std::uint32_t q = output ? (side ? 1316 : 1312) : (side ? 1306 : 1300);
    for (int i = 0; i < p.bandCount; ++i) {
        const auto u = static_cast<std::uint32_t>(i);
        p.gain[u] = gain + u;
        p.frequency[u] = frequency + u;
        p.q[u] = q + u;
        // Common gain exists only on input pages, at 1200 + i for both mid and side. On output
        // pages it is 0, which the rest of the view treats as "no parameter" and skips.
        p.common[u] = output ? 0 : 1200 + u;
    }
    p.lowCut = output ? 1050 : 1229;
    p.highCut = output ? 1051 : 1230;
    p.enable = output ? 1214 : 1037;
    return p;
}

GraphicEqView::PlotLayout GraphicEqView::plotLayout(double width, double height) {
    PlotLayout l;
    // The knob panel takes 262 px on the right, but its edge never moves left of 288. Width 1000
    // gives panelEdge 738 and a plot right edge of 724.
    l.panelEdge = std::max(width - 262.0, 288.0);
    l.right = l.panelEdge - 14.0;
    // The strip sits 37 px above the bottom but never above 180. Height 500 gives stripTop 463, a
    // plot bottom of 441 and a knob row height of (463 - 44) / 3 ≈ 139.7, never below 60.
    l.stripTop = std::max(height - 37.0, 180.0);
    l.bottom = l.stripTop - 22.0;
    l.rowHeight = std::max((l.stripTop - 44.0) / 3.0, 60.0);
    l.knobColumns = {l.panelEdge + 66.0, l.panelEdge + 190.0};
    return l;
}

double GraphicEqView::frequencyAtX(const PlotLayout& l, double x) {
    // Log scale from 20 Hz to 20 kHz (three decades). t = 0.5 gives 20 * sqrt(1000) ≈ 632 Hz. A
    // zero-width plot makes t NaN, which falls back to 20 Hz.
    const double t = std::clamp((x - l.left) / (l.right - l.left), 0.0, 1.0);
    return 20.0 * std::pow(1000.0, std::isfinite(t) ? t : 0.0);
}

double GraphicEqView::xOfFrequency(const PlotLayout& l, double hz) {
    const double f = std::clamp(finiteOr(hz, 20.0), 20.0, 20000.0);
    // Inverse of frequencyAtX: 632 Hz gives log10(31.6) / 3 ≈ 0.5, the middle of the plot.
    // Non-finite input counts as 20 Hz, the left edge.
    return l.left + std::clamp(std::log10(f / 20.0) / 3.0, 0.0, 1.0) * (l.right - l.left);
}

double GraphicEqView::gainAtY(const PlotLayout& l, double y) {
    // Linear: the top is +24 dB, the bottom -24 dB and the midpoint 0 dB, clamped so drags above
    // or below the plot stop at the limits.
    return clampGain(24.0 - (y - l.top) * 2.0 / (l.bottom - l.top) * 24.0);
}

double GraphicEqView::yOfGain(const PlotLayout& l, double db) {
    // Inverse of gainAtY after clamping, so every drawn gain stays within the plot.
    return l.top + (24.0 - clampGain(db)) / 48.0 * (l.bottom - l.top);
}

double GraphicEqView::bandResponseDb(double gainDb, double centreHz, double q, double hz) {
    // Gains under 1e-5 dB in magnitude, and NaN (which fails the comparison), contribute exactly 0
    // dB without evaluating the filter.
    if (!(std::abs(gainDb) >= 0.00001))
        return 0.0;
    // Non-finite centre, Q or probe frequency fall back to 1000 Hz, 1 and 1000 Hz, then are
    // clamped to ranges the 48 kHz evaluation can handle.
    const double f0 = std::clamp(finiteOr(centreHz, 1000.0), 10.0, 23040.0);
    const double bandQ = std::clamp(finiteOr(q, 1.0), 0.25, 8.0);
    const double at = std::clamp(finiteOr(hz, 1000.0), 10.0, 22000.0);
    // Peaking biquad coefficients at a fixed 48 kHz rate with A = 10^(gain/40). At the centre the
    // magnitude is A squared, so the curve peaks at gainDb; +6 dB gives A ≈ 1.413.
    const double a = std::pow(10.0, gainDb / 40.0);
    const double w0 = 2.0 * std::numbers::pi * f0 / 48000.0;
    const double alpha = std::sin(w0) / (2.0 * bandQ);
    const double b0 = 1.0 + alpha * a, b1 = -2.0 * std::cos(w0), b2 = 1.0 - alpha * a;
    const double a0 = 1.0 + alpha / a, a1 = b1, a2 = 1.0 - alpha / a;
    // H(e^jw) = (b0 + b1 z^-1 + b2 z^-2) / (a0 + a1 z^-1 + a2 z^-2)
    const double w = 2.0 * std::numbers::pi * at / 48000.0;
    const double c1 = std::cos(w), s1 = std::sin(w), c2 = std::cos(2.0 * w), s2 = std::sin(2.0 * w);
    // Real and imaginary parts of numerator and denominator on the unit circle; their squared
    // magnitude ratio gives the gain.
    const double nr = b0 + b1 * c1 + b2 * c2, ni = -(b1 * s1 + b2 * s2);
    const double dr = a0 + a1 * c1 + a2 * c2, di = -(a1 * s1 + a2 * s2);
    const double magnitude = std::sqrt((nr * nr + ni * ni) / (dr * dr + di * di));
    // The magnitude is floored at 1e-9, so a band never contributes less than -180 dB, and a
    // non-finite magnitude counts as 1, i.e. 0 dB.
    return 20.0 * std::log10(std::max(std::isfinite(magnitude) ? magnitude : 1.0, 1e-9));
}

std::string GraphicEqView::frequencyText(double hz) {
    if (!std::isfinite(hz))
        return "--";
    // Below 1 kHz the value is whole Hz. Below 10 kHz it is kHz to two decimals, above that to
    // one, each followed by "k"; 1500 Hz becomes 1.5 kHz to two decimals.
    if (hz < 1000.0)
        return gui::formatNumber(std::round(hz), 0);
    return gui::formatNumber(hz / 1000.0, hz < 10000.0 ? 2 : 1) + "k";
}

//------------------------------------------------------------------------------------------
// Life and the workspace
//------------------------------------------------------------------------------------------
GraphicEqView::GraphicEqView(const CRect& size, Steinberg::Vst::EditController* controller)
    : CView(size), controller(controller), timer(owned(new CVSTGUITimer(this, kTimerMs, false))) {
    // The view paints its full background itself. The timer is created stopped and only
    // updateTimer starts it.
    setTransparency(false);
    setMouseEnabled(true);
}

GraphicEqView::~GraphicEqView() {
    // Closes any gesture still open, so the host gets an endEdit for every beginEdit even if the
    // view dies mid-drag.
    endEdits();
    if (timer)
        timer->stop();
    timer = nullptr;
}

bool GraphicEqView::timerRunning() const {
    return timer && timer->isRunning();
}

void GraphicEqView::updateTimer() {
    if (!timer)
        return;
    // The timer runs only while the view is both active and attached; every change to either calls
    // this.
    if (active && isAttached())
        timer->start();
    else
        timer->stop();
}

void GraphicEqView::setActive(bool state) {
    if (state == active)
        return;
    active = state;
    // Deactivating ends a drag in progress. Activating redraws everything, because values may have
    // changed while the view was idle.
    if (!active)
        endEdits();
    updateTimer();
    if (active)
        invalid();
}

bool GraphicEqView::attached(CView* parent) {
    if (!CView::attached(parent))
        return false;
    // Called after CView::attached, so isAttached() is already true and the timer can start.
    updateTimer();
    return true;
}

bool GraphicEqView::removed(CView* parent) {
    // A view out of the tree gets no mouse-up: its drag ends here.
    endEdits();
    if (timer)
        timer->stop();
    return CView::removed(parent);
}

//------------------------------------------------------------------------------------------
// Parameters
//------------------------------------------------------------------------------------------
int GraphicEqView::clampedBand() const {
    // selectedBand may be past the page's band count, e.g. band 5 after switching to a 4-band
    // output page; here it reads as band 3 without losing the stored selection.
    return std::clamp(selectedBand, 0, bandCount() - 1);
}

// Returns 0 for an unknown kind and for common gain on output pages. Callers treat 0 as "nothing
// to edit".
std::uint32_t GraphicEqView::targetParameter(int kind) const {
    const PageParameters p = page();
    const auto band = static_cast<std::size_t>(clampedBand());
    switch (kind) {
        case kLowCut:
            return p.lowCut;
        case kHighCut:
            return p.highCut;
        case kBandFrequency:
            return p.frequency[band];
        case kBandGain:
            return p.gain[band];
        case kBandQ:
            return p.q[band];
        case kCommonGain:
            return p.common[band];
        default:
            return 0;
    }
}

double GraphicEqView::plainValue(std::uint32_t id) const {
    const ParameterDescriptor* row = findParameterDescriptor(id);
    // An ID without a descriptor reads as 0. Without a controller the descriptor's default is
    // shown.
    if (!row)
        return 0.0;
    if (!controller)
        return normalizedToPlain(id, row->defaultNormalized);
    return normalizedToPlain(id, controller->getParamNormalized(id));
}

void GraphicEqView::setPlainValue(std::uint32_t id, double plain) {
    // ID 0, unknown IDs and a missing controller do nothing. Callers must already have opened a
    // gesture with beginEdits or changeOnce, since performEdit is sent here.
    const ParameterDescriptor* row = id != 0 ? findParameterDescriptor(id) : nullptr;
    if (!row || !controller)
        return;
    // A non-finite value becomes the default, then it is clamped to the descriptor's range before
    // conversion. performEdit follows setParamNormalized so the host hears the same value the view
    // shows.
    const double n = plainToNormalized(id, std::clamp(finiteOr(plain, row->defaultPlain), row->min, row->max));
    controller->setParamNormalized(id, n);
    controller->performEdit(id, n);
    invalid();
}

void GraphicEqView::beginEdits(std::uint32_t first, std::uint32_t second) {
    // Starts a fresh gesture. Any earlier one is closed first, so at most two IDs are ever open at
    // once and zero IDs are skipped.
    endEdits();
    for (std::uint32_t id : {first, second}) {
        if (id == 0)
            continue;
        editedIds[static_cast<std::size_t>(editedCount++)] = id;
        if (controller)
            controller->beginEdit(id);
    }
}

void GraphicEqView::endEdits() {
    for (int i = 0; i < editedCount; ++i)
        if (controller)
            controller->endEdit(editedIds[static_cast<std::size_t>(i)]);
    editedCount = 0;
    editedIds = {};
    // Clearing the drag mode here means every path that ends edits also ends the drag, so later
    // moves are ignored.
    dragMode = kNoDrag;
}

void GraphicEqView::stepTarget(int kind, double delta) {
    const std::uint32_t id = targetParameter(kind);
    if (id == 0 || !std::isfinite(delta))
        return;
    const double v = plainValue(id);
    switch (kind) {
        case kBandFrequency:
            setPlainValue(id, v * std::pow(2.0, 0.017 * delta));
            break;
        case kBandQ:
            setPlainValue(id, v * std::pow(2.0, 0.02 * delta));
            break;
        case kBandGain:
        case kCommonGain:
            setPlainValue(id, v + 0.08 * delta);
            break;
        case kLowCut:
            setPlainValue(id, v + 1.25 * delta);
            break;
        case kHighCut:
            setPlainValue(id, v + 35.0 * delta);
            break;
        default:
            break;
    }
}

void GraphicEqView::selectBand(int band) {
    selectedBand = std::clamp(band, 0, bandCount() - 1);
    invalid();
}

double GraphicEqView::commonGain(int band) const {
    // The band is clamped to the full array, and an ID of 0 on output pages gives no common gain.
    const std::uint32_t id = page().common[static_cast<std::size_t>(std::clamp(band, 0, kMaxBands - 1))];
    return id ? plainValue(id) : 0.0;
}

double GraphicEqView::displayedGain(int band) const {
    const PageParameters p = page();
    const auto b = static_cast<std::size_t>(std::clamp(band, 0, p.bandCount - 1));
    // The handle's height is band gain plus common gain, clamped; band +20 with common +10 shows
    // at +24.
    return clampGain(plainValue(p.gain[b]) + commonGain(static_cast<int>(b)));
}

// Returns the band whose handle is nearest, strictly inside squaredLimit, or -1 when none. On
// equal distances the lower band wins.
int GraphicEqView::nearestHandle(double x, double y, double squaredLimit) const {
    const PlotLayout l = layout();
    const PageParameters p = page();
    int best = -1;
    double bestDistance = squaredLimit;
    for (int i = 0; i < p.bandCount; ++i) {
        const double hx = xOfFrequency(l, plainValue(p.frequency[static_cast<std::size_t>(i)]));
        const double hy = yOfGain(l, displayedGain(i));
        const double d = (hx - x) * (hx - x) + (hy - y) * (hy - y);
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    return best;
}

// A one-step gesture for clicks and wheel notches: begin, set and end on the same ID. ID 0 or no
// controller does nothing.
void GraphicEqView::changeOnce(std::uint32_t id, double plain) {
    if (id == 0 || !controller)
        return;
    controller->beginEdit(id);
    setPlainValue(id, plain);
    controller->endEdit(id);
}

void GraphicEqView::resetToDefault(std::uint32_t id) {
    if (const ParameterDescriptor* row = id ? findParameterDescriptor(id) : nullptr)
        changeOnce(id, row->defaultPlain);
}

void GraphicEqView::toggleEnable() {
    const std::uint32_t id = page().enable;
    // Values at or above 0.5 count as on, so the press writes the other end: 0 or 1.
    changeOnce(id, plainValue(id) >= 0.5 ? 0.0 : 1.0);
}

//------------------------------------------------------------------------------------------
// The spectrum
//------------------------------------------------------------------------------------------
std::uint32_t GraphicEqView::frameAge(int bank) const {
    // An invalid bank reads as the oldest possible frame. A bank whose counter never changed gets
    // the fixed age 100.
    if (bank < 0 || bank >= kBankCount)
        return kMaxFrameAge;
    const std::uint64_t changed = changeNanos[static_cast<std::size_t>(bank)];
    if (changed == 0)
        return 100;
    const std::uint64_t now = monotonicNanos();
    const double elapsed = now > changed ? static_cast<double>(now - changed) * 1e-9 : 0.0;
    // Whole ticks since the last counter change, with 1e-6 tolerance so exactly n periods count as
    // n. 2.5 ticks gives 2; a clock that went backwards gives 0.
    const double ticks = std::floor(elapsed / kTickSeconds + 1e-6);
    return static_cast<std::uint32_t>(std::min(ticks, static_cast<double>(kMaxFrameAge)));
}

float GraphicEqView::spectrum(int bank, int band) const {
    if (bank < 0 || bank >= kBankCount || band < 0 || band >= kBandCount)
        return 0.0f;
    return spectrumValues[static_cast<std::size_t>(bank)][static_cast<std::size_t>(band)];
}

void GraphicEqView::updateSpectrum() {
    // Forced to at least 1, so 0 can keep meaning "never" in lastPollNanos and changeNanos.
    const std::uint64_t now = std::max<std::uint64_t>(monotonicNanos(), 1);
    // A counter change proves live data only when the previous poll was recent: the first poll,
    // and the first after the view was hidden for longer than the freshness window, take the
    // counters as a baseline, so that bars sent long ago are never shown as live.
    const bool pollingSteadily = lastPollNanos != 0 && now >= lastPollNanos &&
                                 static_cast<double>(now - lastPollNanos) * 1e-9 <= kFreshTicks * kTickSeconds + 1e-6;
    for (int b = 0; b < kBankCount; ++b) {
        const auto bank = static_cast<std::size_t>(b);
        const double v = gui::readNormalized(controller, kTelemetrySpectrumFrameFirst + static_cast<std::uint32_t>(b));
        // Only a finite, positive value that differs from the last seen counter counts as a new
        // frame. The counter is stored even when the poll was not steady, so it becomes the
        // baseline.
        if (std::isfinite(v) && v > 0.0 && v != lastFrameCounter[bank]) {
            lastFrameCounter[bank] = v;
            if (pollingSteadily)
                changeNanos[bank] = now;
        }
    }
    lastPollNanos = now;
    for (int b = 0; b < kBankCount; ++b) {
        const bool fresh = bankFresh(b);
        auto& values = spectrumValues[static_cast<std::size_t>(b)];
        for (int i = 0; i < kBandCount; ++i) {
            double h = 0.0;
            // Stale banks aim at zero, so their bars sink away instead of freezing at the last
            // values.
            if (fresh) {
                const double v = gui::readNormalized(controller, spectrumParameterId(b, i));
                h = std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0;
            }
            float& s = values[static_cast<std::size_t>(i)];
            // Bars rise quickly and fall slowly: from 0 towards 1 a bar reaches 0.67 then 0.89,
            // and from 1 towards 0 it goes to 0.79 then 0.62.
            const double rate = h > s ? 0.67 : 0.21;
            s = static_cast<float>(s + (h - s) * rate);
        }
    }
}

bool GraphicEqView::canPoll() const {
    // A detached, hidden, fully transparent or empty view is not polled. After a long pause the
    // next poll takes the counters as a baseline.
    return isAttached() && isVisible() && getAlphaValue() > 0.0f && !getViewSize().isEmpty();
}

CMessageResult GraphicEqView::notify(CBaseObject* sender, IdStringPtr message) {
    // The pointer comparison catches the timer's own string, and strcmp catches an equal text at
    // another address. Timer messages are consumed even when polling is skipped.
    if (message == CVSTGUITimer::kMsgTimer || (message && std::strcmp(message, CVSTGUITimer::kMsgTimer) == 0)) {
        if (canPoll()) {
            updateSpectrum();
            showChanges(picture());
        }
        return kMessageNotified;
    }
    return CView::notify(sender, message);
}

// Captures everything a redraw depends on: page, band, size, all page parameter values and the
// rounded bar heights, so showChanges can tell which parts differ.
GraphicEqView::Picture GraphicEqView::picture() const {
    Picture p;
    p.outputPage = outputPage;
    p.sidePage = sidePage;
    p.band = clampedBand();
    p.width = getWidth();
    p.height = getHeight();
    const PageParameters pp = page();
    std::size_t n = 0;
    // Values are stored in a fixed order: enable, low cut, high cut, then gain, frequency, Q and
    // common for each band, with 0 for missing IDs.
    for (const std::uint32_t id : {pp.enable, pp.lowCut, pp.highCut})
        p.values[n++] = plainValue(id);
    for (std::size_t b = 0; b < kMaxBands; ++b)
        for (const std::uint32_t id : {pp.gain[b], pp.frequency[b], pp.q[b], pp.common[b]})
            p.values[n++] = id ? plainValue(id) : 0.0;
    const PlotLayout l = layout();
    // Bank 0 is input mid, 1 input side, 2 output mid and 3 output side.
    const int bank = sidePage + 2 * outputPage;
    for (int i = 0; i < kBandCount; ++i) {
        const double h = barHeight(l, spectrum(bank, i));
        // Skipped bars are stored as -1 and others through gui::shownSpot, so changes smaller than
        // what drawing shows need not trigger a redraw.
        p.bars[static_cast<std::size_t>(i)] = h < kLowestBar ? -1.0 : gui::shownSpot(h);
    }
    p.fresh = bankFresh(bank);
    return p;
}

void GraphicEqView::showChanges(const Picture& now) {
    // Any change to page, band, size or a parameter value redraws the whole view. Only the
    // spectrum bars and caption are repainted piecemeal.
    const bool whole = now.outputPage != shown.outputPage || now.sidePage != shown.sidePage || now.band != shown.band ||
                       now.width != shown.width || now.height != shown.height || now.values != shown.values;
    if (whole) {
        invalid();
        return;
    }
    const PlotLayout l = layout();
    gui::ViewDamage damage;
    // The bars that changed (with the curve and handles over them, drawn again in their place).
    CRect bars;
    for (int i = 0; i < kBandCount; ++i) {
        const double before = shown.bars[static_cast<std::size_t>(i)], after = now.bars[static_cast<std::size_t>(i)];
        if (before == after)
            continue;
        const BarColumn c = barColumn(l, i);
        // Covers the column from the plot bottom up to the taller of the old and new bars (a
        // skipped -1 counts as 0), plus 2 px on each side.
        bars.unite(CRect(c.left, l.bottom - std::max({before, after, 0.0}), c.left + c.width, l.bottom).extend(2, 2));
    }
    damage.add(bars);
    if (now.fresh != shown.fresh)
        damage.add(captionRect(l).extend(2, 2));
    // Stored before invalidating, so the next tick compares against what this redraw will paint.
    shown = now;
    damage.invalidate(*this);
}

void GraphicEqView::invalid() {
    // Every full redraw refreshes the snapshot first, so the next timer tick compares against what
    // is about to be drawn.
    shown = picture();
    CView::invalid();
}

//------------------------------------------------------------------------------------------
// Drawing
//------------------------------------------------------------------------------------------
void GraphicEqView::draw(CDrawContext* context) {
    DrawStateGuard guard(context);
    const CRect& size = getViewSize();
    // Translates to view coordinates, so every layout number below is relative to the view's
    // top-left corner.
    CDrawContext::Transform toView(*context, CGraphicsTransform().translate(size.left, size.top));
    context->setDrawMode(kAntiAliasing | kNonIntegralMode);
    const double width = size.getWidth(), height = size.getHeight();
    const PlotLayout l = plotLayout(width, height);

    context->setFillColor(paletteColor(0));
    context->setFrameColor(paletteColor(6));
    context->setLineWidth(1.0);
    // The half-pixel inset puts the 1 px border on whole pixels.
    context->drawRect(CRect(0.5, 0.5, width - 0.5, height - 0.5), kDrawFilledAndStroked);

    // A part that lies wholly outside the area being drawn is left out (a tick's redraw of the
    // spectrum draws neither the header nor the knobs nor the strip).
    CRect clip;
    context->getClipRect(clip);
    if (clip.rectOverlap(CRect(0, 0, width, kHeaderHeight)))
        drawHeader(context, width);
    // The plot's area reaches 10 px above the plot, 27 px past its right edge and 21 px below its
    // bottom, to include its grid labels.
    if (clip.rectOverlap(CRect(0, l.top - 10, l.right + 27, l.bottom + 21))) {
        drawPlot(context, l);
        drawSpectrum(context, l);
        drawCurve(context, l);
        drawHandles(context, l);
    }
    if (clip.rectOverlap(CRect(l.panelEdge - 2, kHeaderHeight, width, height)))
        drawKnobs(context, l);
    if (clip.rectOverlap(CRect(11, l.stripTop - 2, width - 11, l.stripTop + kStripHeight + 2)))
        drawStrip(context, l, width);
    // Clears the dirty flag so the framework does not schedule the same drawing again.
    setDirty(false);
}

void GraphicEqView::drawHeader(CDrawContext* context, double width) {
    drawText(context, "GRAPHIC EQ", CRect(16, 5, 170, 29), 16, paletteColor(4));
    drawText(context, "INPUT / OUTPUT  -  MID / SIDE", CRect(172, 6, 390, 28), 11, paletteColor(5));
    struct Tab {
        const char* title;
        double x, w;
        bool on;
    };
    const Tab tabs[] = {{"MID", kMidTabX, 70, sidePage == 0},
                        {"SIDE", kSideTabX, 68, sidePage == 1},
                        {"IN", kInTabX, 64, outputPage == 0},
                        {"OUT", kOutTabX, 66, outputPage == 1}};
    context->setLineWidth(1.0);
    for (const Tab& t : tabs) {
        const CRect r(t.x, kTabTop, t.x + t.w, kTabTop + kTabHeight);
        context->setFillColor(mapColor(t.on ? kTabOn : kTabOff));
        context->setFrameColor(t.on ? paletteColor(7) : paletteColor(6));
        context->drawRect(r, kDrawFilledAndStroked);
        drawText(context, t.title, r, 12, t.on ? paletteColor(4) : paletteColor(5), kCenterText);
    }
    // The hint box's right edge is never left of 830 and otherwise stops 103 px from the view's
    // right edge, before the EQ button.
    const double hintRight = std::max(730.0 + 100.0, width - 103.0);
    drawText(context, "LEFT: FREQ/GAIN   RIGHT: Q   MIDDLE: RESET   CTRL+WHEEL: Q", CRect(730, 6, hintRight, 28), 11,
             paletteColor(5));
    const bool on = plainValue(page().enable) >= 0.5;
    // The same rectangle that onMouseDown tests to toggle the enable parameter.
    const CRect button(width - 95, kTabTop, width - 16, kTabTop + kTabHeight);
    context->setFillColor(mapColor(on ? kTabOn : kTabOff));
    context->setFrameColor(on ? paletteColor(9) : paletteColor(6));
    context->drawRect(button, kDrawFilledAndStroked);
    drawText(context, on ? "EQ ON" : "EQ OFF", button, 12, on ? paletteColor(9) : paletteColor(5), kCenterText);
}

void GraphicEqView::drawPlot(CDrawContext* context, const PlotLayout& l) {
    const CRect plot(l.left, l.top, l.right, l.bottom);
    context->setFillColor(paletteColor(3));
    context->drawRect(plot, kDrawFilled);
    // Six equal columns regardless of frequency, each filled and labelled at the plot top.
    const double zoneWidth = l.width() / 6.0;
    for (int z = 0; z < 6; ++z) {
        const CRect zone(l.left + z * zoneWidth, l.top, l.left + (z + 1) * zoneWidth, l.bottom);
        context->setFillColor(mapColor(kZoneColors[z]));
        context->drawRect(zone, kDrawFilled);
        drawText(context, kZoneNames[z], CRect(zone.left, l.top + 3, zone.right, l.top + 17), 11, paletteColor(5),
                 kCenterText);
    }
    // A line every 6 dB from -24 to +24. The outer two are thicker and 0 dB uses the highlight
    // colour.
    for (int db = -24; db <= 24; db += 6) {
        const double y = yOfGain(l, db);
        context->setLineWidth(std::abs(db) == 24 ? 1.5 : 1.0);
        context->setFrameColor(db == 0 ? paletteColor(7) : mapColor(CColor(35, 67, 93, 100)));
        context->drawLine(CPoint(l.left, y), CPoint(l.right, y));
        drawText(context, db > 0 ? "+" + std::to_string(db) : std::to_string(db), CRect(4, y - 8, l.left - 6, y + 8),
                 12, paletteColor(5), kRightText);
    }
    drawText(context, "BAND RANGE +/-24 dB", CRect(l.right - 170, l.top + 18, l.right - 6, l.top + 32), 10,
             paletteColor(5), kRightText);
    context->setLineWidth(1.0);
    context->setFrameColor(mapColor(CColor(29, 65, 91, 120)));
    for (double f : kGridFrequencies) {
        const double x = xOfFrequency(l, f);
        context->drawLine(CPoint(x, l.top), CPoint(x, l.bottom));
        drawText(context, frequencyText(f), CRect(x - 25, l.bottom + 3, x + 25, l.bottom + 19), 11, paletteColor(5),
                 kCenterText);
    }
}

void GraphicEqView::drawSpectrum(CDrawContext* context, const PlotLayout& l) {
    const int bank = sidePage + 2 * outputPage;
    const bool output = outputPage != 0;
    const CColor body = output ? CColor(43, 166, 132, 210) : mapColor(CColor(48, 141, 184, 205));
    const CColor cap = output ? CColor(164, 248, 213, 255) : mapColor(CColor(164, 227, 255, 255));
    const CColor shadow = mapColor(CColor(4, 15, 22, 125));
    for (int i = 0; i < kBandCount; ++i) {
        const double h = barHeight(l, spectrum(bank, i));
        if (h < kLowestBar)
            continue;
        const BarColumn c = barColumn(l, i);
        const CRect bar(c.left, l.bottom - h, c.left + c.width, l.bottom);
        context->setFillColor(body);
        context->drawRect(bar, kDrawFilled);
        // The right-hand shadow is 22% of the bar width but at most 2 px. The top cap is 1.5 px,
        // or the whole bar when it is shorter.
        const double shade = std::min(0.22 * c.width, 2.0);
        context->setFillColor(shadow);
        context->drawRect(CRect(bar.right - shade, bar.top, bar.right, bar.bottom), kDrawFilled);
        context->setFillColor(cap);
        context->drawRect(CRect(bar.left, bar.top, bar.right, bar.top + std::min(1.5, h)), kDrawFilled);
    }
    std::string name;
    const std::string caption = bankFresh(bank) ? std::string("FFT LIVE  ") + pageName(outputPage, sidePage, name)
                                                : std::string("FFT \xC2\xB7 WAITING FOR AUDIO DATA");
    drawText(context, caption, captionRect(l), 11, mapColor(CColor(111, 184, 205, 255)), kCenterText);
}

void GraphicEqView::drawCurve(CDrawContext* context, const PlotLayout& l) {
    const PageParameters p = page();
    // When the page's EQ is off the curve is drawn flat at 0 dB, while the handles still show the
    // band settings.
    const bool on = plainValue(p.enable) >= 0.5;
    struct Band {
        double gain, frequency, q;
    };
    std::array<Band, kMaxBands> bands{};
    for (int i = 0; i < p.bandCount; ++i) {
        const auto b = static_cast<std::size_t>(i);
        // Gains include the common gain, so the curve matches the handle heights.
        bands[b] = {displayedGain(i), plainValue(p.frequency[b]), plainValue(p.q[b])};
    }
    // One segment per 4 px of plot, kept between 128 and 512; a 700 px plot gives 175 segments and
    // 176 points spaced evenly on the log scale.
    const int segments = static_cast<int>(std::clamp(std::floor(l.width() / 4.0), 128.0, 512.0));
    PointList points;
    points.reserve(static_cast<std::size_t>(segments) + 1);
    for (int i = 0; i <= segments; ++i) {
        const double hz = 20.0 * std::pow(1000.0, static_cast<double>(i) / segments);
        double db = 0.0;
        if (on)
            for (int b = 0; b < p.bandCount; ++b) {
                const Band& band = bands[static_cast<std::size_t>(b)];
                // Band responses in dB are added, since the bands act in series.
                db += bandResponseDb(band.gain, band.frequency, band.q, hz);
            }
        points.emplace_back(xOfFrequency(l, hz), yOfGain(l, db));
    }
    context->setLineStyle(CLineStyle(CLineStyle::kLineCapRound, CLineStyle::kLineJoinRound));
    // Drawn twice: a wide translucent glow, then a 2.5 px line over it. The line style is reset
    // afterwards for later drawing.
    context->setLineWidth(7.0);
    context->setFrameColor(mapColor(CColor(39, 184, 224, 42)));
    context->drawPolygon(points, kDrawStroked);
    context->setLineWidth(2.5);
    context->setFrameColor(mapColor(CColor(122, 237, 239, 255)));
    context->drawPolygon(points, kDrawStroked);
    context->setLineStyle(kLineSolid);
}

void GraphicEqView::drawHandles(CDrawContext* context, const PlotLayout& l) {
    const PageParameters p = page();
    const int selected = clampedBand();
    for (int i = 0; i < p.bandCount; ++i) {
        const double x = xOfFrequency(l, plainValue(p.frequency[static_cast<std::size_t>(i)]));
        const double y = yOfGain(l, displayedGain(i));
        const CRect r(x - kHandleRadius, y - kHandleRadius, x + kHandleRadius, y + kHandleRadius);
        // The selected band is marked by fill, outline colour and a 3 px outline instead of 2 px.
        const bool on = i == selected;
        context->setFillColor(on ? paletteColor(7) : paletteColor(2));
        context->setFrameColor(on ? paletteColor(4) : paletteColor(7));
        context->setLineWidth(on ? 3.0 : 2.0);
        context->drawEllipse(r, kDrawFilledAndStroked);
    }
}

void GraphicEqView::drawKnobs(CDrawContext* context, const PlotLayout& l) {
    const PageParameters p = page();
    const int band = clampedBand();
    const bool output = outputPage != 0;
    const double lowCut = plainValue(p.lowCut), highCut = plainValue(p.highCut);
    const double frequency = plainValue(targetParameter(kBandFrequency));
    const double gain = plainValue(targetParameter(kBandGain));
    const double q = plainValue(targetParameter(kBandQ));
    const double common = output ? 0.0 : plainValue(targetParameter(kCommonGain));
    struct Knob {
        std::string title, value;
        double position;
        bool dimmed;
    };
    // Each position maps a value to 0..1: HPF over 0 to 1600 Hz, LPF over 2000 to 30000 Hz, FREQ
    // on the same log scale as the plot, gains over -24 to +24, and Q by log2(4q) * 0.2, so 0.25
    // gives 0 and 8 gives 1.
    const Knob knobs[6] = {
        {"HPF", lowCut < 1.0 ? "OFF" : frequencyText(lowCut) + " Hz", lowCut / 1600.0, false},
        {"LPF", highCut >= 30000.0 ? "OFF" : frequencyText(highCut) + " Hz", (highCut - 2000.0) / 28000.0, false},
        {"FREQ", frequencyText(frequency) + " Hz", std::log10(std::max(frequency, 1e-9) / 20.0) / 3.0, false},
        {"GAIN", gui::formatNumber(gain, 1, 0, true) + " dB", gain / 48.0 + 0.5, false},
        {"Q  (BAND " + std::to_string(band + 1) + ")", gui::formatNumber(q, 2),
         std::log2(4.0 * std::clamp(q, 0.25, 8.0)) * 0.2, false},
        {"COMMON M+S", output ? "INPUT ONLY" : gui::formatNumber(common, 1, 0, true) + " dB", common / 48.0 + 0.5,
         output},
    };
    for (int k = 0; k < 6; ++k) {
        const Knob& knob = knobs[k];
        const int row = k / 2, column = k % 2;
        // Row centres are 82 px below row * rowHeight. A press finds its row by counting rowHeight
        // steps down from 38.
        const CPoint c(l.knobColumns[static_cast<std::size_t>(column)], row * l.rowHeight + 82.0);
        DrawStateGuard knobState(context);
        // The common knob is drawn at 40% alpha on output pages, where it has no parameter. The
        // guard restores alpha for the next knob.
        if (knob.dimmed)
            context->setGlobalAlpha(context->getGlobalAlpha() * 0.4f);
        context->setFillColor(mapColor(CColor(17, 29, 38, 255)));
        context->setFrameColor(paletteColor(6));
        context->setLineWidth(3.0);
        context->drawEllipse(CRect(c.x - 23, c.y - 23, c.x + 23, c.y + 23), kDrawFilledAndStroked);
        const double position = std::clamp(std::isfinite(knob.position) ? knob.position : 0.0, 0.0, 1.0);
        // 0..1 sweeps 270 degrees from -135 with 0 pointing straight up; position 0.5 points the
        // needle up and 1 points it down-right.
        const double angle = (position * 270.0 - 135.0) * std::numbers::pi / 180.0;
        context->setLineWidth(2.0);
        context->setFrameColor(paletteColor(7));
        context->drawLine(c, CPoint(c.x + 19.0 * std::sin(angle), c.y - 19.0 * std::cos(angle)));
        drawText(context, knob.title, CRect(c.x - 56, c.y - 46, c.x + 56, c.y - 30), 12, paletteColor(5), kCenterText);
        drawText(context, knob.value, CRect(c.x - 56, c.y + 26, c.x + 56, c.y + 40), 11, paletteColor(4), kCenterText);
    }
}

void GraphicEqView::drawStrip(CDrawContext* context, const PlotLayout& l, double width) {
    const double s = l.stripTop;
    const PageParameters p = page();
    const int band = clampedBand();
    context->setLineWidth(1.0);
    context->setFillColor(paletteColor(1));
    context->setFrameColor(paletteColor(6));
    context->drawRect(CRect(13, s, width - 13, s + kStripHeight), kDrawFilledAndStroked);
    drawText(context, "BAND", CRect(22, s, 80, s + kStripHeight), 11, paletteColor(5));
    const double buttonTop = s + (kStripHeight - kBandButtonHeight) / 2.0;
    // All kMaxBands buttons are drawn. Those past the page's band count get a dark overlay and are
    // refused by the press test.
    for (int i = 0; i < kMaxBands; ++i) {
        const double x = kBandButtonX + kBandButtonPitch * i;
        const CRect r(x, buttonTop, x + kBandButtonWidth, buttonTop + kBandButtonHeight);
        context->setFillColor(mapColor(i == band ? kTabOn : kTabOff));
        context->setFrameColor(i == band ? paletteColor(7) : paletteColor(6));
        context->drawRect(r, kDrawFilledAndStroked);
        drawText(context, std::to_string(i + 1), r, 12, paletteColor(4), kCenterText);
        if (i >= p.bandCount) {
            context->setFillColor(mapColor(CColor(12, 19, 25, 215)));
            context->drawRect(r, kDrawFilled);
        }
    }
    std::string name;
    const std::string status = std::string(pageName(outputPage, sidePage, name)) + "   B" + std::to_string(band + 1) +
                               "   " + gui::formatNumber(plainValue(targetParameter(kBandFrequency)), 0) + " Hz   " +
                               gui::formatNumber(plainValue(targetParameter(kBandGain)), 1, 0, true) + " dB";
    // The status box starts at 326 and never gets a negative width on narrow views.
    drawText(context, status, CRect(326, s, std::max(326.0, width - 423), s + kStripHeight), 11, paletteColor(4));
    const CRect qField(width - 415, buttonTop, width - 271, buttonTop + kBandButtonHeight);
    context->setFillColor(paletteColor(2));
    context->setFrameColor(paletteColor(6));
    context->drawRect(qField, kDrawFilledAndStroked);
    drawText(context, "Q " + gui::formatNumber(plainValue(targetParameter(kBandQ)), 2), qField, 11, paletteColor(4),
             kCenterText);
    const CRect commonField(width - 263, buttonTop, width - 27, buttonTop + kBandButtonHeight);
    const bool output = outputPage != 0;
    context->setFillColor(paletteColor(2));
    context->drawRect(commonField, kDrawFilledAndStroked);
    drawText(context,
             output ? std::string("COMMON: INPUT ONLY")
                    : "COMMON " + gui::formatNumber(commonGain(band), 1, 0, true) + " dB (M+S)",
             commonField, 11, output ? paletteColor(6) : paletteColor(4), kCenterText);
}

//------------------------------------------------------------------------------------------
// Mouse
//------------------------------------------------------------------------------------------
CMouseEventResult GraphicEqView::onMouseDown(CPoint& where, const CButtonState& buttons) {
    // A new press always closes any gesture left open, e.g. by a lost mouse-up.
    endEdits();
    const bool left = buttons.isLeftButton(), right = buttons.isRightButton(), middle = buttons.isMiddleButton();
    if (!left && !right && !middle)
        return kMouseEventNotHandled;
    const double x = where.x - getViewSize().left, y = where.y - getViewSize().top;
    const double width = getWidth();
    const PlotLayout l = layout();
    // Single-action presses ask for no move or up events; drags return kMouseEventHandled to keep
    // receiving them.
    constexpr CMouseEventResult kClick = kMouseDownEventHandledButDontNeedMovedOrUpEvents;

    if (y < kHeaderHeight) {
        if (!left)
            return kMouseEventNotHandled;
        if (x >= width - 95 && x < width - 16) {
            toggleEnable();
            invalid();
            return kClick;
        }
        if (x >= kMidTabX && x < kTabsEndSide) {
            // Re-selecting the stored band clamps it to the new page's band count and redraws
            // everything.
            sidePage = x >= kSideTabX ? 1 : 0;
            selectBand(selectedBand);
            return kClick;
        }
        if (x >= kInTabX && x < kTabsEndPage) {
            outputPage = x >= kOutTabX ? 1 : 0;
            selectBand(selectedBand);
            return kClick;
        }
        return kMouseEventNotHandled;
    }

    if (y > l.stripTop && y < l.stripTop + kStripHeight) {
        if (!left)
            return kMouseEventNotHandled;
        if (x >= kBandButtonX && x < kBandButtonsEnd) {
            // Only a press on a button counts: the gaps and the covered buttons do nothing.
            const int index = static_cast<int>(std::floor((x - kBandButtonX) / kBandButtonPitch));
            const double within = x - kBandButtonX - kBandButtonPitch * index;
            if (within < kBandButtonWidth && index < bandCount()) {
                selectBand(index);
                return kClick;
            }
            return kMouseEventNotHandled;
        }
        // The common field reacts only on input pages, anywhere from 263 to 13 px before the right
        // edge. Dragging there steps common gain through onMouseMoved.
        if (outputPage == 0 && x >= width - 263 && x <= width - 13) {
            beginEdits(targetParameter(kCommonGain));
            dragMode = kCommonGain;
            lastMouse = CPoint(x, y);
            return kMouseEventHandled;
        }
        if (x >= width - 415 && x < width - 271) {
            beginEdits(targetParameter(kBandQ));
            dragMode = kBandQ;
            lastMouse = CPoint(x, y);
            return kMouseEventHandled;
        }
        return kMouseEventNotHandled;
    }

    // The plot accepts presses 10 px beyond its sides and 15 px above and below it, but only
    // within 19 px of a handle.
    if (x >= l.left - 10 && x <= l.right + 10 && y >= l.top - 15 && y <= l.bottom + 15) {
        const int band = nearestHandle(x, y, kGrabRadiusSquared);
        if (band < 0)
            return kMouseEventNotHandled;
        selectBand(band);
        const PageParameters p = page();
        const auto b = static_cast<std::size_t>(band);
        // A middle press resets frequency, gain and Q, each as its own one-step gesture, then
        // redraws.
        if (middle) {
            resetToDefault(p.frequency[b]);
            resetToDefault(p.gain[b]);
            resetToDefault(p.q[b]);
            invalid();
            return kClick;
        }
        lastMouse = CPoint(x, y);
        if (left) {
            beginEdits(p.frequency[b], p.gain[b]);
            dragMode = kHandleDrag;
            // Keeps the pointer's offset from the handle centre, so the handle does not jump to
            // the pointer when the drag starts.
            grabOffset = CPoint(xOfFrequency(l, plainValue(p.frequency[b])) - x, yOfGain(l, displayedGain(band)) - y);
            return kMouseEventHandled;
        }
        // A right press on a handle drags the band's Q instead.
        beginEdits(p.q[b]);
        dragMode = kBandQ;
        return kMouseEventHandled;
    }

    // The knob panel ignores right presses. The kind is 2 + 2 * row + column, e.g. row 1, column 1
    // gives 5, and targetParameter maps it to an ID.
    if (x > l.panelEdge && y >= 38 && y < l.stripTop - 4) {
        if (right)
            return kMouseEventNotHandled;
        const int row = std::clamp(static_cast<int>(std::floor((y - 38) / l.rowHeight)), 0, 2);
        const int column = x >= l.panelEdge + 128 ? 1 : 0;
        const int kind = 2 + 2 * row + column;
        const std::uint32_t id = targetParameter(kind);
        if (middle) {
            resetToDefault(id);
            return kClick;
        }
        // The common knob on an output page has ID 0: the press is absorbed without starting a
        // drag.
        if (id == 0)
            return kClick;
        beginEdits(id);
        dragMode = kind;
        lastMouse = CPoint(x, y);
        return kMouseEventHandled;
    }
    return kMouseEventNotHandled;
}

CMouseEventResult GraphicEqView::onMouseMoved(CPoint& where, const CButtonState& buttons) {
    if (dragMode == kNoDrag)
        return kMouseEventNotHandled;
    const double x = where.x - getViewSize().left, y = where.y - getViewSize().top;
    if (dragMode == kHandleDrag) {
        const PlotLayout l = layout();
        const auto b = static_cast<std::size_t>(clampedBand());
        const PageParameters p = page();
        // The drag sets frequency from x and subtracts common gain from the pointer's gain, so the
        // summed handle follows the pointer; with common +6 and the pointer at +10, the band gain
        // becomes +4.
        setPlainValue(p.frequency[b], frequencyAtX(l, x + grabOffset.x));
        const double shown = clampGain(gainAtY(l, y + grabOffset.y));
        setPlainValue(p.gain[b], clampGain(shown - commonGain(static_cast<int>(b))));
    } else {
        // Other drags step by pixels moved up plus pixels moved right, measured from the previous
        // move event.
        stepTarget(dragMode, (lastMouse.y - y) + (x - lastMouse.x));
    }
    lastMouse = CPoint(x, y);
    return kMouseEventHandled;
}

CMouseEventResult GraphicEqView::onMouseUp(CPoint& where, const CButtonState& buttons) {
    // Without a drag in progress the release is not handled; otherwise endEdits closes the gesture
    // and clears the drag mode.
    if (dragMode == kNoDrag)
        return kMouseEventNotHandled;
    endEdits();
    return kMouseEventHandled;
}

CMouseEventResult GraphicEqView::onMouseCancel() {
    if (dragMode == kNoDrag)
        return kMouseEventNotHandled;
    endEdits();
    return kMouseEventHandled;
}

void GraphicEqView::onMouseWheelEvent(MouseWheelEvent& event) {
    const double d = event.deltaY;
    // Only Ctrl+wheel with a finite, non-zero delta changes anything. Other wheel events are left
    // unconsumed for other handlers.
    if (!event.modifiers.has(ModifierKey::Control) || !(d != 0.0) || !std::isfinite(d))
        return;
    const double x = event.mousePosition.x - getViewSize().left, y = event.mousePosition.y - getViewSize().top;
    const PlotLayout l = layout();
    const double width = getWidth();
    if (outputPage == 0 && y > l.stripTop && y < l.stripTop + kStripHeight && x >= width - 263 && x <= width - 13) {
        const std::uint32_t id = targetParameter(kCommonGain);
        // On an input page's common field each wheel unit adds 0.64 dB as one gesture;
        // setPlainValue clamps the result.
        changeOnce(id, plainValue(id) + 0.64 * d);
        event.consumed = true;
        return;
    }
    if (x >= l.left && x <= l.right && y >= l.top && y <= l.bottom) {
        const int band = nearestHandle(x, y, kWheelRadiusSquared);
        if (band < 0)
            return;
        selectBand(band);
        const std::uint32_t id = targetParameter(kBandQ);
        // Each wheel unit multiplies Q by 2^0.16 ≈ 1.117 on the band nearest the pointer within 40
        // px, which also becomes the selected band.
        changeOnce(id, plainValue(id) * std::pow(2.0, 0.16 * d));
        event.consumed = true;
    }
}

}  // namespace morvaskelde::vudozizudiru
