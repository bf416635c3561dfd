/*
 * Converts text between UTF-8 and UTF-16 without ever failing. decodeUtf8 reads one code point at
 * a time and turns a bad lead byte, a truncated sequence, an overlong form, a surrogate or a value
 * past U+10FFFF into U+FFFD. utf8ToUtf16 then splits code points above the BMP into surrogate
 * pairs. In the other direction, utf16ToUtf8 joins valid pairs, replaces lone surrogates and
 * encodes each code point with appendUtf8. isWellFormedUtf16 and utf16Field are independent
 * helpers for validating text and for reading fixed-size fields.
 */
#include "sdk/textconvert.h"

#include <cstdint>

namespace plugsdk {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one code point starting at text[i] and advances i past it.
char32_t decodeUtf8(std::string_view text, size_t& i) {
    // The cast makes bytes from 0x80 upward compare as unsigned even where char is signed.
    const auto byte = [&](size_t k) { return static_cast<std::uint8_t>(text[k]); };
    const std::uint8_t lead = byte(i);
    if (lead < 0x80) {
        ++i;
        return lead;
    }
    // minimum is the smallest code point that needs this many bytes; anything smaller is an
    // overlong encoding.
    size_t length = 0;
    char32_t cp = 0;
    char32_t minimum = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        cp = lead & 0x1F;
        minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        cp = lead & 0x0F;
        minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        cp = lead & 0x07;
        minimum = 0x10000;
    } else {
        ++i;
        return kReplacement;
    }
    // The loop stops at the end of the text or at the first byte that is not 10xxxxxx, and that
    // byte is not consumed. For "a\xE2\x82" starting at i=1, k stops at 2, so i becomes 3 and one
    // U+FFFD is returned.
    size_t k = 1;
    for (; k < length; ++k) {
        if (i + k >= text.size() || (byte(i + k) & 0xC0) != 0x80)
            break;
        cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    if (k < length) {
        i += k;  // skip the lead and the continuation bytes that were there
        return kReplacement;
    }
    // i moves past the whole sequence even when the value is then rejected, so an overlong or
    // surrogate sequence turns into one replacement and not one per byte.
    i += length;
    if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return kReplacement;
    return cp;
}

// Picks 1 to 4 bytes by range; cp is expected to be at most 0x10FFFF. Example: U+20AC gives E2 82
// AC.
void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace

// A low surrogate seen at the top of the loop is always unpaired, because the low half of a valid
// pair is stepped over by the ++i below.
bool isWellFormedUtf16(std::u16string_view text) {
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        if (unit >= 0xDC00 && unit <= 0xDFFF)
            return false;
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (i + 1 == text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF)
                return false;
            ++i;
        }
    }
    return true;
}

std::u16string utf8ToUtf16(std::string_view text) {
    std::u16string out;
    // No code point needs more UTF-16 units than UTF-8 bytes, and each replacement consumes at
    // least one byte, so this reservation is always enough.
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        // decodeUtf8 always advances i by at least one, so the loop ends.
        const char32_t cp = decodeUtf8(text, i);
        // Example: U+1F3A4 gives v = 0xF3A4, which splits into D83C (top 10 bits, 0x3C) and DFA4
        // (low 10 bits, 0x3A4).
        if (cp >= 0x10000) {
            const char32_t v = cp - 0x10000;
            out += static_cast<char16_t>(0xD800 + (v >> 10));
            out += static_cast<char16_t>(0xDC00 + (v & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
    }
    return out;
}

std::string utf16ToUtf8(std::u16string_view text) {
    std::string out;
    // Every unit yields at least one byte, so this reservation is only a lower bound.
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        // A pair is joined only when a low half follows immediately. Example: D83C DFA4 gives
        // (0x3C << 10) + 0x3A4 + 0x10000 = 0x1F3A4.
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            appendUtf8(out, 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00));
            ++i;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            appendUtf8(out, kReplacement);
        } else {
            appendUtf8(out, unit);
        }
    }
    return out;
}

// The field counts as full when no NUL occurs within capacity units, and nothing beyond them is
// read. A capacity of 0 gives an empty string without touching field.
std::u16string utf16Field(const char16_t* field, size_t capacity) {
    size_t length = 0;
    while (length < capacity && field[length] != 0)
        ++length;
    return std::u16string(field, length);
}

}  // namespace plugsdk
