/*
 * Checks preset names and folds their letter case without depending on the process locale.
 * isValidPresetName first requires well-formed UTF-8 through isWellFormedUtf8, then checks the
 * length, the edge characters, the forbidden bytes and the reserved device stem. foldCase walks
 * the bytes with decodeUtf8, which reuses isWellFormedUtf8 on each sequence. It maps each code
 * point to upper case and then to lower case in a shared locale, and encodes the result again with
 * appendUtf8. The locale is made on the first call and kept until the module is unloaded.
 */
#include "editor/presets/PresetNames.h"

#include <array>
#include <clocale>
#include <cstdint>
#include <cwctype>
#include <locale.h>

namespace morvaskelde::vudozizudiru::gui::presets {

namespace {

// Only A..Z change; every other byte, including each byte of a multi-byte UTF-8 sequence, passes
// unchanged.
constexpr char toLower(char c) noexcept {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Only `bytes` is folded, so `lower` must already be in lower case for a match.
bool equalsLower(std::string_view bytes, std::string_view lower) noexcept {
    if (bytes.size() != lower.size())
        return false;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (toLower(bytes[i]) != lower[i])
            return false;
    }
    return true;
}

bool isReservedDeviceName(std::string_view base) noexcept {
    constexpr std::array<std::string_view, 6> kReserved = {"con", "prn", "aux", "nul", "conin$", "conout$"};
    for (std::string_view reserved : kReserved) {
        if (equalsLower(base, reserved))
            return true;
    }
    // Only a stem of exactly four bytes ending in 1..9 is reserved: "COM3" and "lpt9" are, "com0"
    // and "com10" are not.
    if (base.size() == 4 && (equalsLower(base.substr(0, 3), "com") || equalsLower(base.substr(0, 3), "lpt")))
        return base[3] >= '1' && base[3] <= '9';
    return false;
}

}  // namespace

bool isWellFormedUtf8(std::string_view bytes) noexcept {
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto lead = static_cast<std::uint8_t>(bytes[i]);
        if (lead < 0x80) {
            ++i;
            continue;
        }
        std::size_t length = 0;
        std::uint32_t codePoint = 0;
        std::uint32_t minimum = 0;
        // Leads 0xC0 and 0xC1 fall to the final else because every two-byte form they start is
        // over-long; leads above 0xF4 could only encode values beyond U+10FFFF.
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            codePoint = lead & 0x1Fu;
            minimum = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            codePoint = lead & 0x0Fu;
            minimum = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            codePoint = lead & 0x07u;
            minimum = 0x10000;
        } else {
            return false;
        }
        // No underflow, since i < size here; a sequence cut short by the end of the text is
        // refused.
        if (bytes.size() - i < length)
            return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<std::uint8_t>(bytes[i + k]);
            if (next < 0x80 || next > 0xBF)
                return false;
            codePoint = (codePoint << 6) | (next & 0x3Fu);
        }
        // Example: E0 80 80 decodes to 0, below the minimum 0x800, so the over-long form is
        // refused; ED A0 80 decodes to 0xD800, a surrogate.
        if (codePoint < minimum || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}

bool isValidPresetName(std::string_view name) noexcept {
    // Runs first so the byte tests below only see well-formed text; an empty name passes here and
    // is refused on the next line.
    if (!isWellFormedUtf8(name))
        return false;
    if (name.empty() || name.size() > kMaxPresetNameBytes)
        return false;
    if (name.front() == ' ' || name.back() == ' ' || name.back() == '.')
        return false;
    for (char c : name) {
        const auto byte = static_cast<std::uint8_t>(c);
        if (byte < 0x20 || byte == 0x7F)
            return false;
        if (std::string_view("<>:\"/\\|?*").find(c) != std::string_view::npos)
            return false;
    }
    // With no "." find gives npos and substr takes the whole name, so "NUL" and "nul.txt" are
    // refused but "anul" is not.
    return !isReservedDeviceName(name.substr(0, name.find('.')));
}

namespace {

// The length of the well-formed UTF-8 sequence at `i` and its code point; 0 for none.
std::size_t decodeUtf8(std::string_view bytes, std::size_t i, char32_t& codePoint) noexcept {
    const auto lead = static_cast<std::uint8_t>(bytes[i]);
    const std::size_t length = lead < 0x80   ? 1
                               : lead < 0xC2 ? 0
                               : lead < 0xE0 ? 2
                               : lead < 0xF0 ? 3
                               : lead < 0xF5 ? 4
                                             : 0;
    // The lead only picks a length; isWellFormedUtf8 then judges the sequence itself, so
    // over-long, surrogate and cut-short forms give 0.
    if (length == 0 || bytes.size() - i < length || !isWellFormedUtf8(bytes.substr(i, length)))
        return 0;
    // 0x7F >> length keeps the payload bits of the lead: 0x1F for length 2, 0x0F for 3, 0x07 for
    // 4.
    codePoint = length == 1 ? lead : lead & (0x7Fu >> length);
    for (std::size_t k = 1; k < length; ++k)
        codePoint = (codePoint << 6) | (static_cast<std::uint8_t>(bytes[i + k]) & 0x3Fu);
    return length;
}

// Encodes without checking; foldCase only passes code points up to U+10FFFF that are not
// surrogates.
void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The C library's Unicode case mapping, whatever locale the host process runs in: glibc builds
// "C.UTF-8" in. Made once and freed when the module is unloaded.
locale_t unicodeCaseLocale() noexcept {
    struct Owned {
        // newlocale gives null when "C.UTF-8" is not available, and foldCase then folds A..Z only.
        locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
        ~Owned() {
            if (locale != static_cast<locale_t>(nullptr))
                freelocale(locale);
        }
    };
    // The language makes this static's first initialisation happen once, even with concurrent
    // first calls.
    static const Owned owned;
    return owned.locale;
}

}  // namespace

std::string foldCase(std::string_view bytes) {
    const locale_t locale = unicodeCaseLocale();
    std::string folded;
    folded.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        char32_t c = 0;
        const std::size_t length = decodeUtf8(bytes, i, c);
        if (length == 0) {
            // A bad byte is copied alone, so decoding picks up again at the next byte.
            folded += bytes[i++];  // not UTF-8: the byte as it is
            continue;
        }
        const std::string_view sequence = bytes.substr(i, length);
        i += length;
        if (locale == static_cast<locale_t>(nullptr)) {
            if (length == 1)
                folded += toLower(sequence[0]);
            else
                folded += sequence;
            continue;
        }
        // Going through upper case first makes characters that share an upper case fold alike,
        // such as ς and σ, which both upper-case to Σ.
        const auto upper = static_cast<wint_t>(towupper_l(static_cast<wint_t>(c), locale));
        auto lower = static_cast<char32_t>(towlower_l(upper, locale));
        // A mapping outside the code point range or into the surrogates keeps the original code
        // point, so appendUtf8 never encodes an invalid value.
        if (lower > 0x10FFFF || (lower >= 0xD800 && lower <= 0xDFFF))
            lower = c;
        appendUtf8(folded, lower);
    }
    return folded;
}

}  // namespace morvaskelde::vudozizudiru::gui::presets
