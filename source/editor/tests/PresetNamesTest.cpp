// Which names a preset may have, and the order in which presets are listed.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "editor/presets/PresetFolder.h"
#include "editor/presets/PresetNames.h"

namespace morvaskelde::vudozizudiru::gui::presets {
namespace {

TEST(PresetNames, RefusedNames) {
    const std::string refused[] = {
        "",           std::string(97, 'a'),
        " Lead",      "Lead ",
        "Lead.",      "Lead\tVox",
        "Lead\nVox",  std::string("Lead\0Vox", 8),
        "Lead\x7F",   "a<b",
        "a>b",        "a:b",
        "a\"b",       "a/b",
        "a\\b",       "a|b",
        "a?b",        "a*b",
        "CON",        "con",
        "con.backup", "Prn",
        "AUX.x",      "nul",
        "CONIN$",     "conout$.txt",
        "COM1",       "com9",
        "Lpt7",       "LPT1.old",
        ".",
    };
    for (const std::string& name : refused)
        EXPECT_FALSE(isValidPresetName(name)) << name;
}

TEST(PresetNames, AcceptedNames) {
    std::string twoByteLetters;
    for (int i = 0; i < 48; ++i)
        twoByteLetters += "\xC3\xA9";  // 96 bytes
    const std::string accepted[] = {
        "Lead",
        "com0",
        "com10",
        "conx",
        "lpt",
        "console",
        "x.con",
        ".hidden",
        "My Tessivane copy",
        std::string(96, 'a'),
        twoByteLetters,
        "Ch\xC5\x93ur \xC3\xA9t\xC3\xA9",  // accented letters
        "Vox \xF0\x9F\x8E\xA4",            // an emoji
        "\xE2\x82\xAC",                    // a three-byte sequence
        "\xF4\x8F\xBF\xBF",                // U+10FFFF
    };
    for (const std::string& name : accepted)
        EXPECT_TRUE(isValidPresetName(name)) << name;
}

TEST(PresetNames, RefusedEncodings) {
    const std::string refused[] = {
        "\xC0\x80",          // over-long NUL
        "\xC1\xBF",          // over-long
        "\xE0\x80\xAF",      // over-long three-byte
        "\xF0\x80\x80\xAF",  // over-long four-byte
        "\x80",              // lone continuation byte
        "a\xBF",
        "\xED\xA0\x80",      // surrogate U+D800
        "\xED\xBF\xBF",      // surrogate U+DFFF
        "\xF4\x90\x80\x80",  // above U+10FFFF
        "\xF5\x80\x80\x80",
        "\xFF",
        "Lead\xC3",      // lead byte at the end
        "Lead\xE2\x82",  // sequence cut short
        "\xC3\x28",      // continuation byte missing
    };
    for (const std::string& bytes : refused) {
        EXPECT_FALSE(isWellFormedUtf8(bytes));
        EXPECT_FALSE(isValidPresetName(bytes));
    }
    EXPECT_TRUE(isWellFormedUtf8("\xED\x9F\xBF"));  // U+D7FF, just below the surrogates
    EXPECT_TRUE(isWellFormedUtf8("\xEE\x80\x80"));  // U+E000, just above
}

TEST(PresetNames, FoldCaseFoldsLettersBeyondAscii) {
    // clang-format off
    const std::pair<std::string, std::string> cases[] = {
        {"AZaz09@[`{ Lead",           "azaz09@[`{ lead"},
        {"\xC3\x89T\xC3\x89",           "\xC3\xA9t\xC3\xA9"},           // ÉTÉ -> été
        {"\xC3\xA9t\xC3\xA9",           "\xC3\xA9t\xC3\xA9"},           // été stays
        {"\xCE\xA3\xCE\xBF\xCF\x82",       "\xCF\x83\xCE\xBF\xCF\x83"},       // Σος -> σοσ (final sigma too)
        {"\xD0\x9B\xD0\xB8\xD0\xB4",       "\xD0\xBB\xD0\xB8\xD0\xB4"},       // Лид -> лид
        {"\xE2\x84\xAA",               "k"},                        // the Kelvin sign
        {"\xF0\x9F\x8E\xA4 Mic",        "\xF0\x9F\x8E\xA4 mic"},        // no case: stays
        {"A\xFF\xC3Z",                "a\xFF\xC3z"},                // bytes that are no UTF-8 stay
        {"",                          ""},
    };
    // clang-format on
    for (const auto& [name, folded] : cases)
        EXPECT_EQ(foldCase(name), folded) << name;
}

TEST(PresetNames, EntriesSortCaseInsensitivelyThenCapitalsFirst) {
    const auto sorted = [](std::vector<std::string> names) {
        std::vector<UserPresetEntry> entries;
        for (const std::string& name : names)
            entries.push_back({"/p/" + name + ".tsuser", name});
        std::sort(entries.begin(), entries.end(), presetEntryLess);
        std::vector<std::string> result;
        for (const UserPresetEntry& entry : entries)
            result.push_back(entry.name);
        return result;
    };
    using Names = std::vector<std::string>;
    EXPECT_EQ(sorted({"Beta", "alpha", "Alpha", "beta"}), (Names{"Alpha", "alpha", "Beta", "beta"}));
    // A proper prefix first; compared lower-cased, "_" (0x5F) sorts before the letters.
    EXPECT_EQ(sorted({"Leads", "lead", "Lead_", "Lead"}), (Names{"Lead", "lead", "Lead_", "Leads"}));
    // Bytes compare unsigned: a UTF-8 letter sorts after every ASCII one.
    EXPECT_EQ(sorted({"\xC3\xA9t\xC3\xA9", "zz", "Zz"}), (Names{"Zz", "zz", "\xC3\xA9t\xC3\xA9"}));
    EXPECT_FALSE(presetEntryLess({"a", "Same"}, {"b", "Same"}));
}

}  // namespace
}  // namespace morvaskelde::vudozizudiru::gui::presets
