#include "displays/PitchTrace.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

using namespace VSTGUI;

namespace morvaskelde::vudozizudiru::gui {

namespace {

// Room beside a segment that its layers may cover, in view units: the widest line's half width
// with its shift (the motion glow, (18 + 14) / 2; the motion streak, 7 / 2 + 12).
constexpr double kLayerReach = 16.0;
// Device pixels more on each side, for the antialiased edges.
constexpr double kEdgePixels = 2.0;
// The moving layers show segments younger than this only.
constexpr double kMovingSeconds = 2.5;
// No planes larger than this many device pixels each (the trace is then drawn directly).
constexpr double kMostPlanePixels = double{1 << 24};
// Columns composed and laid on together, each block with the rows its columns use.
constexpr int kBlockColumns = 32;
// Four floats, one SIMD register: the layers are composed four columns at a time.
using Lanes = float __attribute__((vector_size(16)));
using Bytes = std::uint8_t __attribute__((vector_size(4)));
using Words = std::uint32_t __attribute__((vector_size(16)));
constexpr int kLanes = 4;
Lanes load(const float* p) {
    Lanes v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
void store(float* p, Lanes v) {
    std::memcpy(p, &v, sizeof v);
}

// A disc's coverage is looked up for its centre's position within its pixel, in this many steps
// each way.
constexpr int kDiscPhases = 8;
// The planes are drawn in tiles of this many columns, at multiples of it from column 0, each
// tile always whole, with every segment that reaches it: the rasteriser's result for a pixel
// depends on the other edges in its row, so a tile drawn now shows what a tile drawn with the
// whole trace shows only if both draw the same segments under the same clip.
constexpr int kTileColumns = 64;

// The context's mapping from the current coordinates to device pixels, when it is one scale
// and a translation.
bool plainDeviceMapping(const CDrawContext& context, CGraphicsTransform& device) {
    const double s = context.getScaleFactor();
    device = CGraphicsTransform(s, 0, 0, s, 0, 0) * context.getCurrentTransform();
    return device.m12 == 0 && device.m21 == 0 && device.m11 > 0 && device.m11 == device.m22 &&
           std::isfinite(device.m11) && std::isfinite(device.dx) && std::isfinite(device.dy);
}

// Where the trace lies on the device: a time t at device x = t * perSecond + exact.
struct TracePlacement {
    double perSecond = 0.0;
    double exact = 0.0;
    bool valid = false;
};
TracePlacement placeTrace(const CGraphicsTransform& device, const PitchGridGeometry& g, double history,
                          double latestTime) {
    TracePlacement p;
    p.perSecond = device.m11 * (g.gridRight() - PitchGridGeometry::kGridLeft) / history;
    p.exact = device.m11 * g.gridRight() + device.dx - p.perSecond * latestTime;
    p.valid = p.perSecond > 0 && std::isfinite(p.perSecond) && std::isfinite(p.exact) && std::fabs(p.exact) < 1e15;
    return p;
}

std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    const std::int64_t q = a / b;
    return q * b > a ? q - 1 : q;
}

// A layer draws a segment into its plane: as in a direct draw, but a moving layer takes every
// segment that moves fast enough, whatever its age (its alpha for the age comes with the column).
bool planeDraws(const TraceLayer& layer, const TraceSegment& s) {
    if (layer.fade == TraceFade::Moving)
        return !s.held && s.speed > 0.04;
    return layerDraws(layer, s);
}

}  // namespace

void collectTraceSegments(const PitchGridModel& model, double history, std::vector<TraceSegment>& segments) {
    segments.clear();
    const std::uint64_t count = model.count();
    if (count == 0)
        return;
    const double latest = model.latestEntry().time;
    const PitchHistoryEntry* prev = nullptr;
    double prevAge = 0.0;
    for (std::uint64_t i = 0; i < count; ++i) {
        const PitchHistoryEntry& e = model.entryAt(i);
        const double age = latest - e.time;
        if (!e.hasInput || !(age >= 0.0) || age > history) {
            prev = nullptr;
            continue;
        }
        if (prev && traceJoins(*prev, e)) {
            TraceSegment s;
            s.time0 = prev->time;
            s.time1 = e.time;
            s.age0 = prevAge;
            s.age = age;
            s.pitch0 = prev->inputPitch;
            s.pitch1 = e.inputPitch;
            s.target0 = prev->targetNote;
            s.target1 = e.targetNote;
            s.fade = ageFade(age, history);
            s.glow = std::exp(-age / 1.8);
            s.speed = traceSpeed(e.inputPitch - prev->inputPitch, e.time - prev->time);
            s.held = prev->held || e.held;
            s.target = targetTraceJoins(*prev, e);
            segments.push_back(s);
        }
        prev = &e;
        prevAge = age;
    }
}

bool layerDraws(const TraceLayer& layer, const TraceSegment& s) noexcept {
    switch (layer.line) {
        case TraceLine::Held:
            return s.held;
        case TraceLine::Input:
            return !s.held && (layer.fade != TraceFade::Moving || s.moving());
        case TraceLine::Target:
            return s.target;
    }
    return false;
}

double layerAlpha(const TraceLayer& layer, const TraceSegment& s) noexcept {
    switch (layer.fade) {
        case TraceFade::Fade:
            return layer.alpha * s.fade;
        case TraceFade::Glow:
            return layer.alpha * s.fade * s.glow;
        case TraceFade::Moving:
            return s.speed * layer.alpha * s.glow * s.fade;
        case TraceFade::TargetGlow:
            return layer.alpha * s.fade * std::exp(-s.age / 1.3);
    }
    return 0.0;
}

double layerWidth(const TraceLayer& layer, const TraceSegment& s) noexcept {
    return layer.widthPerSpeed == 0 ? layer.width : s.speed * layer.widthPerSpeed + layer.width;
}

double layerShiftX(const TraceLayer& layer, const TraceSegment& s) noexcept {
    return layer.dxPerSpeed == 0 ? layer.dx : s.speed * layer.dxPerSpeed + layer.dx;
}

CPoint traceSnapShift(const CDrawContext& context, const PitchGridGeometry& geometry, double restingBottom,
                      double history, double latestTime) {
    CGraphicsTransform device;
    if (!plainDeviceMapping(context, device))
        return {};
    const TracePlacement p = placeTrace(device, geometry, history, latestTime);
    const double away = device.m11 * (geometry.bottom - restingBottom) * geometry.semitone();
    if (!p.valid || !std::isfinite(away))
        return {};
    return {(std::round(p.exact) - p.exact) / device.m11, (std::round(away) - away) / device.m11};
}

KeptPitchTrace::KeptPitchTrace() {
    segments.reserve(kPitchHistoryCapacity);
    shown.reserve(kPitchHistoryCapacity);
}

KeptPitchTrace::~KeptPitchTrace() {
    clear();
}

void KeptPitchTrace::clear() {
    for (Plane& p : planes) {
        p.painter = nullptr;
        if (p.surface)
            cairo_surface_destroy(p.surface);
        p.surface = nullptr;
    }
    if (picture)
        cairo_surface_destroy(picture);
    picture = nullptr;
    ready = false;
    shown.clear();
    firstColumn = 0;
    lastColumn = -1;
}

bool KeptPitchTrace::makePlanes(const Key& wanted, int rowCount) {
    clear();
    // The columns of a history and the room of its segments' layers beside it, in whole tiles,
    // and a tile more at each end.
    const double columns =
        (std::ceil((perSecond * wanted.history + 2 * std::ceil(reach) + 8) / kTileColumns) + 2) * kTileColumns;
    if (!(columns * rowCount <= kMostPlanePixels) || rowCount < 1)
        return false;
    ringWidth = static_cast<int>(columns);
    rows = rowCount;
    for (Plane& p : planes) {
        p.surface = cairo_image_surface_create(CAIRO_FORMAT_A8, ringWidth, rows);
        if (cairo_surface_status(p.surface) != CAIRO_STATUS_SUCCESS) {
            clear();
            return false;
        }
        p.painter = owned(new CDrawContext(p.surface, 1.0));
        p.painter->setDrawMode(kAntiAliasing | kNonIntegralMode);
        p.painter->setLineStyle(CLineStyle(CLineStyle::kLineCapRound, CLineStyle::kLineJoinRound));
        p.top.assign(static_cast<std::size_t>(ringWidth), INT_MAX);
        p.bottom.assign(static_cast<std::size_t>(ringWidth), INT_MIN);
    }
    makeDiscPatterns();
    picture = cairo_image_surface_create(CAIRO_FORMAT_ARGB32,
                                         static_cast<int>(std::ceil(perSecond * wanted.history)) + 2, rows);
    if (cairo_surface_status(picture) != CAIRO_STATUS_SUCCESS) {
        clear();
        return false;
    }
    key = wanted;
    ready = true;
    return true;
}

std::int64_t KeptPitchTrace::columnOf(double time) const noexcept {
    return static_cast<std::int64_t>(std::floor(time * perSecond));
}

int KeptPitchTrace::slotOf(std::int64_t column) const noexcept {
    return static_cast<int>(column - floorDiv(column, ringWidth) * ringWidth);
}

void KeptPitchTrace::columnsOf(const TraceLayer& layer, const TraceSegment& s, double& left, double& right) const {
    const double x0 = s.time0 * perSecond, x1 = s.time1 * perSecond;
    const double side = layerWidth(layer, s) * scale / 2 + kEdgePixels;
    const double dx = layerShiftX(layer, s) * scale;
    left = std::min(x0, x1) + dx - side;
    right = std::max(x0, x1) + dx + side;
}

void KeptPitchTrace::clearColumns(std::size_t l, std::int64_t first, std::int64_t last) {
    Plane& p = planes[l];
    cairo_surface_flush(p.surface);
    unsigned char* data = cairo_image_surface_get_data(p.surface);
    const int stride = cairo_image_surface_get_stride(p.surface);
    for (std::int64_t j = first; j <= last;) {
        const int from = slotOf(j);
        const int to = static_cast<int>(std::min<std::int64_t>(ringWidth - 1, from + (last - j)));
        for (int r = 0; r < rows; ++r)
            std::memset(data + static_cast<std::size_t>(r) * stride + from, 0, static_cast<std::size_t>(to - from + 1));
        cairo_surface_mark_dirty_rectangle(p.surface, from, 0, to - from + 1, rows);
        std::fill(p.top.begin() + from, p.top.begin() + to + 1, INT_MAX);
        std::fill(p.bottom.begin() + from, p.bottom.begin() + to + 1, INT_MIN);
        j += to - from + 1;
    }
}

// A tile of a still layer from an absolute column (a multiple of the tile's width): cleared,
// then every segment of the layer that reaches it, as one stroke clipped to it.
void KeptPitchTrace::drawTile(std::size_t l, std::int64_t column) {
    clearColumns(l, column, column + kTileColumns - 1);
    const TraceLayer& layer = kTraceLayers[l];
    Plane& p = planes[l];
    const int from = slotOf(column);
    const std::int64_t base = column - from;
    const double left = static_cast<double>(column), right = left + kTileColumns;
    const bool target = layer.line == TraceLine::Target;
    const double side = layer.width * scale / 2 + kEdgePixels;
    lines.clear();
    for (const TraceSegment& s : segments) {
        double a0, a1;
        columnsOf(layer, s, a0, a1);
        if (a1 < left || a0 >= right || !planeDraws(layer, s))
            continue;
        const double dx = layerShiftX(layer, s) * scale, dy = layer.dy * scale;
        const CPoint a(planeX(s.time0, base) + dx, planeY(target ? s.target0 : s.pitch0) + dy);
        const CPoint b(planeX(s.time1, base) + dx, planeY(target ? s.target1 : s.pitch1) + dy);
        lines.emplace_back(a, b);
        // The rows it covers, in the tile's columns.
        const int rowTop = std::max(0, static_cast<int>(std::floor(std::min(a.y, b.y) - side)));
        const int rowBottom = std::min(rows - 1, static_cast<int>(std::ceil(std::max(a.y, b.y) + side)));
        const int c0 = std::max(from, static_cast<int>(std::floor(a0 - static_cast<double>(base))));
        const int c1 = std::min(from + kTileColumns - 1, static_cast<int>(std::ceil(a1 - static_cast<double>(base))));
        for (int c = c0; c <= c1; ++c) {
            p.top[static_cast<std::size_t>(c)] = std::min(p.top[static_cast<std::size_t>(c)], rowTop);
            p.bottom[static_cast<std::size_t>(c)] = std::max(p.bottom[static_cast<std::size_t>(c)], rowBottom);
        }
    }
    if (lines.empty())
        return;
    CDrawContext& c = *p.painter;
    c.setClipRect(CRect(from, 0, from + kTileColumns, rows));
    c.setFrameColor(CColor(255, 255, 255, 255));
    c.setLineWidth(layer.width * scale);
    c.drawLines(lines);
    cairo_surface_flush(p.surface);
}

// The moving layers draw their segments each on its own, with its own alpha (speed x base), over
// what their planes hold, as a direct draw composes them; a segment is drawn where the ring holds
// its columns (twice where it crosses the ring's end), unclipped.
void KeptPitchTrace::drawMoving(const TraceSegment& s) {
    for (std::size_t l = 0; l < kTraceLayers.size(); ++l) {
        const TraceLayer& layer = kTraceLayers[l];
        if (layer.fade != TraceFade::Moving || !planeDraws(layer, s))
            continue;
        const auto alpha = static_cast<std::uint8_t>(std::clamp(std::round(s.speed * layer.alpha), 0.0, 255.0));
        if (alpha == 0)
            continue;
        Plane& p = planes[l];
        double a0, a1;
        columnsOf(layer, s, a0, a1);
        const auto first = static_cast<std::int64_t>(std::floor(a0)), last = static_cast<std::int64_t>(std::ceil(a1));
        const double dx = layerShiftX(layer, s) * scale;
        const double y0 = planeY(s.pitch0), y1 = planeY(s.pitch1);
        const double side = layerWidth(layer, s) * scale / 2 + kEdgePixels;
        const int rowTop = std::max(0, static_cast<int>(std::floor(std::min(y0, y1) - side)));
        const int rowBottom = std::min(rows - 1, static_cast<int>(std::ceil(std::max(y0, y1) + side)));
        CDrawContext& c = *p.painter;
        c.setFrameColor(CColor(255, 255, 255, alpha));
        c.setLineWidth(layerWidth(layer, s) * scale);
        for (std::int64_t base = floorDiv(first, ringWidth) * ringWidth; base <= last; base += ringWidth)
            c.drawLine(CPoint(planeX(s.time0, base) + dx, y0), CPoint(planeX(s.time1, base) + dx, y1));
        for (std::int64_t j = first; j <= last; ++j) {
            const auto slot = static_cast<std::size_t>(slotOf(j));
            p.top[slot] = std::min(p.top[slot], rowTop);
            p.bottom[slot] = std::max(p.bottom[slot], rowBottom);
        }
        cairo_surface_flush(p.surface);
    }
}

bool KeptPitchTrace::draw(CDrawContext& context, const PitchGridModel& model, const PitchGridGeometry& g,
                          double restingBottom, double history, bool reducedMotion, const ThemeAware& theme,
                          bool keep) {
    CGraphicsTransform device;
    if (!plainDeviceMapping(context, device))
        return false;
    const double latest = model.latestEntry().time;
    const TracePlacement place = placeTrace(device, g, history, latest);
    if (!place.valid || !std::isfinite(restingBottom))
        return false;
    const Key wanted{device.m11, device.m11 * PitchGridGeometry::kGridTop + device.dy, g.width, g.height, history};
    // The planes are laid out for the window at rest: the grid there, and where the window is
    // now (view y moved by its distance from rest).
    const double away = (g.bottom - restingBottom) * g.semitone();
    const double top = device.m11 * (PitchGridGeometry::kGridTop - std::max(0.0, away)) + device.dy;
    const double bottom = device.m11 * (g.gridBottom() - std::min(0.0, away)) + device.dy;
    const int origin = static_cast<int>(std::floor(top)) - 1;
    const int rowCount = static_cast<int>(std::ceil(bottom)) + 1 - origin;
    // A new window at rest moves every pitch, and so does room for another part of the grid:
    // the planes are drawn anew then.
    bool whole = !keep || !ready || !(wanted == key) || restingBottom != drawnGeometry.bottom || origin < rowOrigin ||
                 origin + rowCount > rowOrigin + rows;
    if (!ready || !(wanted == key) || rowCount > rows) {
        scale = device.m11;
        perSecond = place.perSecond;
        reach = kLayerReach * scale + kEdgePixels;
        if (!makePlanes(wanted, rowCount))
            return false;
        whole = true;
    }
    if (whole) {
        drawnGeometry = g;
        drawnGeometry.bottom = restingBottom;
        rowOrigin = origin;
        rowOffset = device.dy - origin;
    }
    // While the window glides, the planes are laid on moved by the whole device pixels nearest to
    // its distance from rest.
    rowShift = static_cast<int>(std::lround(device.m11 * away));

    // The entries inside the history (oldest first) and the segments between them.
    const std::uint64_t count = model.count();
    std::uint64_t first = count;
    while (first > 0 && latest - model.entryAt(first - 1).time <= history)
        --first;
    if (first == count) {
        shown.clear();
        firstColumn = 0;
        lastColumn = -1;
        return true;
    }
    collectTraceSegments(model, history, segments);
    const auto reachColumns = static_cast<std::int64_t>(std::ceil(reach));
    const std::int64_t newFirst = columnOf(model.entryAt(first).time) - reachColumns;
    const std::int64_t newLast = columnOf(latest) + reachColumns + 1;

    // The entries the planes show must be those that are still inside, unchanged (a reset of the
    // model brings other entries).
    std::size_t kept = 0;  // index in `shown` of the oldest entry still inside
    if (!whole) {
        const double oldest = model.entryAt(first).time;
        const auto it = std::lower_bound(shown.begin(), shown.end(), oldest,
                                         [](const PitchHistoryEntry& e, double t) { return e.time < t; });
        whole = it == shown.end() || it->time != oldest;
        kept = static_cast<std::size_t>(it - shown.begin());
        for (std::size_t i = kept; !whole && i < shown.size(); ++i) {
            const std::uint64_t at = first + (i - kept);
            if (at >= count) {
                whole = true;
                break;
            }
            const PitchHistoryEntry& e = model.entryAt(at);
            const PitchHistoryEntry& s = shown[i];
            whole = e.time != s.time || e.inputPitch != s.inputPitch || e.targetNote != s.targetNote ||
                    e.hasInput != s.hasInput || e.hasTarget != s.hasTarget || e.held != s.held;
        }
    }
    if (whole) {
        ++wholeCount;
        for (std::size_t l = 0; l < kTraceLayers.size(); ++l) {
            if (kTraceLayers[l].fade == TraceFade::Moving) {
                clearColumns(l, newFirst, newLast);
                continue;
            }
            for (std::int64_t tile = floorDiv(newFirst, kTileColumns); tile <= floorDiv(newLast, kTileColumns); ++tile)
                drawTile(l, tile * kTileColumns);
        }
        // The moving layers' segments that can show: a column shows them only where the entry
        // whose alpha it takes is younger than kMovingSeconds, and a segment reaches no column
        // whose entry is younger than its own by more than its round end's reach and the longest
        // step the trace joins (in a break, its round end takes its own alpha).
        const double young = kMovingSeconds + 0.2 + (reach + 2) / perSecond;
        for (const TraceSegment& s : segments)
            if (s.age < young)
                drawMoving(s);
    } else if (first + (shown.size() - kept) < count) {
        // New entries. The columns that come into use are cleared (they may hold what the ring
        // held a history ago; no segment reached them yet). In each still layer the tiles the new
        // segments reach are drawn anew; the moving layers get the new segments over what they
        // hold. Segments that left the history stay in the planes, but no column they reach
        // shows (see compose).
        for (std::size_t l = 0; l < kTraceLayers.size(); ++l)
            if (newLast > lastColumn)
                clearColumns(l, std::max(lastColumn + 1, newFirst), newLast);
        const double newest = shown.back().time;
        for (std::size_t l = 0; l < kTraceLayers.size(); ++l) {
            const TraceLayer& layer = kTraceLayers[l];
            if (layer.fade == TraceFade::Moving)
                continue;
            std::int64_t drawn = INT64_MIN;
            for (const TraceSegment& s : segments) {
                if (s.time1 <= newest || !planeDraws(layer, s))
                    continue;
                double a0, a1;
                columnsOf(layer, s, a0, a1);
                const std::int64_t from = floorDiv(static_cast<std::int64_t>(std::floor(a0)), kTileColumns);
                const std::int64_t to = floorDiv(static_cast<std::int64_t>(std::floor(a1)), kTileColumns);
                for (std::int64_t tile = std::max(drawn + 1, from); tile <= to; ++tile)
                    drawTile(l, (drawn = tile) * kTileColumns);
            }
        }
        for (const TraceSegment& s : segments)
            if (s.time1 > newest)
                drawMoving(s);
    }
    // Where the newest segment that left the history ends: the oldest entry inside when the one
    // before it has input (they may have been joined), else that entry with input.
    droppedEnd = -HUGE_VAL;
    for (std::uint64_t i = first; i > 0; --i)
        if (model.entryAt(i - 1).hasInput) {
            droppedEnd = model.entryAt(i == first ? first : i - 1).time;
            break;
        }
    firstColumn = newFirst;
    lastColumn = newLast;
    shown.clear();
    for (std::uint64_t i = first; i < count; ++i)
        shown.push_back(model.entryAt(i));

    compose(context, device, model, g, history, reducedMotion, theme);
    return true;
}

void KeptPitchTrace::compose(CDrawContext& context, const CGraphicsTransform& device, const PitchGridModel& model,
                             const PitchGridGeometry& g, double history, bool reducedMotion, const ThemeAware& theme) {
    if (segments.empty())
        return;
    const double latest = model.latestEntry().time;
    const TracePlacement place = placeTrace(device, g, history, latest);
    const auto shift = static_cast<std::int64_t>(std::round(place.exact));  // device x of absolute column 0

    // The device pixels to compose: the grid's, within the context's clip.
    CRect area;
    context.getClipRect(area);
    area.bound(CRect(PitchGridGeometry::kGridLeft, PitchGridGeometry::kGridTop, g.gridRight(), g.gridBottom()));
    device.transform(area);
    const int x0 = static_cast<int>(std::floor(area.left));
    const int r0 = std::max(0, static_cast<int>(std::floor(area.top)) - rowOrigin - rowShift);
    const int r1 = std::min(rows, static_cast<int>(std::ceil(area.bottom)) - rowOrigin - rowShift);
    const int columns = std::min(static_cast<int>(std::ceil(area.right)) - x0, cairo_image_surface_get_width(picture));
    if (columns <= 0 || r1 <= r0)
        return;

    // Each column's ring column (-1: nothing), and each layer's alpha there, for the age of the
    // segment there: the one that ends at the first entry at or after the column's time, but in a
    // break of the trace the one before the break as far as its round end reaches.
    const std::size_t layerCount = kTraceLayers.size();
    const auto width = static_cast<std::size_t>(columns);
    slots.assign(width, -1);
    masks.assign(layerCount * width, 0.0f);
    for (int c = 0; c < columns; ++c) {
        const std::int64_t j = x0 + c - shift;
        if (j >= firstColumn && j <= lastColumn)
            slots[static_cast<std::size_t>(c)] = slotOf(j);
    }
    // Each layer's alpha for each entry's age (the moving layers' planes hold the segments' own
    // alphas: theirs is g x F; the others' hold their coverage).
    entryAlphas.resize(layerCount * shown.size());
    // Whether the trace breaks before each entry (the entry is not joined to the one before).
    breaks.resize(shown.size());
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const bool joined = i > 0 && shown[i - 1].hasInput && shown[i].hasInput && traceJoins(shown[i - 1], shown[i]);
        breaks[i] = !joined;
        TraceSegment at;
        at.speed = 1.0;
        at.age = latest - shown[i].time;
        at.fade = ageFade(at.age, history);
        at.glow = std::exp(-at.age / 1.8);
        for (std::size_t l = 0; l < layerCount; ++l) {
            const TraceLayer& layer = kTraceLayers[l];
            const double value = layer.fade == TraceFade::Moving ? (at.moving() ? 255.0 * at.glow * at.fade : 0.0)
                                                                 : std::trunc(layerAlpha(layer, at));
            entryAlphas[l * shown.size() + i] = static_cast<float>(std::clamp(value, 0.0, 255.0) / (255.0 * 255.0));
        }
    }
    for (std::size_t l = 0; l < layerCount; ++l) {
        const TraceLayer& layer = kTraceLayers[l];
        if (reducedMotion && layer.motion)
            continue;
        float* mask = masks.data() + l * width;
        const float* alphas = entryAlphas.data() + l * shown.size();
        std::size_t next = 0;
        // Segments that left the history stay in the planes: the columns they may reach (to
        // half a line's width beyond the newest one's end) show nothing.
        const double cut = droppedEnd * perSecond + layer.dx * scale + layer.width * scale / 2 + 1;
        // How far the round end of a segment reaches past its newer entry in this layer (its
        // widest line's half width, its shift with the speed and the antialiased edge), in
        // columns. Where the trace breaks, those columns are the segment's: they take its alpha,
        // not that of the younger entry after the break, so that the round end fades with its
        // segment, and a moving layer shows nothing there once the segment is too old to move
        // (its plane may still hold the segment, drawn when it came; planes drawn anew do not).
        const double roundEnd = (layer.dxPerSpeed + (layer.width + layer.widthPerSpeed) / 2) * scale + kEdgePixels;
        for (int c = 0; c < columns; ++c) {
            if (slots[static_cast<std::size_t>(c)] < 0)
                continue;
            const double column = static_cast<double>(x0 + c - shift) + 0.5;
            if (column < cut)
                continue;
            const double time = (column - layer.dx * scale) / perSecond;
            while (next + 1 < shown.size() && shown[next].time < time)
                ++next;
            const bool roundEndBeforeBreak = next > 0 && breaks[next] && shown[next].time >= time &&
                                             (time - shown[next - 1].time) * perSecond <= roundEnd;
            mask[c] = alphas[roundEndBeforeBreak ? next - 1 : next];
        }
    }
    std::array<float, kTraceLayers.size() * 3> colours{};
    for (std::size_t l = 0; l < layerCount; ++l) {
        const TraceLayer& layer = kTraceLayers[l];
        const CColor c = theme.mapColor(CColor(layer.red, layer.green, layer.blue, 255));
        colours[3 * l] = c.red / 255.0f;
        colours[3 * l + 1] = c.green / 255.0f;
        colours[3 * l + 2] = c.blue / 255.0f;
    }

