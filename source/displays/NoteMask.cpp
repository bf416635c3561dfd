/*
 * Works out the twelve-bit set of allowed pitch classes from a parameter snapshot and turns a
 * piano-key click into writes of the add mask, the remove mask and the custom-notes switch. The
 * scale, add and remove masks are tonic-relative (bit 0 is the key) until effectiveNoteMask
 * rotates them to absolute pitch classes, so toggleNote turns the clicked absolute class back into
 * a relative bit by subtracting the key. toggleNote writes into the caller's snapshot first and
 * then reads its returned edits back from that snapshot.
 */
#include "displays/NoteMask.h"

#include <cmath>

#include "pitch/ScaleMasks.h"

namespace morvaskelde::vudozizudiru::gui {

namespace {

constexpr std::array<const char*, 12> kNoteNames = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};

int pitchClassOf(long note) noexcept {
    // The double modulo keeps negative notes in 0..11: -1 gives ((-1 % 12) + 12) % 12 = 11.
    return static_cast<int>(((note % 12) + 12) % 12);
}

// A plain value truncated to an integer; the registry keeps plain values finite and in range.
long plainInteger(const ParameterSnapshot& values, std::uint32_t id) noexcept {
    return static_cast<long>(plainValueOf(values, id));
}

void setPlain(ParameterSnapshot& values, std::uint32_t id, double plain) noexcept {
    const std::uint64_t row = parameterRow(id);
    // An id outside the registry is skipped without a write.
    if (row < kParameterCount)
        values[row] = plainToNormalized(id, plain);
}

}  // namespace

std::string noteName(double note) {
    if (!std::isfinite(note))
        return "--";
    const double n = std::round(note);
    if (n < 0.0 || n > 127.0)
        return "--";
    const long i = static_cast<long>(n);
    // The value is non-negative here, so modulo and division need no sign correction.
    return std::string(kNoteNames[static_cast<std::size_t>(i % 12)]) + std::to_string(i / 12 - 1);
}

bool isBlackKey(int note) noexcept {
    switch (pitchClassOf(note)) {
        case 1:
        case 3:
        case 6:
        case 8:
        case 10:
            return true;
        default:
            return false;
    }
}

std::uint32_t scaleMaskFor(const ParameterSnapshot& values) noexcept {
    long scale = plainInteger(values, kTuneScaleFullId);
    if (scale < 0)
        scale = plainInteger(values, kTuneScaleId);
    if (scale < 0 || scale >= kScaleCount)
        return 0xFFF;
    return ScaleMaskTable[static_cast<std::size_t>(scale)];
}

std::uint32_t rotateMask(std::uint32_t mask, int key) noexcept {
    const std::uint32_t m = mask & 0xFFF;
    const auto r = static_cast<std::uint32_t>(pitchClassOf(key));
    // With r = 0 the right shift is by 12, which clears every bit of a 12-bit mask, so the mask
    // comes back unchanged; with key 2, bit 0 (the tonic) moves to bit 2.
    return ((m << r) | (m >> (12 - r))) & 0xFFF;
}

std::uint32_t effectiveNoteMask(const ParameterSnapshot& values) noexcept {
    std::uint32_t m = scaleMaskFor(values);
    if (plainValueOf(values, kTuneManualNotesId) > 0.5) {
        const auto add = static_cast<std::uint32_t>(plainInteger(values, kTuneNoteAddMaskId));
        const auto remove = static_cast<std::uint32_t>(plainInteger(values, kTuneNoteRemoveMaskId));
        // Additions are applied before removals, so a class set in both masks ends up removed.
        m = (m | add) & 0xFFF & ~remove;
    }
    return rotateMask(m, static_cast<int>(plainInteger(values, kTuneKeyId)));
}

std::array<ParameterEdit, 3> toggleNote(ParameterSnapshot& values, int pitchClass) noexcept {
    const long key = plainInteger(values, kTuneKeyId);
    const std::uint32_t mask = effectiveNoteMask(values);
    const auto add = static_cast<std::uint32_t>(plainInteger(values, kTuneNoteAddMaskId));
    const auto remove = static_cast<std::uint32_t>(plainInteger(values, kTuneNoteRemoveMaskId));
    const bool manual = plainValueOf(values, kTuneManualNotesId) >= 0.5;
    const std::uint32_t scale = scaleMaskFor(values);
    const int c = pitchClassOf(pitchClass);
    // The clicked absolute class is turned back into a tonic-relative bit: key 2 and clicked class
    // 4 give 1 << 2.
    const std::uint32_t bit = 1u << pitchClassOf(c - key + 24);
    const bool inScale = (scale & bit) != 0;

    std::uint32_t newAdd = 0;
    std::uint32_t newRemove = 0;
    // A class that is allowed now is taken out: a scale note joins the remove mask, a non-scale
    // note only leaves the add mask. A class that is not allowed gets the reverse. When custom
    // notes were off, the old masks are dropped and the result starts from zero.
    if ((mask >> c) & 1u) {
        newAdd = manual ? add & ~bit : 0;
        newRemove = inScale ? bit | (manual ? remove : 0) : (manual ? remove & ~bit : 0);
    } else {
        newAdd = inScale ? (manual ? add & ~bit : 0) : bit | (manual ? add : 0);
        newRemove = manual ? remove & ~bit : 0;
    }
    setPlain(values, kTuneNoteAddMaskId, newAdd);
    setPlain(values, kTuneNoteRemoveMaskId, newRemove);
    // Custom notes are switched on with every click so that the new masks take effect.
    setPlain(values, kTuneManualNotesId, 1.0);

    std::array<ParameterEdit, 3> edits;
    const std::array<std::uint32_t, 3> ids = {kTuneNoteAddMaskId, kTuneNoteRemoveMaskId, kTuneManualNotesId};
    for (std::size_t i = 0; i < ids.size(); ++i) {
        // Each edit is read back from the snapshot, so its plain value is the one plainValueOf
        // returns after the write.
        const double plain = plainValueOf(values, ids[i]);
        edits[i] = {ids[i], plain, plainToNormalized(ids[i], plain)};
    }
    return edits;
}

}  // namespace morvaskelde::vudozizudiru::gui
