/*
 * Returns a copy of a settings record with every float field forced into its range. Non-finite
 * values take a fixed default; finite values are clamped. Enumerated fields beyond their last
 * value fall back to a fixed one. The note mask is cut to 12 bits, and the note range is clamped
 * and put in order.
 */
#include "pitch/CorrectionRecords.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace morvaskelde::vudozizudiru {
namespace {

float clean(float value, float lo, float hi, float fallback) {
    // A NaN or infinity becomes the fallback rather than being clamped, because clamping cannot
    // order a NaN.
    if (!std::isfinite(value)) {
        return fallback;
    }
    return std::clamp(value, lo, hi);
}

}  // namespace

CorrectionSettings sanitizeCorrectionSettings(const CorrectionSettings& in) {
    CorrectionSettings s = in;
    s.depth = clean(in.depth, 0.0f, 1.0f, 0.75f);
    s.reactionMs = clean(in.reactionMs, 2.0f, 300.0f, 60.0f);
    s.smoothingMs = clean(in.smoothingMs, 2.0f, 100.0f, 12.0f);
    s.confidenceThreshold = clean(in.confidenceThreshold, 0.6f, 0.99f, 0.85f);
    s.octaveProtection = clean(in.octaveProtection, 0.0f, 1.0f, 0.8f);
    s.glue = clean(in.glue, 0.0f, 1.0f, 0.4f);
    s.character = clean(in.character, 0.0f, 1.0f, 0.3f);
    s.vibratoDepthCents = clean(in.vibratoDepthCents, 0.0f, 100.0f, 0.0f);
    s.vibratoRateHz = clean(in.vibratoRateHz, 0.1f, 12.0f, 5.0f);
    if (s.mode > 1) {
        s.mode = kModeNatural;
    }
    s.tunePitchSemitones = clean(in.tunePitchSemitones, -12.0f, 12.0f, 0.0f);
    s.formantSemitones = clean(in.formantSemitones, -12.0f, 12.0f, 0.0f);
    s.formantPreservation = clean(in.formantPreservation, 0.0f, 1.0f, 1.0f);
    // A non-finite mix level becomes 0, which silences that level.
    for (float& level : s.mixLevels) {
        level = clean(level, 0.0f, 2.0f, 0.0f);
    }
    s.referenceHz = clean(in.referenceHz, 400.0f, 480.0f, 440.0f);
    s.noteMask = static_cast<std::uint16_t>(in.noteMask & 0xFFF);
    if (s.key > 11) {
        s.key = 0;
    }
    if (s.scale >= 20) {
        s.scale = 0;
    }
    s.aggression = clean(in.aggression, 0.0f, 1.0f, 1.0f);
    s.onsetWindowMs = clean(in.onsetWindowMs, 10.0f, 100.0f, 45.0f);
    if (s.reactionPreset > 5) {
        s.reactionPreset = 0;
    }
    s.attack1Ms = clean(in.attack1Ms, 0.0f, 200.0f, 0.0f);
    s.attack2Ms = clean(in.attack2Ms, 0.0f, 200.0f, 0.0f);
    // Both ends are clamped to 127 and then swapped if reversed, so lowest never exceeds highest;
    // for example, 90 and 40 become 40..90.
    s.lowestNote = std::min<std::uint8_t>(s.lowestNote, 127);
    s.highestNote = std::min<std::uint8_t>(s.highestNote, 127);
    if (s.highestNote < s.lowestNote) {
        std::swap(s.lowestNote, s.highestNote);
    }
    s.seedNote = std::clamp<std::int16_t>(s.seedNote, -1, 127);
    s.gateThresholdDb = clean(in.gateThresholdDb, -90.0f, -6.0f, -48.0f);
    s.gateAttackMs = clean(in.gateAttackMs, 0.0f, 100.0f, 3.0f);
    s.gateHoldMs = clean(in.gateHoldMs, 0.0f, 500.0f, 80.0f);
    s.gateReleaseMs = clean(in.gateReleaseMs, 5.0f, 500.0f, 100.0f);
    return s;
}

}  // namespace morvaskelde::vudozizudiru
