// Number texts written and read without the process locale.

#include <gtest/gtest.h>

#include <limits>
#include <locale>

#include "displays/NumberText.h"

using namespace morvaskelde::vudozizudiru::gui;

namespace {

// A C++ locale whose numbers use a decimal comma.
struct CommaPunct : std::numpunct<char> {
    // Overriding only the decimal point is enough to make any locale-aware formatting print a
    // comma, so every point in the expected texts below shows that formatNumber does not follow
    // the global locale.
    char do_decimal_point() const override { return ','; }
};

TEST(NumberText, FormatsLikePrintfInTheCLocale) {
    // std::locale::global returns the locale it replaces; it is restored at the end, and EXPECT
    // failures do not abort, so the comma locale never leaks into later tests.
    const std::locale previous = std::locale::global(std::locale(std::locale::classic(), new CommaPunct));
    EXPECT_EQ(formatNumber(12.5, 1), "12.5");
    // -3.25 is exactly representable, so the tie rounds to the even digit, giving -3.2; the true
    // flag forces a sign, as the "+3.0" below shows, and the width pads on the left.
    EXPECT_EQ(formatNumber(-3.25, 1, 6, true), "  -3.2");  // round half to even, as printf
    EXPECT_EQ(formatNumber(3.0, 1, 6, true), "  +3.0");
    EXPECT_EQ(formatNumber(18.0, 2, 6), " 18.00");
    EXPECT_EQ(formatNumber(7.0, 0, 2), " 7");
    EXPECT_EQ(formatNumber(260.0, 3), "260.000");
    // A non-finite value prints as "--" rather than printf's "inf".
    EXPECT_EQ(formatNumber(std::numeric_limits<double>::infinity(), 1), "--");
    std::locale::global(previous);
}

// Comma and point both act as the decimal mark, and the unit is optional; the rejected cases are a
// wrong unit, trailing text, infinity, NaN, overflow to infinity (1e999) and hex.
TEST(NumberText, ReadsTypedNumbersWithAPointOrACommaAndTheUnits) {
    struct Case {
        const char* text;
        const char* units;
        bool accepted;
        double value;
    } cases[] = {
        {"12,5 ms", "ms", true, 12.5}, {"12.5 ms", "ms", true, 12.5}, {"12.5", "ms", true, 12.5},
        {"  -4 dB", "dB", true, -4},   {"+7", "", true, 7},           {"1e2ms", "ms", true, 100},
        {"12.5 s", "ms", false, 0},    {"abc", "ms", false, 0},       {"inf", "ms", false, 0},
        {"nan", "", false, 0},         {"", "ms", false, 0},          {"ms", "ms", false, 0},
        {"5 ms x", "ms", false, 0},    {"1e999", "", false, 0},       {"0x10", "", false, 0},
    };
    for (const Case& c : cases) {
        const auto value = parseTypedNumber(c.text, c.units);
        EXPECT_EQ(value.has_value(), c.accepted) << c.text;
        // The value is checked only for accepted cases, so a wrongly accepted text is reported
        // once, by the line above.
        if (value && c.accepted) {
            EXPECT_DOUBLE_EQ(*value, c.value) << c.text;
        }
    }
}

}  // namespace
