#pragma once

// The notes the correction may use, as the pitch grid's piano shows and edits them: the scale
// mask from the key and scale parameters, the custom note changes (tonic-relative add and remove
// masks, parameters 42 and 43, in force while custom notes, 44, are on), and the edits a click on
// a piano key makes. Note names and black keys for the piano's labels.

#include <array>
#include <cstdint>
#include <string>

#include "frame/registry/ParameterRegistry.h"

namespace morvaskelde::vudozizudiru::gui {

inline constexpr std::uint32_t kTuneKeyId = 32;
inline constexpr std::uint32_t kTuneScaleId = 33;
inline constexpr std::uint32_t kTuneReferenceId = 34;
inline constexpr std::uint32_t kTuneScaleFullId = 41;
inline constexpr std::uint32_t kTuneNoteAddMaskId = 42;
inline constexpr std::uint32_t kTuneNoteRemoveMaskId = 43;
inline constexpr std::uint32_t kTuneManualNotesId = 44;

// The parameters the note mask reads, in the order a piano click writes the last three.
inline constexpr std::array<std::uint32_t, 6> kNoteMaskParameterIds = {
    kTuneKeyId, kTuneScaleId, kTuneScaleFullId, kTuneNoteAddMaskId, kTuneNoteRemoveMaskId, kTuneManualNotesId};

// One parameter write: the plain value and the normalized value that goes to the controller.
struct ParameterEdit {
    std::uint32_t id = 0;
    double plain = 0.0;
    double normalized = 0.0;
};

// "C" .. "B" followed by the octave (60 is "C4", 61 "C#4", 0 "C-1", 127 "G9"); the value is
// rounded (halves away from zero) and anything outside 0..127 or not finite gives "--".
std::string noteName(double note);
// Pitch classes 1, 3, 6, 8 and 10 (of any note, negative ones too).
bool isBlackKey(int note) noexcept;

// The tonic-relative mask of the scale: kTuneScaleFull (41), or kTuneScale (33) when that is
// negative ("Use legacy scale"); an index outside the table gives all twelve notes.
std::uint32_t scaleMaskFor(const ParameterSnapshot& values) noexcept;
// The 12-bit mask rotated up by `key` semitones (any key, taken mod 12).
std::uint32_t rotateMask(std::uint32_t mask, int key) noexcept;
// Bit c set: pitch class c (C = 0) is allowed. The scale, with the custom changes while custom
// notes are on, rotated to the key.
std::uint32_t effectiveNoteMask(const ParameterSnapshot& values) noexcept;

// Flips one pitch class in `values` and turns custom notes on: the custom changes made so far
// stay when custom notes were already on, otherwise the edit starts from the plain scale.
// Returns the three writes of a piano click, for 42, 43 and 44 in that order.
std::array<ParameterEdit, 3> toggleNote(ParameterSnapshot& values, int pitchClass) noexcept;

}  // namespace morvaskelde::vudozizudiru::gui