    // Where two segments of a layer that are drawn with different alphas meet, a direct draw
    // strokes them apart, and the round ends of both lie under the point where they meet: a disc
    // of the line's width that gets the layer twice. Such discs are laid over their layer here.
    collectJointDiscs(static_cast<double>(shift - x0), reducedMotion);

    // Compose the layers over one another, block by block of columns, each layer in the rows
    // its columns use.
    cairo_surface_flush(picture);
    unsigned char* out = cairo_image_surface_get_data(picture);
    const int outStride = cairo_image_surface_get_stride(picture);
    blocks.clear();
    for (int b0 = 0; b0 < columns; b0 += kBlockColumns) {
        const int b1 = std::min(columns, b0 + kBlockColumns);
        // Each layer's rows in the block, and whether it shows there at all.
        std::array<int, kTraceLayers.size()> lows{}, highs{};
        int low = INT_MAX, high = INT_MIN;
        bool contiguous = true;
        for (std::size_t l = 0; l < layerCount; ++l) {
            lows[l] = INT_MAX;
            highs[l] = INT_MIN;
            if (reducedMotion && kTraceLayers[l].motion)
                continue;
            const float* mask = masks.data() + l * width;
            for (int c = b0; c < b1; ++c) {
                const int s = slots[static_cast<std::size_t>(c)];
                if (s < 0 || (mask[c] == 0.0f && discStarts[l] == discStarts[l + 1]))
                    continue;
                lows[l] = std::min(lows[l], planes[l].top[static_cast<std::size_t>(s)]);
                highs[l] = std::max(highs[l], planes[l].bottom[static_cast<std::size_t>(s)]);
            }
            lows[l] = std::max(lows[l], r0);
            highs[l] = std::min(highs[l], r1 - 1);
            if (lows[l] <= highs[l]) {
                low = std::min(low, lows[l]);
                high = std::max(high, highs[l]);
            }
        }
        if (low > high)
            continue;
        for (int c = b0; c < b1; ++c)
            contiguous = contiguous && slots[static_cast<std::size_t>(c)] >= 0 &&
                         slots[static_cast<std::size_t>(c)] == slots[static_cast<std::size_t>(b0)] + (c - b0);
        const auto blockRows = static_cast<std::size_t>(high - low + 1);
        blockPixels.assign(4 * blockRows * kBlockColumns, 0.0f);
        if (blockDiscs.size() < blockRows * kBlockColumns)
            blockDiscs.assign(blockRows * kBlockColumns, 0.0f);
        for (std::size_t l = 0; l < layerCount; ++l) {
            if (lows[l] > highs[l])
                continue;
            const bool discsHere = splatDiscs(l, b0, low, high);
            const Plane& p = planes[l];
            const unsigned char* plane = cairo_image_surface_get_data(p.surface);
            const auto stride = static_cast<std::size_t>(cairo_image_surface_get_stride(p.surface));
            // The layer's alpha in each column of the block (none past its end).
            std::array<float, kBlockColumns> m{};
            std::copy(masks.begin() + static_cast<std::ptrdiff_t>(l * width + b0),
                      masks.begin() + static_cast<std::ptrdiff_t>(l * width + b1), m.begin());
            const float red = colours[3 * l], green = colours[3 * l + 1], blue = colours[3 * l + 2];
            for (int r = lows[l]; r <= highs[l]; ++r) {
                std::array<std::uint8_t, kBlockColumns> coverage{};
                const unsigned char* row = plane + static_cast<std::size_t>(r) * stride;
                if (contiguous) {
                    std::copy_n(row + slots[static_cast<std::size_t>(b0)], b1 - b0, coverage.begin());
                } else {
                    for (int c = b0; c < b1; ++c) {
                        const int s = slots[static_cast<std::size_t>(c)];
                        coverage[static_cast<std::size_t>(c - b0)] = s >= 0 ? row[s] : 0;
                    }
                }
                const std::size_t at = static_cast<std::size_t>(r - low) * kBlockColumns;
                float* tr = blockPixels.data() + at;
                float* tg = tr + blockRows * kBlockColumns;
                float* tb = tg + blockRows * kBlockColumns;
                float* ta = tb + blockRows * kBlockColumns;
                const float* d = blockDiscs.data() + at;
                for (int c = 0; c < kBlockColumns; c += kLanes) {
                    Bytes bytes;
                    std::memcpy(&bytes, coverage.data() + c, sizeof bytes);
                    Lanes k = __builtin_convertvector(bytes, Lanes) * load(m.data() + c);
                    if (discsHere)
                        k += load(d + c) * (1.0f - k);
                    store(tr + c, load(tr + c) + (red - load(tr + c)) * k);
                    store(tg + c, load(tg + c) + (green - load(tg + c)) * k);
                    store(tb + c, load(tb + c) + (blue - load(tb + c)) * k);
                    store(ta + c, load(ta + c) + (1.0f - load(ta + c)) * k);
                }
            }
            // The discs' cells back to nothing for the next layer.
            for (const CRect& box : discBoxes)
                for (int r = static_cast<int>(box.top); r < static_cast<int>(box.bottom); ++r)
                    std::fill_n(blockDiscs.begin() + (r - low) * kBlockColumns + static_cast<int>(box.left) - b0,
                                static_cast<int>(box.getWidth()), 0.0f);
        }
        for (int r = low; r <= high; ++r) {
            auto* row = reinterpret_cast<std::uint32_t*>(out + static_cast<std::size_t>(r) * outStride) + b0;
            const std::size_t at = static_cast<std::size_t>(r - low) * kBlockColumns;
            const float* tr = blockPixels.data() + at;
            const float* tg = tr + blockRows * kBlockColumns;
            const float* tb = tg + blockRows * kBlockColumns;
            const float* ta = tb + blockRows * kBlockColumns;
            // Premultiplied 8-bit channels, none above the alpha.
            std::array<std::uint32_t, kBlockColumns> pixels;
            for (int c = 0; c < kBlockColumns; c += kLanes) {
                const Words a = __builtin_convertvector(load(ta + c) * 255.0f + 0.5f, Words);
                const auto channel = [&](const float* t) {
                    const Words v = __builtin_convertvector(load(t + c) * 255.0f + 0.5f, Words);
                    return v < a ? v : a;
                };
                const Words v = a << 24 | channel(tr) << 16 | channel(tg) << 8 | channel(tb);
                std::memcpy(pixels.data() + c, &v, sizeof v);
            }
            std::copy_n(pixels.begin(), b1 - b0, row);
        }
        blocks.emplace_back(b0, low, b1, high + 1);
    }
    cairo_surface_mark_dirty(picture);
    if (!blocks.empty())
        context.drawDevicePixels(picture, x0, rowOrigin + rowShift, blocks.data(), blocks.size());
}

