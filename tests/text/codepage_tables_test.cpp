// The crossings between GBK, UTF-16 and UTF-8 convert by tables learnt from
// ICU; here they are held to ICU itself, byte for byte, on every character and
// every pair and run of three bytes a text can hold, on ill-formed input of
// every kind, on random input and on texts longer than the converters' buffers.

#include <algorithm>
#include <optional>
#include <random>
#include <sstream>

#include <gtest/gtest.h>

#include "support/text_support.hpp"
#include "text/codepage.hpp"
#include "text/icu_codepage.hpp"

namespace orvu {
namespace {

std::string hex_units(std::u16string_view units) {
    std::ostringstream out;
    out << std::hex << std::uppercase;
    for (char16_t unit : units)
        out << static_cast<unsigned>(unit) << ' ';
    return out.str();
}

std::string shown(std::string_view bytes) {
    return test::hex_of(bytes);
}
std::string shown(std::u16string_view units) {
    return hex_units(units);
}

// Equal, or where the two first part, with a little of each around it (a
// whole page of difference helps nobody).
template <typename Char>
testing::AssertionResult same_as_icu(std::basic_string_view<Char> ours,
                                     std::basic_string_view<Char> icu) {
    if (ours == icu) return testing::AssertionSuccess();
    const auto parted = std::mismatch(ours.begin(), ours.end(), icu.begin(), icu.end());
    const auto at = static_cast<std::size_t>(parted.first - ours.begin());
    const std::size_t from = at < 8 ? 0 : at - 8;
    return testing::AssertionFailure()
           << "lengths " << ours.size() << " and " << icu.size() << ", parting at " << at
           << ": ours " << shown(ours.substr(from, 16)) << "| ICU " << shown(icu.substr(from, 16));
}

testing::AssertionResult same_as_icu(const std::string& ours, const std::string& icu) {
    return same_as_icu<char>(ours, icu);
}
testing::AssertionResult same_as_icu(const std::u16string& ours, const std::u16string& icu) {
    return same_as_icu<char16_t>(ours, icu);
}

// The two crossings from GBK and the one from UTF-8, on one text.
void expect_bytes_read_as_icu_reads_them(const std::string& bytes, const char* what) {
    const Text text(bytes);
    EXPECT_TRUE(same_as_icu(gbk_to_utf16(text), icu_codepage::gbk_to_utf16(text.view()))) << what;
    EXPECT_TRUE(
        same_as_icu(std::string(gbk_to_utf8(text).view()), icu_codepage::gbk_to_utf8(text.view())))
        << what;
    EXPECT_TRUE(
        same_as_icu(std::string(utf8_to_gbk(text).view()), icu_codepage::utf8_to_gbk(text.view())))
        << what;
    EXPECT_TRUE(same_as_icu(std::string(utf8_to_gbk(Text(text)).view()),
                            icu_codepage::utf8_to_gbk(text.view())))
        << what << ", converted where it lies";
    EXPECT_TRUE(same_as_icu(std::string(gbk_through_utf16(text.view()).view()),
                            icu_codepage::utf16_to_gbk(icu_codepage::gbk_to_utf16(text.view()))))
        << what;
    EXPECT_TRUE(same_as_icu(std::string(utf8_through_gbk(text.view()).view()),
                            icu_codepage::utf16_to_gbk(icu_codepage::gbk_to_utf16(
                                icu_codepage::utf8_to_gbk(text.view())))))
        << what << ", as UTF-8 through GBK";
}

void expect_units_written_as_icu_writes_them(const std::u16string& units, const char* what) {
    EXPECT_TRUE(
        same_as_icu(std::string(utf16_to_gbk(units).view()), icu_codepage::utf16_to_gbk(units)))
        << what;
}

char byte(unsigned value) {
    return static_cast<char>(value);
}

std::string utf8_of(char32_t c) {
    if (c < 0x80) return {byte(c)};
    if (c < 0x800) return {byte(0xC0 | c >> 6), byte(0x80 | (c & 0x3F))};
    if (c < 0x10000)
        return {byte(0xE0 | c >> 12), byte(0x80 | (c >> 6 & 0x3F)), byte(0x80 | (c & 0x3F))};
    return {byte(0xF0 | c >> 18), byte(0x80 | (c >> 12 & 0x3F)), byte(0x80 | (c >> 6 & 0x3F)),
            byte(0x80 | (c & 0x3F))};
}

std::u16string utf16_of(char32_t c) {
    if (c < 0x10000) return {static_cast<char16_t>(c)};
    c -= 0x10000;
    return {static_cast<char16_t>(0xD800 + (c >> 10)), static_cast<char16_t>(0xDC00 + (c & 0x3FF))};
}

// Every pair of bytes a text can hold (no zero byte), each followed by what
// comes after it: a blank, which pairs with no byte, or nothing at all.
std::string every_pair_then(std::string_view after) {
    std::string pairs;
    for (unsigned first = 1; first < 256; ++first) {
        for (unsigned second = 1; second < 256; ++second) {
            pairs += {byte(first), byte(second)};
            pairs += after;
        }
    }
    return pairs;
}

// Every run of three bytes whose first one is not ASCII, one after the other.
std::string every_three_bytes() {
    std::string runs;
    runs.reserve(128 * 255 * 255 * 3);
    for (unsigned first = 0x80; first < 256; ++first) {
        for (unsigned second = 1; second < 256; ++second) {
            for (unsigned third = 1; third < 256; ++third)
                runs += {byte(first), byte(second), byte(third)};
        }
    }
    return runs;
}

std::string random_bytes(std::mt19937& random, std::size_t size, unsigned low, unsigned high) {
    std::string bytes(size, '\0');
    std::uniform_int_distribution<unsigned> value(low, high);
    for (char& b : bytes)
        b = byte(value(random));
    return bytes;
}

// Else every case below would only hold ICU to itself.
TEST(CodePageTables, AreLearntFromThisIcu) {
    EXPECT_TRUE(icu_codepage::tables_in_use());
}

TEST(CodePageTables, GbkAndUtf8BytesReadAsIcuReadsThem) {
    std::mt19937 random(13);
    std::string every_code_point;  // U+0001 to U+10FFFF in UTF-8, surrogates left out
    for (char32_t c = 1; c <= 0x10FFFF; ++c) {
        if (c < 0xD800 || c > 0xDFFF) every_code_point += utf8_of(c);
    }
    // Four bytes led by F0 to F7, with seconds and thirds of every kind: the
    // four-byte forms, cut at each byte, and too high.
    std::string four_bytes;
    for (unsigned first = 0xF0; first <= 0xF7; ++first) {
        for (unsigned second = 0x70; second <= 0xC2; ++second) {
            for (unsigned third : {0x41u, 0x80u, 0xBFu, 0xC0u})
                four_bytes += {byte(first), byte(second), byte(third), byte(0x80), 'a'};
        }
    }
    // A Chinese page's mix: ASCII, GBK pairs and stray bytes of 80 and up.
    std::string mixed;
    for (int i = 0; i < 200000; ++i) {
        const unsigned kind = random() % 8;
        if (kind < 3)
            mixed += byte(0x20 + random() % 0x5F);
        else if (kind < 7)
            mixed += {byte(0x81 + random() % 0x7E), byte(0x40 + random() % 0xBF)};
        else
            mixed += byte(0x80 + random() % 0x80);
    }
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"every pair of bytes, a blank after each", every_pair_then(" ")},
        {"every pair of bytes, one after the other", every_pair_then("")},
        {"every run of three bytes", every_three_bytes()},
        {"every code point in UTF-8", every_code_point},
        {"four-byte sequences, well- and ill-formed", four_bytes},
        {"ill-formed UTF-8",
         "\xC0\xAF \xC1\xBF \xE0\x80\xAF \xED\xA0\x80 \xF4\x90\x80\x80 \xF8\x88\x80"
         "\x80\x80 \xFC\x84\x80\x80\x80\x80 \xFE\xFF \x80\xBF \xE5\xB8 \xE5"},
        {"GBK with stray bytes and a lead byte at the end", "a\x80\xFF\x81 \x81\x7F\xB5\xDB\xFE"},
        {"random bytes", random_bytes(random, 1 << 20, 1, 255)},
        {"random bytes of 80 and up", random_bytes(random, 1 << 20, 0x80, 255)},
        {"a Chinese page's mix", mixed},
        {"empty", ""},
    };
    for (const auto& c : cases)
        expect_bytes_read_as_icu_reads_them(c.bytes, c.what);
}

