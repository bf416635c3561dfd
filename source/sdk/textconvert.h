#pragma once

// UTF-8 <-> UTF-16 conversion for the SDK's 16-bit strings (on Linux the SDK's char16 and
// TChar are 16-bit while wchar_t is 32-bit, so the standard wide-string helpers do not fit).
// Malformed input never fails: each bad sequence becomes U+FFFD.

#include <string>
#include <string_view>

namespace plugsdk {

std::u16string utf8ToUtf16(std::string_view text);
std::string utf16ToUtf8(std::u16string_view text);

// Whether every surrogate of the text is part of a pair (high, then low).
bool isWellFormedUtf16(std::u16string_view text);

// Reads a NUL-terminated UTF-16 field of at most `capacity` units.
std::u16string utf16Field(const char16_t* field, size_t capacity);

}  // namespace plugsdk
