#pragma once

// The pitch grid's history trace: its segments, its layers, and its picture kept between draws.
//
// The trace joins the history's entries that take part (with input, inside the history) by
// segments, drawn layer by layer from the widest glow to the target line; each layer's alpha
// fades with the age of its segment, so every tick changes the alpha of every segment. The kept
// picture (KeptPitchTrace) therefore keeps each layer's coverage rather than its colour: one
// 8-bit plane per layer, laid out in time (a device pixel column per fixed time step, counted
// from the clock's origin), so that a segment never moves within its plane once drawn. A draw
// brings the planes up to date (the columns the new segments reach) and lays them on at whole
// device pixels: each layer in its colour with, per column, its alpha for the age of the segment
// there, the layers composed over one another in their order. A draw that does not keep the
// trace (a context that lists its calls, a mapping other than a scale and a translation) draws
// the segments' own lines, moved alike onto whole device pixels (traceSnapShift).

#include <array>
#include <cstdint>
#include <vector>

#include "displays/PitchGridLayout.h"
#include "displays/PitchGridModel.h"
#include "editor/ThemeAware.h"
#include "ui/drawing.h"

namespace morvaskelde::vudozizudiru::gui {

// One segment of the history trace: two consecutive entries that take part and are joined.
struct TraceSegment {
    double time0 = 0.0, time1 = 0.0;  // the older and the newer entry's times
    double age0 = 0.0, age = 0.0;     // their ages
    double pitch0 = 0.0, pitch1 = 0.0;
    double target0 = 0.0, target1 = 0.0;
    double fade = 0.0;    // F of the newer entry's age
    double glow = 0.0;    // g = exp(-age / 1.8)
    double speed = 0.0;   // semitones per second over 16, within 0..1
    bool held = false;    // either entry is held: the thin held line only
    bool target = false;  // the target line joins them too
    // In the motion streak and motion glow: moving, young and bright enough.
    bool moving() const noexcept { return !held && speed > 0.04 && age < 2.5 && glow * fade > 0.05; }
};

// The segments of the model's history of `historySeconds`, oldest first (cleared first; a
// vector with room for the ring's capacity allocates nothing).
void collectTraceSegments(const PitchGridModel& model, double historySeconds, std::vector<TraceSegment>& segments);

// Which segments a layer draws, and how its alpha follows the age.
enum class TraceLine : std::uint8_t { Held, Input, Target };
enum class TraceFade : std::uint8_t {
    Fade,        // base x F
    Glow,        // base x F x g
    Moving,      // speed x base x g x F, only while the segment is moving
    TargetGlow,  // base x F x exp(-age / 1.3)
};

struct TraceLayer {
    TraceLine line;
    TraceFade fade;
    bool motion;  // left out with reduced motion
    std::uint8_t red, green, blue;
    double alpha;  // base alpha
    double width, widthPerSpeed;
    double dx, dxPerSpeed, dy;  // both ends shifted by this much
};

// The layers, bottom to top.
// clang-format off
inline constexpr std::array<TraceLayer, 12> kTraceLayers = {{
    {TraceLine::Held,   TraceFade::Fade,       false, 138, 206, 214, 105, 1.0,  0,  0, 0, 0},    // held line
    {TraceLine::Input,  TraceFade::Glow,       true,   43, 122, 255,  15, 18,   0,  0, 0, 0},    // wide glow
    {TraceLine::Input,  TraceFade::Glow,       true,   57, 157, 255,  32, 11,   0,  0, 0, 0},    // glow
    {TraceLine::Input,  TraceFade::Moving,     true,   57, 157, 255,  26, 7,    0,  3, 9, 0},    // motion streak
    {TraceLine::Input,  TraceFade::Moving,     true,   88, 176, 255,  44, 14,  18,  0, 0, 0},    // motion glow
    {TraceLine::Input,  TraceFade::Fade,       false,   1,   4,   8, 205, 4,    0,  1, 0, 2.5},  // shadow
    {TraceLine::Input,  TraceFade::Fade,       false,  67, 151, 245,  27, 6,    0,  0, 0, 0},    // body
    {TraceLine::Input,  TraceFade::Fade,       false,  69, 161, 255,  90, 4.6,  0,  0, 0, 0},    // core
    {TraceLine::Input,  TraceFade::Fade,       false, 145, 219, 255, 252, 1.8,  0,  0, 0, 0},    // highlight
    {TraceLine::Target, TraceFade::TargetGlow, true,   80, 202, 255,  18, 16,   0,  0, 0, 0},    // target glow
    {TraceLine::Target, TraceFade::Fade,       false,  77, 254, 196,  65, 9,    0,  0, 0, 0},    // target body
    {TraceLine::Target, TraceFade::Fade,       false, 116, 255, 227, 235, 1.9,  0,  0, 0, 0},    // target line
}};
// clang-format on

// Whether a layer draws a segment (before its alpha).
bool layerDraws(const TraceLayer& layer, const TraceSegment& segment) noexcept;
// A layer's alpha for a segment as a real number (the drawn alpha is its integer part).
double layerAlpha(const TraceLayer& layer, const TraceSegment& segment) noexcept;
double layerWidth(const TraceLayer& layer, const TraceSegment& segment) noexcept;
double layerShiftX(const TraceLayer& layer, const TraceSegment& segment) noexcept;

// How far (view units) the trace is moved so that it lies as the kept planes lay it on the
// context's device pixels: in time, onto whole device pixels; in pitch, while the window glides
// towards `restingBottom`, by its distance from rest rounded to whole device pixels. At most half
// a device pixel each way; none when the context's mapping is not a scale and a translation.
VSTGUI::CPoint traceSnapShift(const VSTGUI::CDrawContext& context, const PitchGridGeometry& geometry,
                              double restingBottom, double historySeconds, double latestTime);

// The trace kept between draws, as the file's head describes.
//
// Still layers (those whose alpha is the base times the age's fade) keep their coverage: each is
// drawn in tiles of columns, a tile always whole with every segment of the layer that reaches
// it, as one stroke (a tile drawn when a segment comes is the one a draw of the whole history
// would make). Where two segments of such a layer have different alphas, a direct draw strokes
// them apart and lays the layer twice on the disc where their round ends meet; the composition
// lays such discs over the layer. The moving layers (whose alpha follows each segment's speed)
// keep each segment drawn on its own with that alpha, as a direct draw composes them, from when
// it comes, though planes drawn anew leave out the segments too old to move. A column is laid on
// with the alpha of the segment there, and where the trace breaks (a gap in the ticks, a leap, a
// tick without input), the columns the round end of the segment before the break reaches are that
// segment's: its end fades with it, and shows no motion once it is too old to move. Segments
// that leave the history stay in the planes, but the columns they reach show nothing (the oldest
// segment's round end and half a line's width of it go with them). The planes are laid out for
// the window at rest (the one the window glides to); while the window glides they are laid on
// moved by the whole device pixels nearest to its distance from rest. They are drawn whole for a
// new size, zoom, device position, history length or window at rest, and when the history's
// entries are not those the planes show (a reset of the model).
class KeptPitchTrace {
public:
    KeptPitchTrace();
    ~KeptPitchTrace();
    KeptPitchTrace(const KeptPitchTrace&) = delete;
    KeptPitchTrace& operator=(const KeptPitchTrace&) = delete;

