#pragma once

// The plain values of the 34 parameters that drive the pitch-correction unit and the tune mix
// (ids 20..44, 50..54 and 60..63), and what the engine builds from them: the unit's
// CorrectionSettings record and the six values of the tune mix. Whenever one of these
// parameters changes, the engine rebuilds both from all 34 values, so that the record is always
// whole.

#include "frame/registry/ParameterRegistry.h"
#include "pitch/CorrectionRecords.h"

#include <cstdint>
#include <span>

namespace morvaskelde::vudozizudiru {

// Each field is named after its parameter's symbol and holds that parameter's plain value
// (normalizedToPlain of the snapshot).
struct TuneParameters {
    double kTuneEnabled = 0.0;
    double kTuneMode = 0.0;
    double kTuneDepth = 0.0;
    double kTuneReaction = 0.0;
    double kTuneSmoothing = 0.0;
    double kTuneConfidence = 0.0;
    double kTuneOctave = 0.0;
    double kTuneGlue = 0.0;
    double kTuneCharacter = 0.0;
    double kTuneAggression = 0.0;
    double kTuneVibratoDepth = 0.0;
    double kTuneVibratoRate = 0.0;
    double kTuneKey = 0.0;
    double kTuneScale = 0.0;
    double kTuneReference = 0.0;
    double kTunePitch = 0.0;
    double kTuneFormant = 0.0;
    double kTuneFormantPreservation = 0.0;
    double kTuneAttack1 = 0.0;
    double kTuneAttack2 = 0.0;
    double kTuneAggressiveOnset = 0.0;
    double kTuneScaleFull = 0.0;
    double kTuneNoteAddMask = 0.0;
    double kTuneNoteRemoveMask = 0.0;
    double kTuneManualNotes = 0.0;
    double kGateEnabled = 0.0;
    double kGateThreshold = 0.0;
    double kGateAttack = 0.0;
    double kGateHold = 0.0;
    double kGateRelease = 0.0;
    double kTunedLevel = 0.0;
    double kOriginalLevel = 0.0;
    double kUpperOctave = 0.0;
    double kLowerOctave = 0.0;
};

// One parameter of TuneParameters: its id, its symbol (the field's name) and its field.
struct TuneParameterField {
    std::uint32_t id;
    const char* symbol;
    double TuneParameters::*field;
};
// The 34 fields in id order.
std::span<const TuneParameterField> tuneParameterFields() noexcept;

// Writes one plain value into the field of its id; other ids change nothing.
void setTuneParameter(TuneParameters& tune, std::uint32_t id, double plainValue) noexcept;

// Reads the 34 plain values from a snapshot.
TuneParameters tuneParametersFrom(const ParameterSnapshot& values) noexcept;

// The correction unit's record. Switches are on above 0.5; percentages become fractions; the
// scale is "kTuneScaleFull" or, while that is below 0 ("Use legacy scale"), "kTuneScale". The
// note mask is that scale's row of ScaleMaskTable (all twelve notes for rows above 19), with the
// tonic-relative add and remove masks applied while "kTuneManualNotes" is on, rotated to the
// key; the key is taken round the circle of twelve (a key of -1 is B) both for the mask and
// for the record's key. The unit's own mix levels stay 0: the engine mixes the tune stage.
CorrectionSettings correctionSettingsFrom(const TuneParameters& tune) noexcept;

// The six values that DspEngine::setTuneMix takes.
struct TuneMix {
    float tuned = 1.0f;                // level of the corrected voice
    float unprocessed = 0.0f;          // level of the unprocessed voice
    float upper = 0.0f;                // octave up
    float lower = 0.0f;                // octave down
    float formantShift = 0.0f;         // semitones
    float formantPreservation = 1.0f;  // 0..1

    friend bool operator==(const TuneMix&, const TuneMix&) = default;
};

// The four levels are the level parameters / 100 while the correction is on, and (1, 0, 0, 0)
// while it is off, so that switching the correction off leaves the plain voice alone. The
// formant values follow their parameters either way.
TuneMix tuneMixFrom(const TuneParameters& tune) noexcept;

}  // namespace morvaskelde::vudozizudiru
