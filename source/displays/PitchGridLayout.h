#pragma once

// The pitch grid's arithmetic that does not depend on drawing: where the grid, the notes, the
// times and the piano keys lie for a view size and window, which key or button a click hits, the
// tuning state of a correction and its texts, the fades of the history trace, the correction
// gauge and the level meters. All sizes are in the view's own coordinates (origin top-left).

#include <string>

#include "displays/PitchGridModel.h"
#include "ui/base.h"

namespace morvaskelde::vudozizudiru::gui {

struct PitchGridGeometry {
    static constexpr double kGridLeft = 100.0;
    static constexpr double kGridTop = 44.0;

    double width = 0.0;
    double height = 0.0;
    double bottom = kInitialWindowBottom;  // the window bottom (MIDI note at the grid's foot)

    double gridRight() const noexcept { return width - 246.0; }
    double gridBottom() const noexcept { return height - 46.0; }
    // Height of one semitone.
    double semitone() const noexcept { return (height - 90.0) / 24.0; }
    // A view 90 units high or less, or 346 wide or less, has no room for the grid: nothing of
    // the grid, the trace or the piano is drawn or hit.
    bool hasGrid() const noexcept;
    // Vertical position of a fractional MIDI note: bottom - 0.5 sits on the grid's foot, bottom +
    // 23.5 on its top.
    double noteY(double pitch) const noexcept;
    // Horizontal position of an entry of the given age in a history of `historySeconds`.
    double timeX(double age, double historySeconds) const noexcept;
    // The notes the piano and the semitone lines cover: max(0, floor(bottom) - 2) to
    // min(ceil(bottom + 24) + 2, 127).
    int firstPianoNote() const noexcept;
    int lastPianoNote() const noexcept;
};

// The rectangle of a piano key: black keys x 54..92 over note +-0.44, white keys x 16..92 from
// the midpoint to the white key below to the midpoint to the white key above; clipped to the
// grid's height. Empty when the key lies outside the grid or the view has no grid.
VSTGUI::CRect keyRect(const PitchGridGeometry& geometry, int note) noexcept;
// The note of the piano key under a point (black keys first, edges included), or -1.
int noteAtPoint(const PitchGridGeometry& geometry, double x, double y) noexcept;

enum class PitchGridButton { None, Scale, Custom };
// The SCALE (x 366..444) and CUSTOM (x 452..540) buttons in the row y 52..76.
PitchGridButton pitchGridButtonAt(double x, double y) noexcept;
// The SCALE and CUSTOM button rectangles.
VSTGUI::CRect scaleButtonRect() noexcept;
VSTGUI::CRect customButtonRect() noexcept;

// What the grid shows of the voice in the latest entry: the live rule (isVoiceLive), the target
// when the voice is live and has one, the correction in cents and its tuning state.
enum TuningState : int {
    kTuningNone = 0,    // no live target, or the correction is not finite
    kTuningAdjust = 1,  // more than 30 cents off
    kTuningClose = 2,   // more than 12, at most 30 cents off
    kTuningInTune = 3,  // at most 12 cents off
};
int tuningState(bool liveTarget, double cents) noexcept;

struct VoiceReading {
    bool live = false;
    bool liveTarget = false;
    double inputPitch = 0.0;
    double targetNote = 0.0;
    double cents = 0.0;  // (input - target) * 100 with a live target, else 0
    int state = kTuningNone;
};
VoiceReading readVoice(const PitchHistoryEntry& latest, bool fresh) noexcept;

// "NO INPUT", "NO TARGET", "IN TUNE", "CLOSE" or "ADJUST PITCH".
const char* tuningStatusText(const VoiceReading& voice) noexcept;
// The readout of the smoothed correction: "12 ct", or "-- ct" without a live target.
std::string centsText(const VoiceReading& voice, double shownCents);
// The info box: "INPUT C4 / TARGET C4" (target "--" without one) when live, else
// "WAITING FOR HOST F0".
std::string infoBoxText(const VoiceReading& voice, int shownNote);
// The tall gauge's note line: "IN C4   ->   C#4", with "--" for what is not live.
std::string noteLineText(const VoiceReading& voice, int shownNote);
// Label i (0..5) of the time axis: "NOW" for 5, else -(5 - i) * historySeconds / 5 seconds.
std::string timeAxisLabel(int index, int historySeconds);
// `value` with `decimals` decimals and a suffix, with a decimal point whatever the locale.
std::string formatFixed(double value, int decimals, const char* suffix);

// History trace. Fade of an entry of age a in a history of H seconds: 0.04 + 0.96 * (1 - a/H)^1.25
// inside the history, 0 outside it or for non-finite values.
double ageFade(double age, double historySeconds) noexcept;
// Whether two consecutive entries that take part in the trace are joined by a segment: less
// than 0.13 s and 7 semitones apart.
bool traceJoins(const PitchHistoryEntry& previous, const PitchHistoryEntry& current) noexcept;
// Whether the target line joins them too (both have a target less than 7 semitones apart).
bool targetTraceJoins(const PitchHistoryEntry& previous, const PitchHistoryEntry& current) noexcept;
// Speed of a segment: semitones per second over 16, clamped to [0, 1].
double traceSpeed(double pitchStep, double timeStep) noexcept;

// Strength of the live marker's halo for a tuning state and correction.
double liveHaloStrength(int state, double cents) noexcept;

// The point of the gauge arc for a correction: clamp(cents, -100, 100) * 0.0118 radians from
// straight up, clockwise, on radius r around (cx, cy).
VSTGUI::CPoint gaugePoint(double cx, double cy, double radius, double cents) noexcept;

enum class GaugeSize { None, Compact, Tall };
struct GaugeLayout {
    GaugeSize size = GaugeSize::None;
    double cx = 0.0, cy = 0.0, radius = 0.0;
    // The cents and status texts, each centred in a rectangle from (left, y) of the given width
    // and size + 5 high.
    double centsLeft = 0.0, centsY = 0.0, centsWidth = 0.0, centsSize = 0.0;
    double statusLeft = 0.0, statusY = 0.0, statusWidth = 0.0, statusSize = 0.0;
};
// Tall from a height of 326 (radius 65 at y 154), compact from 250 (radius (h - 176) / 2 within
// 24..65, centred at r + 82), none below.
GaugeLayout gaugeLayout(double width, double height) noexcept;

// The level meters: side 0 input, 1 output, 94 units long from x0.
struct LevelMeterLayout {
    double x0 = 0.0, x1 = 0.0;
};
LevelMeterLayout levelMeterLayout(double width, int side) noexcept;
// x of a dB value on a meter: x0 + 94 * clamp(dB / 96 + 0.9375, 0, 1) (-90 dB at x0, +6 dB at
// the end; a non-finite value at x0).
double meterBarX(double x0, double db) noexcept;

}  // namespace morvaskelde::vudozizudiru::gui
