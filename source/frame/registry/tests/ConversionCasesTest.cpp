// The value conversions and value texts, case by case: main paths, unknown ids, non-finite
// input, ms/sync both ways, and the boundary where the longest time meets the first division.

#include "frame/registry/ParameterRegistry.h"
#include "frame/registry/ParameterText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace morvaskelde::vudozizudiru {
namespace {

enum class Op { PlainToNormalized, NormalizedToPlain, ToText, FromText };

struct Case {
    const char* what;
    Op op;
    std::uint32_t id;
    double value;      // input of the numeric conversions and of ToText
    const char* text;  // input of FromText; expected output of ToText
    double expected;   // numeric result; for FromText the plain value the text reads as
    double tolerance;  // 0: exactly equal
    bool fails;        // FromText refuses the text
};

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// ms/sync rows: 1004 is a voice delay (up to 120 ms), 1074 the reverb pre-delay (up to 4000 ms).
constexpr std::uint32_t kVoiceDelay = 1004;
constexpr std::uint32_t kPreDelay = 1074;
constexpr double kFirstCentre = 0.7957142857142857;
constexpr double kWidth = 0.031428571428571424;
const double kBelowSplit = std::nextafter(0.78, 0.0);

Case toNormalized(const char* what, std::uint32_t id, double plain, double expected, double tolerance = 0.0) {
    return {what, Op::PlainToNormalized, id, plain, nullptr, expected, tolerance, false};
}
Case toPlain(const char* what, std::uint32_t id, double normalized, double expected, double tolerance = 0.0) {
    return {what, Op::NormalizedToPlain, id, normalized, nullptr, expected, tolerance, false};
}
Case toText(const char* what, std::uint32_t id, double normalized, const char* text) {
    return {what, Op::ToText, id, normalized, text, 0.0, 0.0, false};
}
// A text that is accepted and reads back as the plain value `expected` (the round trip through
// the normalized value may cost a few ulps).
Case fromText(const char* what, std::uint32_t id, const char* text, double expected, double tolerance = 1e-9) {
    return {what, Op::FromText, id, 0.0, text, expected, tolerance, false};
}
Case refused(const char* what, std::uint32_t id, const char* text) {
    return {what, Op::FromText, id, 0.0, text, 0.0, 0.0, true};
}

const std::vector<Case> kCases = {
    // Unknown ids.
    toNormalized("unknown id to normalized", 2048, 5.0, 0.0),
    toPlain("unknown id to plain", 9999, 0.5, 0.0),
    toText("unknown id has no text", 9999, 0.5, ""),
    refused("unknown id reads no text", 9999, "1"),
    // Continuous rows: linear, clamped, non-finite input gives the default.
    toNormalized("depth 50 %", 22, 50.0, 0.5),
    toNormalized("depth above range", 22, 150.0, 1.0),
    toPlain("depth below range", 22, -0.4, 0.0),
    toPlain("normalized above 1", 22, 1.4, 100.0),
    toNormalized("NaN plain is the default", 2, kNaN, 60.0 / 72.0),
    toNormalized("infinite plain is the default", 2, -kInf, 60.0 / 72.0),
    toPlain("NaN normalized is the default", 22, kNaN, 100.0),
    // Toggles switch at 0.5.
    toPlain("toggle at 0.5 is on", 20, 0.5, 1.0),
    toPlain("toggle below 0.5 is off", 20, 0.4999, 0.0),
    // Lists round halves away from zero.
    toNormalized("list 3.5 rounds to 4", 41, 3.5, 5.0 / 20.0),
    toNormalized("list -0.5 rounds to -1", 41, -0.5, 0.0),
    toPlain("list normalized 1.5 rounds to 2", 41, 0.125, 2.0),
    // ms/sync, short range.
    toNormalized("0.05 ms is the bottom", kVoiceDelay, 0.05, 0.0),
    toNormalized("division -3 is its centre", kVoiceDelay, -3.0, kFirstCentre + 2 * kWidth),
    toNormalized("division -9 is taken as -7", kVoiceDelay, -9.0, kFirstCentre + 6 * kWidth),
    toPlain("normalized 0.78 is 1/64", kVoiceDelay, 0.78, -1.0),
    toPlain("normalized 1 is 1/1", kVoiceDelay, 1.0, -7.0),
    toPlain("normalized 0.5 is a time", kVoiceDelay, 0.5, 0.1 * std::pow(1200.0, 0.5 / 0.78), 1e-12),
    toPlain("long range just below 0.78", kPreDelay, 0.78 - 1e-9, 3999.99995, 0.00004),
    // The longest time stays a time: it maps just below 0.78 and reads back as milliseconds.
    toNormalized("500 ms limits to 120 ms", kVoiceDelay, 500.0, kBelowSplit),
    toNormalized("120 ms stays below 0.78", kVoiceDelay, 120.0, kBelowSplit),
    toNormalized("4000 ms stays below 0.78", kPreDelay, 4000.0, kBelowSplit),
    toPlain("longest time reads back", kVoiceDelay, kBelowSplit, 120.0, 1e-9),
    toText("longest time text", kVoiceDelay, kBelowSplit, "120 ms/sync"),
    toText("longest pre-delay text", kPreDelay, kBelowSplit, "4000 ms/sync"),
    fromText("typed 500 reads as 120 ms", kVoiceDelay, "500", 120.0),
    // ms/sync texts.
    toText("4.5 ms text", kVoiceDelay, plainToNormalized(kVoiceDelay, 4.5), "4.5 ms/sync"),
    toText("0.78 text is 1/64", kVoiceDelay, 0.78, "1/64"),
    toText("top text is 1/1", kVoiceDelay, 1.0, "1/1"),
    fromText("text 1/8", kVoiceDelay, "1/8", -4.0),
    fromText("text 12 is 12 ms", kVoiceDelay, "12", 12.0),
    fromText("text -2 is 1/32", kVoiceDelay, "-2", -2.0),
    fromText("text -9 is 1/1", kVoiceDelay, "-9", -7.0),
    // Toggle and list texts.
    toText("toggle 0.5 text", 20, 0.5, "On"),
    toText("toggle below 0.5 text", 20, 0.49, "Off"),
    fromText("text off", 20, "off", 0.0),
    fromText("text On", 20, "On", 1.0),
    fromText("text ON is no name and reads 0", 20, "ON", 0.0),
    toText("named list first value", 41, 0.0, "Use legacy scale"),
    toText("named list last value", 1091, 1.0, "Orbital Void"),
    toText("unnamed list rounds", 1075, 0.5, "17"),
    fromText("value name", 7, "Swap L-R", 1.0),
    fromText("value name below zero", 41, "Use legacy scale", -1.0),
    fromText("number on a named list", 7, "5", 3.0),
    // Numbers: decimals by magnitude, trailing zeros cut, units appended, "-0" shown as "0".
    toText("whole percent", 22, 0.5, "50 %"),
    toText("NaN shows the default", 22, kNaN, "100 %"),
    toText("one decimal from 10", 2, plainToNormalized(2, -12.345), "-12.3 dB"),
    toText("two decimals from 1", 31, plainToNormalized(31, 5.0), "5 Hz"),
    toText("three decimals below 1", 25, plainToNormalized(25, 0.85), "0.85"),
    toText("-0.000 shows as 0", 1070, 0.4999999, "0 ms"),
    toText("half a millisecond", 1070, 0.75, "0.5 ms"),
    // Reading numbers.
    fromText("leading spaces, sign, units", 2, "  -12.5 dB", -12.5),
    fromText("plus sign", 2, "+6", 6.0),
    fromText("minus zero", 2, "-0", 0.0),
    fromText("comma ends the number", 2, "3,5", 3.0),
    fromText("hexadecimal", 22, "0x10", 16.0),
    fromText("clamped to the range", 22, "150", 100.0),
    fromText("letters only read as 0, then clamped", 54, "abc", 5.0),
    fromText("tiny number reads as 0", 2, "1e-999", 0.0),
    refused("empty text", 2, ""),
    refused("infinity", 2, "inf"),
    refused("not a number", 2, "nan"),
    refused("overflow", 2, "1e999"),
    refused("negative overflow", 2, "-0x1p99999"),
};

void expectNumber(double actual, const Case& c) {
    if (c.tolerance > 0.0) {
        EXPECT_NEAR(actual, c.expected, c.tolerance);
    } else {
        EXPECT_EQ(actual, c.expected);
    }
}

TEST(ConversionCases, Table) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        switch (c.op) {
            case Op::PlainToNormalized:
                expectNumber(plainToNormalized(c.id, c.value), c);
                break;
            case Op::NormalizedToPlain:
                expectNumber(normalizedToPlain(c.id, c.value), c);
                break;
            case Op::ToText:
                EXPECT_EQ(valueToText(c.id, c.value), c.text);
                break;
            case Op::FromText: {
                constexpr double kUntouched = -123.0;
                double normalized = kUntouched;
                const bool ok = textToValue(c.id, c.text, normalized);
                EXPECT_EQ(ok, !c.fails);
                if (ok) {
                    EXPECT_GE(normalized, 0.0);
                    EXPECT_LE(normalized, 1.0);
                    expectNumber(normalizedToPlain(c.id, normalized), c);
                } else {
                    EXPECT_EQ(normalized, kUntouched);
                }
                break;
            }
        }
    }
}

// Every text a value shows reads back as the same value, on every row.
TEST(ConversionCases, ShownTextsReadBack) {
    for (const auto& d : kParameterRegistry) {
        const auto id = static_cast<std::uint32_t>(d.id);
        for (double v : {0.0, 0.25, 0.5, 0.77, 0.8, 0.99, 1.0}) {
            const std::string text = valueToText(id, v);
            double normalized = -1.0;
            ASSERT_TRUE(textToValue(id, text, normalized)) << d.symbol << " '" << text << "'";
            EXPECT_EQ(valueToText(id, normalized), text) << d.symbol << " " << v;
        }
    }
}

}  // namespace
}  // namespace morvaskelde::vudozizudiru
