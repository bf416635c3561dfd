/*
 * Converts parameter values to the texts a host shows and reads typed texts back. valueToText
 * looks up the row, turns the normalized value into a plain one, then picks a division label, a
 * toggle word, a list name or a formatted number. textToValue goes the other way: it tries the
 * labels first, then reads a leading number, limits it to the row's range and normalizes it.
 * Numbers go through std::to_chars and std::from_chars, so the output does not depend on the
 * process locale.
 */
#include "frame/registry/ParameterText.h"

#include "frame/registry/ParameterRegistry.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>

namespace morvaskelde::vudozizudiru {
namespace {

// A number text is at most this long, as the host's parameter strings are short.
constexpr std::size_t kMaxNumberChars = 95;

// std::to_chars and std::from_chars never consult the locale, unlike printf and strtod.
std::string formatFixed(double value, int decimals) {
    // Wide enough for any finite double in fixed notation with up to three decimals.
    std::array<char, 512> buffer{};
    const auto result =
        std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed, decimals);
    // If to_chars fails, the length is 0 and the text comes out empty.
    const auto length = result.ec == std::errc{} ? std::size_t(result.ptr - buffer.data()) : 0;
    return std::string(buffer.data(), std::min(length, kMaxNumberChars));
}

std::string numberText(const ParameterDescriptor& d, double plain) {
    const double magnitude = std::fabs(plain);
    // The decimals depend on the magnitude. For example -12.345 has magnitude 12.345, which is at
    // least 10, so it gets 1 decimal and prints "-12.3"; 0.85 gets 3 decimals, "0.850", which is
    // trimmed below.
    const int decimals = d.stepCount > 0 ? 0 : magnitude >= 10.0 ? 1 : magnitude >= 1.0 ? 2 : 3;
    std::string text = formatFixed(plain, decimals);
    if (d.stepCount == 0 && text.find('.') != std::string::npos) {
        // The text holds a '.', so find_last_not_of always finds a character and never returns
        // npos. For example "5.00" becomes "5." here and "5" after the pop.
        text.erase(text.find_last_not_of('0') + 1);
        if (text.back() == '.') {
            text.pop_back();
        }
    }
    // A small negative value such as -0.0004 prints as "-0.000" and is trimmed to "-0", which is
    // shown as "0".
    if (text == "-0") {
        text.assign(1, '0');  // assign() rather than = "0": g++ 12 warns falsely (-Wrestrict) on the latter
    }
    if (d.stepCount == 0 && d.units[0] != '\0') {
        text += ' ';
        text += d.units;
    }
    return text;
}

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Order of magnitude (in digits of the text's base) of a number text that std::from_chars found
// out of range: positive for a value too large for a double, negative for one too small.
std::int64_t orderOfMagnitude(std::string_view number, bool hex) {
    // An uppercase mark ('P' or 'E') is also accepted, found by shifting the letter down by 'a' -
    // 'A'.
    const char exponentMark = hex ? 'p' : 'e';
    std::int64_t integerDigits = 0;
    std::int64_t leadingFractionZeros = 0;
    bool seenNonZero = false;
    bool inFraction = false;
    std::size_t i = 0;
    for (; i < number.size(); ++i) {
        const char c = number[i];
        if (c == '.') {
            inFraction = true;
        } else if (c == exponentMark || c == exponentMark - ('a' - 'A')) {
            break;
        } else if (!seenNonZero && c == '0') {
            leadingFractionZeros += inFraction ? 1 : 0;
        } else {
            seenNonZero = true;
            integerDigits += inFraction ? 0 : 1;
        }
    }
    std::int64_t exponent = 0;
    // The exponent is read only when at least one character follows the mark.
    if (i + 1 < number.size()) {
        bool negative = false;
        std::size_t j = i + 1;
        if (number[j] == '+' || number[j] == '-') {
            negative = number[j] == '-';
            ++j;
        }
        for (; j < number.size() && number[j] >= '0' && number[j] <= '9'; ++j) {
            // The exponent is capped at 1e9 so that multiplying by 10 cannot overflow int64.
            exponent = std::min<std::int64_t>(exponent * 10 + (number[j] - '0'), 1'000'000'000);
        }
        exponent = negative ? -exponent : exponent;
    }
    // One hexadecimal digit is four binary orders, and the 'p' exponent is binary. For example
    // "1e999" gives 1 + 999 > 0, so it reads as infinity; "1e-999" gives 1 - 999 < 0, so it reads
    // as 0.
    const std::int64_t digitsPerUnit = hex ? 4 : 1;
    const std::int64_t mantissaOrder =
        integerDigits > 0 ? integerDigits * digitsPerUnit : -leadingFractionZeros * digitsPerUnit;
    return mantissaOrder + exponent;
}

// Reads the number at the start of a text the way C's "%lf" conversion does: leading white
// space, an optional sign, then a decimal or hexadecimal floating-point number, "inf" or "nan".
// Returns 0 when the text does not begin with a number.
double readLeadingNumber(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && isSpace(text[i])) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    std::string_view rest = text.substr(i);
    bool hex = false;
    // from_chars with chars_format::hex takes no "0x" prefix, so the prefix is removed here. It is
    // removed only when a hex digit (or '.' and a hex digit) follows; otherwise "0x" reads as the
    // number 0.
    if (rest.size() > 2 && rest[0] == '0' && (rest[1] == 'x' || rest[1] == 'X') &&
        (isHexDigit(rest[2]) || (rest[2] == '.' && rest.size() > 3 && isHexDigit(rest[3])))) {
        hex = true;
        rest.remove_prefix(2);
    }
    // A second sign, as in "+-5", is refused here and the text reads as 0.
    if (rest.empty() || rest[0] == '+' || rest[0] == '-') {
        return 0.0;
    }
    double value = 0.0;
    const auto result = std::from_chars(rest.data(), rest.data() + rest.size(), value,
                                        hex ? std::chars_format::hex : std::chars_format::general);
    if (result.ec == std::errc::invalid_argument) {
        return 0.0;
    }
    // On out_of_range, from_chars leaves the value unchanged, so the magnitude of the matched text
    // decides between infinity and zero.
    if (result.ec == std::errc::result_out_of_range) {
        const std::string_view number(rest.data(), std::size_t(result.ptr - rest.data()));
        value = orderOfMagnitude(number, hex) > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    }
    // The sign is applied last, so "-1e999" gives -infinity, which textToValue refuses.
    return negative ? -value : value;
}

}  // namespace

std::string valueToText(std::uint32_t id, double normalized) {
    const ParameterDescriptor* d = findParameterDescriptor(id);
    if (d == nullptr) {
        return {};
    }
    const double plain = normalizedToPlain(id, normalized);
    // Divisions are stored as negative plain values: -1 is the first label, so -4 picks index 3.
    // Out-of-range indexes are clamped to the list.
    if (isMsSyncIndex(d->legacyIndex) && plain < 0.0) {
        const double n = std::clamp(std::round(-plain) - 1.0, 0.0, double(syncDivisionLabels.size() - 1));
        return syncDivisionLabels[static_cast<std::size_t>(n)];
    }
    if (d->kind == kKindToggle) {
        return plain >= 0.5 ? "On" : "Off";
    }
    // A list value with no label falls through to the number text.
    if (d->kind == kKindList) {
        if (const char* label = choiceLabel(*d, static_cast<std::int32_t>(std::round(plain)))) {
            return label;
        }
    }
    return numberText(*d, plain);
}

bool textToValue(std::uint32_t id, std::string_view text, double& normalized) {
    const ParameterDescriptor* d = findParameterDescriptor(id);
    if (d == nullptr) {
        return false;
    }
    const bool msSync = isMsSyncIndex(d->legacyIndex);
    if (msSync) {
        // Label i is written as the plain value -(i + 1).
        for (std::size_t i = 0; i < syncDivisionLabels.size(); ++i) {
            if (text == syncDivisionLabels[i]) {
                normalized = plainToNormalized(id, -double(i + 1));
                return true;
            }
        }
    }
    if (d->kind == kKindToggle) {
        // Only these two spellings are words; "ON" goes on to the number reader and reads as 0.
        if (text == "On" || text == "on") {
            normalized = 1.0;
            return true;
        }
        if (text == "Off" || text == "off") {
            normalized = 0.0;
            return true;
        }
    }
    const auto first = static_cast<std::int32_t>(d->min);
    const auto last = static_cast<std::int32_t>(d->max);
    if (d->kind == kKindList && choiceLabel(*d, first) != nullptr) {
        for (std::int32_t i = first; i <= last; ++i) {
            if (text == choiceLabel(*d, i)) {
                normalized = plainToNormalized(id, i);
                return true;
            }
        }
    }
    // Only a truly empty text is refused; a text of spaces alone reads as 0.
    if (text.empty()) {
        return false;
    }
    double number = readLeadingNumber(text);
    if (!std::isfinite(number)) {
        return false;
    }
    // The ms/sync rows skip this clamp, so a negative number reaches plainToNormalized as a
    // division.
    if (!msSync) {
        number = std::clamp(number, d->min, d->max);
    }
    const double result = plainToNormalized(id, number);
    if (!std::isfinite(result)) {
        return false;
    }
    normalized = result;
    return true;
}

}  // namespace morvaskelde::vudozizudiru
