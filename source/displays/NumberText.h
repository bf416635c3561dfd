#pragma once

// Number texts of the displays, written and read without the process locale: a host that sets
// a locale with a decimal comma changes neither what the views show nor what they read.

#include <optional>
#include <string>
#include <string_view>

namespace morvaskelde::vudozizudiru::gui {

// `value` with `decimals` digits after a decimal point, at least `width` characters wide (padded
// with blanks on the left), with a leading '+' on values that are not negative when `plusSign`
// is set: printf's "%+*.*f" in the "C" locale. A value that is not finite gives "--".
std::string formatNumber(double value, int decimals, int width = 0, bool plusSign = false);

// A number typed by the user: every ',' read as '.', optional blanks and sign, then a decimal
// number that must take at least one character; after optional blanks the rest must be empty
// or exactly `units`. The number, or none when the text does not read so or is not finite.
std::optional<double> parseTypedNumber(std::string_view text, std::string_view units);

}  // namespace morvaskelde::vudozizudiru::gui
