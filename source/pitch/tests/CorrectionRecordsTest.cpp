/*
 * Checks that sanitizeCorrectionSettings returns a copy of a CorrectionSettings record with each
 * field brought into its allowed range. Non-finite floats fall back to their defaults. A
 * default-built record passes through unchanged. A table of single-field edits shows which
 * out-of-range values are clamped to a bound and which are reset. Each table case edits a fresh
 * record and checks the sanitized result, so a failure points at one field.
 */
#include "pitch/CorrectionRecords.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace morvaskelde::vudozizudiru {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

TEST(CorrectionSettings, EveryNonFiniteFloatBecomesItsDefault) {
    CorrectionSettings s;
    // Every float listed here is set to NaN, so each expectation below gives the default that
    // field falls back to when its value is not finite.
    for (float* f : {&s.depth,
                     &s.reactionMs,
                     &s.smoothingMs,
                     &s.confidenceThreshold,
                     &s.octaveProtection,
                     &s.glue,
                     &s.character,
                     &s.vibratoDepthCents,
                     &s.vibratoRateHz,
                     &s.tunePitchSemitones,
                     &s.formantSemitones,
                     &s.formantPreservation,
                     &s.referenceHz,
                     &s.aggression,
                     &s.onsetWindowMs,
                     &s.attack1Ms,
                     &s.attack2Ms,
                     &s.gateThresholdDb,
                     &s.gateAttackMs,
                     &s.gateHoldMs,
                     &s.gateReleaseMs}) {
        *f = kNaN;
    }
    // Both infinities and NaN are mixed in, and each mix level is expected to come out as 0, not
    // as a clamped bound.
    s.mixLevels = {kNaN, kInf, -kInf, kNaN};

    const CorrectionSettings out = sanitizeCorrectionSettings(s);
    EXPECT_EQ(out.depth, 0.75f);
    EXPECT_EQ(out.reactionMs, 60.0f);
    EXPECT_EQ(out.smoothingMs, 12.0f);
    EXPECT_EQ(out.confidenceThreshold, 0.85f);
    EXPECT_EQ(out.octaveProtection, 0.8f);
    EXPECT_EQ(out.glue, 0.4f);
    EXPECT_EQ(out.character, 0.3f);
    EXPECT_EQ(out.vibratoDepthCents, 0.0f);
    EXPECT_EQ(out.vibratoRateHz, 5.0f);
    EXPECT_EQ(out.tunePitchSemitones, 0.0f);
    EXPECT_EQ(out.formantSemitones, 0.0f);
    EXPECT_EQ(out.formantPreservation, 1.0f);
    EXPECT_EQ(out.referenceHz, 440.0f);
    EXPECT_EQ(out.aggression, 1.0f);
    EXPECT_EQ(out.onsetWindowMs, 45.0f);
    EXPECT_EQ(out.attack1Ms, 0.0f);
    EXPECT_EQ(out.attack2Ms, 0.0f);
    EXPECT_EQ(out.gateThresholdDb, -48.0f);
    EXPECT_EQ(out.gateAttackMs, 3.0f);
    EXPECT_EQ(out.gateHoldMs, 80.0f);
    EXPECT_EQ(out.gateReleaseMs, 100.0f);
    for (float level : out.mixLevels) {
        EXPECT_EQ(level, 0.0f);
    }
}

// A default-built record keeps its values: all twelve note-mask bits set, the full 0..127 note
// range, and -1 as the seed note.
TEST(CorrectionSettings, FreshRecordIsAlreadyClean) {
    const CorrectionSettings fresh;
    const CorrectionSettings out = sanitizeCorrectionSettings(fresh);
    EXPECT_EQ(out.noteMask, 0xFFF);
    EXPECT_EQ(out.lowestNote, 0);
    EXPECT_EQ(out.highestNote, 127);
    EXPECT_EQ(out.seedNote, -1);
    EXPECT_EQ(out.onsetRules, 1);
    EXPECT_EQ(out.enabled, 0);
    EXPECT_EQ(out.noteTracking, 0);
    EXPECT_EQ(out.depth, fresh.depth);
    EXPECT_EQ(out.gateThresholdDb, fresh.gateThresholdDb);
}

// The name labels failures through SCOPED_TRACE, set edits a default record, and check inspects
// the sanitized copy.
struct SanitizeCase {
    std::string name;
    std::function<void(CorrectionSettings&)> set;
    std::function<void(const CorrectionSettings&)> check;
};

