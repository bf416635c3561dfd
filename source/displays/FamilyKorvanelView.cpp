/*
 * Draws and edits the pitch grid. A timer polls pitch telemetry into the grid model, builds a
 * PitchGridPicture from it and the parameter readings, and invalidates only what differs from the
 * shown picture; a whole invalidation rereads the parameters. Each draw fills one PitchGridFrame
 * and runs drawLayers. drawLayers runs once with every layer, or, when the layer cache applies,
 * first with the still layers into stillLayer (keyed by size, history length, palette and bitmaps)
 * and then with the live layers on top. Clicks on SCALE, CUSTOM or a piano key become controller
 * edits.
 */
#include "displays/FamilyKorvanelView.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <utility>

#include "displays/ControllerAccess.h"
#include "displays/NoteMask.h"
#include "displays/PitchGridLayout.h"
#include "displays/PitchGridPicture.h"
#include "ui/uidescription.h"

using namespace VSTGUI;

namespace morvaskelde::vudozizudiru {

namespace {

using gui::PitchGridGeometry;
using gui::PitchHistoryEntry;
using gui::VoiceReading;

constexpr double kGridLeft = PitchGridGeometry::kGridLeft;
constexpr double kGridTop = PitchGridGeometry::kGridTop;

// An alpha given as a real number: its integer part, within 0..255 (not finite: 0).
std::uint8_t alphaOf(double value) {
    // Example: 29.9 gives 29, -3 gives 0, and 300 gives 255.
    return std::isfinite(value) ? static_cast<std::uint8_t>(std::clamp(std::trunc(value), 0.0, 255.0)) : 0;
}

CColor withAlphaOf(CColor color, double alpha) {
    color.alpha = alphaOf(alpha);
    return color;
}

// The drawing calls of the pitch grid, with its three kinds of colour: palette entries, design
// colours mapped onto the palette, and fixed colours (plain CColor values).
class Painter {
public:
    // Painter holds references only, so it must not outlive the draw context or the themed view.
    Painter(CDrawContext& context, const gui::ThemeAware& theme) : c(context), theme(theme) {}

    CColor pal(int index) const { return theme.paletteColor(index); }
    CColor pal(int index, double alpha) const { return withAlphaOf(theme.paletteColor(index), alpha); }
    CColor mapped(std::uint8_t r, std::uint8_t g, std::uint8_t b, double alpha = 255) const {
        return theme.mapColor(CColor(r, g, b, alphaOf(alpha)));
    }

    void fill(const CRect& r, const CColor& color) {
        c.setFillColor(color);
        c.drawRect(r, kDrawFilled);
    }
    void frame(const CRect& r, const CColor& color, double width) {
        c.setFrameColor(color);
        c.setLineWidth(width);
        c.drawRect(r, kDrawStroked);
    }
    void fillFramed(const CRect& r, const CColor& fillColor, const CColor& frameColor, double width = 1) {
        fill(r, fillColor);
        frame(r, frameColor, width);
    }
    void line(const CPoint& a, const CPoint& b, const CColor& color, double width) {
        // A fully transparent line or disc is skipped before touching the pen. fill, frame and
        // ring draw whatever the alpha.
        if (color.alpha == 0)
            return;
        c.setFrameColor(color);
        c.setLineWidth(width);
        c.drawLine(a, b);
    }
    void disc(const CPoint& centre, double radius, const CColor& color) {
        if (color.alpha == 0)
            return;
        c.setFillColor(color);
        c.drawEllipse(CRect(centre.x - radius, centre.y - radius, centre.x + radius, centre.y + radius), kDrawFilled);
    }
    void ring(const CPoint& centre, double radius, const CColor& color, double width) {
        c.setFrameColor(color);
        c.setLineWidth(width);
        c.drawEllipse(CRect(centre.x - radius, centre.y - radius, centre.x + radius, centre.y + radius), kDrawStroked);
    }
    // Text in a rectangle from (x, y) of width w and height size + 5.
    void text(const std::string& s, double x, double y, double w, double size, const CColor& color,
              CHoriTxtAlign align = kLeftText) {
        // Example: size 12 at y 5 gives a box from 5 to 22.
        textIn(s, CRect(x, y, x + w, y + size + 5), size, color, align);
    }
    void textIn(const std::string& s, const CRect& r, double size, const CColor& color, CHoriTxtAlign align) {
        c.setFont(kNormalFont, size);
        c.setFontColor(color);
        c.drawString(s.c_str(), r, align);
    }

