// The text of a user preset file: the exact bytes written, numbers that read back bit for bit
// whatever the locale, and every refusal of a broken file.

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>

#include <unistd.h>

#include "editor/presets/UserPresetFormat.h"
#include "frame/registry/ParameterRegistry.h"

namespace morvaskelde::vudozizudiru::gui::presets {
namespace {

// Runs the parser and returns the message of the std::runtime_error it throws, or "(accepted)"
// when the text parses, so that refusals can be compared as plain strings. Any other exception
// type escapes and fails the test.
std::string parseError(const std::string& text) {
    try {
        parseUserPreset(text);
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return "(accepted)";
}

// Mirrors parseError for the writer and returns "(written)" when serialization does not throw.
std::string serializeError(const Snapshot& snapshot) {
    try {
        serializeUserPreset(snapshot);
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return "(written)";
}

// Compares raw bytes instead of using ==, so 0.0 and -0.0 count as different and a value must come
// back as exactly the same double, not just an equal one.
bool sameBits(double a, double b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// The size is asserted before the loop, so a short result stops the test instead of indexing past
// the end. Each record reports its index and both values when it differs.
void expectSameSnapshot(const Snapshot& actual, const Snapshot& expected) {
    EXPECT_EQ(actual.name, expected.name);
    ASSERT_EQ(actual.values.size(), expected.values.size());
    for (std::size_t i = 0; i < expected.values.size(); ++i) {
        EXPECT_EQ(actual.values[i].id, expected.values[i].id) << "record " << i;
        EXPECT_TRUE(sameBits(actual.values[i].value, expected.values[i].value))
            << "record " << i << ": " << actual.values[i].value << " != " << expected.values[i].value;
    }
}

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
    // The next search starts after the inserted text, so a replacement that contains the searched
    // text is not rewritten again. For example, "a\nb" with "\n" replaced by "\r\n" is changed at
    // 1, and the next search starts at 1 + 2 = 3 and finds nothing.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// The reference file: the magic word and version, the quoted name, the record count, one "id
// value" line per record, then END, each on its own line.
const std::string kTwoRecords = "TESSIVANE_USER_PRESET 1\nNAME \"Lead Vox\"\nCOUNT 2\n1 1\n2 0.5\nEND\n";

// Pins the writer's output byte for byte: 1.0 is written as "1", with no trailing ".0", and each
// line ends with a single "\n", never "\r\n".
TEST(UserPresetFormat, WritesTheExactBytes) {
    EXPECT_EQ(serializeUserPreset(Snapshot("Lead Vox", {{1, 1.0}, {2, 0.5}})), kTwoRecords);
}

TEST(UserPresetFormat, WritesValuesWithSeventeenSignificantDigits) {
    struct Case {
        double value;
        const char* text;
    };
    // The expected texts use 17 significant digits with trailing zeros dropped, so 0.5 stays short
    // while 0.1 needs all 17 digits. Exponent notation appears below 1e-4, as in 1e-05 against
    // 0.0001.
    const Case cases[] = {
        {0.0, "0"},
        {1.0, "1"},
        {0.5, "0.5"},
        {0.1, "0.10000000000000001"},
        {1e-05, "1.0000000000000001e-05"},
        {0.0001, "0.0001"},
        {0.123456789012345678, "0.12345678901234568"},
        {std::nextafter(1.0, 0.0), "0.99999999999999989"},
        {std::numeric_limits<double>::denorm_min(), "4.9406564584124654e-324"},
    };
    // Each case checks both the exact bytes written and that reading those bytes back restores the
    // identical bits.
    for (const Case& c : cases) {
        const std::string text = serializeUserPreset(Snapshot("N", {{7, c.value}}));
        EXPECT_EQ(text, "TESSIVANE_USER_PRESET 1\nNAME \"N\"\nCOUNT 1\n7 " + std::string(c.text) + "\nEND\n");
        EXPECT_TRUE(sameBits(parseUserPreset(text).values.at(0).value, c.value)) << c.text;
    }
}

TEST(UserPresetFormat, ReadsTheWrittenExample) {
    expectSameSnapshot(parseUserPreset(kTwoRecords), Snapshot("Lead Vox", {{1, 1.0}, {2, 0.5}}));
}

TEST(UserPresetFormat, RandomValuesRoundTripBitForBit) {
    // A fixed seed makes every run draw the same ids and values, so a failure can be reproduced.
    std::mt19937_64 random(20240611);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    // Scaling a value in [0, 1) by 2 to the power -1074 through 0 reaches down into the subnormal
    // range.
    std::uniform_int_distribution<int> exponent(-1074, 0);
    Snapshot snapshot;
    snapshot.name = "Round trip \xC3\xA9\xF0\x9F\x8E\xA4";
    // Filling exactly kMaxPresetRecords records exercises the largest count the format allows. Ids
    // are taken from the low 32 bits of the generator.
    for (std::uint32_t i = 0; i < kMaxPresetRecords; ++i) {
        // Every third value is small, down to the subnormals, so that exponent notation is used.
        double value = unit(random);
        if (i % 3 == 0)
            value = std::ldexp(value, exponent(random));
        snapshot.values.push_back({static_cast<std::uint32_t>(random()), value});
    }
    // Pins edge values that random draws are unlikely to hit: the upper bound 1, zero, and the
    // smallest subnormal.
    snapshot.values[0].value = 1.0;
    snapshot.values[1].value = 0.0;
    snapshot.values[2].value = std::numeric_limits<double>::denorm_min();
    expectSameSnapshot(parseUserPreset(serializeUserPreset(snapshot)), snapshot);
}

// Every default of the parameter registry must survive the text format. Row order supplies the ids
// through kParameterRegistry.
TEST(UserPresetFormat, RegistryDefaultsRoundTrip) {
    ParameterSnapshot defaults{};
    fillDefaultSnapshot(defaults);
    Snapshot snapshot;
    snapshot.name = "Defaults";
    for (std::size_t row = 0; row < kParameterCount; ++row)
        snapshot.values.push_back({static_cast<std::uint32_t>(kParameterRegistry[row].id), defaults[row]});
    expectSameSnapshot(parseUserPreset(serializeUserPreset(snapshot)), snapshot);
}

// Switches LC_NUMERIC to a locale with a decimal comma while it lives; when none is installed,
// one is compiled into a scratch folder with localedef. active() tells whether it worked.
class CommaLocale {
public:
    // setlocale with a null name only queries the current setting; the result is copied so the
    // destructor can restore it.
    CommaLocale() : previous(std::setlocale(LC_NUMERIC, nullptr)) {
        if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr) {
            // The process id in the folder name keeps test processes that run at the same time
            // from sharing or deleting each other's locale folder.
            folder =
                std::filesystem::temp_directory_path() / ("tessivane-presets-locale-" + std::to_string(::getpid()));
            std::filesystem::create_directories(folder);
            const std::string command =
                "localedef -i de_DE -f UTF-8 '" + (folder / "de_DE.UTF-8").string() + "' >/dev/null 2>&1";
            // The exit status is not trusted, because localedef can return non-zero on mere
            // warnings and still produce the locale. Success is judged by the probe below instead.
            [[maybe_unused]] const int status = std::system(command.c_str());  // warnings give non-zero
            ::setenv("LOCPATH", folder.c_str(), 1);
            std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
            ::unsetenv("LOCPATH");
        }
        // Printing 0.5 yields "0,5" only if a decimal comma is really in effect, whichever of the
        // two routes set the locale.
        char text[16];
        std::snprintf(text, sizeof text, "%.1f", 0.5);
        commaActive = std::string(text) == "0,5";
    }
    // Restores the saved LC_NUMERIC. remove_all takes an error_code so that a failed cleanup
    // cannot throw out of the destructor.
    ~CommaLocale() {
        std::setlocale(LC_NUMERIC, previous.c_str());
        if (!folder.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
        }
    }
    // Copying is deleted because each copy would restore the locale and delete the folder a second
    // time.
    CommaLocale(const CommaLocale&) = delete;
    CommaLocale& operator=(const CommaLocale&) = delete;
    bool active() const { return commaActive; }

private:
    std::string previous;
    std::filesystem::path folder;
    bool commaActive = false;
};

// With a decimal comma active, the writer must still print '.', and the reader must still refuse a
// ',' in a value.
TEST(UserPresetFormat, IgnoresTheLocale) {
    CommaLocale locale;
    if (!locale.active())
        GTEST_SKIP() << "no locale with a decimal comma could be set up on this machine";
    const Snapshot snapshot("Locale", {{1, 0.5}, {2, 0.1}});
    const std::string text = serializeUserPreset(snapshot);
    EXPECT_EQ(text, "TESSIVANE_USER_PRESET 1\nNAME \"Locale\"\nCOUNT 2\n1 0.5\n2 0.10000000000000001\nEND\n");
    expectSameSnapshot(parseUserPreset(text), snapshot);
    EXPECT_EQ(parseError("TESSIVANE_USER_PRESET 1\nNAME \"Locale\"\nCOUNT 1\n1 0,5\nEND\n"),
              "Invalid parameter record.");
}

TEST(UserPresetFormat, AcceptsCarriageReturnsTabsAndBlankLines) {
    const Snapshot expected("Lead Vox", {{1, 1.0}, {2, 0.5}});
    // Carriage returns before each newline are accepted.
    expectSameSnapshot(parseUserPreset(replaceAll(kTwoRecords, "\n", "\r\n")), expected);
    // Blank lines and leading tabs and spaces between the lines are accepted.
    expectSameSnapshot(parseUserPreset(replaceAll(kTwoRecords, "\n", "\n\n\t ")), expected);
    // The whole preset on one line parses, so tokens are split by any whitespace, not by line.
    expectSameSnapshot(parseUserPreset("  TESSIVANE_USER_PRESET\t1 NAME\t\"Lead Vox\" COUNT 2 1 1 2 0.5 END"),
                       expected);
    // Whitespace after END is not treated as trailing data.
    expectSameSnapshot(parseUserPreset(kTwoRecords + " \r\n\t\n"), expected);
}

TEST(UserPresetFormat, ReadsEscapedNamesAndWritesNoneTheRuleRefuses) {
    // A backslash takes the next character literally.
    EXPECT_EQ(parseUserPreset(replaceAll(kTwoRecords, "\"Lead Vox\"", "\"L\\ead\\ Vox\"")).name, "Lead Vox");
    // Quotes and backslashes are read, then refused by the name rule; the writer never writes them.
    EXPECT_EQ(parseError(replaceAll(kTwoRecords, "\"Lead Vox\"", "\"Lead \\\"Vox\\\"\"")), "Invalid preset name.");
    // An escaped backslash is read as a backslash, and the name rule then refuses it.
    EXPECT_EQ(parseError(replaceAll(kTwoRecords, "\"Lead Vox\"", "\"Lead \\\\ Vox\"")), "Invalid preset name.");
    EXPECT_EQ(serializeError(Snapshot("Lead \"Vox\"", {{1, 0.5}})), "Invalid preset name or size.");
    EXPECT_EQ(serializeError(Snapshot("Lead \\ Vox", {{1, 0.5}})), "Invalid preset name or size.");
}

TEST(UserPresetFormat, RefusesBrokenFiles) {
    // head and records split kTwoRecords so that cases can alter one part and keep the others.
    const std::string head = "TESSIVANE_USER_PRESET 1\nNAME \"Lead Vox\"\nCOUNT 2\n";
    const std::string records = "1 1\n2 0.5\n";
    struct Case {
        const char* what;
        std::string text;
        const char* message;
    };
    // Each message names the section being read when the text fails. With COUNT 3, the token END
    // is read as a third record and fails there. With COUNT 1, "2 0.5" sits where END must be,
    // which gives "Incomplete preset." The two "wraps" cases show that an oversized number is
    // refused instead of being reduced modulo 2 to the power 64. "count 0" is built by cutting the
    // trailing "2\n" off head.
    const Case cases[] = {
        {"empty text", "", "Unsupported user preset format/version."},
        {"byte-order mark", "\xEF\xBB\xBF" + kTwoRecords, "Unsupported user preset format/version."},
        {"magic word in lower case", replaceAll(kTwoRecords, "TESSIVANE_USER_PRESET", "tessivane_user_preset"),
         "Unsupported user preset format/version."},
        {"version 2", replaceAll(kTwoRecords, "PRESET 1", "PRESET 2"), "Unsupported user preset format/version."},
        {"version -1", replaceAll(kTwoRecords, "PRESET 1", "PRESET -1"), "Unsupported user preset format/version."},
        {"version +1", replaceAll(kTwoRecords, "PRESET 1", "PRESET +1"), "Unsupported user preset format/version."},
        {"version 2^32 + 1", replaceAll(kTwoRecords, "PRESET 1", "PRESET 4294967297"),
         "Unsupported user preset format/version."},
        {"version with a comma", replaceAll(kTwoRecords, "PRESET 1", "PRESET 1,0"),
         "Unsupported user preset format/version."},
        {"NAME in other case", replaceAll(kTwoRecords, "NAME", "Name"), "Invalid preset name."},
        {"name without quotes", replaceAll(kTwoRecords, "\"Lead Vox\"", "Lead"), "Invalid preset name."},
        {"name without closing quote", "TESSIVANE_USER_PRESET 1\nNAME \"Lead Vox", "Invalid preset name."},
        {"text ends after a backslash", "TESSIVANE_USER_PRESET 1\nNAME \"Lead\\", "Invalid preset name."},
        {"empty name", replaceAll(kTwoRecords, "\"Lead Vox\"", "\"\""), "Invalid preset name."},
        {"reserved name", replaceAll(kTwoRecords, "\"Lead Vox\"", "\"CON\""), "Invalid preset name."},
        {"name with a tab", replaceAll(kTwoRecords, "\"Lead Vox\"", "\"Lead\tVox\""), "Invalid preset name."},
        {"name not UTF-8", replaceAll(kTwoRecords, "\"Lead Vox\"", "\"Lead \xC0\x80\""), "Invalid preset name."},
        {"count 0", head.substr(0, head.size() - 2) + "0\nEND\n", "Invalid parameter count."},
        {"count 4097", replaceAll(kTwoRecords, "COUNT 2", "COUNT 4097"), "Invalid parameter count."},
        {"count -2", replaceAll(kTwoRecords, "COUNT 2", "COUNT -2"), "Invalid parameter count."},
        {"count +2", replaceAll(kTwoRecords, "COUNT 2", "COUNT +2"), "Invalid parameter count."},
        {"count 2^64", replaceAll(kTwoRecords, "COUNT 2", "COUNT 18446744073709551616"), "Invalid parameter count."},
        {"count 2^64 + 2 (wraps to 2)", replaceAll(kTwoRecords, "COUNT 2", "COUNT 18446744073709551618"),
         "Invalid parameter count."},
        {"COUNT missing", replaceAll(kTwoRecords, "COUNT 2\n", ""), "Invalid parameter count."},
        {"value 1.5", head + "1 1.5\n2 0.5\nEND\n", "Invalid parameter record."},
        {"value -0.5", head + "1 -0.5\n2 0.5\nEND\n", "Invalid parameter record."},
        {"value nan", head + "1 nan\n2 0.5\nEND\n", "Invalid parameter record."},
        {"value inf", head + "1 inf\n2 0.5\nEND\n", "Invalid parameter record."},
        {"value 1e999 (overflow)", head + "1 1e999\n2 0.5\nEND\n", "Invalid parameter record."},
        {"value with a comma", head + "1 0,5\n2 0.5\nEND\n", "Invalid parameter record."},
        {"value with trailing letters", head + "1 0.5x\n2 0.5\nEND\n", "Invalid parameter record."},
        {"id 4294967296", head + "4294967296 1\n2 0.5\nEND\n", "Invalid parameter record."},
        {"id -1", head + "-1 1\n2 0.5\nEND\n", "Invalid parameter record."},
        {"id +1", head + "+1 1\n2 0.5\nEND\n", "Invalid parameter record."},
        {"id 2^64 + 1 (wraps to 1)", head + "18446744073709551617 1\n2 0.5\nEND\n", "Invalid parameter record."},
        {"COUNT above the records", replaceAll(kTwoRecords, "COUNT 2", "COUNT 3"), "Invalid parameter record."},
        {"value missing at the end", head + "1 1\n2", "Invalid parameter record."},
        {"COUNT below the records", replaceAll(kTwoRecords, "COUNT 2", "COUNT 1"), "Incomplete preset."},
        {"END missing", head + records, "Incomplete preset."},
        {"END in lower case", head + records + "end\n", "Incomplete preset."},
        {"text after END", kTwoRecords + "x", "Unexpected trailing preset data."},
        {"second END", kTwoRecords + "END\n", "Unexpected trailing preset data."},
        {"duplicate id", head + "2 1\n2 0.5\nEND\n", "Duplicate parameter ID."},
    };
    // Each failure is labelled with its case description, so the broken entry can be identified.
    for (const Case& c : cases)
        EXPECT_EQ(parseError(c.text), c.message) << c.what;
}

TEST(UserPresetFormat, RefusesTextsAboveOneMebibyteBeforeReadingThem) {
    std::string text = kTwoRecords;
    // Spaces pad the text to exactly kMaxPresetFileBytes. Trailing whitespace is accepted, so a
    // text at the limit still parses.
    text.resize(kMaxPresetFileBytes, ' ');
    EXPECT_EQ(parseUserPreset(text).values.size(), 2u);
    // One byte more is refused by size alone.
    text.push_back(' ');
    EXPECT_EQ(parseError(text), "Preset exceeds 1 MiB.");
    // This text would fail at the magic word, yet it gets the size message, so size is checked
    // before any parsing.
    EXPECT_EQ(parseError(std::string(kMaxPresetFileBytes + 1, 'x')), "Preset exceeds 1 MiB.");
}

// Whether the records are this plug-in's parameters is decided after parsing.
TEST(UserPresetFormat, AcceptsAnyCountUpTo4096AndAnyIds) {
    // 323 and 325 lie around the registry's record count, and 4096 is the limit. The parser
    // accepts them all, because matching the plug-in's parameters happens later. The ids count
    // down from the top of the 32-bit range.
    for (std::uint32_t count : {1u, 323u, 325u, 4096u}) {
        std::string text = "TESSIVANE_USER_PRESET 1\nNAME \"Many\"\nCOUNT " + std::to_string(count) + "\n";
        for (std::uint32_t i = 0; i < count; ++i)
            text += std::to_string(4294967295u - i) + " 0.25\n";
        text += "END\n";
        const Snapshot parsed = parseUserPreset(text);
        ASSERT_EQ(parsed.values.size(), count);
        EXPECT_EQ(parsed.values.front().id, 4294967295u);
        EXPECT_EQ(parsed.values.back().id, 4294967295u - (count - 1));
    }
}

// The writer refuses an empty record list, more than 4096 records, an empty name, and a name with
// a '/'.
TEST(UserPresetFormat, WriterRefusals) {
    EXPECT_EQ(serializeError(Snapshot("Empty", {})), "Invalid preset name or size.");
    EXPECT_EQ(serializeError(Snapshot("Too many", std::vector<PresetValue>(4097, {1, 0.5}))),
              "Invalid preset name or size.");
    EXPECT_EQ(serializeError(Snapshot("", {{1, 0.5}})), "Invalid preset name or size.");
    EXPECT_EQ(serializeError(Snapshot("a/b", {{1, 0.5}})), "Invalid preset name or size.");
    // 4096 records are written even though every id is 1, so the writer does not check for
    // duplicate ids.
    EXPECT_EQ(serializeError(Snapshot("Most", std::vector<PresetValue>(4096, {1, 0.5}))), "(written)");
    // Values outside [0, 1] are refused, including NaN, both infinities and the next double above
    // 1. The bad value is placed second, so it is not only the first record that is checked.
    for (double bad : {1.5, -0.5, std::nan(""), std::numeric_limits<double>::infinity(),
                       -std::numeric_limits<double>::infinity(), std::nextafter(1.0, 2.0)})
        EXPECT_EQ(serializeError(Snapshot("Bad", {{1, 0.5}, {2, bad}})), "Invalid normalized parameter value.") << bad;
}

// Both move construction and move assignment leave the source with an empty name and no records,
// the same state as a default-constructed Snapshot.
TEST(UserPresetSnapshot, MovingLeavesTheSourceEmpty) {
    Snapshot source("Lead", {{1, 0.5}});
    Snapshot moved(std::move(source));
    EXPECT_TRUE(source.name.empty());
    EXPECT_TRUE(source.values.empty());
    source = Snapshot("Other", {{2, 0.25}});
    moved = std::move(source);
    EXPECT_EQ(moved.name, "Other");
    EXPECT_TRUE(source.name.empty());
    EXPECT_TRUE(source.values.empty());
    EXPECT_TRUE(Snapshot().name.empty());
    EXPECT_TRUE(Snapshot().values.empty());
}

}  // namespace
}  // namespace morvaskelde::vudozizudiru::gui::presets