// What stands last in a text has nothing after it to pair with.
TEST(CodePageTables, EveryByteAndPairAtTheEndReadAsIcuReadsThem) {
    for (unsigned first = 1; first < 256; ++first) {
        expect_bytes_read_as_icu_reads_them({byte(first)}, "one byte");
        for (unsigned second = 1; second < 256; ++second) {
            const std::string text = {'a', byte(first), byte(second)};
            const Text gbk(text);
            ASSERT_TRUE(same_as_icu(gbk_to_utf16(gbk), icu_codepage::gbk_to_utf16(text)))
                << test::hex_of(text);
            ASSERT_TRUE(
                same_as_icu(std::string(utf8_to_gbk(gbk).view()), icu_codepage::utf8_to_gbk(text)))
                << test::hex_of(text);
        }
    }
}

TEST(CodePageTables, Utf16UnitsWriteAsIcuWritesThem) {
    std::u16string every_unit;  // U+0001 to U+FFFF, lone surrogates among them
    for (char32_t unit = 1; unit <= 0xFFFF; ++unit)
        every_unit += static_cast<char16_t>(unit);
    std::u16string past_bmp;
    for (char32_t c = 0x10000; c <= 0x10FFFF; ++c)
        past_bmp += utf16_of(c);
    std::u16string every_lone_surrogate;  // before a character, a surrogate of its kind, the end
    for (char16_t unit = 0xD800; unit <= 0xDFFF; ++unit)
        every_lone_surrogate += {unit, u'a', unit, unit};
    std::mt19937 random(17);
    std::u16string random_units(1 << 20, u'\0');
    for (char16_t& unit : random_units) {
        const unsigned kind = random() % 4;
        unit = static_cast<char16_t>(kind == 0   ? 0xD800 + random() % 0x800  // surrogates
                                     : kind == 1 ? 0x20 + random() % 0x60
                                                 : 1 + random() % 0xFFFF);
    }
    const struct {
        const char* what;
        std::u16string units;
    } cases[] = {
        {"every unit", every_unit},
        {"every code point past U+FFFF", past_bmp},
        {"every lone surrogate", every_lone_surrogate},
        {"a lead surrogate at the end", u"ab\xD83D"},
        {"a trail surrogate first",
         u"\xDE00"
         u"ab"},
        {"random units", random_units},
        {"empty", u""},
    };
    for (const auto& c : cases)
        expect_units_written_as_icu_writes_them(c.units, c.what);
}

