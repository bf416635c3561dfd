/*
 * Maps the pitch grid's notes and times to view coordinates, hit-tests its piano keys and buttons,
 * classifies the live voice's tuning error and builds its captions, and lays out the cents gauge
 * and level meters for a given view size. PitchGridGeometry holds the window's bottom pitch and
 * size, and keyRect and noteAtPoint build on its noteY together with the piano constants.
 * readVoice derives the cents error and passes it to tuningState, whose result the status text and
 * halo strength read. The trace helpers decide where the drawn pitch history breaks into segments
 * and how strongly each point is faded.
 */
#include "displays/PitchGridLayout.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include "displays/NoteMask.h"

namespace morvaskelde::vudozizudiru::gui {

namespace {

constexpr double kPianoLeft = 16.0;
constexpr double kPianoRight = 92.0;
constexpr double kBlackKeyLeft = 54.0;
constexpr double kBlackKeyHalfSpan = 0.44;
constexpr double kTraceBreakSeconds = 0.13;
constexpr double kTraceBreakSemitones = 7.0;

// Pitch span of the white keys within an octave, from the midpoint to the white key below to the
// midpoint to the white key above (unused for the black pitch classes).
constexpr std::array<double, 12> kWhiteLow = {-0.5, 0, 1, 0, 3, 4.5, 0, 6, 0, 8, 0, 10};
constexpr std::array<double, 12> kWhiteHigh = {1, 0, 3, 0, 4.5, 6, 0, 8, 0, 10, 0, 11.5};

bool inside(double v, double lo, double hi) noexcept {
    return v >= lo && v <= hi;
}

}  // namespace

bool PitchGridGeometry::hasGrid() const noexcept {
    // The height must exceed 90 and the grid must keep a positive width; keyRect and noteAtPoint
    // return nothing without this.
    return std::isfinite(width) && std::isfinite(height) && std::isfinite(bottom) && height > 90.0 &&
           gridRight() > kGridLeft;
}

double PitchGridGeometry::noteY(double pitch) const noexcept {
    // Pitch bottom - 0.5 lands on gridBottom, so each whole note's row is centred on its value:
    // pitch = bottom sits half a semitone above the bottom edge.
    return gridBottom() - (pitch - bottom + 0.5) * semitone();
}

double PitchGridGeometry::timeX(double age, double historySeconds) const noexcept {
    // Age 0 maps to gridRight and age historySeconds to kGridLeft, linearly in between.
    return gridRight() - age / historySeconds * (gridRight() - kGridLeft);
}

int PitchGridGeometry::firstPianoNote() const noexcept {
    // Both piano ends reach two notes beyond the window, clamped to 0..127, so keys cut by the
    // window edge still get rects, which keyRect clips.
    return static_cast<int>(std::max(0.0, std::floor(bottom) - 2.0));
}

int PitchGridGeometry::lastPianoNote() const noexcept {
    return static_cast<int>(std::min(std::ceil(bottom + kWindowSemitones) + 2.0, 127.0));
}

VSTGUI::CRect keyRect(const PitchGridGeometry& g, int note) noexcept {
    if (!g.hasGrid() || note < 0 || note > 127)
        return {};
    const int pc = note % 12;
    // Example: note 64 has pc 4 and base 60, so it spans 63..64.5; note 61 is black and spans
    // 60.56..61.44.
    const double base = note - pc;
    double left = kPianoLeft;
    double low = base + kWhiteLow[static_cast<std::size_t>(pc)];
    double high = base + kWhiteHigh[static_cast<std::size_t>(pc)];
    if (isBlackKey(note)) {
        left = kBlackKeyLeft;
        low = note - kBlackKeyHalfSpan;
        high = note + kBlackKeyHalfSpan;
    }
    // Clipping to the grid may leave no height, which gives an empty rect.
    const double top = std::max(PitchGridGeometry::kGridTop, g.noteY(high));
    const double bottom = std::min(g.gridBottom(), g.noteY(low));
    if (!(bottom > top))
        return {};
    return {left, top, kPianoRight, bottom};
}

int noteAtPoint(const PitchGridGeometry& g, double x, double y) noexcept {
    if (!g.hasGrid() || !inside(x, kPianoLeft, kPianoRight) || !inside(y, PitchGridGeometry::kGridTop, g.gridBottom()))
        return -1;
    // Black keys are tested first because their rects lie on top of the neighbouring white keys'
    // spans in the 54..92 column, so a click there picks the black key.
    for (const bool black : {true, false}) {
        for (int note = g.firstPianoNote(); note <= g.lastPianoNote(); ++note) {
            if (isBlackKey(note) != black)
                continue;
            const VSTGUI::CRect r = keyRect(g, note);
            if (!r.isEmpty() && inside(x, r.left, r.right) && inside(y, r.top, r.bottom))
                return note;
        }
    }
    return -1;
}

VSTGUI::CRect scaleButtonRect() noexcept {
    // These rects match the ranges pitchGridButtonAt tests; the 444..452 gap belongs to no button.
    return {366, 52, 444, 76};
}
VSTGUI::CRect customButtonRect() noexcept {
    return {452, 52, 540, 76};
}

PitchGridButton pitchGridButtonAt(double x, double y) noexcept {
    if (!inside(y, 52, 76))
        return PitchGridButton::None;
    if (inside(x, 366, 444))
        return PitchGridButton::Scale;
    if (inside(x, 452, 540))
        return PitchGridButton::Custom;
    return PitchGridButton::None;
}

int tuningState(bool liveTarget, double cents) noexcept {
    if (!liveTarget || !std::isfinite(cents))
        return kTuningNone;
    const double off = std::abs(cents);
    // Example: 20 ct is Close, exactly 30 ct is still Close and 31 ct is Adjust; the sign does not
    // matter.
    if (off > 30.0)
        return kTuningAdjust;
    if (off > 12.0)
        return kTuningClose;
    return kTuningInTune;
}

VoiceReading readVoice(const PitchHistoryEntry& latest, bool fresh) noexcept {
    VoiceReading v;
    v.live = isVoiceLive(latest, fresh);
    v.liveTarget = v.live && latest.hasTarget;
    v.inputPitch = latest.inputPitch;
    v.targetNote = latest.targetNote;
    // Example: an input of 60.25 against a target of 60 gives 25 ct.
    v.cents = v.liveTarget ? (latest.inputPitch - latest.targetNote) * 100.0 : 0.0;
    v.state = tuningState(v.liveTarget, v.cents);
    return v;
}

const char* tuningStatusText(const VoiceReading& voice) noexcept {
    if (!voice.live)
        return "NO INPUT";
    // The state is read only when there is a live target; a live voice without a target shows NO
    // TARGET.
    switch (voice.liveTarget ? voice.state : kTuningNone) {
        case kTuningInTune:
            return "IN TUNE";
        case kTuningClose:
            return "CLOSE";
        case kTuningAdjust:
            return "ADJUST PITCH";
        default:
            return "NO TARGET";
    }
}

std::string formatFixed(double value, int decimals, const char* suffix) {
    std::array<char, 64> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed,
                                      std::clamp(decimals, 0, 17));
    // A failed conversion shows "--" but still gets the suffix.
    std::string text = result.ec == std::errc{} ? std::string(buffer.data(), result.ptr) : std::string("--");
    return text + suffix;
}

