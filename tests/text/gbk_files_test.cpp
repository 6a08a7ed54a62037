// Whole downloaded books: telling a GBK text from the rest, and turning it into
// UTF-8 with a count of the bytes that were no GBK.

#include <gtest/gtest.h>

#include <string>

#include "support/text_support.hpp"
#include "text/codepage.hpp"

namespace orvu {
namespace {

std::string hex(std::string_view digits) {
    return test::bytes_from_hex(digits);
}

const std::string chapter_gbk = hex("B5DA D2BB D5C2 20 BFAA B6CB 0A");  // "第一章 开端\n"
const std::string chapter_utf8 = "\u7B2C\u4E00\u7AE0 \u5F00\u7AEF\n";
const std::string substitute = "\xEF\xBF\xBD";  // U+FFFD

std::string times(const std::string& piece, int count) {
    std::string out;
    for (int i = 0; i < count; ++i)
        out += piece;
    return out;
}

TEST(IsGbkText, OnlyTextThatIsClearlyGbk) {
    struct Case {
        const char* what;
        std::string bytes;
        bool gbk;
    };
    const std::string book = times(chapter_gbk, 10);  // 100 non-ASCII bytes
    const std::string utf8_book = times(chapter_utf8, 10);
    const Case cases[] = {
        {"empty", "", false},
        {"pure ASCII", "Chapter 1\nThe beginning.\n", false},
        {"UTF-8 Chinese", utf8_book, false},
        {"UTF-8 with a BOM", "\xEF\xBB\xBF" + utf8_book, false},
        {"UTF-8 with a stray byte", utf8_book + "\xFF", false},
        {"UTF-8 cut inside its last character", utf8_book.substr(0, utf8_book.size() - 2), false},
        {"GBK Chinese", book, true},
        {"one GBK line", chapter_gbk, true},
        {"GBK with a few stray bytes", book + "\x81 abc\x80\x81\n", true},
        {"GBK with a lone lead byte at the end", book + "\xB5", true},
        {"more stray bytes than GBK", chapter_gbk + times("\x81 ", 4), false},
        {"binary with zero bytes", book + std::string(1, '\0') + book, false},
        {"Latin-1",
         "caf\xE9 au lait, cr\xE8me br\xFBl\xE9"
         "e\n",
         false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(is_gbk_text(c.bytes), c.gbk) << c.what;
}

TEST(GbkFileToUtf8, ConvertsWholeAndCountsWhatWasNoGbk) {
    struct Case {
        const char* what;
        std::string gbk;
        std::string utf8;
        std::size_t unconverted;
    };
    const Case cases[] = {
        {"empty", "", "", 0},
        {"Chinese and ASCII", chapter_gbk + "ok", chapter_utf8 + "ok", 0},
        {"the euro sign of code page 936", "\x80", "\u20AC", 0},
        {"a lead byte before a space", chapter_gbk + "\x81 ", chapter_utf8 + substitute + " ", 1},
        {"0xFF, a private character of code page 936", "\xFF", "\uF8F5", 0},
        {"a lead byte at the end", "a\xB5", "a" + substitute, 1},
        {"a lead byte before a line end", "\xB5\n", substitute + "\n", 1},
        {"two apart", "\x81 " + chapter_gbk + "\x81 ",
         substitute + " " + chapter_utf8 + substitute + " ", 2},
        {"zero bytes kept", std::string("a\0b", 3), std::string("a\0b", 3), 0},
    };
    for (const Case& c : cases) {
        const Utf8FromGbk converted = gbk_file_to_utf8(c.gbk);
        EXPECT_EQ(test::hex_of(converted.utf8), test::hex_of(c.utf8)) << c.what;
        EXPECT_EQ(converted.unconverted_bytes, c.unconverted) << c.what;
    }
}

// A whole book in one go: well beyond the converter's chunk of output.
TEST(GbkFileToUtf8, ABigBookComesThroughWhole) {
    const Utf8FromGbk converted = gbk_file_to_utf8(times(chapter_gbk, 20000));
    EXPECT_EQ(converted.utf8, times(chapter_utf8, 20000));
    EXPECT_EQ(converted.unconverted_bytes, 0u);
}

}  // namespace
}  // namespace orvu
