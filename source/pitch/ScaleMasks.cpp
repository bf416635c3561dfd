/*
 * Builds and tests 12-bit pitch-class masks: a table row is rotated left by the key, a custom mask
 * is kept as given, and a note is looked up by its pitch class. rotateLeft12 is the step shared by
 * scaleMask and noteMaskFor.
 */
#include "pitch/ScaleMasks.h"

namespace morvaskelde::vudozizudiru {
namespace {

std::uint16_t rotateLeft12(std::uint32_t mask, unsigned k) {
    mask &= 0xFFF;
    if (k == 0) {
        return static_cast<std::uint16_t>(mask);
    }
    // Bits pushed past bit 11 wrap to the bottom: k = 2 turns 0x801 into 0x006.
    return static_cast<std::uint16_t>(((mask << k) | (mask >> (12 - k))) & 0xFFF);
}

// The tonic-relative mask of a table row; all twelve notes for rows past the table.
std::uint16_t rowMask(std::uint8_t scale) {
    return scale < kScaleCount ? ScaleMaskTable[scale] : std::uint16_t{0xFFF};
}

bool usesOwnMask(std::uint16_t mask, bool custom) {
    const std::uint16_t m = mask & 0xFFF;
    // Without custom, an empty or all-twelve mask falls back to the table row.
    return custom || (m != 0 && m != 0xFFF);
}

}  // namespace

std::uint16_t scaleMask(std::uint8_t scale, std::uint8_t key) {
    return rotateLeft12(rowMask(scale), key % 12u);
}

std::uint16_t effectiveMask(const KeyScale& ks) {
    if (usesOwnMask(ks.mask, ks.custom != 0)) {
        return ks.mask & 0xFFF;
    }
    return scaleMask(ks.scale, ks.key);
}

KeyScale makeKeyScale(const CorrectionSettings& s, std::uint8_t key, std::uint8_t scale) {
    KeyScale ks;
    ks.key = key;
    ks.scale = scale;
    ks.mask = s.noteMask;
    ks.custom = s.customNotes;
    return ks;
}

bool isNoteAllowed(std::int32_t note, std::uint16_t mask) {
    // Negative notes wrap upward: -1 gives pitch class 11.
    const std::int32_t pc = ((note % 12) + 12) % 12;
    return ((mask >> pc) & 1u) != 0;
}

std::uint16_t noteMaskFor(std::uint8_t scale, std::int32_t key, bool customNotes, std::uint32_t addMask,
                          std::uint32_t removeMask) {
    std::uint32_t m = rowMask(scale);
    if (customNotes) {
        // Removal comes after addition, so a note in both masks ends up removed.
        m = (m | addMask) & ~removeMask & 0xFFF;
    }
    const auto k = static_cast<unsigned>(((key % 12) + 12) % 12);
    return rotateLeft12(m, k);
}

}  // namespace morvaskelde::vudozizudiru
