#pragma once

// Keys and scales as 12-bit pitch-class masks: bit n set means the note n semitones above C
// (or above the tonic, for the table rows) may be a target.

#include "pitch/CorrectionRecords.h"

#include <array>
#include <cstdint>

namespace morvaskelde::vudozizudiru {

inline constexpr int kScaleCount = 20;

// The twenty scales relative to their tonic, in the order of the scale parameter's values:
// Chromatic, Major, Natural Minor, Harmonic Minor, Melodic Minor, Dorian, Phrygian, Lydian,
// Mixolydian, Locrian, Major Pentatonic, Minor Pentatonic, Blues, Whole Tone,
// Diminished Half Whole, Diminished Whole Half, Phrygian Dominant, Lydian Dominant,
// Double Harmonic, Hungarian Minor.
inline constexpr std::array<std::uint16_t, kScaleCount> ScaleMaskTable = {
    0xFFF, 0xAB5, 0x5AD, 0x9AD, 0xAAD, 0x6AD, 0x5AB, 0xAD5, 0x6B5, 0x56B,
    0x295, 0x4A9, 0x4E9, 0x555, 0x6DB, 0xB6D, 0x5B3, 0x6D5, 0x9B3, 0x9CD,
};

inline constexpr std::uint8_t kScaleChromatic = 0;
inline constexpr std::uint8_t kScaleMajor = 1;
inline constexpr std::uint8_t kScaleNaturalMinor = 2;

// The scale as the correction unit hands it to its policies.
struct KeyScale {
    std::uint8_t key = 0;        // tonic, 0 = C .. 11 = B
    std::uint8_t scale = 0;      // ScaleMaskTable row
    std::uint16_t mask = 0xFFF;  // absolute pitch-class mask
    std::uint8_t custom = 0;     // use `mask` unchanged, never rebuild it from the table
};

// A table row rotated left by the key within 12 bits; rows above 19 give all twelve notes.
std::uint16_t scaleMask(std::uint8_t scale, std::uint8_t key);

// The mask in force for `ks`: its own mask when custom or when that mask is neither empty nor
// chromatic, otherwise the table row for its key and scale.
std::uint16_t effectiveMask(const KeyScale& ks);

// The KeyScale of the settings' note mask and custom switch with the given key and scale;
// effectiveMask of the result is the mask in force (a chromatic or empty settings mask without
// custom notes is rebuilt from the table for that key and scale).
KeyScale makeKeyScale(const CorrectionSettings& s, std::uint8_t key, std::uint8_t scale);

// Bit (note mod 12, taken non-negative) of mask.
bool isNoteAllowed(std::int32_t note, std::uint16_t mask);

// The absolute note mask of the settings record as the parameters describe it: the table row
// of `scale` (all notes for rows above 19); with custom notes on, the tonic-relative add mask
// OR-ed in and the remove mask taken out; then rotated by the key (a negative key rotates
// the other way round the circle).
std::uint16_t noteMaskFor(std::uint8_t scale, std::int32_t key, bool customNotes, std::uint32_t addMask,
                          std::uint32_t removeMask);

}  // namespace morvaskelde::vudozizudiru