void KeptPitchTrace::collectJointDiscs(double columnShift, bool reducedMotion) {
    discs.clear();
    discStarts.assign(kTraceLayers.size() + 1, 0);
    for (std::size_t l = 0; l < kTraceLayers.size(); ++l) {
        discStarts[l] = discs.size();
        const TraceLayer& layer = kTraceLayers[l];
        if (layer.fade == TraceFade::Moving || (reducedMotion && layer.motion))
            continue;
        const bool target = layer.line == TraceLine::Target;
        for (std::size_t i = 0; i + 1 < segments.size(); ++i) {
            const TraceSegment& a = segments[i];
            const TraceSegment& b = segments[i + 1];
            if (a.time1 != b.time0 || !layerDraws(layer, a) || !layerDraws(layer, b))
                continue;
            const double alphaA = std::trunc(std::clamp(layerAlpha(layer, a), 0.0, 255.0));
            const double alphaB = std::trunc(std::clamp(layerAlpha(layer, b), 0.0, 255.0));
            if (alphaA == alphaB || alphaA == 0 || alphaB == 0)
                continue;
            Disc d;
            d.x = static_cast<float>(a.time1 * perSecond + columnShift + layer.dx * scale);
            d.y = static_cast<float>(planeY(target ? a.target1 : a.pitch1) + layer.dy * scale);
            d.alpha = static_cast<float>((alphaA + alphaB) / 2);
            discs.push_back(d);
        }
    }
    discStarts.back() = discs.size();
}

