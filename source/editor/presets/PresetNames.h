#pragma once

// Preset names: which names a user preset may have, and the ASCII-only lower-casing by which
// names are compared regardless of letter case. A name is also the file's stem, so the rule
// keeps names portable to every file system a preset folder may be copied to.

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

// A copy in which only the bytes A..Z become a..z; every other byte (also every byte of a
// multi-byte UTF-8 sequence) stays as it is.
std::string asciiLower(std::string_view bytes);

}  // namespace morvaskelde::vudozizudiru::gui::presets
