#pragma once

// Preset names: which names a user preset may have, and the case folding by which names are
// compared regardless of letter case. A name is also the file's stem, so the rule keeps names
// portable to every file system a preset folder may be copied to.

#include <cstddef>
#include <string>
#include <string_view>

namespace morvaskelde::vudozizudiru::gui::presets {

inline constexpr std::size_t kMaxPresetNameBytes = 96;

// Well-formed UTF-8: no over-long forms, no surrogates, nothing above U+10FFFF, no sequence cut
// short.
bool isWellFormedUtf8(std::string_view bytes) noexcept;

// True when `name` may name a preset: well-formed UTF-8 of 1 to 96 bytes; no leading space; no
// trailing space or "."; no control byte (below 0x20, or 0x7F) and none of < > : " / \ | ? *;
// and the part before the first "." is not a reserved device name (con, prn, aux, nul, conin$,
// conout$, com1..com9, lpt1..lpt9, in any ASCII letter case).
bool isValidPresetName(std::string_view name) noexcept;

// A copy with every letter folded to one case, so that two names that differ only in letter case
// fold alike ("Été" and "éTÉ"). Each code point becomes the lower case of its upper case in the C
// library's Unicode case mapping (the built-in "C.UTF-8" locale); where that locale cannot be
// had, only A..Z fold. Bytes that are no well-formed UTF-8 stay as they are.
std::string foldCase(std::string_view bytes);

}  // namespace morvaskelde::vudozizudiru::gui::presets