void KeptPitchTrace::makeDiscPatterns() {
    for (std::size_t l = 0; l < kTraceLayers.size(); ++l) {
        DiscPattern& pattern = discPatterns[l];
        const double radius = kTraceLayers[l].width * scale / 2;
        pattern.reach = static_cast<int>(std::ceil(radius)) + 1;
        const int side = 2 * pattern.reach + 1;
        pattern.cells.assign(static_cast<std::size_t>(kDiscPhases * kDiscPhases * side * side), 0);
        for (int qy = 0; qy < kDiscPhases; ++qy)
            for (int qx = 0; qx < kDiscPhases; ++qx) {
                // The centre at this phase within pixel (reach, reach) of the pattern.
                const double cx = pattern.reach + (qx + 0.5) / kDiscPhases;
                const double cy = pattern.reach + (qy + 0.5) / kDiscPhases;
                std::uint8_t* cells =
                    pattern.cells.data() + static_cast<std::size_t>((qy * kDiscPhases + qx) * side * side);
                for (int r = 0; r < side; ++r)
                    for (int c = 0; c < side; ++c) {
                        int inside = 0;
                        for (int sy = 0; sy < 8; ++sy)
                            for (int sx = 0; sx < 8; ++sx) {
                                const double px = c + (sx + 0.5) / 8 - cx, py = r + (sy + 0.5) / 8 - cy;
                                inside += px * px + py * py <= radius * radius;
                            }
                        cells[r * side + c] = static_cast<std::uint8_t>((inside * 255 + 32) / 64);
                    }
            }
    }
}

