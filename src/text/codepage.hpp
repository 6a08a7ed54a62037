#pragma once

// Conversions between GBK, UTF-16 and UTF-8, the percent-encoding of keywords and
// the widening of a download address. A UTF-16 value travels as Bytes: 16-bit
// little-endian units ending in a zero unit. Conversions are complete whatever
// the input; bad input gets substitute characters, never an empty result.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "text/text.hpp"

namespace orvu {

inline constexpr int cp_acp = 0;    // the ANSI code page: GBK here
inline constexpr int cp_oemcp = 1;  // the OEM code page: GBK here
inline constexpr int cp_gbk = 936;
inline constexpr int cp_utf8 = 65001;

Bytes text_to_utf16(const Text& text, int code_page = cp_utf8);
Text utf16_to_text(const Bytes& utf16, int code_page = cp_acp);

// GBK to UTF-16 and back, for the pattern matcher and the windows. Bad input
// gets substitutes: a lone lead byte becomes U+FFFD, a character GBK lacks
// becomes "?". Example: "\xB5\xDB" (帝) gives u"\u5E1D".
std::u16string gbk_to_utf16(const Text& gbk);
Text utf16_to_gbk(std::u16string_view units);  // ends at a zero unit, as a Text does
// The same, stopped between chunks of a long text once keep_going() says no:
// nothing then. The pattern matcher converts a page within its run's CPU time.
std::optional<std::u16string> gbk_to_utf16(const Text& gbk,
                                           const std::function<bool()>& keep_going);

// The units of a UTF-16 value (little-endian, ending in a zero unit) up to that
// zero unit; an odd last byte is no unit.
std::u16string utf16_value_units(const Bytes& utf16);

Text gbk_to_utf8(const Text& gbk);
Text utf8_to_gbk(const Text& utf8);
std::optional<Text> utf8_to_gbk(const Text& utf8, const std::function<bool()>& keep_going);

// A whole file's bytes: whether they are text in GBK, decided cautiously: a
// file taken for GBK wrongly would be turned into nonsense. Not when they are valid
// UTF-8 (pure ASCII and a UTF-8 BOM included) or empty, nor when they hold a
// zero byte (no text does), nor when more than one in twenty of the non-ASCII
// bytes is no part of a GBK character, nor when all but one in twenty of them
// are UTF-8 (a UTF-8 text with a stray byte).
bool is_gbk_text(std::string_view bytes);

// A GBK file as UTF-8, and how many of its bytes were no part of a GBK
// character, which became U+FFFD. Zero bytes are kept.
struct Utf8FromGbk {
    std::string utf8;
    std::size_t unconverted_bytes = 0;
};
Utf8FromGbk gbk_file_to_utf8(std::string_view gbk);

// Every byte as "%" and two upper-case hex digits, except "-", ".", digits and
// ASCII letters when keep_alnum; as_utf8 encodes the UTF-8 form of the text.
Text url_encode(const Text& text, bool keep_alnum = false, bool as_utf8 = false);

// The text read in the OEM code page, canonically decomposed, as a UTF-16 value;
// nothing when no conversion could be made.
std::optional<Bytes> text_to_wide_oem(const Text& text);

// A Chinese literal of the source (UTF-8) as GBK Text. Throws std::logic_error
// when the literal holds a character that GBK lacks: a literal is the
// programmer's, so that is a fault of the program, not of its input.
Text gbk_literal(std::u8string_view utf8);

// Told of each conversion that ICU failed, for a maintainer's tool (sitecheck);
// the windows never show it. Such a conversion gives an empty result, never
// the part before the failure. Example: "ucnv_toUnicode failed:
// U_ILLEGAL_ARGUMENT_ERROR". Empty: told nowhere (the default).
void set_conversion_reporter(std::function<void(const std::string&)> reporter);

}  // namespace orvu