std::string centsText(const VoiceReading& voice, double shownCents) {
    return voice.liveTarget ? formatFixed(shownCents, 0, " ct") : std::string("-- ct");
}

std::string infoBoxText(const VoiceReading& voice, int shownNote) {
    if (!voice.live)
        return "WAITING FOR HOST F0";
    return "INPUT " + noteName(shownNote) + " / TARGET " + (voice.liveTarget ? noteName(voice.targetNote) : "--");
}

std::string noteLineText(const VoiceReading& voice, int shownNote) {
    return "IN " + (voice.live ? noteName(shownNote) : std::string("--")) + "   ->   " +
           (voice.liveTarget ? noteName(voice.targetNote) : std::string("--"));
}

std::string timeAxisLabel(int index, int historySeconds) {
    if (index >= 5)
        return "NOW";
    // Five ticks evenly spaced back in time: with 10 s of history, index 0 gives "-10s", index 3
    // gives "-4s", and index 5 or more gives "NOW".
    return formatFixed(-(5.0 - index) * historySeconds / 5.0, 0, "s");
}

double ageFade(double age, double history) noexcept {
    if (!std::isfinite(age) || !std::isfinite(history) || age < 0.0 || history <= 0.0 || age > history)
        return 0.0;
    // Age 0 gives 1.0, half the history about 0.44 and the full history 0.04, so a point never
    // fades fully while it is inside the window.
    return 0.04 + 0.96 * std::pow(1.0 - age / history, 1.25);
}

bool traceJoins(const PitchHistoryEntry& previous, const PitchHistoryEntry& current) noexcept {
    // A time gap reaching kTraceBreakSeconds minus the clock tolerance, or a jump of 7 semitones
    // or more, starts a new segment.
    return current.time - previous.time < kTraceBreakSeconds - kClockTolerance &&
           std::abs(current.inputPitch - previous.inputPitch) < kTraceBreakSemitones;
}