// Units are looked at four at a time for the zero unit that ends them; units
// with a zero byte or a high bit are none.
TEST(CodePageTables, AZeroUnitEndsTheUnitsWhereverItStands) {
    const std::u16string around = u"\u0100\u8000\u5E1Da\u0001\uFF00";
    for (std::size_t at : {0, 1, 2, 3, 4, 5, 7, 8, 9, 1000, 1003}) {
        std::u16string units;
        while (units.size() < at + 20)
            units += around;
        const std::u16string_view before = std::u16string_view(units).substr(0, at);
        units[at] = u'\0';
        EXPECT_EQ(utf16_to_gbk(units).view(), icu_codepage::utf16_to_gbk(before)) << at;
    }
}

// What the pattern matcher relies on to match GBK bytes in place of units.
TEST(CodePageTables, TellWhatBytesStandForWhatUnits) {
    const struct {
        const char* what;
        std::u16string units;
        std::optional<std::string> form;
    } sole_forms[] = {
        {"ASCII", u"<a class=\"x\">\r\n", "<a class=\"x\">\r\n"},
        {"Chinese", u"\u5E1D\u9738", "\xB5\xDB\xB0\xD4"},
        {"the euro sign, one byte", u"\u20AC", "\x80"},
        {"what every lead byte standing alone reads as", u"a\uFFFD", std::nullopt},
        {"a character GBK lacks", u"\u00FF", std::nullopt},
        {"a surrogate", u"\xD83D", std::nullopt},
        {"nothing", u"", ""},
    };
    for (const auto& c : sole_forms)
        EXPECT_EQ(gbk_sole_form(c.units), c.form) << c.what;

    const struct {
        unsigned char byte;
        bool always_starts;
    } bytes[] = {{'<', true},  {'"', true},  {'\n', true},  {0x7F, true},  {0xFF, true},
                 {'@', false}, {'a', false}, {0x80, false}, {0x81, false}, {0xFE, false}};
    for (const auto& c : bytes)
        EXPECT_EQ(gbk_byte_always_starts_character(c.byte), c.always_starts) << int{c.byte};

    const struct {
        const char* what;
        unsigned char byte;
        bool starts_own_only, holds_own_only;
    } ascii_in_gbk[] = {
        {"<", '<', true, true},
        {"a quote", '"', true, true},
        {"a line feed", '\n', true, true},
        {"?, the substitute for a character GBK lacks", '?', false, false},
        {"a, the second byte of 乤 (81 61)", 'a', true, false},
        {"@, the second byte of 丂 (81 40)", '@', true, false},
        {"80, the euro sign", 0x80, false, false},
    };
    for (const auto& c : ascii_in_gbk) {
        EXPECT_EQ(gbk_starts_own_character_only(c.byte), c.starts_own_only) << c.what;
        EXPECT_EQ(gbk_holds_own_character_only(c.byte), c.holds_own_only) << c.what;
    }

    EXPECT_TRUE(gbk_reads_as(u'a'));
    EXPECT_TRUE(gbk_reads_as(u'\uFFFD'));
    EXPECT_FALSE(gbk_reads_as(u'\u212A'));  // the Kelvin sign
    EXPECT_FALSE(gbk_reads_as(u'\xD800'));
}

