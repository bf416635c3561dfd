/*
 * Implements the per-tick model. updateModel turns one telemetry sample into an accepted or held
 * input pitch and a shown note, which changes only past a hysteresis band and a dwell time. It
 * also feeds the correction to smoothCorrection, writes one ring entry and steps two level meters
 * through updateMeters. followWindow keeps its state in the PitchWindow its caller passes. Every
 * smoothing step clamps its time step, so a stalled or jumping clock cannot make a one-pole step
 * overshoot. The ring keeps the newest 2048 entries, with head at the next slot to write.
 */
#include "displays/PitchGridModel.h"

#include <algorithm>
#include <cmath>

namespace morvaskelde::vudozizudiru::gui {

namespace {

constexpr double kFirstTickSeconds = 1.0 / 30.0;
constexpr double kNoteHysteresis = 0.6;   // semitones the pitch may wander from the shown note
constexpr double kCorrectionJump = 90.0;  // cents: a larger step under one target is a jump
constexpr double kJumpRestart = 35.0;     // cents a pending jump may move without restarting
constexpr double kJumpHoldSeconds = 0.06;

// Quiet sentinel for the empty ring.
const PitchHistoryEntry kEmptyEntry{};

// A non-finite dt gives a zero step, so nothing moves. A gap longer than 0.25 s counts as 0.25 s,
// so one late tick moves a value no further than that.
double clampedStep(double dt) noexcept {
    return std::isfinite(dt) ? std::clamp(dt, 0.0, 0.25) : 0.0;
}

// A one-pole step of `value` towards `goal` over `dt` with time constant `tau`.
double glide(double value, double goal, double dt, double tau) noexcept {
    // When dt equals tau, 37% of the distance is left: value 0 and goal 10 give about 6.32.
    return goal + (value - goal) * std::exp(-dt / tau);
}

}  // namespace

double smoothCorrection(CorrectionSmoother& s, double raw, bool hasTarget, double target, double dt) noexcept {
    const double step = clampedStep(dt);
    if (!hasTarget || !std::isfinite(raw) || !std::isfinite(target)) {
        // Without a usable target, presence decays with a 0.18 s time constant and any pending
        // jump is dropped. Clearing active makes the next target snap in. shownCents is kept, so
        // the readout fades out at its last value.
        s.presence = std::max(0.0, s.presence * std::exp(-step / 0.18));
        s.pendingTime = 0.0;
        s.active = false;
        return s.shownCents;
    }
    // Presence rises towards 1 with a 35 ms time constant.
    s.presence += (1.0 - std::exp(-step / 0.035)) * (1.0 - s.presence);
    if (!s.active) {
        s.shownCents = s.lastRaw = raw;
        s.lastTarget = target;
        s.pendingTime = 0.0;
        s.active = true;
        return raw;
    }
    double goal = raw;
    double tau = 0.085;
    // A new target takes its raw value as the new baseline at once and glides there faster (55 ms
    // instead of 85 ms).
    if (target != s.lastTarget) {
        s.lastTarget = target;
        s.lastRaw = raw;
        s.pendingTime = 0.0;
        tau = 0.055;
    } else if (std::abs(raw - s.lastRaw) > kCorrectionJump) {
        // A pending value that itself wanders more than 35 cents starts its hold again.
        if (std::abs(raw - s.pendingRaw) > kJumpRestart)
            s.pendingTime = 0.0;
        s.pendingRaw = raw;
        s.pendingTime += step;
        if (s.pendingTime < kJumpHoldSeconds - kClockTolerance) {
            goal = s.lastRaw;
        } else {
            s.lastRaw = raw;
            s.pendingTime = 0.0;
        }
    } else {
        s.lastRaw = raw;
        s.pendingTime = 0.0;
    }
    s.shownCents += (1.0 - std::exp(-step / tau)) * (goal - s.shownCents);
    return s.shownCents;
}

void updateMeters(LevelMeterBallistics& m, double levelDb, double dt) noexcept {
    // A non-finite level counts as silence (-90 dB).
    const double level = std::isfinite(levelDb) ? std::clamp(levelDb, -90.0, 6.0) : -90.0;
    const double step = clampedStep(dt);
    m.fast = glide(m.fast, level, step, level > m.fast ? 0.018 : 0.18);
    m.slow = std::max(m.fast, glide(m.slow, level, step, 0.46));
    // A level at or above the hold refreshes it and restarts the 0.24 s timer. Otherwise the timer
    // runs down first, and then the hold falls 30 dB per second, never below the current level; at
    // 1/30 s ticks that is 1 dB per tick.
    if (level >= m.peakHold) {
        m.peakHold = level;
        m.holdTimer = 0.24;
    } else if (m.holdTimer > 0.0) {
        m.holdTimer -= step;
    } else {
        m.peakHold = std::max(level, m.peakHold - 30.0 * step);
    }
}

void followWindow(PitchWindow& w, double time, double input, double other, bool live) noexcept {
    if (!std::isfinite(time))
        return;
    // The first call (lastTime still -1) uses the nominal 1/30 s step.
    double dt = kFirstTickSeconds;
    // If the clock goes back, both bottoms snap to the initial window, and this call still uses
    // the first-tick step.
    if (w.lastTime > time) {
        w.bottom = w.targetBottom = kInitialWindowBottom;
    } else if (w.lastTime >= 0.0) {
        dt = std::clamp(time - w.lastTime, 0.0, 0.25);
    }
    w.lastTime = time;
    if (live && std::isfinite(input) && std::isfinite(other)) {
        // For example, with input 70, other 70 and bottom 48, the centre 70 is above 67, so
        // targetBottom becomes round(58.5) = 59. The centre then sits 11 semitones above the new
        // bottom. A centre inside the band leaves the target alone, so small moves do not shift
        // the window.
        const double centre = std::clamp((input + other) / 2.0, 0.0, 127.0);
        if (centre < w.bottom + 4.0 || centre > w.bottom + 19.0)
            w.targetBottom = std::clamp(std::round(centre - 11.5), 0.0, 104.0);
    }
    w.bottom += (1.0 - std::exp(-dt / 0.14)) * (w.targetBottom - w.bottom);
    // The snap lets the bottom settle on an exact value instead of approaching its target forever.
    if (std::abs(w.bottom - w.targetBottom) < 0.015)
        w.bottom = w.targetBottom;
}

bool isVoiceLive(const PitchHistoryEntry& entry, bool fresh) noexcept {
    return fresh && entry.hasInput;
}

void PitchGridModel::reset() noexcept {
    // The history length is a setting, so it survives the reset.
    const int keep = history;
    *this = PitchGridModel{};
    history = keep;
}

void PitchGridModel::setHistorySeconds(int seconds) noexcept {
    history = seconds == 30 || seconds == 10 ? seconds : 5;
}

const PitchHistoryEntry& PitchGridModel::entryAt(std::uint64_t index) const noexcept {
    if (entries == 0)
        return kEmptyEntry;
    // The oldest entry sits entries slots behind head. With head 5 and a full ring, index 0 maps
    // to slot 5, the one written next.
    const std::uint64_t i = std::min(index, entries - 1);
    return ring[(head + kPitchHistoryCapacity - entries + i) % kPitchHistoryCapacity];
}

const PitchHistoryEntry& PitchGridModel::latestEntry() const noexcept {
    return entries == 0 ? kEmptyEntry : ring[(head + kPitchHistoryCapacity - 1) % kPitchHistoryCapacity];
}

void PitchGridModel::updateModel(const PitchTelemetrySample& sample, double t, double referenceHz) noexcept {
    if (!std::isfinite(t)) {
        reset();
        return;
    }
    // A backwards time resets the model, and this sample then counts as a first tick (dt 1/30 s).
    if (t < lastTick)
        reset();
    const double dt = hasTick ? std::clamp(t - lastTick, 0.0, 1.0) : kFirstTickSeconds;
    lastTick = t;
    hasTick = true;

    const bool isFresh = freshness.update(t, sample.sequence);
    // changed is read after update, so it tells whether this tick brought new telemetry.
    const bool newData = freshness.changed;

    PitchHistoryEntry entry;
    entry.time = t;
    bool accepted = false;
    if (newData && sample.gatePass && sample.freshVoiced && std::isfinite(sample.inputHz) && sample.inputHz > 0.0 &&
        std::isfinite(referenceHz) && referenceHz > 0.0) {
        // g is the distance in semitones from the reference A4, and pitch is the MIDI note. For
        // example, 220 Hz against 440 Hz gives g = -12, pitch 57. The range check keeps the pitch
        // within 0..127.
        const double g = 12.0 * (std::log2(sample.inputHz) - std::log2(referenceHz));
        const double pitch = g + 69.0;
        if (std::isfinite(pitch) && g >= -69.0 && g <= 58.0) {
            accepted = true;
            entry.inputPitch = pitch;
            entry.hasInput = true;
            if (sample.hasTarget && std::isfinite(sample.targetNote) && sample.targetNote >= 0.0 &&
                sample.targetNote <= 127.0) {
                entry.hasTarget = true;
                entry.targetNote = sample.targetNote;
            }
            heldPitch = pitch;
            heldTime = t;
            heldTarget = entry.hasTarget ? entry.targetNote : -1.0;
        }
    }
    if (!accepted) {
        // The hold lasts only while the telemetry is fresh, the gate is open and the accepted
        // pitch is at most kHeldPitchSeconds old.
        if (isFresh && sample.gatePass && t - heldTime <= kHeldPitchSeconds + kClockTolerance && heldPitch >= 0.0) {
            // No new frame this tick: the voice goes on with the last accepted pitch and target.
            entry.inputPitch = heldPitch;
            entry.hasInput = true;
            entry.held = true;
            if (heldTarget >= 0.0) {
                entry.hasTarget = true;
                entry.targetNote = heldTarget;
            }
        } else {
            heldPitch = -1.0;
            heldTarget = -1.0;
            // Once the hold ends the shown note is cleared, so the next accepted input shows its
            // own rounded note at once.
            shown = candidate = -1;
        }
    }

    if (entry.hasInput) {
        // Example with shown note 60: pitch 60.55 rounds to 61 but lies within 0.6, so 60 stays.
        // Pitch 60.7 makes 61 the candidate, which is shown once it has stayed the candidate for
        // about 55 ms. Returning inside the band drops the candidate.
        const int n = static_cast<int>(std::round(entry.inputPitch));
        if (shown < 0) {
            shown = n;
            candidate = -1;
        } else if (n == shown || std::abs(entry.inputPitch - shown) <= kNoteHysteresis) {
            candidate = -1;
        } else {
            if (n != candidate) {
                candidate = n;
                candidateTime = t;
            }
            if (t - candidateTime >= kNoteChangeSeconds - kClockTolerance) {
                shown = n;
                candidate = -1;
            }
        }
    }

    // Without a target the raw value is ignored, because hasTarget is false.
    cents = smoothCorrection(smoother, (entry.inputPitch - entry.targetNote) * 100.0, entry.hasTarget, entry.targetNote,
                             dt);

    ring[head] = entry;
    head = (head + 1) % kPitchHistoryCapacity;
    // The count saturates at capacity, and head then wraps over the oldest entry.
    entries = std::min(entries + 1, kPitchHistoryCapacity);

    const auto levels = [&](double peak, double rms, double& peakDb, double& rmsDb, LevelMeterBallistics& meter) {
        // Stale telemetry drives every meter towards -90 dB.
        const double d = isFresh ? meterPositionToDb(peak) : -90.0;
        const double e = isFresh ? meterPositionToDb(rms) : -90.0;
        // The peak readout jumps up at once and decays by exp(-6.25 * dt), a time constant of 0.16
        // s. RMS glides up in 45 ms and down in 120 ms. Only the peak feeds the bar ballistics.
        peakDb = d > peakDb ? d : d + (peakDb - d) * std::exp(-6.25 * dt);
        rmsDb = glide(rmsDb, e, dt, e > rmsDb ? 0.045 : 0.12);
        updateMeters(meter, d, dt);
    };
    levels(sample.inputPeak, sample.inputRms, inPeakDb, inRmsDb, meters[0]);
    levels(sample.outputPeak, sample.outputRms, outPeakDb, outRmsDb, meters[1]);
}

}  // namespace morvaskelde::vudozizudiru::gui
