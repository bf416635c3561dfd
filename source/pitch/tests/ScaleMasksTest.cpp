/*
 * Checks the scale-mask helpers against note lists written out by hand. A mask is twelve bits
 * where bit n allows the pitch class n semitones above C; for example, C major is bits 0, 2, 4, 5,
 * 7, 9 and 11, which is 0xAB5. The tests cover rotation into each key, the fallback for unknown
 * rows, when effectiveMask rebuilds a mask from its row, how makeKeyScale takes the key and scale,
 * negative note numbers, and how noteMaskFor applies custom added and removed notes.
 */
#include "pitch/ScaleMasks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace morvaskelde::vudozizudiru {
namespace {

// One reference scale. Its position in kScales is the scale number passed to scaleMask, so the
// table's order must match the library's row order.
struct ScaleRow {
    std::string name;
    std::vector<int> notes;  // semitones above the tonic
};

// The twenty scales as lists of notes, independent of the bit masks.
const std::vector<ScaleRow> kScales = {
    {"Chromatic", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
    {"Major", {0, 2, 4, 5, 7, 9, 11}},
    {"Natural Minor", {0, 2, 3, 5, 7, 8, 10}},
    {"Harmonic Minor", {0, 2, 3, 5, 7, 8, 11}},
    {"Melodic Minor", {0, 2, 3, 5, 7, 9, 11}},
    {"Dorian", {0, 2, 3, 5, 7, 9, 10}},
    {"Phrygian", {0, 1, 3, 5, 7, 8, 10}},
    {"Lydian", {0, 2, 4, 6, 7, 9, 11}},
    {"Mixolydian", {0, 2, 4, 5, 7, 9, 10}},
    {"Locrian", {0, 1, 3, 5, 6, 8, 10}},
    {"Major Pentatonic", {0, 2, 4, 7, 9}},
    {"Minor Pentatonic", {0, 3, 5, 7, 10}},
    {"Blues", {0, 3, 5, 6, 7, 10}},
    {"Whole Tone", {0, 2, 4, 6, 8, 10}},
    {"Diminished Half Whole", {0, 1, 3, 4, 6, 7, 9, 10}},
    {"Diminished Whole Half", {0, 2, 3, 5, 6, 8, 9, 11}},
    {"Phrygian Dominant", {0, 1, 4, 5, 7, 8, 10}},
    {"Lydian Dominant", {0, 2, 4, 6, 7, 9, 10}},
    {"Double Harmonic", {0, 1, 4, 5, 7, 8, 11}},
    {"Hungarian Minor", {0, 2, 3, 6, 7, 8, 11}},
};

// The size check holds the reference table to exactly kScaleCount rows, so a row added to or
// dropped from the library fails here first instead of shifting every comparison.
TEST(ScaleMasks, EveryRowRotatedToEveryKeyAllowsExactlyItsNotes) {
    ASSERT_EQ(kScales.size(), static_cast<std::size_t>(kScaleCount));
    for (std::size_t row = 0; row < kScales.size(); ++row) {
        for (int key = 0; key < 12; ++key) {
            SCOPED_TRACE(kScales[row].name + " in key " + std::to_string(key));
            const std::uint16_t mask = scaleMask(static_cast<std::uint8_t>(row), static_cast<std::uint8_t>(key));
            std::vector<bool> expected(12, false);
            for (int n : kScales[row].notes) {
                // Rotating by key moves each note up; for example, Major's 11 in key 2 gives (11 +
                // 2) % 12 = 1, which is C#.
                expected[static_cast<std::size_t>((n + key) % 12)] = true;
            }
            // Notes 48 to 59 cover one full octave, so each of the twelve pitch classes is checked
            // exactly once per key.
            for (int note = 48; note < 60; ++note) {
                EXPECT_EQ(isNoteAllowed(note, mask), expected[static_cast<std::size_t>(note % 12)]) << "note " << note;
            }
        }
    }
}

TEST(ScaleMasks, RotationExamples) {
    // Key 2 rotates every bit of 0xAB5 up two places and wraps bit 11 round to bit 1. That gives
    // bits 1, 2, 4, 6, 7, 9 and 11: 2 + 4 + 16 + 64 + 128 + 512 + 2048 = 2774, which is 0xAD6.
    EXPECT_EQ(scaleMask(1, 0), 0xAB5);
    EXPECT_EQ(scaleMask(1, 2), 0xAD6);
    EXPECT_EQ(scaleMask(1, 14), 0xAD6);  // key taken mod 12
    EXPECT_EQ(scaleMask(25, 3), 0xFFF);  // unknown rows allow every note
    for (std::uint8_t k = 0; k < 12; ++k) {
        EXPECT_EQ(scaleMask(0, k), 0xFFF);
    }
}

// The KeyScale initialisers below are, in order, key, scale, mask and custom flag. An empty or
// chromatic mask is replaced by the scale row only when the custom flag is clear.
TEST(ScaleMasks, EffectiveMaskRebuildsOnlyChromaticOrEmptyNonCustomMasks) {
    struct Case {
        KeyScale ks;
        std::uint16_t expected;
    };
    const std::vector<Case> cases = {
        {{0, 1, 0x000, 0}, 0xAB5},   // empty, not custom: the table row
        {{0, 1, 0x000, 1}, 0x000},   // empty and custom: no note at all
        {{2, 1, 0xFFF, 0}, 0xAD6},   // chromatic, not custom: the row in D
        {{2, 1, 0xFFF, 1}, 0xFFF},   // chromatic and custom: kept
        {{2, 1, 0x081, 0}, 0x081},   // any other mask is used as it is
        {{0, 0, 0xF081, 0}, 0x081},  // bits above twelve dropped
    };
    for (const auto& c : cases) {
        EXPECT_EQ(effectiveMask(c.ks), c.expected)
            << "key " << int(c.ks.key) << " scale " << int(c.ks.scale) << " mask " << c.ks.mask;
    }
}

// With the chromatic settings mask, the key and scale passed in decide the effective mask. A
// custom empty mask and a non-chromatic mask both pass through unchanged.
TEST(ScaleMasks, MakeKeyScaleUsesTheGivenKeyAndScaleForAChromaticSettingsMask) {
    CorrectionSettings s;  // chromatic mask, custom notes off
    const KeyScale ks = makeKeyScale(s, 9, kScaleNaturalMinor);
    EXPECT_EQ(ks.key, 9);
    EXPECT_EQ(ks.scale, kScaleNaturalMinor);
    EXPECT_EQ(effectiveMask(ks), scaleMask(kScaleNaturalMinor, 9));

    s.customNotes = 1;
    s.noteMask = 0;
    EXPECT_EQ(effectiveMask(makeKeyScale(s, 9, kScaleNaturalMinor)), 0);

    s.customNotes = 0;
    s.noteMask = 0x0A5;
    EXPECT_EQ(effectiveMask(makeKeyScale(s, 9, kScaleNaturalMinor)), 0x0A5);
}

// In C++, -1 % 12 is -1, so isNoteAllowed must map negative notes into 0 to 11 itself. Here -1
// must land on pitch class 11, which is bit 0x800.
TEST(ScaleMasks, NegativeNotesTestTheirPitchClass) {
    EXPECT_TRUE(isNoteAllowed(-1, 0x800));  // -1 is a B
    EXPECT_FALSE(isNoteAllowed(-1, 0x7FF));
    EXPECT_TRUE(isNoteAllowed(-12, 0x001));
    // 127 % 12 = 7, so only bit 7 (0x080) is needed.
    EXPECT_TRUE(isNoteAllowed(127, 0x080));  // G9
}

TEST(ScaleMasks, NoteMaskWithCustomNotes) {
    struct Case {
        const char* name;
        std::uint8_t scale;
        std::int32_t key;
        bool custom;
        std::uint32_t add;
        std::uint32_t remove;
        std::uint16_t expected;
    };
    const std::vector<Case> cases = {
        {"D major", 1, 2, false, 0, 0, 0xAD6},
        {"add and remove ignored without custom notes", 1, 0, false, 0x002, 0x001, 0xAB5},
        {"major in C, add C#, remove C", 1, 0, true, 0x002, 0x001, 0xAB6},
        {"chromatic, remove the tonic", 0, 0, true, 0x002, 0x001, 0xFFE},
        {"chromatic without the tonic, in D", 0, 2, true, 0x002, 0x001, 0xFFB},
        {"every note removed", 1, 5, true, 0, 0xFFF, 0x000},
        {"key -1 is B major", 1, -1, false, 0, 0, 0xD5A},
        {"unknown row allows every note", 25, 4, false, 0, 0, 0xFFF},
        {"add bits above twelve ignored", 1, 0, true, 0xF000, 0, 0xAB5},
    };
    for (const auto& c : cases) {
        // Add and remove masks are relative to the tonic and are rotated with the key. In C, 0xAB5
        // | 0x002 = 0xAB7, and clearing bit 0 gives 0xAB6. Chromatic in D removes bit 2 instead,
        // giving 0xFFB. Key -1 is taken as B, giving 0xD5A.
        EXPECT_EQ(noteMaskFor(c.scale, c.key, c.custom, c.add, c.remove), c.expected) << c.name;
    }
}

}  // namespace
}  // namespace morvaskelde::vudozizudiru