// The converters write through a buffer of some thousands of units; a
// character of two bytes (or of one unit made of two) may straddle any of its
// ends, and the ASCII runs are read eight bytes at a time.
TEST(CodePageTables, TextsPastTheConvertersBuffersConvertAsIcuConvertsThem) {
    const std::string chinese_utf8 = "\xE5\xB8\x9D\xE9\x9C\xB8";  // 帝霸
    const std::string chinese_gbk = "\xB5\xDB\xB0\xD4";
    for (std::size_t ascii : {0, 1, 7, 8, 9, 4095, 4096, 8191, 8192, 8193, 16383, 16385}) {
        std::string utf8(ascii, 'x');
        std::string gbk(ascii, 'x');
        std::u16string units(ascii, u'x');
        while (utf8.size() < 70000) {
            utf8 += chinese_utf8 + "\xF0\x9F\x98\x80" + std::string(ascii % 13, 'y');
            gbk += chinese_gbk + "\x81" + std::string(ascii % 13, 'y');
            units += u"\u5E1D\U0001F600" + std::u16string(ascii % 13, u'y');
        }
        const std::string what = "after " + std::to_string(ascii) + " ASCII characters";
        expect_bytes_read_as_icu_reads_them(utf8, what.c_str());
        expect_bytes_read_as_icu_reads_them(gbk, what.c_str());
        expect_units_written_as_icu_writes_them(units, what.c_str());
    }
}

// A page of a MiB or more is converted where it lies in two parts at once, cut
// before an ASCII byte at or after its middle. Whatever stands around the
// middle, the two parts make what the whole makes.
TEST(CodePageTables, LargeTextsConvertWhereTheyLieAsIcuConvertsThem) {
    constexpr std::size_t size = 3 << 20;
    // The filler, with the given bytes written over it from `back` bytes before
    // the middle on. Led by a character of two bytes, so that the middle of
    // three-byte characters falls inside one.
    auto around_middle = [](std::string_view filler, std::string_view middle, std::size_t back) {
        std::string text = "\xC2\xA9";  // ©
        text.reserve(size + filler.size());
        while (text.size() < size)
            text += filler;
        text.replace(text.size() / 2 - back, middle.size(), middle);
        return text;
    };
    const std::string chinese = "\xE5\xB8\x9D\xE9\x9C\xB8";  // 帝霸
    const std::string page_row =
        "<li><a class=\"bookname\" href=\"/book/1.html\">\xE5\xB8\x9D\xE9\x9C\xB8</a></li>\n";
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"ASCII only", std::string(size, 'x')},
        {"a Chinese page", around_middle(page_row, "", 0)},
        {"Chinese only: no cut", around_middle(chinese, "", 0)},
        {"Chinese, one ASCII byte far past the middle: no cut",
         around_middle(chinese, "a", 0) + std::string(100000, 'x') + "a" + chinese},
        {"a sequence cut short by the ASCII byte at the cut", around_middle(chinese,
                                                                            "\xE5\xB8"
                                                                            "a",
                                                                            2)},
        {"a lone lead byte before the cut", around_middle(chinese,
                                                          "\xF0"
                                                          "a",
                                                          1)},
        {"four-byte sequences across the middle",
         around_middle("\xF0\x9F\x98\x80" + chinese + "b", "", 0)},
        {"trail bytes after the cut", around_middle(chinese, "a\x80\xBF\x80", 0)},
        {"ill-formed all over", around_middle("\xC0\xAF\xED\xA0\x80\xE5\xB8 \xFE\xF4\x90", "", 0)},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(same_as_icu(std::string(utf8_to_gbk(Text(c.text)).view()),
                                icu_codepage::utf8_to_gbk(c.text)))
            << c.what;
    }
}

}  // namespace
}  // namespace orvu
