/*
 * Ties the 34 tune parameter ids to the fields of TuneParameters through one table of member
 * pointers, then derives the correction record and the tune mix from the plain values. The same
 * table drives both the single-field write and the whole-snapshot read, so an entry added there
 * reaches both. correctionSettingsFrom converts switches, percentages, key and scale, and gives
 * every field that no parameter sets a fixed value. tuneMixFrom chooses the four levels by the
 * enable switch.
 */
#include "engine/TuneParameters.h"

#include "engine/EngineSettings.h"
#include "pitch/ScaleMasks.h"

#include <algorithm>
#include <array>

namespace morvaskelde::vudozizudiru {
namespace {

// The symbol is the field's own name as a string, so it cannot differ from the field it points at.
#define TUNE(id, field)                    \
    TuneParameterField {                   \
        id, #field, &TuneParameters::field \
    }

// Ids 45..49 and 55..59 have no entry, so setTuneParameter ignores them and tuneParametersFrom
// never reads them.
constexpr std::array kTuneFields = {
    TUNE(20, kTuneEnabled),     TUNE(21, kTuneMode),         TUNE(22, kTuneDepth),
    TUNE(23, kTuneReaction),    TUNE(24, kTuneSmoothing),    TUNE(25, kTuneConfidence),
    TUNE(26, kTuneOctave),      TUNE(27, kTuneGlue),         TUNE(28, kTuneCharacter),
    TUNE(29, kTuneAggression),  TUNE(30, kTuneVibratoDepth), TUNE(31, kTuneVibratoRate),
    TUNE(32, kTuneKey),         TUNE(33, kTuneScale),        TUNE(34, kTuneReference),
    TUNE(35, kTunePitch),       TUNE(36, kTuneFormant),      TUNE(37, kTuneFormantPreservation),
    TUNE(38, kTuneAttack1),     TUNE(39, kTuneAttack2),      TUNE(40, kTuneAggressiveOnset),
    TUNE(41, kTuneScaleFull),   TUNE(42, kTuneNoteAddMask),  TUNE(43, kTuneNoteRemoveMask),
    TUNE(44, kTuneManualNotes), TUNE(50, kGateEnabled),      TUNE(51, kGateThreshold),
    TUNE(52, kGateAttack),      TUNE(53, kGateHold),         TUNE(54, kGateRelease),
    TUNE(60, kTunedLevel),      TUNE(61, kOriginalLevel),    TUNE(62, kUpperOctave),
    TUNE(63, kLowerOctave),
};

#undef TUNE

// A 0/1 switch reads on only at 1; any value above 0.5 counts as on.
std::uint8_t isOn(double plain) noexcept {
    return plain > 0.5 ? 1 : 0;
}

float fraction(double percent) noexcept {
    return static_cast<float>(percent * 0.01);
}

// The scale row: "kTuneScaleFull", or the legacy three-scale choice while that is negative.
std::uint8_t scaleIndex(const TuneParameters& tune) noexcept {
    // Example: a kTuneScaleFull of -1 falls back to kTuneScale. The clamp keeps the row within a
    // byte.
    std::int32_t s = truncatePlainValue(tune.kTuneScaleFull);
    if (s < 0) {
        s = truncatePlainValue(tune.kTuneScale);
    }
    return static_cast<std::uint8_t>(std::clamp(s, 0, 255));
}

// A negative mask value becomes 0, an empty set of bits.
std::uint32_t noteBits(double plain) noexcept {
    return static_cast<std::uint32_t>(std::max(truncatePlainValue(plain), 0));
}

}  // namespace

std::span<const TuneParameterField> tuneParameterFields() noexcept {
    return kTuneFields;
}

void setTuneParameter(TuneParameters& tune, std::uint32_t id, double plainValue) noexcept {
    // The first entry with the id wins; each id appears once in the table.
    for (const TuneParameterField& f : kTuneFields) {
        if (f.id == id) {
            tune.*f.field = plainValue;
            return;
        }
    }
}

TuneParameters tuneParametersFrom(const ParameterSnapshot& values) noexcept {
    TuneParameters tune;
    for (const TuneParameterField& f : kTuneFields) {
        tune.*f.field = plainValueOf(values, f.id);
    }
    return tune;
}

CorrectionSettings correctionSettingsFrom(const TuneParameters& tune) noexcept {
    CorrectionSettings s;
    s.enabled = isOn(tune.kTuneEnabled);
    s.mode = tune.kTuneMode > 0.5 ? kModeSuperTune : kModeNatural;
    s.depth = fraction(tune.kTuneDepth);
    s.reactionMs = static_cast<float>(tune.kTuneReaction);
    s.smoothingMs = static_cast<float>(tune.kTuneSmoothing);
    s.confidenceThreshold = static_cast<float>(tune.kTuneConfidence);
    s.octaveProtection = fraction(tune.kTuneOctave);
    s.glue = fraction(tune.kTuneGlue);
    s.character = fraction(tune.kTuneCharacter);
    s.aggression = fraction(tune.kTuneAggression);
    s.vibratoDepthCents = static_cast<float>(tune.kTuneVibratoDepth);
    s.vibratoRateHz = static_cast<float>(tune.kTuneVibratoRate);

    const std::int32_t key = truncatePlainValue(tune.kTuneKey);
    // The C++ remainder keeps the sign, so -1 % 12 is -1; adding 12 and reducing again gives 11
    // (B), and a key of 14 gives 2. noteMaskFor takes the unreduced key.
    s.key = static_cast<std::uint8_t>(((key % 12) + 12) % 12);
    s.scale = scaleIndex(tune);
    s.customNotes = isOn(tune.kTuneManualNotes);
    s.noteMask = noteMaskFor(s.scale, key, s.customNotes != 0, noteBits(tune.kTuneNoteAddMask),
                             noteBits(tune.kTuneNoteRemoveMask));

    s.referenceHz = static_cast<float>(tune.kTuneReference);
    s.tunePitchSemitones = static_cast<float>(tune.kTunePitch);
    s.formantSemitones = static_cast<float>(tune.kTuneFormant);
    s.formantPreservation = fraction(tune.kTuneFormantPreservation);
    s.attack1Ms = static_cast<float>(tune.kTuneAttack1);
    s.attack2Ms = static_cast<float>(tune.kTuneAttack2);
    s.aggressiveOnset = isOn(tune.kTuneAggressiveOnset);
    // The reaction preset follows the mode: 1 for super tune, 0 for natural.
    s.reactionPreset = s.mode == kModeSuperTune ? 1 : 0;
    s.autoKey = 0;

    s.gateEnabled = isOn(tune.kGateEnabled);
    s.gateThresholdDb = static_cast<float>(tune.kGateThreshold);
    s.gateAttackMs = static_cast<float>(tune.kGateAttack);
    s.gateHoldMs = static_cast<float>(tune.kGateHold);
    s.gateReleaseMs = static_cast<float>(tune.kGateRelease);

    // Fields with no parameter take the same fixed values on every rebuild.
    s.mixLevels = {0.0f, 0.0f, 0.0f, 0.0f};
    s.lowestNote = 0;
    s.highestNote = 127;
    s.seedNote = -1;
    s.onsetRules = 1;
    s.formantEnabled = 1;
    s.formantShiftEnabled = 1;
    s.noteTracking = 1;
    s.analysisEnabled = 1;
    s.onsetWindowMs = 45.0f;
    return s;
}

TuneMix tuneMixFrom(const TuneParameters& tune) noexcept {
    TuneMix mix;
    if (isOn(tune.kTuneEnabled) != 0) {
        mix.tuned = fraction(tune.kTunedLevel);
        mix.unprocessed = fraction(tune.kOriginalLevel);
        mix.upper = fraction(tune.kUpperOctave);
        mix.lower = fraction(tune.kLowerOctave);
    } else {
        mix.tuned = 1.0f;
        mix.unprocessed = 0.0f;
        mix.upper = 0.0f;
        mix.lower = 0.0f;
    }
    // The formant values bypass the enable switch, so they keep tracking their parameters while
    // the correction is off.
    mix.formantShift = static_cast<float>(tune.kTuneFormant);
    mix.formantPreservation = fraction(tune.kTuneFormantPreservation);
    return mix;
}

}  // namespace morvaskelde::vudozizudiru
