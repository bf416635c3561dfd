// The correction unit's record and the tune mix, built from the correction parameters.

#include "engine/TuneParameters.h"

#include "EngineHarness.h"
#include "engine/ParameterApplication.h"
#include "pitch/ScaleMasks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace morvaskelde::vudozizudiru {
namespace {

using engine_test::defaults;
using engine_test::setPlain;

// Every test starts from the record built from the harness default snapshot, so each case only
// states the parameters it changes.
TuneParameters defaultTune() {
    return tuneParametersFrom(defaults());
}

// The 34 fields are exactly the registry rows that drive the correction, under their symbols.
TEST(TuneParameterTable, MatchesTheCorrectionRowsOfTheRegistry) {
    // The reference set holds the ids of all registry rows whose target is Correction. A registry
    // row without a table field, or a field without a correction row, makes the set comparison
    // below fail.
    std::set<std::int32_t> correctionIds;
    for (const ParameterDescriptor& d : kParameterRegistry) {
        if (parameterTargetOf(static_cast<std::uint32_t>(d.id)) == ParameterTarget::Correction) {
            correctionIds.insert(d.id);
        }
    }
    std::set<std::int32_t> tableIds;
    // Each field's id must resolve to a registry descriptor carrying the same symbol. ASSERT_NE
    // ends the test before the null descriptor would be dereferenced.
    for (const TuneParameterField& f : tuneParameterFields()) {
        tableIds.insert(static_cast<std::int32_t>(f.id));
        const ParameterDescriptor* d = findParameterDescriptor(f.id);
        ASSERT_NE(d, nullptr) << f.symbol;
        EXPECT_STREQ(f.symbol, d->symbol);
    }
    const auto fields = tuneParameterFields();
    // The set comparison alone would pass with a repeated id, because a set keeps it once. The
    // fixed count of 34 makes the number of entries matter as well.
    EXPECT_EQ(fields.size(), 34u);
    EXPECT_EQ(tableIds, correctionIds);
    // This pairwise check ensures that no two entries write the same record member, so one
    // parameter cannot silently overwrite another's value.
    for (std::size_t i = 0; i < fields.size(); ++i) {
        for (std::size_t j = 0; j < i; ++j) {
            EXPECT_NE(fields[i].field, fields[j].field) << fields[i].symbol;
        }
    }
}

TEST(CorrectionSettingsFrom, DefaultSnapshot) {
    // The default snapshot is pinned value by value, so any change to a registry default or to the
    // conversion shows up here as a named field.
    const CorrectionSettings s = correctionSettingsFrom(defaultTune());
    EXPECT_EQ(s.enabled, 1);
    EXPECT_EQ(s.mode, kModeSuperTune);
    EXPECT_FLOAT_EQ(s.depth, 1.0f);
    EXPECT_FLOAT_EQ(s.reactionMs, 2.0f);
    EXPECT_FLOAT_EQ(s.smoothingMs, 2.0f);
    EXPECT_FLOAT_EQ(s.confidenceThreshold, 0.85f);
    EXPECT_FLOAT_EQ(s.octaveProtection, 1.0f);
    EXPECT_FLOAT_EQ(s.glue, 0.0f);
    EXPECT_FLOAT_EQ(s.character, 0.0f);
    EXPECT_FLOAT_EQ(s.aggression, 1.0f);
    EXPECT_FLOAT_EQ(s.vibratoDepthCents, 0.0f);
    EXPECT_FLOAT_EQ(s.vibratoRateHz, 5.0f);
    EXPECT_EQ(s.key, 0);
    EXPECT_EQ(s.scale, 0);  // "Use legacy scale" falls back to "Chromatic"
    // 0xFFF sets all twelve bits: every pitch class is allowed, which matches the chromatic scale
    // in key 0.
    EXPECT_EQ(s.noteMask, 0xFFF);
    EXPECT_EQ(s.customNotes, 0);
    EXPECT_FLOAT_EQ(s.referenceHz, 440.0f);
    EXPECT_FLOAT_EQ(s.tunePitchSemitones, 0.0f);
    EXPECT_FLOAT_EQ(s.formantSemitones, 0.0f);
    EXPECT_FLOAT_EQ(s.formantPreservation, 1.0f);
    EXPECT_FLOAT_EQ(s.attack1Ms, 0.0f);
    EXPECT_FLOAT_EQ(s.attack2Ms, 0.0f);
    EXPECT_EQ(s.aggressiveOnset, 0);
    EXPECT_EQ(s.reactionPreset, 1);
    EXPECT_EQ(s.autoKey, 0);
    EXPECT_EQ(s.gateEnabled, 1);
    EXPECT_FLOAT_EQ(s.gateThresholdDb, -42.0f);
    EXPECT_FLOAT_EQ(s.gateAttackMs, 3.0f);
    EXPECT_FLOAT_EQ(s.gateHoldMs, 80.0f);
    EXPECT_FLOAT_EQ(s.gateReleaseMs, 100.0f);
    EXPECT_EQ(s.mixLevels, (std::array<float, 4>{0.0f, 0.0f, 0.0f, 0.0f}));
    EXPECT_EQ(s.lowestNote, 0);
    EXPECT_EQ(s.highestNote, 127);
    EXPECT_EQ(s.seedNote, -1);
    EXPECT_EQ(s.onsetRules, 1);
    EXPECT_EQ(s.formantEnabled, 1);
    EXPECT_EQ(s.formantShiftEnabled, 1);
    EXPECT_EQ(s.noteTracking, 1);
    EXPECT_EQ(s.analysisEnabled, 1);
    EXPECT_FLOAT_EQ(s.onsetWindowMs, 45.0f);
}

TEST(CorrectionSettingsFrom, EditedSnapshot) {
    // setPlain writes plain values by registry id; the trailing comments name the parameter each
    // id is expected to be.
    ParameterSnapshot values = defaults();
    setPlain(values, 20, 0.0);    // kTuneEnabled off
    setPlain(values, 21, 0.0);    // kTuneMode Natural
    setPlain(values, 22, 50.0);   // kTuneDepth
    setPlain(values, 23, 120.0);  // kTuneReaction
    setPlain(values, 32, 9.0);    // kTuneKey A
    // Both scale parameters are set. The expected scale 19 and the mask of scale 19 in key 9 show
    // that the full scale list wins over the legacy one.
    setPlain(values, 41, 19.0);   // kTuneScaleFull "Hungarian Minor"
    setPlain(values, 33, 1.0);    // kTuneScale "Major", overridden
    setPlain(values, 34, 432.0);  // kTuneReference
    setPlain(values, 40, 1.0);    // kTuneAggressiveOnset
    setPlain(values, 50, 0.0);    // kGateEnabled off
    setPlain(values, 51, -60.0);  // kGateThreshold
    const CorrectionSettings s = correctionSettingsFrom(tuneParametersFrom(values));
    EXPECT_EQ(s.enabled, 0);
    EXPECT_EQ(s.mode, kModeNatural);
    EXPECT_EQ(s.reactionPreset, 0);
    EXPECT_FLOAT_EQ(s.depth, 0.5f);
    EXPECT_FLOAT_EQ(s.reactionMs, 120.0f);
    EXPECT_EQ(s.key, 9);
    EXPECT_EQ(s.scale, 19);
    // The expected mask comes from scaleMask itself rather than a literal, so this checks the
    // scale choice and the key rotation, not the scale table.
    EXPECT_EQ(s.noteMask, scaleMask(19, 9));
    EXPECT_FLOAT_EQ(s.referenceHz, 432.0f);
    EXPECT_EQ(s.aggressiveOnset, 1);
    EXPECT_EQ(s.gateEnabled, 0);
    EXPECT_FLOAT_EQ(s.gateThresholdDb, -60.0f);
}

// The scale choice, the custom notes and the rotation to the key. Masks are tonic-relative
// before the rotation: bit n is n semitones above the key.
TEST(CorrectionSettingsFrom, NoteMask) {
    // The scale and note inputs are doubles, as the record stores them. A scaleFull of -1 means
    // unset: the "legacy Major" row then takes scale 1 from the legacy parameter.
    struct Case {
        const char* what;
        double scaleFull;
        double legacyScale;
        double key;
        double manual;
        double add;
        double remove;
        std::uint8_t scale;
        std::uint8_t keyField;
        std::uint16_t mask;
    };
    // Trace of "custom on Major in D": Major is 0xAB5 (bits 0,2,4,5,7,9,11). Adding 0x002 gives
    // 0xAB7, and removing 0x004 gives 0xAB3 (bits 0,1,4,5,7,9,11). Rotating by 2 gives bits
    // 2,3,6,7,9,11,1, which is 0xACE. Key 13 reduces to 1, and key -1 to 11.
    const std::vector<Case> cases = {
        {"legacy Major", -1, 1, 0, 0, 0, 0, 1, 0, 0xAB5},
        {"legacy Natural Minor", -1, 2, 0, 0, 0, 0, 2, 0, 0x5AD},
        {"Hungarian Minor over legacy", 19, 2, 0, 0, 0, 0, 19, 0, 0x9CD},
        {"custom on Chromatic in C", 0, 0, 0, 1, 0x002, 0x001, 0, 0, 0xFFE},
        {"custom on Chromatic in D", 0, 0, 2, 1, 0x002, 0x001, 0, 2, 0xFFB},
        {"custom masks ignored while off", 0, 0, 2, 0, 0x002, 0x001, 0, 2, 0xFFF},
        // D major with its minor second added and its major second removed:
        // C#, D, D#, F#, G, A, B.
        {"custom on Major in D", 1, 0, 2, 1, 0x002, 0x004, 1, 2, 0xACE},
        // A negative key goes round the circle: -1 is B, B major is C#, D#, E, F#, G#, A#, B.
        {"Major in key -1", 1, 0, -1, 0, 0, 0, 1, 11, 0xD5A},
        {"Major in key 13", 1, 0, 13, 0, 0, 0, 1, 1, 0x56B},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TuneParameters tune = defaultTune();
        tune.kTuneScaleFull = c.scaleFull;
        tune.kTuneScale = c.legacyScale;
        tune.kTuneKey = c.key;
        tune.kTuneManualNotes = c.manual;
        tune.kTuneNoteAddMask = c.add;
        tune.kTuneNoteRemoveMask = c.remove;
        // Only the six note-choice fields are changed from the defaults, so every difference in
        // scale, key or mask comes from them.
        const CorrectionSettings s = correctionSettingsFrom(tune);
        EXPECT_EQ(s.scale, c.scale);
        EXPECT_EQ(s.key, c.keyField);
        // The manual-notes double is expected to act as a switch at 0.5. The "ignored while off"
        // row shows the add and remove masks have no effect below it.
        EXPECT_EQ(s.customNotes, c.manual > 0.5 ? 1 : 0);
        // On a mismatch the printed mask is in hex, so its bits can be compared with the table
        // above.
        EXPECT_EQ(s.noteMask, c.mask) << std::hex << s.noteMask;
    }
}

TEST(TuneMixFrom, LevelsFollowTheParametersOnlyWhileTheCorrectionIsOn) {
    // Both rows set the same percentages. Only the enabled value differs, so a difference between
    // them can come from that switch alone.
    struct Case {
        double enabled;
        TuneMix expected;
    };
    const std::vector<Case> cases = {
        {1.0, {0.3f, 0.3f, 1.0f, 0.5f, -5.0f, 0.4f}},
        {0.0, {1.0f, 0.0f, 0.0f, 0.0f, -5.0f, 0.4f}},
    };
    for (const Case& c : cases) {
        TuneParameters tune = defaultTune();
        tune.kTuneEnabled = c.enabled;
        tune.kTunedLevel = 30.0;
        tune.kOriginalLevel = 30.0;
        tune.kUpperOctave = 100.0;
        tune.kLowerOctave = 50.0;
        tune.kTuneFormant = -5.0;
        tune.kTuneFormantPreservation = 40.0;
        const TuneMix mix = tuneMixFrom(tune);
        // With the correction off, the four levels no longer follow the 30, 100 and 50 percent
        // inputs. The two formant values are expected to be identical in both rows.
        EXPECT_FLOAT_EQ(mix.tuned, c.expected.tuned) << "enabled " << c.enabled;
        EXPECT_FLOAT_EQ(mix.unprocessed, c.expected.unprocessed) << "enabled " << c.enabled;
        EXPECT_FLOAT_EQ(mix.upper, c.expected.upper) << "enabled " << c.enabled;
        EXPECT_FLOAT_EQ(mix.lower, c.expected.lower) << "enabled " << c.enabled;
        // The formant checks carry no enabled tag, because their expected values are the same in
        // both rows.
        EXPECT_FLOAT_EQ(mix.formantShift, c.expected.formantShift);
        EXPECT_FLOAT_EQ(mix.formantPreservation, c.expected.formantPreservation);
    }
    // The default record is compared as a whole through TuneMix's equality, so every member is
    // checked in one expectation.
    EXPECT_EQ(tuneMixFrom(defaultTune()), (TuneMix{1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f}));
}

}  // namespace
}  // namespace morvaskelde::vudozizudiru
