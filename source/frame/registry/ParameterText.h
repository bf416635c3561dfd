#pragma once

// Value texts of the registry parameters, both ways, as the host shows and edits them.
// Texts are UTF-8; the controller converts the host's UTF-16 strings to and from them.
// Numbers are written and read the same way whatever the process locale is: a host that runs
// with a comma as decimal separator still sees and may type "4.5".

#include <cstdint>
#include <string>
#include <string_view>

namespace morvaskelde::vudozizudiru {

// Text of a normalized value: a tempo division ("1/8") on the ms/sync rows, "On" / "Off" on
// toggles, the value name on named lists, else the plain value as a number (no decimals on
// lists; 1, 2 or 3 decimals by magnitude with trailing zeros cut on continuous rows, followed
// by a space and the row's units). An unknown id gives an empty text.
std::string valueToText(std::uint32_t id, double normalized);

// Reads a text typed for a parameter. Accepts a division label on the ms/sync rows, "On"/"on"
// and "Off"/"off" on toggles, a value name on named lists, and otherwise a decimal number at the
// start of the text (leading spaces, sign, exponent and hexadecimal as in C's "%lf"); a text that
// does not begin with a number reads as 0. The number is limited to the row's range (on the
// ms/sync rows a negative number selects a division). Fails, leaving `normalized` untouched, on
// an unknown id, an empty text or a number that is not finite.
bool textToValue(std::uint32_t id, std::string_view text, double& normalized);

}  // namespace morvaskelde::vudozizudiru
