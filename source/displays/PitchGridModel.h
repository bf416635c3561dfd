#pragma once

// The model behind the pitch grid: the telemetry read on each timer tick, how a new input pitch
// is accepted, held for a moment and turned into a shown note, the smoothed correction readout,
// the level meters, the history ring (one entry per tick) and the 24-semitone window that follows
// the voice. Plain data and arithmetic on the user-interface thread; times are seconds on a
// monotonic clock. Nothing here allocates.

#include <array>
#include <cstdint>

#include "displays/TelemetryFreshness.h"

namespace morvaskelde::vudozizudiru::gui {

// How long an accepted input pitch is repeated on ticks that bring no new telemetry.
inline constexpr double kHeldPitchSeconds = 0.068;
// A new rounded note is shown once it has held this long.
inline constexpr double kNoteChangeSeconds = 0.055;
inline constexpr std::uint64_t kPitchHistoryCapacity = 2048;
inline constexpr double kInitialWindowBottom = 48.0;
inline constexpr double kWindowSemitones = 24.0;

// The values read in one tick.
struct PitchTelemetrySample {
    double sequence = 0.0;    // raw "GUI sequence" value
    double inputHz = 0.0;     // detected pitch in Hz
    double targetNote = 0.0;  // target MIDI note
    bool freshVoiced = false;
    double inputPeak = 0.0;  // meter values 0..1, the louder channel of each pair
    double outputPeak = 0.0;
    double inputRms = 0.0;
    double outputRms = 0.0;
    bool hasTarget = false;
    bool gatePass = false;  // the detector gate lets the pitch through (or is off)
};

// One tick of the history. A held entry repeats the last accepted pitch and that pitch's target.
struct PitchHistoryEntry {
    double time = 0.0;        // seconds
    double inputPitch = 0.0;  // fractional MIDI note; 0 without input
    double targetNote = 0.0;  // MIDI note; 0 without target
    bool hasInput = false;
    bool hasTarget = false;
    bool held = false;
};

struct CorrectionSmoother {
    double shownCents = 0.0;
    double lastRaw = 0.0;      // the last accepted raw correction
    double pendingRaw = 0.0;   // a large jump waiting to be accepted
    double pendingTime = 0.0;  // how long that jump has persisted
    double lastTarget = 0.0;
    double presence = 0.0;  // 0..1: how present the needle is
    bool active = false;
};

struct LevelMeterBallistics {
    double fast = -90.0;  // dB
    double slow = -90.0;
    double peakHold = -90.0;
    double holdTimer = 0.0;  // seconds the peak hold still stays
};

struct PitchWindow {
    double bottom = kInitialWindowBottom;  // smoothed lowest note of the window
    double targetBottom = kInitialWindowBottom;
    double lastTime = -1.0;
};

// The shown correction in cents for a raw correction: the first value after a target appears
// jumps in; a change of target glides in (55 ms); a jump of more than 90 cents under the same
// target is held back until it has persisted 60 ms; without a target the readout stays and its
// presence fades. dt in seconds (clamped to [0, 0.25]).
double smoothCorrection(CorrectionSmoother& smoother, double rawCents, bool hasTarget, double targetNote,
                        double dt) noexcept;

// One step of a level meter towards `levelDb` (clamped to [-90, +6]): the fast bar rises in
// 18 ms and falls in 180 ms, the slow bar never sits below the fast one and falls in 460 ms, the
// peak hold stays 0.24 s and then falls at 30 dB per second.
void updateMeters(LevelMeterBallistics& meter, double levelDb, double dt) noexcept;

// Moves the window towards the voice: when the centre between the input and the other pitch
// (its target, or the input again) leaves [bottom + 4, bottom + 19], the window's target bottom
// becomes round(centre - 11.5) within 0..104, and the bottom glides there in 0.14 s.
void followWindow(PitchWindow& window, double time, double inputPitch, double otherPitch, bool live) noexcept;

// Whether the voice is live in an entry, the one rule for every layer that asks (note outline,
// info box, tuning state, target band, live marker, gauge): the telemetry is fresh and the entry
// has input, accepted this tick or held (a held entry is at most kHeldPitchSeconds younger than
// its accepted pitch, and shows that pitch's target).
bool isVoiceLive(const PitchHistoryEntry& entry, bool fresh) noexcept;

class PitchGridModel {
public:
    // One tick: freshness, input acceptance or holding, shown note, correction readout, one new
    // history entry and the level meters. `time` in seconds, `referenceHz` the tuning of A4.
    // A non-finite time resets the model and adds nothing; a time that goes back resets it first.
    void updateModel(const PitchTelemetrySample& sample, double time, double referenceHz) noexcept;
    // Restores every field except the history length.
    void reset() noexcept;

    // 30 and 10 stay, anything else becomes 5.
    void setHistorySeconds(int seconds) noexcept;
    int historySeconds() const noexcept { return history; }

    std::uint64_t count() const noexcept { return entries; }
    // Entry i counted from the oldest; past the newest gives the newest; empty ring: empty entry.
    const PitchHistoryEntry& entryAt(std::uint64_t index) const noexcept;
    const PitchHistoryEntry& latestEntry() const noexcept;

    bool fresh() const noexcept { return freshness.fresh; }
    const FreshnessTracker& freshnessTracker() const noexcept { return freshness; }
    int shownNote() const noexcept { return shown; }
    double shownCents() const noexcept { return cents; }
    double presence() const noexcept { return smoother.presence; }
    double inputPeakDb() const noexcept { return inPeakDb; }
    double outputPeakDb() const noexcept { return outPeakDb; }
    double inputRmsDb() const noexcept { return inRmsDb; }
    double outputRmsDb() const noexcept { return outRmsDb; }
    // 0 input, 1 output (anything above 1 is the output).
    const LevelMeterBallistics& meter(int channel) const noexcept { return meters[channel >= 1 ? 1 : 0]; }

private:
    CorrectionSmoother smoother;
    std::array<LevelMeterBallistics, 2> meters{};
    int shown = -1;
    int candidate = -1;
    double candidateTime = 0.0;
    double cents = 0.0;
    std::array<PitchHistoryEntry, kPitchHistoryCapacity> ring{};
    std::uint64_t head = 0;
    std::uint64_t entries = 0;
    double inPeakDb = -90.0;
    double outPeakDb = -90.0;
    double inRmsDb = -90.0;
    double outRmsDb = -90.0;
    double heldPitch = -1.0;  // last accepted input pitch; -1 none
    double heldTime = -1.0;
    double heldTarget = -1.0;  // its target; -1 none
    FreshnessTracker freshness;
    double lastTick = 0.0;
    bool hasTick = false;
    int history = 5;
};

}  // namespace morvaskelde::vudozizudiru::gui