    // Draws the trace of the model's history (the current coordinates are the view's; the
    // context clipped to the grid) in the window of `geometry`, which glides towards (or rests
    // at) `restingBottom`, from the planes brought up to date, or (`keep` false) from planes drawn
    // anew. False, with nothing drawn, when the context's mapping is not one scale and a
    // translation or the planes would be too large: the caller then draws the segments.
    bool draw(VSTGUI::CDrawContext& context, const PitchGridModel& model, const PitchGridGeometry& geometry,
              double restingBottom, double historySeconds, bool reducedMotion, const ThemeAware& theme, bool keep);
    // Forgets the planes: the next draw draws them anew.
    void clear();
    // How often the planes were drawn whole.
    std::uint64_t wholeDraws() const noexcept { return wholeCount; }

private:
    // What the planes' size and place depend on.
    struct Key {
        double scale = 0.0, gridTop = 0.0, width = 0.0, height = 0.0, history = 0.0;
        bool operator==(const Key& o) const noexcept {
            return scale == o.scale && gridTop == o.gridTop && width == o.width && height == o.height &&
                   history == o.history;
        }
    };
    // One layer's plane: 8-bit, a ring of columns (absolute column j at j mod ringWidth), with
    // the rows each column uses (none: top > bottom).
    struct Plane {
        cairo_surface_t* surface = nullptr;
        VSTGUI::SharedPointer<VSTGUI::CDrawContext> painter;
        std::vector<int> top, bottom;
    };
    // A layer's disc, drawn for every position of its centre within a pixel (in steps).
    struct DiscPattern {
        int reach = 0;  // pixels from the centre's pixel each way
        std::vector<std::uint8_t> cells;
    };
    // A disc where two segments of a layer with different alphas meet: in picture columns and
    // plane rows, with the alpha it lays on.
    struct Disc {
        float x = 0, y = 0, alpha = 0;
    };