// The discs of layer l in the block of columns from `from` and rows low .. high, into
// blockDiscs (their boxes in discBoxes); whether there were any.
bool KeptPitchTrace::splatDiscs(std::size_t l, int from, int low, int high) {
    const int to = from + kBlockColumns;
    discBoxes.clear();
    const DiscPattern& pattern = discPatterns[l];
    const int side = 2 * pattern.reach + 1;
    for (std::size_t i = discStarts[l]; i < discStarts[l + 1]; ++i) {
        const Disc& d = discs[i];
        const auto ix = static_cast<int>(std::floor(d.x)), iy = static_cast<int>(std::floor(d.y));
        const int c0 = std::max(from, ix - pattern.reach), c1 = std::min(to - 1, ix + pattern.reach);
        const int r0 = std::max(low, iy - pattern.reach), r1 = std::min(high, iy + pattern.reach);
        if (c0 > c1 || r0 > r1)
            continue;
        discBoxes.emplace_back(c0, r0, c1 + 1, r1 + 1);
        const int qx = std::clamp(static_cast<int>((d.x - ix) * kDiscPhases), 0, kDiscPhases - 1);
        const int qy = std::clamp(static_cast<int>((d.y - iy) * kDiscPhases), 0, kDiscPhases - 1);
        const std::uint8_t* cells =
            pattern.cells.data() + static_cast<std::size_t>((qy * kDiscPhases + qx) * side * side);
        const float alpha = d.alpha / (255.0f * 255.0f);
        for (int r = r0; r <= r1; ++r) {
            const std::uint8_t* in = cells + (r - iy + pattern.reach) * side + (c0 - ix + pattern.reach);
            float* cell = blockDiscs.data() + static_cast<std::size_t>(r - low) * kBlockColumns + (c0 - from);
            for (int c = c0; c <= c1; ++c, ++in, ++cell) {
                const float a = *in * alpha;
                *cell += a * (1.0f - *cell);
            }
        }
    }
    return !discBoxes.empty();
}

}  // namespace morvaskelde::vudozizudiru::gui
