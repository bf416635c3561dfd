/*
 * Table-driven tests of the plugsdk text helpers. Each case carries a label that is streamed into
 * the failure message, so a failing row names itself. The malformed UTF-8 rows each expect exactly
 * one U+FFFD for the whole bad sequence, and any following ASCII byte is kept. Further tests cover
 * joining surrogate pairs back into UTF-8, reading a fixed-capacity field, and spotting unpaired
 * surrogates.
 */
#include "sdk/textconvert.h"

#include <gtest/gtest.h>

namespace {

TEST(TextConvert, Utf8ToUtf16) {
    struct Case {
        const char* what;
        std::string utf8;
        std::u16string utf16;
    };
    // Worked values for the last rows: C0 AF decodes to 0x2F, which is below the two-byte minimum
    // 0x80. ED A0 80 decodes to 0xD800, a surrogate. F4 90 80 80 decodes to 0x110000, which is
    // past U+10FFFF. Each of them yields a single replacement.
    const Case cases[] = {
        {"empty", "", u""},
        {"ASCII", "VOC IN", u"VOC IN"},
        {"two-byte", "Grüße", u"Grüße"},
        {"three-byte", "€ ms", u"€ ms"},
        {"outside the BMP", "🎤", u"\U0001F3A4"},
        {"stray continuation byte", "a\x80z", u"a\uFFFDz"},
        {"truncated sequence at the end", "a\xE2\x82", u"a\uFFFD"},
        {"truncated sequence before ASCII", "\xE2\x82z", u"\uFFFDz"},
        {"overlong encoding", "\xC0\xAF", u"\uFFFD"},
        {"encoded surrogate", "\xED\xA0\x80", u"\uFFFD"},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(plugsdk::utf8ToUtf16(c.utf8), c.utf16) << c.what;
}

TEST(TextConvert, Utf16ToUtf8) {
    EXPECT_EQ(plugsdk::utf16ToUtf8(u"Grüße € \U0001F3A4"), "Grüße € 🎤");
    // A high surrogate followed by 'x' is no pair, so it becomes the three bytes of U+FFFD and the
    // 'x' is still written.
    EXPECT_EQ(plugsdk::utf16ToUtf8(std::u16string(1, char16_t(0xD800)) + u"x"), "\uFFFDx") << "lone surrogate";
}

TEST(TextConvert, FieldStopsAtTerminatorOrCapacity) {
    const char16_t terminated[8] = u"abc";
    EXPECT_EQ(plugsdk::utf16Field(terminated, 8), u"abc");
    // There is no terminator here, so utf16Field has to stop at the capacity of 3 without reading
    // past the array.
    const char16_t full[3] = {u'x', u'y', u'z'};
    EXPECT_EQ(plugsdk::utf16Field(full, 3), u"xyz");
}

}  // namespace

// The last row puts the low half first; the check rejects a low surrogate as soon as it meets one
// on its own.
TEST(TextConvert, WellFormedUtf16HasEverySurrogatePaired) {
    struct Case {
        const char* what;
        std::u16string text;
        bool wellFormed;
    };
    const Case cases[] = {
        {"empty", u"", true},
        {"plain", u"Grüße €", true},
        {"a pair", u"a\U0001F3A4b", true},
        {"a lone high surrogate in the middle", std::u16string(u"a") + char16_t(0xD800) + u"b", false},
        {"a high surrogate at the end", std::u16string(u"a") + char16_t(0xDBFF), false},
        {"a lone low surrogate", std::u16string(1, char16_t(0xDC00)), false},
        {"a pair the wrong way round", std::u16string{char16_t(0xDC00), char16_t(0xD800)}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(plugsdk::isWellFormedUtf16(c.text), c.wellFormed) << c.what;
}
