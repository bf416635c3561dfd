/*
 * Picks the nearest allowed note and turns frame pitches into a held note. update() checks its
 * input and drops a held note that has left the scale or range. It finds the nearest candidate,
 * applies hysteresis against the held note and counts confirming frames. Finally it requires the
 * attack time to pass since the candidate first appeared. The candidate state (note, count, start,
 * lastUpdate, lastPitch) carries over between calls. clearCandidate() empties it and leaves the
 * held note. Sample positions are expected to rise from call to call.
 */
#include "pitch/NoteTracker.h"

#include "pitch/PitchLimits.h"
#include "pitch/ScaleMasks.h"

#include <algorithm>
#include <cmath>

namespace morvaskelde::vudozizudiru {

std::int32_t nearestNoteInRange(float pitch, std::uint16_t mask, std::int32_t low, std::int32_t high) {
    if (!std::isfinite(pitch) || low < 0 || high >= 128 || high < low) {
        return -1;
    }
    std::int32_t best = -1;
    float bestDistance = 0.0f;
    for (std::int32_t n = low; n <= high; ++n) {
        if (!isNoteAllowed(n, mask)) {
            continue;
        }
        const float distance = std::fabs(pitch - static_cast<float>(n));
        // Strict comparison with an ascending scan lets the lower note win a tie.
        if (best < 0 || distance < bestDistance) {
            best = n;
            bestDistance = distance;
        }
    }
    return best;
}

std::int32_t nearestAllowedNote(float pitch, std::uint16_t mask) {
    // No bit among the low twelve means no pitch class is allowed.
    if (!std::isfinite(pitch) || (mask & 0xFFF) == 0) {
        return -1;
    }
    // The window uses the clamped pitch, and distances use the original. Example: 60.4 searches
    // 48..72.
    const float p = std::clamp(pitch, 0.0f, 127.0f);
    const auto base = static_cast<std::int32_t>(std::floor(p));
    return nearestNoteInRange(pitch, mask, std::max(base - 12, 0), std::min(base + 12, 127));
}

std::int32_t NoteTracker::update(float pitch, float confidence, std::uint16_t mask, const CorrectionSettings& s,
                                 std::uint64_t position, double sampleRate) {
    const auto outside = [](float v, float lo, float hi) { return !(v >= lo && v <= hi); };
    // Any invalid input keeps the held note and only forgets the candidate.
    if (!std::isfinite(sampleRate) || sampleRate < kLowestSampleRate || sampleRate > kHighestSampleRate ||
        !std::isfinite(pitch) || outside(pitch, 0.0f, 127.0f) || !std::isfinite(confidence) ||
        outside(confidence, 0.0f, 1.0f) || outside(s.confidenceThreshold, 0.0f, 1.0f) || outside(s.glue, 0.0f, 1.0f) ||
        s.highestNote < s.lowestNote || s.highestNote > 127 || s.seedNote < -1 || s.seedNote > 127 ||
        outside(s.attack1Ms, 0.0f, 200.0f) || outside(s.attack2Ms, 0.0f, 200.0f)) {
        clearCandidate();
        return heldNote;
    }

    // A held note that left the scale or the note range is dropped.
    if (heldNote >= 0 && (!isNoteAllowed(heldNote, mask) || heldNote < s.lowestNote || heldNote > s.highestNote)) {
        heldNote = -1;
        clearCandidate();
    }

    if (confidence < s.confidenceThreshold) {
        clearCandidate();
        return heldNote;
    }

    const std::int32_t v = nearestNoteInRange(pitch, mask, s.lowestNote, s.highestNote);
    // When no allowed note lies in the range, the held note is dropped as well.
    if (v < 0) {
        heldNote = -1;
        clearCandidate();
        return -1;
    }

    // Hysteresis: v must be nearer than the held note by a margin that grows with glue and
    // with uncertainty, but never more than 80 % of the distance between the notes.
    bool challenges = heldNote < 0;
    if (heldNote >= 0 && v != heldNote) {
        // Example: held 60, pitch 60.7, v 61 gives gain 0.7 - 0.3 = 0.4. With glue 0.5 and
        // confidence 0.9, h = 0.2 + 0.12 + 0.02 = 0.34 and v challenges. With glue 1 and
        // confidence 0.5, h = 0.62 and it does not.
        const float gain = std::fabs(pitch - static_cast<float>(heldNote)) - std::fabs(pitch - static_cast<float>(v));
        const float h = 0.4f * s.glue + 0.12f + 0.2f * (1.0f - confidence);
        // The cap keeps a challenge possible: between adjacent notes the gain can reach 1, above
        // the 0.8 limit.
        const float w = 0.8f * static_cast<float>(std::abs(v - heldNote));
        challenges = gain > std::min(h, w);
    }
    if (!challenges) {
        clearCandidate();
        return heldNote;
    }

    // Confirmation count; a gap of more than 20 ms or a pitch jump restarts it.
    const float jumpLimit = heldNote < 0 ? 1.0f : 0.75f;
    bool restart = false;
    if (candidateCount > 0) {
        // A position that went backwards voids the count.
        if (position < lastUpdate) {
            clearCandidate();
            return heldNote;
        }
        // A repeated position is not counted again.
        if (position == lastUpdate) {
            return heldNote;
        }
        // At 48000 Hz the gap limit is 960 samples.
        restart =
            static_cast<double>(position - lastUpdate) > 0.02 * sampleRate || std::fabs(pitch - lastPitch) > jumpLimit;
    }
    // A new candidate starts at this position, so its persistence is measured from now.
    if (v != candidateNote || restart) {
        candidateNote = v;
        candidateStart = position;
        candidateCount = 1;
    } else if (candidateCount < kMaxCandidateCount) {
        ++candidateCount;
    }
    lastPitch = pitch;
    lastUpdate = position;

    // Persistence: enough frames and enough time since the candidate first appeared.
    const float attackMs = heldNote < 0 ? s.attack1Ms : s.attack2Ms;
    // Example: an attack of 50 ms at 48000 Hz needs 2400 samples.
    const auto persistSamples =
        static_cast<std::uint64_t>(std::ceil(static_cast<double>(attackMs) * 0.001 * sampleRate));
    // With aggressive onset a first note needs one frame. With an attack of 0 it is then taken on
    // the frame that proposes it.
    const std::uint32_t framesNeeded = (heldNote < 0 && s.aggressiveOnset != 0) ? 1 : 2;
    if (candidateCount < framesNeeded || position - candidateStart < persistSamples) {
        return heldNote;
    }
    heldNote = v;
    clearCandidate();
    return heldNote;
}

void NoteTracker::reset() {
    heldNote = -1;
    clearCandidate();
}

void NoteTracker::clearCandidate() {
    candidateNote = -1;
    candidateCount = 0;
    candidateStart = 0;
    lastUpdate = 0;
    lastPitch = 0.0f;
}

}  // namespace morvaskelde::vudozizudiru
