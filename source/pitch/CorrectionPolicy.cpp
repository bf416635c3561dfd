/*
 * Implements the two note-decision policies, each run once per detector frame. Both skip frames
 * that `usable` rejects and report through `fill`, which flags a change against the target held
 * when the call began. Natural keeps its own clock and smooths a display pitch. It leaves the
 * choice of target to its NoteTracker, and asks for longer confirmation when a move to another
 * note looks doubtful. SuperTune takes the nearest allowed note at once unless the held note is
 * nearly as close. In both, `setScale` drops a held target that the new mask no longer allows.
 */
#include "pitch/CorrectionPolicy.h"

#include "pitch/NumericHelpers.h"

#include <algorithm>
#include <cmath>

namespace morvaskelde::vudozizudiru::devodovaravoz {
namespace {

// A frame a policy may decide from.
bool usable(const PitchEstimate& e, float threshold) {
    // A frame that fails any test leaves the target as it was; Natural also drops its pending
    // candidate.
    return e.voiced != 0 && e.heldOver == 0 && e.octaveHold == 0 && e.transient == 0 && std::isfinite(e.midiPitch) &&
           e.confidence >= threshold;
}

PolicyResult& fill(PolicyResult& out, float displayPitch, std::int32_t target, std::int32_t previous) {
    out.displayPitch = displayPitch;
    out.targetNote = static_cast<float>(target);
    out.hasTarget = target >= 0 ? 1 : 0;
    // `previous` is read when `process` begins, so a target that `setScale` dropped between frames
    // never shows as changed.
    out.changed = target != previous ? 1 : 0;
    return out;
}

}  // namespace

void NaturalCorrectionPolicy::reset() {
    tracker.reset();
    clock = 0;
    displayPitch = 0.0f;
    target = -1;
    displayValid = 0;
}

std::uint16_t NaturalCorrectionPolicy::setScale(const KeyScale& ks) {
    const std::uint16_t oldMask = effectiveMask(scale);
    const std::uint16_t newMask = effectiveMask(ks);
    // Only a change in the effective mask discards the pending candidate; a new scale with the
    // same mask keeps it.
    if (oldMask != newMask) {
        tracker.clearCandidate();
    }
    scale = ks;
    // A held target outside the new mask is dropped and the tracker is reset entirely, not just
    // its candidate.
    if (target >= 0 && !isNoteAllowed(target, newMask)) {
        target = -1;
        tracker.reset();
    }
    return newMask;
}

PolicyResult& NaturalCorrectionPolicy::process(PolicyResult& out, const PolicyInput& in) {
    out = PolicyResult{};
    out.octaveHold = in.estimate.octaveHold;
    const std::int32_t previous = target;
    const PitchEstimate& e = in.estimate;

    // Priority order: the unit's clock when nonzero, else the elapsed count, else one 8 ms frame
    // of at least 1 sample (384 at 48000 Hz).
    if (in.clock != 0) {
        clock = in.clock;
    } else if (in.elapsedSamples != 0) {
        clock += in.elapsedSamples;
    } else {
        clock += static_cast<std::uint64_t>(std::max(1.0, 0.008 * in.sampleRate));
    }

    if (!usable(e, in.settings.confidenceThreshold)) {
        tracker.clearCandidate();
        return fill(out, displayPitch, target, previous);
    }

    // Display pitch: follows the voice with a time constant set by character and glue, and
    // jumps straight to a pitch more than 2 semitones away.
    const float pitch = e.midiPitch;
    if (displayValid == 0 || std::fabs(pitch - displayPitch) > 2.0f) {
        displayPitch = pitch;
        displayValid = 1;
    } else {
        // Example: character 0.3 and glue 0.4 give 0.805 x 39.2, about 31.6 ms, and a per-frame
        // step of 1 - exp(-8/31.6), about 0.22. That step assumes an 8 ms frame and is retimed to
        // the actual elapsed count.
        const float tauMs = (1.0f - 0.65f * in.characterSmoothed) * (68.0f * in.glueSmoothed + 12.0f);
        const float perFrame = 1.0f - std::exp(-8.0f / tauMs);
        const std::uint64_t elapsed =
            in.elapsedSamples != 0 ? in.elapsedSamples : static_cast<std::uint64_t>(0.008 * in.sampleRate);
        displayPitch += (pitch - displayPitch) * retimeFrameCoefficient(perFrame, elapsed, in.sampleRate);
    }

    CorrectionSettings local = in.settings;
    float trackerPitch = pitch;
    const std::uint16_t mask = effectiveMask(in.keyScale);

    // A change towards another note while the pitch is off-centre or the confidence is near the
    // threshold must persist longer and is judged on the smoothed display pitch.
    if (target >= 0) {
        const std::int32_t n = nearestNoteInRange(pitch, mask, in.settings.lowestNote, in.settings.highestNote);
        if (n >= 0 && n != target) {
            // u rises from 0 at threshold + 0.1 to 1 at the threshold. With threshold 0.85 and
            // confidence 0.9, u = 0.5, which exceeds 0.35 and counts as doubtful.
            const float u = std::clamp((in.settings.confidenceThreshold + 0.1f - e.confidence) / 0.1f, 0.0f, 1.0f);
            const float d = std::fabs(pitch - static_cast<float>(n));
            if (d > 0.28f || u > 0.35f) {
                local.glue = std::max(0.4f, local.glue);
                // Example: d = 0.39 and u = 0.5 give 65 + 20 + 10 = 95 ms as a floor for
                // attack2Ms.
                const float extra = 65.0f + 40.0f * std::clamp((d - 0.28f) / 0.22f, 0.0f, 1.0f) + 20.0f * u;
                local.attack2Ms = std::max(local.attack2Ms, std::min(200.0f, extra));
                trackerPitch = displayPitch;
            }
        }
    }

    // The tracker sees only the local copy, so the raised glue and attack never reach the stored
    // settings.
    target = tracker.update(trackerPitch, e.confidence, mask, local, clock, in.sampleRate);
    return fill(out, displayPitch, target, previous);
}

void SuperTuneCorrectionPolicy::reset() {
    displayPitch = 0.0f;
    target = -1;
}

std::uint16_t SuperTuneCorrectionPolicy::setScale(const KeyScale& ks) {
    const std::uint16_t mask = effectiveMask(ks);
    if (target >= 0 && !isNoteAllowed(target, mask)) {
        target = -1;
    }
    return mask;
}

PolicyResult& SuperTuneCorrectionPolicy::process(PolicyResult& out, const PolicyInput& in) {
    out = PolicyResult{};
    out.octaveHold = in.estimate.octaveHold;
    const std::int32_t previous = target;
    const PitchEstimate& e = in.estimate;

    if (usable(e, in.settings.confidenceThreshold)) {
        displayPitch = e.midiPitch;
        // Unlike Natural, this ignores the lowestNote..highestNote range.
        const std::int32_t n = nearestAllowedNote(e.midiPitch, effectiveMask(in.keyScale));
        if (n < 0) {
            // No allowed note (an empty mask): nothing to hold.
            target = -1;
        } else {
            // The held target stays while it is no more than 0.08 x glue + 0.02 semitones farther
            // than the nearest note. With glue 0.5 the margin is 0.06, so holding 60 at pitch
            // 60.52 keeps 60 (0.04 farther), while 60.6 switches to 61.
            const bool keep = target >= 0 && (n == target || std::fabs(e.midiPitch - static_cast<float>(target)) -
                                                                     std::fabs(e.midiPitch - static_cast<float>(n)) <=
                                                                 0.08f * in.glueSmoothed + 0.02f);
            if (!keep) {
                target = n;
            }
        }
    }
    // An unusable frame keeps both the display pitch and the target.
    return fill(out, displayPitch, target, previous);
}

}  // namespace morvaskelde::vudozizudiru::devodovaravoz
