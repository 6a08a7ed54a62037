/*
 * Holds the code-page conversions to known bytes. It covers URL encoding of GBK text, text in a
 * code page to and from little-endian UTF-16 bytes, GBK and UTF-8 both ways, GBK and UTF-16 units,
 * wide OEM paths and gbk_literal. Expected bytes are written as spaced hex and decoded by the
 * support helpers. Reading malformed input gives U+FFFD, and writing a character GBK lacks gives
 * '?'; the cases check that nothing else around them is lost.
 */
#include <random>
#include <stdexcept>

#include <gtest/gtest.h>

#include "support/text_support.hpp"
#include "text/codepage.hpp"

namespace orvu {
namespace {

using test::bytes_from_hex;
using test::hex_of;

// Both helpers throw std::invalid_argument, through bytes_from_hex, on a non-hex digit or an odd
// number of digits, so a mistyped expectation fails loudly.
Text hex(std::string_view digits) {
    return test::text_from_hex(digits);
}
Bytes hex_bytes(std::string_view digits) {
    return Bytes(bytes_from_hex(digits));
}

const Text xiaoshuo = hex("D0A1 CBB5");  // 小说 in GBK

// Encodes by size class with no checks; surrogates are skipped by the caller. For U+554A, which is
// below 0x10000: 0xE0|5 = E5, 0x80|(0x155&0x3F) = 95, 0x80|0x0A = 8A, giving the E5 95 8A used
// below.
std::string utf8_of(char32_t c) {
    auto byte = [](char32_t bits) { return static_cast<char>(bits); };
    if (c < 0x80) return {byte(c)};
    if (c < 0x800) return {byte(0xC0 | c >> 6), byte(0x80 | (c & 0x3F))};
    if (c < 0x10000) {
        return {byte(0xE0 | c >> 12), byte(0x80 | (c >> 6 & 0x3F)), byte(0x80 | (c & 0x3F))};
    }
    return {byte(0xF0 | c >> 18), byte(0x80 | (c >> 12 & 0x3F)), byte(0x80 | (c >> 6 & 0x3F)),
            byte(0x80 | (c & 0x3F))};
}

TEST(UrlEncode, EscapesEveryByteOutsideTheKeptSet) {
    struct Case {
        Text text;
        bool keep_alnum, as_utf8;
        Text expected;
    };
    // With keep_alnum set, only digits, letters, '-' and '.' stay as they are. The neighbours of
    // those ranges, and '_', '~', '+' and the blank, are escaped. With as_utf8 set, the GBK bytes
    // are converted to UTF-8 before escaping, so 小说 gives E5B08F E8AFB4.
    const Case cases[] = {
        {xiaoshuo, false, true, "%E5%B0%8F%E8%AF%B4"_t},
        {xiaoshuo, false, false, "%D0%A1%CB%B5"_t},
        {"a b-1/"_t, false, false, "%61%20%62%2D%31%2F"_t},
        {"a b-1/"_t, true, false, "a%20b-1%2F"_t},
        {"\n"_t, true, false, "%0A"_t},
        {",/:@[`{"_t, true, false, "%2C%2F%3A%40%5B%60%7B"_t},  // just outside the kept ranges
        {"-.09AZaz"_t, true, false, "-.09AZaz"_t},
        {"_~+ "_t, true, false, "%5F%7E%2B%20"_t},
        {hex("B5DB B0D4") + "abc"_t, true, true, "%E5%B8%9D%E9%9C%B8abc"_t},  // 帝霸abc
        {"abc"_t, false, true, "%61%62%63"_t},
        {""_t, false, true, ""_t},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(url_encode(c.text, c.keep_alnum, c.as_utf8), c.expected)
            << testing::PrintToString(c.text) << " keep_alnum " << c.keep_alnum << " as_utf8 "
            << c.as_utf8;
    }
}

TEST(TextToUtf16, GivesLittleEndianUnitsAndOneZeroUnit) {
    struct Case {
        Text text;
        int code_page;
        std::string expected;
    };
    // Units are little-endian, so 啊 (U+554A) is 4A 55. One zero unit always follows, even for
    // empty text. The malformed FF becomes FD FF, and the bytes on either side survive.
    const Case cases[] = {
        {"ab"_t, cp_utf8, "61 00 62 00 00 00"},
        {""_t, cp_utf8, "00 00"},
        {hex("E5 95 8A"), cp_utf8, "4A 55 00 00"},  // 啊 in UTF-8, the default code page
        {hex("B0 A1"), cp_gbk, "4A 55 00 00"},
        {hex("B0 A1"), cp_acp, "4A 55 00 00"},
        {hex("F0 9F 98 80"), cp_utf8, "3D D8 00 DE 00 00"},     // a surrogate pair
        {hex("61 FF 62"), cp_utf8, "61 00 FD FF 62 00 00 00"},  // malformed: U+FFFD, nothing lost
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hex_of(text_to_utf16(c.text, c.code_page).view()), c.expected)
            << testing::PrintToString(c.text) << " in code page " << c.code_page;
    }
}

TEST(Utf16ToText, ConvertsTheUnitsUpToTheFirstZeroUnit) {
    struct Case {
        std::string utf16;
        int code_page;
        Text expected;
    };
    // Bytes are read in little-endian pairs until a zero unit. A last odd byte forms no unit and
    // is dropped.
    const Case cases[] = {
        {"00 00 61 00", cp_acp, ""_t},                // the first unit is zero
        {"61 00 62 00 00 00 63 00", cp_acp, "ab"_t},  // units after the zero are ignored
        {"61 00 62 00", cp_acp, "ab"_t},              // no terminator: every unit
        {"61 00 62", cp_acp, "a"_t},                  // an odd last byte is no unit
        {"", cp_acp, ""_t},
        {"4A 55 00 00", cp_acp, hex("B0 A1")},
        {"4A 55 00 00", cp_utf8, hex("E5 95 8A")},
        {"00 D8 41 00 00 00", cp_gbk, "?A"_t},        // an unpaired surrogate is substituted
        {"3D D8 00 DE 41 00 00 00", cp_gbk, "?A"_t},  // a character GBK lacks
        {"0B 20 41 00 00 00", cp_gbk, "?A"_t},        // a zero-width space too, not dropped
        {"3D D8 00 DE 00 00", cp_utf8, hex("F0 9F 98 80")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(utf16_to_text(hex_bytes(c.utf16), c.code_page), c.expected)
            << c.utf16 << " to code page " << c.code_page;
    }
}

TEST(GbkUtf8, KnownTextsConvertBothWays) {
    struct Case {
        Text gbk, utf8;
    };
    const Case cases[] = {
        {""_t, ""_t},
        {"plain ASCII ~"_t, "plain ASCII ~"_t},
        {xiaoshuo, hex("E5B08F E8AFB4")},
        {hex("D7CA D4B4 D5BE 31"), hex("E8B584 E6BA90 E7AB99 31")},  // 资源站1
        {hex("A1B6 A1B7"), hex("E3808A E3808B")},                    // 《》
        {hex("A1A1"), hex("E38080")},                                // full-width space
    };
    for (const Case& c : cases) {
        EXPECT_EQ(gbk_to_utf8(c.gbk), c.utf8) << testing::PrintToString(c.gbk);
        EXPECT_EQ(utf8_to_gbk(c.utf8), c.gbk) << testing::PrintToString(c.utf8);
    }
}

TEST(GbkUtf8, EveryDoubleByteCharacterAndAsciiRoundTrip) {
    std::string all;
    int characters = 0;
    // 126 lead bytes (81 to FE) times 190 trail bytes (40 to FE, without 7F) make 23940 pairs.
    // ASCII 01 to 7F is appended after them.
    for (int lead = 0x81; lead <= 0xFE; ++lead) {
        for (int trail = 0x40; trail <= 0xFE; ++trail) {
            if (trail == 0x7F) continue;
            all += {static_cast<char>(lead), static_cast<char>(trail)};
            ++characters;
        }
    }
    for (int byte = 0x01; byte < 0x80; ++byte)
        all.push_back(static_cast<char>(byte));
    ASSERT_EQ(characters, 126 * 190);

    // One by one, so that a character that fails is named.
    int failures = 0;
    // Stepping by gbk_char_length cuts exactly one character per slice. A character also fails if
    // its UTF-8 holds EF BF BD, since that means the pair was read as invalid even if it came back
    // unchanged.
    for (std::size_t i = 0; i < all.size(); i += gbk_char_length(all, i)) {
        const Text one(std::string_view(all).substr(i, gbk_char_length(all, i)));
        const Text utf8 = gbk_to_utf8(one);
        if (utf8_to_gbk(utf8) != one || utf8.view().find("\xEF\xBF\xBD") != std::string::npos) {
            ADD_FAILURE() << "no round trip for " << hex_of(one.view()) << " via "
                          << hex_of(utf8.view());
            // Stops after eleven failures so that a broken table does not print thousands of
            // lines.
            if (++failures > 10) break;
        }
    }
    // And all at once, as a page would go.
    EXPECT_EQ(utf8_to_gbk(gbk_to_utf8(Text(all))).view(), all);
}

TEST(GbkUtf8, BadInputGetsSubstitutesAndLosesNothingElse) {
    struct Case {
        const char* what;
        Text result, expected;
    };
    // Each malformed UTF-8 sequence yields '?' (3F): the overlong C0 AF yields two, and a
    // truncated E5 95 at the end yields one. A GBK lead byte that cannot pair becomes U+FFFD, and
    // the blank after it is kept.
    const Case cases[] = {
        {"malformed UTF-8 byte", utf8_to_gbk(hex("61 FF 62 E4B8AD")), hex("61 3F 62 D6D0")},
        {"UTF-8 cut inside a character", utf8_to_gbk(hex("61 62 E5 95")), hex("61 62 3F")},
        {"UTF-8 overlong form", utf8_to_gbk(hex("C0 AF 61")), hex("3F 3F 61")},
        {"character GBK lacks", utf8_to_gbk(hex("61 F09F9880 62")), hex("61 3F 62")},
        {"invisible character GBK lacks", utf8_to_gbk(hex("61 E2808B 62")), hex("61 3F 62")},
        {"GBK lead byte at the end", gbk_to_utf8(hex("61 81")), hex("61 EFBFBD")},
        {"GBK lead byte before a blank", gbk_to_utf8(hex("81 20 78")), hex("EFBFBD 20 78")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.result, c.expected) << c.what;
}

// The conversions between GBK and UTF-8 go through a small buffer now; they
// must give byte for byte what converting through the whole UTF-16 text gave,
// substitutes included, also where a character straddles two buffers.
TEST(GbkUtf8, StreamingGivesWhatTheWholeTextConversionGives) {
    // The reference goes through the whole UTF-16 text, and text_to_utf16 and utf16_to_text stop
    // at a zero unit. The inputs below therefore hold no zero byte, so the reference is never cut
    // short.
    auto whole_text = [](std::string_view bytes, int from, int to) {
        return std::string(utf16_to_text(text_to_utf16(Text(bytes), from), to).view());
    };
    std::string every_code_point;  // UTF-8 of U+0001 to U+10FFFF, surrogates left out
    for (char32_t c = 1; c <= 0x10FFFF; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        every_code_point += utf8_of(c);
    }
    std::string every_gbk_pair;
    for (int lead = 0x81; lead <= 0xFE; ++lead) {
        // Unlike the round-trip test, trail 7F is included, so pairs GBK does not map are compared
        // too.
        for (int trail = 0x40; trail <= 0xFE; ++trail)
            every_gbk_pair += {static_cast<char>(lead), static_cast<char>(trail)};
    }
    std::mt19937 random(7);
    // random() % 255 + 1 gives 1 to 255, never zero, as the reference conversion requires.
    std::string random_bytes(1 << 20, '\0');
    for (char& byte : random_bytes)
        byte = static_cast<char>(random() % 255 + 1);
    // Three-byte characters one byte off every chunk boundary.
    const std::string shifted = "a" + std::string(every_code_point, 0, 300000);
    // Holds an overlong form, an encoded surrogate (ED A0 80), a code point above U+10FFFF, a
    // truncated sequence, the bytes FF and FE, and a lead byte at the very end.
    const std::string bad_utf8 =
        "\xC0\xAF \xED\xA0\x80 \xF4\x90\x80\x80 \xE5\xB8 \xFF\xFE \xE5\xB8\x9D\xE5";
    struct Case {
        const char* what;
        std::string bytes;
    };
    const Case cases[] = {
        {"every code point", every_code_point},
        {"every GBK pair", every_gbk_pair},
        {"random bytes", random_bytes},
        {"shifted by a byte", shifted},
        {"malformed UTF-8 and a cut-off end", bad_utf8},
        {"empty", ""},
    };
    for (const Case& c : cases) {
        const Text text = Text(c.bytes);
        EXPECT_TRUE(utf8_to_gbk(text).view() == whole_text(text.view(), cp_utf8, cp_gbk)) << c.what;
        EXPECT_TRUE(gbk_to_utf8(text).view() == whole_text(text.view(), cp_gbk, cp_utf8)) << c.what;
    }
}

TEST(GbkUtf16, TheOneCrossingBothWays) {
    struct Case {
        const char* what;
        Text gbk;
        std::u16string units;
    };
    const Case cases[] = {
        {"ASCII", "ab"_t, u"ab"},
        {"Chinese", hex("B5DB B0D4"), u"\u5E1D\u9738"},  // 帝霸
        {"empty", ""_t, u""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(gbk_to_utf16(c.gbk), c.units) << c.what;
        EXPECT_EQ(utf16_to_gbk(c.units), c.gbk) << c.what;
    }
    // Bad input gets substitutes; a zero unit ends the text.
    EXPECT_EQ(gbk_to_utf16(hex("61 B5")), u"a\uFFFD");
    // The emoji's surrogate pair has no GBK form and yields a single '?', not one per unit.
    EXPECT_EQ(utf16_to_gbk(u"a\U0001F600b"), "a?b"_t);
    EXPECT_EQ(utf16_to_gbk(u"\u206A\u206A"), "??"_t);  // invisible ones too: never empty
    // The explicit length keeps "cd" inside the view, so the test shows that the zero unit, not
    // the view's end, stops the conversion.
    EXPECT_EQ(utf16_to_gbk(std::u16string_view(u"ab\0cd", 5)), "ab"_t);
    // Units are read little-endian up to the first zero unit; a lone trailing byte, as in 61 00
    // 62, is ignored.
    EXPECT_EQ(utf16_value_units(hex_bytes("61 00 4A 55 00 00 62 00")), u"a\u554A");
    EXPECT_EQ(utf16_value_units(hex_bytes("61 00 62")), u"a");
}

TEST(TextToWideOem, IsTheDecomposedUtf16OfTheText) {
    struct Case {
        Text text;
        std::string expected;
    };
    // A8A6 is é in GBK. Decomposed, it becomes U+0065 and U+0301, written as 65 00 01 03 before
    // the zero unit.
    const Case cases[] = {
        {"abc"_t, "61 00 62 00 63 00 00 00"},
        {hex("A8A6"), "65 00 01 03 00 00"},  // é becomes e and a combining acute accent
        {"/"_t + hex("CAE9 C3FB") + ".txt"_t,
         "2F 00 66 4E 0D 54 2E 00 74 00 78 00 74 00 00 00"},  // /书名.txt
        {""_t, "00 00"},
    };
    for (const Case& c : cases) {
        std::optional<Bytes> wide = text_to_wide_oem(c.text);
        // Each of these texts must give a value; the hex comparison after it would not be reached
        // otherwise.
        ASSERT_TRUE(wide.has_value());
        EXPECT_EQ(hex_of(wide->view()), c.expected) << testing::PrintToString(c.text);
    }
}

TEST(GbkLiteral, ConvertsSourceTextAndRejectsWhatGbkLacks) {
    EXPECT_EQ(gbk_literal(u8"资源站1"), hex("D7CA D4B4 D5BE 31"));
    EXPECT_EQ(gbk_literal(u8"plain"), "plain"_t);
    EXPECT_EQ(gbk_literal(u8""), ""_t);
    // gbk_literal throws std::logic_error when any character lacks a GBK form, here the emoji and
    // U+00FF, rather than writing '?' as utf8_to_gbk does.
    EXPECT_THROW(gbk_literal(u8"书\U0001F600"), std::logic_error);
    EXPECT_THROW(gbk_literal(u8"a?\u00FF"), std::logic_error);
}

}  // namespace
}  // namespace orvu