    CDrawContext& c;

private:
    const gui::ThemeAware& theme;
};

// The clip of the context narrowed to a rectangle for the life of the object.
class ClipTo {
public:
    ClipTo(CDrawContext& context, const CRect& rect) : context(context) {
        // The new clip is the intersection with the current one, so nested ClipTo objects only
        // narrow it. The destructor restores the exact previous clip, so their lifetimes must
        // nest.
        context.getClipRect(previous);
        CRect clip = rect;
        clip.bound(previous);
        context.setClipRect(clip);
    }
    ~ClipTo() { context.setClipRect(previous); }
    ClipTo(const ClipTo&) = delete;
    ClipTo& operator=(const ClipTo&) = delete;

private:
    CDrawContext& context;
    CRect previous;
};

int pitchClassOf(int note) {
    // The double modulo keeps negative notes in 0..11: -1 gives 11, and 25 gives 1.
    return ((note % 12) + 12) % 12;
}

CColor stateColorOf(const Painter& p, int state) {
    switch (state) {
        case gui::kTuningInTune:
            return p.mapped(69, 255, 179);
        case gui::kTuningClose:
            return p.mapped(235, 196, 107);
        default:
            // Any other state, including none, uses palette entry 10.
            return p.pal(10);
    }
}

}  // namespace

// Everything a draw needs once: size, geometry, the voice of the latest entry and its colour,
// the readings of the last tick, and where the live parts lie; which layers a pass draws: all of
// them in order, or only the still ones (what changes only with the size, the theme and the
// history length) or only the live ones, each in the same order as in the whole draw; and the
// part of the view the draw shows (a live part wholly outside it is left out).
struct PitchGridFrame {
    // Still and Live split one whole draw between cached pixels and a direct draw; All draws both
    // in one call.
    enum class Pass { All, Still, Live };
    Pass pass = Pass::All;
    bool still() const { return pass != Pass::Live; }
    bool live() const { return pass != Pass::Still; }
    // Whether a live part lying within `region` shows in this draw.
    bool shows(const CRect& region) const { return live() && clip.rectOverlap(region); }
    double w = 0.0, h = 0.0;
    PitchGridGeometry g;
    VoiceReading voice;
    CColor stateColor;
    // Holds 5 seconds and full motion until draw fills it from the grid's settings.
    double history = 5.0;
    bool reducedMotion = false;
    gui::PitchGridReadings readings;
    gui::PitchGridRegions regions;
    CRect clip;
    double gridRight() const { return g.gridRight(); }
};

namespace {

using Frame = PitchGridFrame;

void drawHeader(Painter& p) {
    p.text("DYNAMIC PITCH GRID", 15, 5, 256, 17, p.pal(4));
    p.text("24 SEMITONES / AUTO FOLLOW", 265, 5, 300, 12, p.pal(7));
    p.line(CPoint(562, 14), CPoint(591, 14), p.pal(7), 2);
    p.text("INPUT", 598, 5, 78, 12, p.pal(5));
    p.line(CPoint(665, 14), CPoint(693, 14), p.mapped(85, 252, 184), 2);
    p.text("TARGET", 699, 5, 96, 12, p.pal(5));
    p.text("MEASURED OUTPUT: N/A", 812, 5, 270, 12, p.pal(5));
}

void drawTimeAxis(Painter& p, const Frame& f) {
    for (int i = 0; i <= 5; ++i) {
        // Six lines at equal steps across f.w - 346 units: with a width of 1200 the step is 170.8.
        const double x = kGridLeft + (f.w - 346.0) * i / 5.0;
        p.line(CPoint(x, kGridTop), CPoint(x, f.h - 46), p.mapped(39, 54, 66), 0.7);
        p.textIn(gui::timeAxisLabel(i, static_cast<int>(f.history)), CRect(x - 27, f.h - 43, x + 28, f.h - 27), 11,
                 p.pal(5), kCenterText);
    }
}

void drawSemitoneLines(Painter& p, const Frame& f, bool light) {
    const double s = f.g.semitone();
    const double b = f.g.bottom;
    // One extra semitone on each side of the window; the test below skips lines more than one
    // semitone beyond the grid's top or bottom edge.
    const int first = static_cast<int>(std::floor(b)) - 1;
    const int last = static_cast<int>(std::ceil(b + gui::kWindowSemitones)) + 1;
    for (int j = first; j <= last; ++j) {
        const double y = f.g.noteY(j);
        if (y < kGridTop - s || y > f.h - 46 + s)
            continue;
        const bool c = pitchClassOf(j) == 0;
        // A C line gets a wide, faint band under its thin line, fainter on the light skin (alpha
        // 13 rather than 30).
        if (c)
            p.line(CPoint(kGridLeft, y), CPoint(f.gridRight(), y), p.pal(7, light ? 13 : 30), 5);
        p.line(CPoint(kGridLeft, y), CPoint(f.gridRight(), y), p.mapped(49, 72, 89, c ? 210 : 105), c ? 1 : 0.65);
    }
}

void drawTargetBand(Painter& p, const Frame& f) {
    if (!f.voice.liveTarget)
        return;
    const double y = f.g.noteY(f.voice.targetNote);
    // The negated test also drops a NaN position.
    if (!(y > kGridTop && y < f.g.gridBottom()))
        return;
    const double s = f.g.semitone();
    const bool inTune = f.voice.state == gui::kTuningInTune;
    // Three bands, widest first, of 0.48, 0.31 and 0.14 of a semitone on each side; each is
    // stronger while in tune.
    const struct { double half, alphaInTune, alphaOther; } bands[] = {{0.48, 54, 15}, {0.31, 22, 6}, {0.14, 44, 12}};
    for (const auto& band : bands)
        p.fill(CRect(kGridLeft, y - band.half * s, f.gridRight(), y + band.half * s),
               p.mapped(59, 233, 175, inTune ? band.alphaInTune : band.alphaOther));
}

// Lines of one colour and width, drawn as one stroke when the colour or width changes (or at the
// end): consecutive trace segments make one path with round joins, and a translucent layer is
// laid on once where its segments meet.
class LineBatch {
public:
    explicit LineBatch(CDrawContext& context) : c(context) {}
    // Destruction flushes, so the lines added last are drawn when the batch leaves scope.
    ~LineBatch() { flush(); }
    LineBatch(const LineBatch&) = delete;
    LineBatch& operator=(const LineBatch&) = delete;

