/*
 * Converts numbers to and from display text with std::to_chars and std::from_chars, which do not
 * consult the locale. formatNumber adds a sign and left padding around a fixed-point rendering.
 * parseTypedNumber turns commas into points, handles blanks and the sign itself, and passes only
 * the unsigned part to from_chars.
 */
#include "displays/NumberText.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>

namespace morvaskelde::vudozizudiru::gui {

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

}  // namespace

std::string formatNumber(double value, int decimals, int width, bool plusSign) {
    if (!std::isfinite(value))
        return "--";
    // 400 characters hold the longest fixed rendering of a finite double: about 309 integer
    // digits, a point and up to 17 decimals.
    std::array<char, 400> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed,
                                      std::clamp(decimals, 0, 17));
    if (result.ec != std::errc{})
        return "--";
    std::string text(buffer.data(), result.ptr);
    // signbit decides, not value >= 0: -0.0 keeps its '-' and gets no '+', so formatNumber(-0.0,
    // 1, 0, true) is "-0.0".
    if (plusSign && !std::signbit(value))
        text.insert(text.begin(), '+');
    const auto wanted = static_cast<std::size_t>(std::max(width, 0));
    // Example: 3.14159 with 2 decimals, width 6 and plusSign gives "3.14", then "+3.14", then "
    // +3.14".
    if (text.size() < wanted)
        text.insert(0, wanted - text.size(), ' ');
    return text;
}

std::optional<double> parseTypedNumber(std::string_view text, std::string_view units) {
    std::string s(text);
    // After this, "  -1,5 dB" with units "dB" skips the blanks, takes the '-', reads 1.5 and
    // returns -1.5.
    std::replace(s.begin(), s.end(), ',', '.');
    std::size_t i = 0;
    while (i < s.size() && isBlank(s[i]))
        ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        negative = s[i] == '-';
        ++i;
    }
    // Only digits and a point start a number here: "inf", "nan" and hexadecimal are no input.
    if (i >= s.size() || !(std::isdigit(static_cast<unsigned char>(s[i])) || s[i] == '.'))
        return std::nullopt;
    double value = 0.0;
    const char* begin = s.data() + i;
    const char* end = s.data() + s.size();
    // from_chars sees only the unsigned part; an overflowing input such as "1e400" reports
    // result_out_of_range and is refused below.
    const auto [stop, error] = std::from_chars(begin, end, value, std::chars_format::general);
    if (error == std::errc::invalid_argument || stop == begin)
        return std::nullopt;
    if (error == std::errc::result_out_of_range)
        return std::nullopt;
    std::size_t rest = static_cast<std::size_t>(stop - s.data());
    while (rest < s.size() && isBlank(s[rest]))
        ++rest;
    const std::string_view tail(s.data() + rest, s.size() - rest);
    // Blanks between the number and the units are allowed; the units must match exactly, letter
    // case included.
    if (!tail.empty() && tail != units)
        return std::nullopt;
    if (negative)
        value = -value;
    if (!std::isfinite(value))
        return std::nullopt;
    return value;
}

}  // namespace morvaskelde::vudozizudiru::gui