bool targetTraceJoins(const PitchHistoryEntry& previous, const PitchHistoryEntry& current) noexcept {
    // There is no time check here: target segments break only where a target is missing or jumps
    // by 7 semitones or more.
    return previous.hasTarget && current.hasTarget &&
           std::abs(current.targetNote - previous.targetNote) < kTraceBreakSemitones;
}

double traceSpeed(double pitchStep, double timeStep) noexcept {
    // The time step is floored at 8 ms so that zero or negative steps stay finite. For example,
    // 0.1 semitone over 20 ms gives 0.1 / 0.02 / 16 = 0.3125, and any rate of 16 semitones per
    // second or more gives 1.
    const double speed = std::abs(pitchStep) / std::max(0.008, timeStep) / 16.0;
    return std::isfinite(speed) ? std::clamp(speed, 0.0, 1.0) : 0.0;
}

double liveHaloStrength(int state, double cents) noexcept {
    if (!std::isfinite(cents))
        return 0.0;
    switch (state) {
        case kTuningInTune:
            // 5 ct gives 0.9 and 12 ct gives 0.76; the floor of 0.4 is reached at 30 ct.
            return std::clamp(1.0 - std::abs(cents) * 0.02, 0.4, 1.0);
        case kTuningClose:
            return 0.33;
        case kTuningAdjust:
            return 0.08;
        default:
            return 0.0;
    }
}

VSTGUI::CPoint gaugePoint(double cx, double cy, double radius, double cents) noexcept {
    // Cents are clamped to +-100 and scaled to radians, so +-100 ct swings 1.18 rad either side of
    // straight up; y is subtracted because view y grows downwards.
    const double angle = (std::isfinite(cents) ? std::clamp(cents, -100.0, 100.0) : 0.0) * 0.0118;
    return {cx + radius * std::sin(angle), cy - radius * std::cos(angle)};
}

GaugeLayout gaugeLayout(double w, double h) noexcept {
    GaugeLayout g;
    g.cx = w - 121.0;
    // There are three sizes by height: from 326 up the dial is fixed, from 250 to 326 it is
    // scaled, and below 250 there is no dial and the texts sit in one row.
    if (h >= 326.0) {
        g.size = GaugeSize::Tall;
        g.radius = 65.0;
        g.cy = 154.0;
        g.centsY = 133.0;
        g.centsSize = 23.0;
        g.statusY = 159.0;
    } else if (h >= 250.0) {
        g.size = GaugeSize::Compact;
        // Example: h = 280 gives radius 52, cy 134, centsY 116, centsSize 23 (0.65 × 52 = 33.8 is
        // capped) and statusY 149.
        g.radius = std::clamp((h - 176.0) / 2.0, 24.0, 65.0);
        g.cy = g.radius + 82.0;
        g.centsY = g.cy - 18.0;
        g.centsSize = std::min(0.65 * g.radius, 23.0);
        g.statusY = g.radius + 97.0;
    } else {
        g.size = GaugeSize::None;
        g.centsLeft = w - 221.0;
        g.centsY = 68.0;
        g.centsWidth = 94.0;
        g.centsSize = 16.0;
        g.statusLeft = w - 117.0;
        g.statusY = 72.0;
        g.statusWidth = 96.0;
        g.statusSize = 10.0;
        // The dial-less layout returns early, so the shared text columns below apply only to the
        // two dial sizes.
        return g;
    }
    g.centsLeft = g.statusLeft = w - 223.0;
    g.centsWidth = g.statusWidth = 204.0;
    g.statusSize = 11.0;
    return g;
}

LevelMeterLayout levelMeterLayout(double width, int side) noexcept {
    const double shift = side >= 1 ? 104.0 : 0.0;
    // The second meter sits 104 pixels right of the first; each spans 94 pixels, the width
    // meterBarX fills.
    return {width - 221.0 + shift, width - 127.0 + shift};
}

double meterBarX(double x0, double db) noexcept {
    // The bar spans 96 dB with 0 dB at 15/16 of its width: -90 dB and below leave it empty, 0 dB
    // reaches 88.1 px, and +6 dB or more fills it. A level that is not finite gives the bar's
    // start.
    const double fraction = std::isfinite(db) ? std::clamp(db / 96.0 + 0.9375, 0.0, 1.0) : 0.0;
    return x0 + 94.0 * fraction;
}

}  // namespace morvaskelde::vudozizudiru::gui
