/*
 * Keeps the plug-in window at a zoom quantised to 1/48 and a content height within bounds, and
 * sends every size change through the same clamping rules. The static helpers turn a monitor work
 * area into a fitting zoom, clamp the zoom and the content height, and convert both into whole
 * pixel sizes. applyZoom uses them to ask the host for a window, and checkSizeConstraint applies
 * them to host proposals. onSize accepts the host's size by re-zooming the frame, deriving the
 * content height and stretching the full-width views. Two FlagScope flags mark nested and
 * editor-made resizes, so beforeSizeChange sends only the other resizes to the host.
 */
#include "editor/ProportionalEditor.h"

#include <algorithm>
#include <cmath>

#include "editor/DashboardSplitView.h"

using namespace Steinberg;
using namespace VSTGUI;

namespace morvaskelde::vudozizudiru {

namespace {

bool positiveFinite(double v) {
    return std::isfinite(v) && v > 0;
}
double sane(double s) {
    return positiveFinite(s) ? s : 1.0;
}

// Sets a flag for the life of the object and restores its earlier value on every way out.
class FlagScope {
public:
    explicit FlagScope(bool& flag) : flag(flag), before(flag) { flag = true; }
    ~FlagScope() { flag = before; }
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;

private:
    bool& flag;
    bool before;
};

}  // namespace

ProportionalEditor::ProportionalEditor(Vst::EditController* controller, UTF8StringPtr templateName,
                                       UTF8StringPtr xmlFile, double stored)
    : VST3Editor(controller, templateName, xmlFile), storedZoom(stored) {}

//---- the size rules
double ProportionalEditor::fitZoom(const CPoint& workArea) {
    // Example: a 1920 × 1080 work area gives min(2, 1856/1536 = 1.208, 984/1104 = 0.891) = 0.891;
    // the floor of 0.01 keeps the result positive for tiny areas.
    if (!std::isfinite(workArea.x) || !std::isfinite(workArea.y))
        return kDefaultZoom;
    return std::max(
        0.01, std::min({kMaxZoom, (workArea.x - 64.0) / kCanvasWidth, (workArea.y - 96.0) / kDefaultContentHeight}));
}

double ProportionalEditor::clampZoom(double z, double fit) {
    const double limit = std::min(positiveFinite(fit) ? fit : kDefaultZoom, kMaxZoom);
    // When the fit is below 0.5 the lower bound drops to it, so the range collapses: a fit of 0.4
    // clamps every zoom to 0.4.
    const double low = std::min(kMinZoom, limit);
    return std::clamp(positiveFinite(z) ? z : kDefaultZoom, low, limit);
}

double ProportionalEditor::clampContentHeight(double h, double z, double limit) {
    const double zoom = std::isfinite(z) ? z : kDefaultZoom;
    // The pixel limit divided by the zoom is the tallest content in units; for example, 984 px at
    // zoom 0.75 allows 1312. The cap is then kept within 920..2400, so at large zooms the pixel
    // limit can still be exceeded.
    double cap = positiveFinite(limit) ? limit / std::max(zoom, 0.001) : kMaxContentHeight;
    cap = std::max(std::min(cap, kMaxContentHeight), kMinContentHeight);
    return std::clamp(std::isfinite(h) ? h : kDefaultContentHeight, kMinContentHeight, cap);
}

double ProportionalEditor::pixelLimit(const CPoint& workArea) {
    return std::max(0.0, workArea.y - 96.0);
}

int ProportionalEditor::units(double z) {
    const double zoom = std::isfinite(z) ? z : kDefaultZoom;
    // Example: 0.891 × 48 = 42.77 gives 42 units, a width of 1344 pixels; the 1e-9 keeps exact
    // multiples such as 0.75 × 48 = 36 from rounding down to 35.
    return std::max(1, static_cast<int>(std::floor(std::max(zoom, 0.001) * kZoomSteps + 1e-9)));
}

int ProportionalEditor::pixelHeightFor(int u, double h) {
    return static_cast<int>(std::floor(u / kZoomSteps * std::max(h, 1.0) + 0.5));
}

double ProportionalEditor::effectiveZoom(const CPoint& workArea, double s, double stored) {
    // The default is not multiplied by the host's scale.
    double z = positiveFinite(stored) ? sane(s) * stored : kDefaultZoom;
    double fit = fitZoom(workArea);
    fit = std::isfinite(fit) ? std::max(fit, 0.01) : kDefaultZoom;
    return units(clampZoom(z, fit)) / kZoomSteps;
}

CPoint ProportionalEditor::monitorWorkArea() const {
    CRect area;
    if (!getMonitorWorkArea(parentWindow, area) || !(area.getWidth() > 0) || !(area.getHeight() > 0))
        return CPoint(1024, 768);
    return CPoint(area.getWidth(), area.getHeight());
}

double ProportionalEditor::scale() const {
    return sane(getContentScaleFactor());
}

//---- zoom
double ProportionalEditor::currentZoom() const {
    if (!getFrame())
        return initialZoom;
    const int32 w = lastHostRect.getWidth(), h = lastHostRect.getHeight();
    return w > 0 && h > 0 ? w / kCanvasWidth : kDefaultZoom;
}

double ProportionalEditor::userZoom() const {
    return currentZoom() / scale();
}

bool ProportionalEditor::applyZoom(double z, double h) {
    if (!getFrame())
        return false;
    const CPoint workArea = monitorWorkArea();
    z = clampZoom(z, fitZoom(workArea));
    h = clampContentHeight(h, z, pixelLimit(workArea));
    const int u = units(z);
    return requestResize(CPoint(widthForUnits(u), pixelHeightFor(u, h)));
}

bool ProportionalEditor::stepZoom(double d) {
    if (!getFrame())
        return false;
    // Both the current zoom and the step are rounded to whole units: 0.75 plus 0.05 is 36 +
    // round(2.4) = 38 units, or 0.7917, and applyZoom then clamps it.
    const double steps = std::round(currentZoom() * kZoomSteps) + std::round(d * kZoomSteps);
    return applyZoom(steps / kZoomSteps, contentHeight);
}

bool ProportionalEditor::fitToScreen() {
    if (!getFrame())
        return false;
    return applyZoom(fitZoom(monitorWorkArea()), contentHeight);
}

bool ProportionalEditor::setPixelHeight(double px) {
    if (!getFrame())
        return false;
    const double z = currentZoom();
    return applyZoom(z, px / std::max(z, 0.001));
}

double ProportionalEditor::pixelHeight() const {
    return static_cast<double>(lastHostRect.getHeight());
}

void ProportionalEditor::setContentHeight(double h) {
    contentHeight = std::isfinite(h) ? std::max(h, kMinContentHeight) : kDefaultContentHeight;
    stretchFullWidthViews();
    relayoutSplitViews();
}

void ProportionalEditor::relayoutSplitViews() {
    if (CFrame* frame = getFrame())
        morvaskelde::vudozizudiru::relayoutSplitViews(frame);
}

void ProportionalEditor::stretchFullWidthViews() {
    CFrame* frame = getFrame();
    if (!frame)
        return;
    for (uint32_t i = 0; i < frame->getNbViews(); ++i) {
        CView* child = frame->getView(i);
        // Only direct children of the frame whose width matches the canvas within one unit are
        // stretched; their bottom follows the content height, and so does their mouseable area.
        if (std::abs(child->getWidth() - kCanvasWidth) > 1.0)
            continue;
        CRect r = child->getViewSize();
        r.bottom = r.top + contentHeight;
        child->setViewSize(r);
        child->setMouseableArea(r);
    }
}

//---- the framework editor
bool ProportionalEditor::open(void* parent, const PlatformType& type) {
    // Stored first because monitorWorkArea, called on the next line, looks up this window.
    parentWindow = parent;
    initialZoom = effectiveZoom(monitorWorkArea(), getContentScaleFactor(), storedZoom);
    setZoomFactorValue(initialZoom / scale());
    bool opened = false;
    {
        // The framework's own sizing of the new frame is not a request to the host.
        FlagScope internal(resizingInternally);
        opened = VST3Editor::open(parent, type);
    }
    if (!opened) {
        parentWindow = nullptr;
        return false;
    }
    windowOpen = true;
    if (CFrame* frame = getFrame()) {
        const CRect size = frame->getViewSize();
        // The frame's current size is fed through onSize so that the zoom and content height match
        // it; applyZoom then asks the host for the quantised size of the opening zoom.
        lastHostRect = ViewRect(0, 0, static_cast<int32>(std::lround(size.getWidth())),
                                static_cast<int32>(std::lround(size.getHeight())));
        ViewRect r = lastHostRect;
        onSize(&r);
        applyZoom(initialZoom, contentHeight);
    }
    return true;
}

void ProportionalEditor::frameOpened(CFrame* frame) {
    // Set before the controller themes the new editor (didOpen), so that the skin's background
    // colour stays.
    frame->setTransparency(false);
    frame->setBackgroundColor(CColor(8, 22, 33, 255));
}

void ProportionalEditor::close() {
    windowOpen = false;
    VST3Editor::close();
    parentWindow = nullptr;
}

//---- IPlugView
tresult PLUGIN_API ProportionalEditor::getSize(ViewRect* rect) {
    if (!rect)
        return kInvalidArgument;
    if (getFrame())
        return VST3Editor::getSize(rect);
    const int u = units(effectiveZoom(monitorWorkArea(), getContentScaleFactor(), storedZoom));
    *rect = ViewRect(0, 0, widthForUnits(u), 23 * u);
    return kResultOk;
}

tresult PLUGIN_API ProportionalEditor::onSize(ViewRect* rect) {
    if (!rect || rect->getWidth() < 1 || rect->getHeight() < 1)
        return kInvalidArgument;
    // A nested onSize, such as one caused by the setSize calls below, is refused instead of
    // resizing again.
    if (inOnSize)
        return kResultFalse;
    CFrame* frame = getFrame();
    if (!frame)
        return VST3Editor::onSize(rect);
    FlagScope nested(inOnSize);
    FlagScope internal(resizingInternally);

    const double width = rect->getWidth(), height = rect->getHeight();
    const double f = width / kCanvasWidth;
    const bool autosize = frame->getAutosizingEnabled();
    frame->setAutosizingEnabled(false);
    const CRect before = frame->getViewSize();
    const double zoomNow = std::max(frame->getZoom(), 1e-4);
    if (std::abs(zoomNow - f) > 1e-9) {
        // Sized so that the new zoom maps the canvas onto exactly width x height.
        frame->setSize(zoomNow * width / f, zoomNow * height / f);
        if (!frame->setZoom(f)) {
            frame->setSize(before.getWidth(), before.getHeight());
            frame->setAutosizingEnabled(autosize);
            return kResultFalse;
        }
    }
    if (!frame->setSize(width, height)) {
        frame->setAutosizingEnabled(autosize);
        return kResultFalse;
    }
    setZoomFactorValue(f / scale());
    const tresult result = VST3Editor::onSize(rect);
    frame->setAutosizingEnabled(autosize);
    if (result == kResultOk) {
        lastHostRect = *rect;
        // The content height in units is the pixel height over the zoom: 1152 × 828 gives f = 0.75
        // and 828 / 0.75 = 1104, never below 920.
        contentHeight = std::max(kMinContentHeight, height / f);
        stretchFullWidthViews();
        relayoutSplitViews();
        frame->invalid();
        if (zoomChanged)
            zoomChanged(userZoom());
    }
    return result;
}

tresult PLUGIN_API ProportionalEditor::checkSizeConstraint(ViewRect* rect) {
    if (!rect || rect->getWidth() <= 0 || rect->getHeight() <= 0)
        return kInvalidArgument;
    const CPoint workArea = monitorWorkArea();
    const double width = rect->getWidth(), height = rect->getHeight();
    const double z = clampZoom(width / kCanvasWidth, fitZoom(workArea));
    // height × 1536 / width is the proposed content height in units. Example on a large screen:
    // 1000 × 700 gives zoom 0.651, 31 units and width 992, content 1075.2, and height round(31/48
    // × 1075.2) = 694.
    const double h = clampContentHeight(height * kCanvasWidth / width, z, pixelLimit(workArea));
    const int u = units(z);
    rect->right = rect->left + widthForUnits(u);
    rect->bottom = rect->top + pixelHeightFor(u, h);
    return kResultOk;
}

bool ProportionalEditor::beforeSizeChange(const CRect& newSize, const CRect& oldSize) {
    if (resizingInternally)
        return true;
    const double w = newSize.getWidth(), h = newSize.getHeight();
    if (positiveFinite(w) && positiveFinite(h))
        applyZoom(w / kCanvasWidth, h * kCanvasWidth / w);
    else
        applyZoom(kDefaultZoom, h / kDefaultZoom);
    // The host's onSize sets the quantised size; the frame does not take this one.
    return false;
}

tresult PLUGIN_API ProportionalEditor::setContentScaleFactor(ScaleFactor factor) {
    const double s = factor;
    if (!positiveFinite(s))
        return kInvalidArgument;
    // Read before the new scale is stored, because userZoom divides by the scale.
    const double previousUserZoom = userZoom();
    setContentScaleFactorValue(s);
    if (!windowOpen || !getFrame()) {
        initialZoom = effectiveZoom(monitorWorkArea(), s, storedZoom);
        setZoomFactorValue(initialZoom / s);
        return kResultOk;
    }
    setZoomFactorValue(currentZoom() / s);
    const CPoint workArea = monitorWorkArea();
    // Keeps the user zoom: 0.75 at scale 1 becomes a window zoom of 1.5 at scale 2, clamped to
    // what fits. Its width below shows whether the host has already resized.
    const double wanted = clampZoom(s * previousUserZoom, fitZoom(workArea));
    // The new user zoom is told once the host has resized to it; a host that resizes later
    // tells it through onSize.
    if (applyZoom(s * previousUserZoom, contentHeight) && lastHostRect.getWidth() == widthForUnits(units(wanted)) &&
        zoomChanged)
        zoomChanged(userZoom());
    return kResultOk;
}

}  // namespace morvaskelde::vudozizudiru