    void add(const CPoint& a, const CPoint& b, const CColor& color, double width) {
        if (color.alpha == 0)
            return;
        // A change of colour or width flushes the lines so far, so each drawLines call uses one
        // pen; consecutive lines that share both go out as one call.
        if (!lines.empty() && (color != current || width != currentWidth))
            flush();
        current = color;
        currentWidth = width;
        lines.emplace_back(a, b);
    }
    void flush() {
        if (lines.empty())
            return;
        c.setFrameColor(current);
        c.setLineWidth(currentWidth);
        c.drawLines(lines);
        lines.clear();
    }

private:
    CDrawContext& c;
    LineList lines;
    CColor current;
    double currentWidth = 1;
};

// The trace as the segments' own lines, layer by layer from the widest glow to the target line,
// moved by `shift` from where their times and pitches lie: the segments of a layer that share a
// colour are one stroke.
void drawTrace(Painter& p, const Frame& f, const std::vector<gui::TraceSegment>& segments, const CPoint& shift) {
    LineBatch batch(p.c);
    for (const gui::TraceLayer& layer : gui::kTraceLayers) {
        // Layers flagged as motion are left out under reduced motion.
        if (layer.motion && f.reducedMotion)
            continue;
        const bool target = layer.line == gui::TraceLine::Target;
        for (const gui::TraceSegment& s : segments) {
            if (!gui::layerDraws(layer, s))
                continue;
            const double dx = gui::layerShiftX(layer, s);
            // Target layers follow the segment's target pitches and the other layers its input
            // pitches; both ends use the same time and note mapping, plus the shift and the
            // layer's own offset.
            CPoint a(f.g.timeX(s.age0, f.history) + shift.x, f.g.noteY(target ? s.target0 : s.pitch0) + shift.y);
            CPoint b(f.g.timeX(s.age, f.history) + shift.x, f.g.noteY(target ? s.target1 : s.pitch1) + shift.y);
            batch.add(a.offset(dx, layer.dy), b.offset(dx, layer.dy),
                      p.mapped(layer.red, layer.green, layer.blue, gui::layerAlpha(layer, s)),
                      gui::layerWidth(layer, s));
        }
        // Flushed per layer, so one layer lies wholly under the next even when their colours
        // match.
        batch.flush();
    }
}

void drawOnsetRipples(Painter& p, const Frame& f, const gui::PitchGridModel& model) {
    if (f.reducedMotion)
        return;
    const double latest = model.latestEntry().time;
    for (std::uint64_t i = 0; i < model.count(); ++i) {
        const PitchHistoryEntry& e = model.entryAt(i);
        const double age = latest - e.time;
        // Only onsets between 18 ms and 650 ms old, with both input and target and not held, make
        // a ripple; the negated range also drops a NaN age.
        if (!e.hasInput || !e.hasTarget || e.held || !(age >= 0.018 && age <= 0.65))
            continue;
        // Decays with a 150 ms time constant. At an age of 0.15 the strength is about 0.37, which
        // gives a radius of about 4.9 and an alpha of 10.
        const double strength = std::exp(-age / 0.15);
        // The distance from input to target in cents; a NaN pitch falls through to palette entry
        // 10.
        const double cents = std::abs((e.inputPitch - e.targetNote) * 100.0);
        const CColor base = !std::isfinite(cents) ? p.pal(10)
                            : cents <= 12.0       ? p.mapped(67, 255, 184)
                            : cents <= 30.0       ? p.mapped(235, 194, 103)
                                                  : p.pal(10);
        p.disc(CPoint(f.g.timeX(age, f.history), f.g.noteY(e.inputPitch)), 8 * strength + 2,
               withAlphaOf(base, 29 * strength));
    }
}

void drawLiveMarker(Painter& p, const Frame& f) {
    if (!f.voice.live)
        return;
    const double x = f.gridRight() - 6;
    const CPoint centre(x, f.g.noteY(f.voice.inputPitch));
    // The halo alpha is 82 scaled by liveHaloStrength, truncated and held within 0..255 before the
    // discs use it.
    const double a = std::clamp(std::trunc(82 * gui::liveHaloStrength(f.voice.state, f.voice.cents)), 0.0, 255.0);
    if (!f.reducedMotion)
        for (int n = 4; n >= 1; --n)
            p.disc(centre, 7.0 * n + 14, p.pal(8, ((5 - n) * 0.045 + 0.07) * a));
    p.disc(centre, 13, withAlphaOf(f.stateColor, a));
    p.disc(centre, 6, withAlphaOf(f.stateColor, 165));
    p.disc(centre, 2.5, p.pal(4));
    if (!f.voice.liveTarget)
        return;
    const double y = f.g.noteY(f.voice.targetNote);
    const double u = f.gridRight();
    p.ring(CPoint(x, y), 7, p.mapped(100, 231, 255, 190), 1.25);
    const CColor tick = p.pal(7);
    p.line(CPoint(u - 18, y), CPoint(u - 11, y), tick, 1.2);
    p.line(CPoint(u - 1, y), CPoint(u + 6, y), tick, 1.2);
    p.line(CPoint(x, y - 12), CPoint(x, y - 5), tick, 1.2);
    p.line(CPoint(x, y + 5), CPoint(x, y + 12), tick, 1.2);
}

// WCAG contrast ratio of two opaque colours (from their relative sRGB luminance).
double contrastRatio(const CColor& a, const CColor& b) {
    const auto luminance = [](const CColor& c) {
        const auto linear = [](std::uint8_t v) {
            const double x = v / 255.0;
            // The sRGB transfer curve undone per channel before the luminance weights.
            return x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * linear(c.red) + 0.7152 * linear(c.green) + 0.0722 * linear(c.blue);
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    // Example: white against black gives 1.05 / 0.05 = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// A key's name in the skin's text colour or the light text of its dark keys, whichever stands
// out more from the key's fill; where neither reaches 4.5:1 (the small names on the light
// skin's mid-tone keys), in white or black.
CColor keyNameColour(const Painter& p, const CColor& fill) {
    const CColor text = p.pal(4);
    const CColor onDark = p.mapped(3, 22, 31);
    // On a tie, the skin's text colour wins.
    const CColor best = contrastRatio(text, fill) >= contrastRatio(onDark, fill) ? text : onDark;
    if (contrastRatio(best, fill) >= 4.5)
        return best;
    const CColor white(255, 255, 255);
    const CColor black(0, 0, 0);
    return contrastRatio(white, fill) >= contrastRatio(black, fill) ? white : black;
}

void drawPiano(Painter& p, const Frame& f, std::uint32_t mask, int shownNote) {
    // -1 matches no key, so without a live target no key gets the target frame.
    const int targetKey = f.voice.liveTarget ? static_cast<int>(std::round(f.voice.targetNote)) : -1;
    // White keys first, then black keys, so the black keys paint over the white ones.
    for (const bool black : {false, true}) {
        for (int j = f.g.firstPianoNote(); j <= f.g.lastPianoNote(); ++j) {
            if (gui::isBlackKey(j) != black)
                continue;
            const CRect r = gui::keyRect(f.g, j);
            if (r.isEmpty())
                continue;
            // Bit n of the mask allows pitch class n: a mask of 0b101 allows classes 0 and 2.
            const bool allowed = ((mask >> pitchClassOf(j)) & 1u) != 0;
            const CColor fill = black ? (allowed ? p.mapped(13, 73, 90) : CColor(6, 13, 19))
                                      : (allowed ? p.mapped(160, 198, 204) : CColor(69, 84, 96));
            p.fill(r, fill);
            if (j == targetKey)
                p.frame(r, p.mapped(255, 164, 63), 1.5);
            else if (f.voice.live && j == shownNote)
                p.frame(r, p.pal(7), 1.5);
            else
                p.frame(r, CColor(30, 49, 64), 0.6);
            // Names are drawn only on keys at least 6 units high.
            if (r.getHeight() >= 6) {
                // The name is centred on its key (a box the 9-unit text's height from centre - 5).
                const double centre = (r.top + r.bottom) / 2;
                p.textIn(gui::noteName(j), CRect(r.left + 3, centre - 5, 89, centre + 5), 9, keyNameColour(p, fill),
                         kLeftText);
            }
        }
    }
}

void drawButtons(Painter& p, bool custom) {
    const CColor fill = p.mapped(12, 39, 55, 155);
    // The SCALE frame is highlighted when custom is off, and the CUSTOM frame when it is on.
    p.fillFramed(gui::scaleButtonRect(), fill, custom ? p.pal(5) : p.pal(7));
    p.text("SCALE", 370, 54, 70, 11, p.pal(4), kCenterText);
    p.fillFramed(gui::customButtonRect(), fill, custom ? p.pal(7) : p.pal(5));
    p.text("CUSTOM", 456, 54, 80, 11, p.pal(4), kCenterText);
}

// The dial: its disc, the coloured arc, the ticks and, on the tall gauge, the end labels.
void drawGaugeDial(Painter& p, const Frame& f, const gui::GaugeLayout& gauge) {
    const CPoint centre(gauge.cx, gauge.cy);
    const double r = gauge.radius;
    p.disc(centre, r + 8, p.mapped(8, 15, 21));
    p.ring(centre, r + 8, p.mapped(25, 69, 90), 1);
    {
        // The inner block makes the arc batch flush before the ticks are drawn over it.
        LineBatch arc(p.c);
        // One hundred two-unit steps from -100 to +100. Within ±12 the arc takes one colour,
        // within ±30 another, and beyond that a fixed colour.
        for (int k = -100; k < 100; k += 2) {
            const int off = std::abs(k);
            const CColor color = off <= 12   ? p.mapped(67, 220, 170, 145)
                                 : off <= 30 ? p.mapped(210, 170, 94, 110)
                                             : CColor(93, 140, 168, 75);
            arc.add(gui::gaugePoint(centre.x, centre.y, r, k), gui::gaugePoint(centre.x, centre.y, r, k + 2), color, 3);
        }
    }
    for (const int k : {-100, -50, 0, 50, 100})
        p.line(gui::gaugePoint(centre.x, centre.y, r - 4, k), gui::gaugePoint(centre.x, centre.y, r + 3, k), p.pal(5),
               1);
    const bool tall = gauge.size == gui::GaugeSize::Tall;
    if (tall) {
        p.text("-100", f.w - 216, 178, 47, 9, p.pal(5), kLeftText);
        p.text("+100", f.w - 69, 178, 47, 9, p.pal(5), kRightText);
    }
}

void drawGauge(Painter& p, const Frame& f, const gui::GaugeLayout& gauge, const gui::PitchGridModel& model) {
    const CPoint centre(gauge.cx, gauge.cy);
    const double r = gauge.radius;
    // The dial belongs to the still pass and the needle to the live pass, so a live pass over
    // cached pixels draws only the needle.
    if (f.still())
        drawGaugeDial(p, f, gauge);
    if (!f.live())
        return;
    const double presence = model.presence();
    const CPoint needle = gui::gaugePoint(centre.x, centre.y, r, model.shownCents());
    // A presence of 0.01 or less hides the needle, and so does a needle region outside the clip.
    if (presence > 0.01 && f.shows(gui::needleRegion(needle))) {
        // Example: a presence of 0.5 with a live target gives alpha 9 on each of three stacked
        // discs of radius 15, 11 and 7.
        const double halo = presence * (f.voice.liveTarget ? 18 : 6.3);
        for (int n = 3; n >= 1; --n)
            p.disc(needle, 4.0 * n + 3, withAlphaOf(f.stateColor, halo));
        p.disc(needle, 4, withAlphaOf(f.stateColor, presence * 235));
    }
}

void drawRightPanel(Painter& p, const Frame& f, const gui::PitchGridModel& model) {
    const double w = f.w, h = f.h;
    if (f.still()) {
        p.fillFramed(CRect(w - 232, 44, w - 232 + 222, 44 + h - 90), p.mapped(14, 24, 32), p.mapped(57, 81, 95));
        p.text("INPUT -> TARGET", w - 217, 50, 195, 12, p.pal(4));
    }
    const CColor readout = f.voice.liveTarget ? f.stateColor : p.pal(5);
    const gui::GaugeLayout gauge = gui::gaugeLayout(w, h);
    if (gauge.size != gui::GaugeSize::None)
        drawGauge(p, f, gauge, model);
    if (f.shows(f.regions.cents))
        p.text(gui::centsText(f.voice, model.shownCents()), gauge.centsLeft, gauge.centsY, gauge.centsWidth,
               gauge.centsSize, readout, kCenterText);
    if (f.shows(f.regions.status))
        p.text(gui::tuningStatusText(f.voice), gauge.statusLeft, gauge.statusY, gauge.statusWidth, gauge.statusSize,
               readout, kCenterText);
    if (gauge.size == gui::GaugeSize::Tall) {
        if (f.shows(f.regions.noteLine))
            p.text(gui::noteLineText(f.voice, model.shownNote()), w - 223, 208, 204, 13, p.pal(4), kCenterText);
        if (f.still())
            p.textIn("INPUT match / output F0: N/A", CRect(w - 223, 230, w - 19, 245), 10, p.pal(5), kCenterText);
    }
    if (!f.live())
        return;

    // Side 0 is the input meter and side 1 the output meter. Each is skipped when its
    // label-to-readings box, grown by 2, misses the clip.
    for (int side = 0; side <= 1; ++side) {
        const gui::LevelMeterLayout m = gui::levelMeterLayout(w, side);
        // The label, track, bars and readings.
        if (!f.shows(CRect(m.x0, h - 78, w - 121 + 104 * side, h - 33).extend(2, 2)))
            continue;
        const gui::LevelMeterBallistics& meter = model.meter(side);
        const CColor bar = p.pal(side == 0 ? 10 : 7);
        p.textIn(side == 0 ? "IN" : "OUT", CRect(m.x0, h - 78, m.x1, h - 63), 10, p.pal(5), kLeftText);
        p.fillFramed(CRect(m.x0, h - 61, m.x1, h - 50), p.mapped(10, 39, 56), p.mapped(27, 76, 102));
        // The slow level is drawn twice, as a faint wide fill and then a stronger narrow one. The
        // fast bar lies inside it, and the peak hold is a line on top.
        const double slow = gui::meterBarX(m.x0, meter.slow);
        p.fill(CRect(m.x0, h - 63, slow, h - 48), withAlphaOf(bar, 38));
        p.fill(CRect(m.x0, h - 61, slow, h - 50), withAlphaOf(bar, 100));
        p.fill(CRect(m.x0, h - 60, gui::meterBarX(m.x0, meter.fast), h - 51), bar);
        const double hold = gui::meterBarX(m.x0, meter.peakHold);
        p.line(CPoint(hold, h - 62), CPoint(hold, h - 49), p.pal(4), 1);
        const double peakDb = side == 0 ? model.inputPeakDb() : model.outputPeakDb();
        const double rmsDb = side == 0 ? model.inputRmsDb() : model.outputRmsDb();
        const std::string readings =
            "PK " + gui::formatFixed(peakDb, 0, "") + " / RMS " + gui::formatFixed(rmsDb, 0, "");
        p.textIn(readings, CRect(m.x0, h - 47, w - 121 + 104 * side, h - 33), 9, p.pal(5), kLeftText);
    }
}

}  // namespace

void drawPitchArtwork(CDrawContext* context, CBitmap* bitmap, const CRect& rect, double opacity) {
    // The negated comparison also rejects a NaN opacity.
    if (!context || !bitmap || !(opacity > 0) || rect.isEmpty())
        return;
    const double bw = bitmap->getWidth(), bh = bitmap->getHeight();
    if (!(bw > 0) || !(bh > 0))
        return;
    // Only the bottom quarter of the bitmap is used.
    const CRect source(0, 0.75 * bh, bw, bh);
    // Scaled to cover: the larger ratio fills the rect both ways, bottom-aligned and centred, and
    // ClipTo trims the overflow. Example: a 400×400 bitmap (source 400×100) into 800×150 gives k =
    // max(2, 1.5) = 2 and a 800×200 destination.
    const double k = std::max(rect.getWidth() / bw, rect.getHeight() / (0.25 * bh));
    const double dw = bw * k, dh = 0.25 * bh * k;
    const double cx = (rect.left + rect.right) / 2;
    const CRect dest(cx - dw / 2, rect.bottom - dh, cx + dw / 2, rect.bottom);
    DrawStateGuard guard(context);
    ClipTo clip(*context, rect);
    // An opacity above 1 is capped at 1.
    context->drawBitmapScaled(bitmap, source, dest, static_cast<float>(std::min(opacity, 1.0)));
}

void drawPitchGridShade(CDrawContext* context, const CRect& r, const ThemePalette& palette) {
    if (!context || r.getWidth() < 32 || r.getHeight() < 32)
        return;
    DrawStateGuard guard(context);
    const bool dark = !palette.isLight();
    // Twenty bands at each edge over up to 0.4 of the height, 110 units at most in all: a height
    // of 200 gives bands of 4 units.
    const double band = std::min(0.4 * r.getHeight(), 110.0) / 20.0;
    const double kTop = dark ? 0.16 : 0.05;
    const double kBottom = dark ? 0.055 : 0.0175;
    for (int i = 0; i < 20; ++i) {
        // The weight falls quadratically from 380.25 at the edge to 0.25 at the twentieth band. On
        // the dark skin the edge band's top alpha is 0.16 × 380.25 = 60.8, which alphaOf truncates
        // to 60.
        const double weight = (19.5 - i) * (19.5 - i);
        context->setFillColor(withAlphaOf(palette.color(12), kTop * weight));
        context->drawRect(CRect(r.left, r.top + i * band, r.right, r.top + (i + 1) * band), kDrawFilled);
        context->setFillColor(withAlphaOf(palette.color(7), kBottom * weight));
        context->drawRect(CRect(r.left, r.bottom - (i + 1) * band, r.right, r.bottom - i * band), kDrawFilled);
    }
    context->setLineWidth(1);
    for (int j = 0; j < 5; ++j) {
        CRect outline = r;
        outline.inset(j + 0.5, j + 0.5);
        // Five half-unit-inset outlines fade inward: from alpha 76 to 15 on the dark skin and from
        // 26 to 5 on the light one.
        context->setFrameColor(withAlphaOf(palette.color(12), dark ? 76 - 15.2 * j : 26 - 5.2 * j));
        context->drawRect(outline, kDrawStroked);
    }
}

FamilyKorvanelView::FamilyKorvanelView(const CRect& size, Steinberg::Vst::EditController* controller, CBitmap* plate)
    : CView(size), controller(controller), plate(plate) {
    // Reserved once for kPitchHistoryCapacity entries, so the draws reuse the same storage.
    traceSegments.reserve(gui::kPitchHistoryCapacity);
    setTransparency(true);
    // The first readings and picture are taken before the timer starts, so the first tick has
    // something to compare with.
    readings = gui::readPitchGridReadings(controller, grid.fresh);
    shown = gui::pitchGridPicture(grid, readings, getWidth(), getHeight());
    timer = VSTGUI::owned(new CVSTGUITimer(this, kTimerMs, true));
}

FamilyKorvanelView::~FamilyKorvanelView() {
    if (timer)
        timer->stop();
    timer = nullptr;
    artwork = nullptr;
    plate = nullptr;
}

void FamilyKorvanelView::pollTelemetry() {
    grid.pollTelemetry(controller);
}

void FamilyKorvanelView::setActive(bool) {}

void FamilyKorvanelView::setHistorySeconds(double seconds) {
    // Rounded and held within -1..60, with a non-finite value as 5: 7.6 gives 8, and 90 gives 60.
    grid.setHistorySeconds(std::isfinite(seconds) ? static_cast<int>(std::clamp(std::round(seconds), -1.0, 60.0)) : 5);
    invalid();
}

void FamilyKorvanelView::setReducedMotion(bool reduced) {
    grid.reducedMotion = reduced;
    invalid();
}

void FamilyKorvanelView::applyTheme(const ThemePalette& palette, const IUIDescription* description) {
    gui::ThemeAware::applyTheme(palette, description);
    // The plate bitmap depends on whether the palette is light. Without a description, both
    // bitmaps are dropped.
    plate = description ? description->getBitmap(palette.isLight() ? "Dual04PitchFrame" : "Dual11PitchFrame") : nullptr;
    artwork = description ? description->getBitmap("V25PitchArtwork") : nullptr;
    // The cached still pixels are dropped, so the next draw repaints them with the new palette and
    // bitmaps.
    stillLayer.clear();
    invalid();
}

void FamilyKorvanelView::invalid() {
    // A whole redraw shows the parameters as they are now (a click's edit, a new skin).
    readings = gui::readPitchGridReadings(controller, grid.fresh);
    shown = gui::pitchGridPicture(grid, readings, getWidth(), getHeight());
    CView::invalid();
}

CMessageResult FamilyKorvanelView::notify(CBaseObject* sender, IdStringPtr message) {
    if (message == CVSTGUITimer::kMsgTimer) {
        pollTelemetry();
        readings = gui::readPitchGridReadings(controller, grid.fresh);
        gui::PitchGridPicture next = gui::pitchGridPicture(grid, readings, getWidth(), getHeight());
        gui::ViewDamage damage;
        // The held picture is replaced only after the comparison, so the damage covers exactly
        // what changed since the last tick.
        gui::pitchGridChanges(shown, next, damage);
        shown = std::move(next);
        damage.invalidate(*this);
        return kMessageNotified;
    }
    return CView::notify(sender, message);
}

CMouseEventResult FamilyKorvanelView::onMouseDown(CPoint& where, const CButtonState& buttons) {
    if (!buttons.isLeftButton() || !controller)
        return kMouseEventNotHandled;
    const CRect& view = getViewSize();
    // Button and key lookups work in view-local coordinates.
    const double x = where.x - view.left;
    const double y = where.y - view.top;
    switch (gui::pitchGridButtonAt(x, y)) {
        case gui::PitchGridButton::Scale:
            gui::editParameter(controller, gui::kTuneManualNotesId, 0.0);
            invalid();
            return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
        case gui::PitchGridButton::Custom:
            gui::editParameter(controller, gui::kTuneManualNotesId, 1.0);
            invalid();
            return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
        case gui::PitchGridButton::None:
            break;
    }
    // noteAtPoint gives a negative note off the keys, and such clicks are left unhandled.
    const int note = gui::noteAtPoint(grid.geometry(view.getWidth(), view.getHeight()), x, y);
    if (note < 0)
        return kMouseEventNotHandled;
    ParameterSnapshot values = gui::noteParameterValues(controller);
    // note % 12 is the pitch class to toggle. toggleNote returns three edits, which are applied as
    // one group.
    const std::array<gui::ParameterEdit, 3> edits = gui::toggleNote(values, note % 12);
    gui::applyParameterEdits(controller, edits.data(), edits.size());
    invalid();
    return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
}

void FamilyKorvanelView::draw(CDrawContext* context) {
    if (!context)
        return;
    DrawStateGuard guard(context);
    context->setDrawMode(kAntiAliasing | kNonIntegralMode);
    const CRect& view = getViewSize();
    // Translated so that all layer code works from (0, 0) in view-local coordinates; the clip read
    // next is in the same space.
    CDrawContext::Transform origin(*context, CGraphicsTransform().translate(view.left, view.top));

    // The latest entry, the window that follows it and the tuning state.
    Frame f;
    f.w = view.getWidth();
    f.h = view.getHeight();
    f.voice = grid.followLatestEntry();
    f.g = grid.geometry(f.w, f.h);
    f.readings = readings;
    f.regions = gui::pitchGridRegions(f.w, f.h);
    context->getClipRect(f.clip);
    f.stateColor = stateColorOf(Painter(*context, *this), f.voice.state);
    f.history = grid.model.historySeconds();
    f.reducedMotion = grid.reducedMotion;

    // The still layers come from pixels kept between draws when no live layer lies under a
    // still one that follows it: the SCALE / CUSTOM buttons must lie left of the right panel.
    // A context that lists its calls, and every context while layers are off, gets every layer
    // in turn.
    const bool layered = f.g.hasGrid() && gui::customButtonRect().right + 1 < f.w - 233 && !context->listsCalls() &&
                         CLayerCache::isEnabled();
    // In the layered case, the still pass fills the cache or reuses pixels stored under the same
    // key, then the frame switches to Live for the direct draw below. Otherwise the pass stays All
    // and that one call draws everything.
    if (layered) {
        f.pass = Frame::Pass::Still;
        // The area grows by 2 on each side, so strokes on the view's edge are kept.
        stillLayer.draw(*context, CRect(0, 0, f.w, f.h).extend(2, 2), stillLayerKey(f.w, f.h),
                        [&](CDrawContext& c) { drawLayers(c, f); });
        f.pass = Frame::Pass::Live;
    }
    drawLayers(*context, f);
    setDirty(false);
}

std::uint64_t FamilyKorvanelView::stillLayerKey(double w, double h) const {
    // FNV-1a over everything the still layers show besides the fixed texts.
    std::uint64_t key = 14695981039346656037ull;
    const auto mix = [&](const void* data, std::size_t size) {
        const auto* bytes = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < size; ++i)
            key = (key ^ bytes[i]) * 1099511628211ull;
    };
    const int history = grid.model.historySeconds();
    const ThemePalette& pal = palette();
    // The bitmaps enter the key by address, so a different bitmap object changes the key.
    const void* bitmaps[] = {plate.get(), artwork.get()};
    // The size enters as the bytes of its doubles, so any fractional change of size gives a new
    // key.
    mix(&w, sizeof w);
    mix(&h, sizeof h);
    mix(&history, sizeof history);
    mix(&pal.themeId, sizeof pal.themeId);
    for (const CColor& c : pal.colors) {
        const std::uint8_t channels[] = {c.red, c.green, c.blue, c.alpha};
        mix(channels, sizeof channels);
    }
    mix(bitmaps, sizeof bitmaps);
    return key;
}

// The layers in order (those of the frame's pass).
void FamilyKorvanelView::drawLayers(CDrawContext& context, const Frame& f) {
    Painter p(context, *this);
    const bool light = palette().isLight();
    const double w = f.w, h = f.h;

    if (f.still()) {
        p.fillFramed(CRect(0, 0, w, h), p.mapped(12, 19, 25), p.mapped(71, 96, 112));
        // The plate is drawn at its own size from the origin, clipped to the view.
        if (plate && plate->getWidth() > 0 && plate->getHeight() > 0) {
            ClipTo clip(context, CRect(0, 0, w, h));
            context.drawBitmap(plate, CRect(0, 0, plate->getWidth(), plate->getHeight()));
        }
        p.line(CPoint(8, 36), CPoint(w - 8, 36), p.mapped(51, 69, 82), 1);
        drawHeader(p);
    }

    // The status line is live, because its gate word changes with the telemetry.
    if (f.shows(f.regions.statusLine))
        p.text(std::string("CLICK PIANO: ENABLE / DISABLE NOTE  |  GATE: ") + f.readings.gateWord, 16, 23, 820, 10,
               p.pal(5));

    if (f.g.hasGrid()) {
        const double u = f.gridRight(), v = f.g.gridBottom();
        if (f.still()) {
            p.fillFramed(CRect(kGridLeft, kGridTop, u, v), p.mapped(9, 16, 22), p.mapped(71, 96, 112));
            const CRect inner(101, 45, w - 247, h - 47);
            // The artwork is faint: opacity 0.05 on the light skin and 0.16 on the dark one.
            drawPitchArtwork(&context, artwork, inner, light ? 0.05 : 0.16);
            drawPitchGridShade(&context, inner, palette());
            p.line(CPoint(101, 45), CPoint(u, 45), p.mapped(2, 6, 10, 225), 2);
            p.line(CPoint(101, 45), CPoint(101, h - 47), p.mapped(2, 6, 10, 205), 2);
            p.line(CPoint(101, h - 45), CPoint(u, h - 45), p.mapped(105, 137, 150, 165), 1);
            drawTimeAxis(p, f);
        }
        const CRect gridRect(kGridLeft, kGridTop, u, v);
        if (f.shows(gridRect)) {
            ClipTo clip(context, gridRect);
            drawSemitoneLines(p, f, light);
            drawTargetBand(p, f);
            // The trace from its planes kept between draws (drawn anew while layers are off), or,
            // on a context that lists its calls or whose mapping the planes cannot follow, as the
            // segments' own lines, moved as the planes would lie.
            const double resting = grid.window.targetBottom;
            // When trace.draw returns false, or on a context that lists calls, the trace is drawn
            // from its segments instead.
            if (context.listsCalls() || !trace.draw(context, grid.model, f.g, resting, f.history, f.reducedMotion,
                                                    *this, CLayerCache::isEnabled())) {
                gui::collectTraceSegments(grid.model, f.history, traceSegments);
                // Round caps and joins are set for the fallback only and reset afterwards, so
                // later lines keep the default style.
                context.setLineStyle(CLineStyle(CLineStyle::kLineCapRound, CLineStyle::kLineJoinRound));
                drawTrace(p, f, traceSegments,
                          gui::traceSnapShift(context, f.g, resting, f.history, grid.model.latestEntry().time));
                context.setLineStyle(CLineStyle());
            }
            // The ripples and the live marker come after the trace, so they lie over it inside the
            // grid clip.
            drawOnsetRipples(p, f, grid.model);
            drawLiveMarker(p, f);
        }
        // The piano is drawn outside the grid clip, in its own region.
        if (f.shows(f.regions.piano))
            drawPiano(p, f, f.readings.noteMask, grid.model.shownNote());
    }

    if (f.shows(f.regions.infoBox)) {
        p.fillFramed(CRect(110, 52, 110 + 245, 52 + 24), p.mapped(9, 37, 55, 185), p.mapped(33, 84, 108, 160));
        p.text(gui::infoBoxText(f.voice, grid.model.shownNote()), 117, 53, 231, 11, p.pal(4));
    }
    if (f.shows(f.regions.buttons))
        drawButtons(p, f.readings.custom);
    // Always called: the right panel splits its own still and live parts by pass.
    drawRightPanel(p, f, grid.model);
    if (f.still())
        p.textIn("INPUT / TARGET  |  OUTPUT F0: N/A", CRect(720, h - 25, 1170, h - 9), 11, p.pal(5), kLeftText);
}

}  // namespace morvaskelde::vudozizudiru