TEST(CorrectionSettings, OutOfRangeValuesAreClampedOrReset) {
    // Some cases clamp and some reset. Depth 1.5 clamps to 1.0, but an infinite depth returns the
    // 0.75 default. Reference 500 Hz clamps to 480. Scale 20 resets to 0 while 19 is kept, so 19
    // is the highest scale accepted. Mask 0xF5A5 keeps only its low twelve bits, giving 0x5A5.
    const std::vector<SanitizeCase> cases = {
        {"reaction 1 ms", [](auto& s) { s.reactionMs = 1.0f; }, [](const auto& s) { EXPECT_EQ(s.reactionMs, 2.0f); }},
        {"gate release 0 ms", [](auto& s) { s.gateReleaseMs = 0.0f; },
         [](const auto& s) { EXPECT_EQ(s.gateReleaseMs, 5.0f); }},
        {"gate threshold 0 dB", [](auto& s) { s.gateThresholdDb = 0.0f; },
         [](const auto& s) { EXPECT_EQ(s.gateThresholdDb, -6.0f); }},
        {"infinite depth", [](auto& s) { s.depth = kInf; }, [](const auto& s) { EXPECT_EQ(s.depth, 0.75f); }},
        {"depth 1.5", [](auto& s) { s.depth = 1.5f; }, [](const auto& s) { EXPECT_EQ(s.depth, 1.0f); }},
        {"confidence 0.3", [](auto& s) { s.confidenceThreshold = 0.3f; },
         [](const auto& s) { EXPECT_EQ(s.confidenceThreshold, 0.6f); }},
        {"reference 500 Hz", [](auto& s) { s.referenceHz = 500.0f; },
         [](const auto& s) { EXPECT_EQ(s.referenceHz, 480.0f); }},
        {"mix level 3", [](auto& s) { s.mixLevels[2] = 3.0f; }, [](const auto& s) { EXPECT_EQ(s.mixLevels[2], 2.0f); }},
        {"onset window 5 ms", [](auto& s) { s.onsetWindowMs = 5.0f; },
         [](const auto& s) { EXPECT_EQ(s.onsetWindowMs, 10.0f); }},
        {"mode 2", [](auto& s) { s.mode = 2; }, [](const auto& s) { EXPECT_EQ(s.mode, 0); }},
        {"key 12", [](auto& s) { s.key = 12; }, [](const auto& s) { EXPECT_EQ(s.key, 0); }},
        {"scale 20", [](auto& s) { s.scale = 20; }, [](const auto& s) { EXPECT_EQ(s.scale, 0); }},
        {"scale 19 kept", [](auto& s) { s.scale = 19; }, [](const auto& s) { EXPECT_EQ(s.scale, 19); }},
        {"reaction preset 6", [](auto& s) { s.reactionPreset = 6; },
         [](const auto& s) { EXPECT_EQ(s.reactionPreset, 0); }},
        {"mask bits above twelve", [](auto& s) { s.noteMask = 0xF5A5; },
         [](const auto& s) { EXPECT_EQ(s.noteMask, 0x5A5); }},
        {"reversed note range",
         [](auto& s) {
             // A reversed range is swapped into order (40..90), not clamped.
             s.lowestNote = 90;
             s.highestNote = 40;
         },
         [](const auto& s) {
             EXPECT_EQ(s.lowestNote, 40);
             EXPECT_EQ(s.highestNote, 90);
         }},
        {"note range above 127",
         [](auto& s) {
             // Both ends above 127 clamp to 127, which leaves a one-note range.
             s.lowestNote = 200;
             s.highestNote = 255;
         },
         [](const auto& s) {
             EXPECT_EQ(s.lowestNote, 127);
             EXPECT_EQ(s.highestNote, 127);
         }},
        {"seed note -5", [](auto& s) { s.seedNote = -5; }, [](const auto& s) { EXPECT_EQ(s.seedNote, -1); }},
        {"seed note 300", [](auto& s) { s.seedNote = 300; }, [](const auto& s) { EXPECT_EQ(s.seedNote, 127); }},
        {"switches pass unchanged",
         [](auto& s) {
             // Switch fields are not reduced to 0 or 1: 7, 2 and 3 pass unchanged.
             s.enabled = 7;
             s.gateEnabled = 2;
             s.customNotes = 3;
         },
         [](const auto& s) {
             EXPECT_EQ(s.enabled, 7);
             EXPECT_EQ(s.gateEnabled, 2);
             EXPECT_EQ(s.customNotes, 3);
         }},
    };
    // Each case starts from a default record, so only the field it sets differs from the defaults.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CorrectionSettings s;
        c.set(s);
        c.check(sanitizeCorrectionSettings(s));
    }
}

}  // namespace
}  // namespace morvaskelde::vudozizudiru