    bool makePlanes(const Key& wanted, int rowCount);
    void makeDiscPatterns();
    // Where a segment's line lies in a layer, in absolute columns.
    void columnsOf(const TraceLayer& layer, const TraceSegment& s, double& left, double& right) const;
    double planeX(double time, std::int64_t base) const noexcept {
        return time * perSecond - static_cast<double>(base);
    }
    double planeY(double pitch) const noexcept { return drawnGeometry.noteY(pitch) * scale + rowOffset; }
    std::int64_t columnOf(double time) const noexcept;
    int slotOf(std::int64_t column) const noexcept;
    // A layer's absolute columns first .. last cleared.
    void clearColumns(std::size_t layer, std::int64_t first, std::int64_t last);
    // A still layer's tile from an absolute column drawn anew.
    void drawTile(std::size_t layer, std::int64_t column);
    // A segment of the moving layers, drawn over what their planes hold.
    void drawMoving(const TraceSegment& s);
    void compose(VSTGUI::CDrawContext& context, const VSTGUI::CGraphicsTransform& device, const PitchGridModel& model,
                 const PitchGridGeometry& geometry, double historySeconds, bool reducedMotion, const ThemeAware& theme);
    void collectJointDiscs(double columnShift, bool reducedMotion);
    bool splatDiscs(std::size_t layer, int from, int low, int high);

    Key key;
    bool ready = false;
    int ringWidth = 0, rows = 0;
    double perSecond = 0.0;           // device pixel columns per second
    double scale = 1.0;               // device pixels per view unit
    double rowOffset = 0.0;           // a view y's row in the planes: y * scale + rowOffset
    int rowOrigin = 0;                // the device row of plane row 0 with the window at rest
    int rowShift = 0;                 // device rows the planes are moved by while the window glides
    double reach = 0.0;               // device pixels any layer of a segment may cover beside it
    PitchGridGeometry drawnGeometry;  // the planes' geometry: the window at rest
    std::array<Plane, kTraceLayers.size()> planes;
    std::array<DiscPattern, kTraceLayers.size()> discPatterns;
    // The entries the planes show: those inside the history at the last draw.
    std::vector<PitchHistoryEntry> shown;
    std::int64_t firstColumn = 0, lastColumn = -1;  // the absolute columns the planes hold
    double droppedEnd = 0.0;                        // the time where the newest segment that left the history ended
    std::uint64_t wholeCount = 0;
    // Room kept between draws, so that a draw allocates nothing once it has run.
    std::vector<TraceSegment> segments;
    VSTGUI::LineList lines;
    cairo_surface_t* picture = nullptr;  // the composed trace: the grid's width, the planes' rows
    std::vector<float> masks, entryAlphas;
    std::vector<std::uint8_t> breaks;
    std::vector<int> slots;
    std::vector<VSTGUI::CRect> blocks, discBoxes;
    std::vector<Disc> discs;
    std::vector<std::size_t> discStarts;
    std::vector<float> blockPixels, blockDiscs;
};

}  // namespace morvaskelde::vudozizudiru::gui
