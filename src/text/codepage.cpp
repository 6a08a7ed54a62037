/*
 * Converts between code pages by handing the work to the icu helpers and wrapping what comes back
 * in Text or Bytes. widen and narrow turn a failed conversion into an empty result, while the
 * keep_going overloads pass a failure up as nothing. A UTF-16 value is packed by hand as
 * little-endian unit pairs ending in two zero bytes, and unpacked up to its first zero unit.
 * url_encode, gbk_literal and is_gbk_text are built on these conversions.
 */
#include "text/codepage.hpp"

#include <algorithm>
#include <stdexcept>

#include "text/hex_escape.hpp"
#include "text/icu_converter.hpp"

namespace orvu {

namespace {

std::u16string widen(std::string_view bytes, int code_page) {
    return icu::decode(bytes, code_page).value_or(std::u16string());
}

Text narrow(std::u16string_view units, int code_page) {
    return Text::adopt(icu::encode(units, code_page).value_or(std::string()));
}

}  // namespace

std::u16string utf16_value_units(const Bytes& utf16) {
    std::string_view bytes = utf16.view();
    std::u16string units;
    units.reserve(bytes.size() / 2);
    // The i + 1 bound drops an odd last byte, and a zero unit ends the value early. Example: bytes
    // 41 00 00 00 42 00 give u"A", and the B is never read.
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        auto unit = static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                          static_cast<unsigned char>(bytes[i + 1]) << 8);
        if (unit == 0) break;
        units.push_back(unit);
    }
    return units;
}

namespace {

Bytes utf16_value(std::u16string_view units) {
    std::string bytes;
    bytes.reserve(units.size() * 2 + 2);
    for (char16_t unit : units) {
        bytes.push_back(static_cast<char>(unit & 0xFF));
        bytes.push_back(static_cast<char>(unit >> 8));
    }
    // These two zero bytes are the terminating unit, which the reserve above counts. Example: u"A"
    // gives 41 00 00 00.
    bytes.append(2, '\0');
    return Bytes(std::move(bytes));
}

bool kept_by_url_encode(unsigned char byte) {
    return byte == '-' || byte == '.' || (byte >= '0' && byte <= '9') ||
           (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z');
}

}  // namespace

Bytes text_to_utf16(const Text& text, int code_page) {
    return utf16_value(widen(text.view(), code_page));
}

Text utf16_to_text(const Bytes& utf16, int code_page) {
    return narrow(utf16_value_units(utf16), code_page);
}

std::u16string gbk_to_utf16(const Text& gbk) {
    return widen(gbk.view(), cp_gbk);
}

std::optional<std::u16string> gbk_to_utf16(const Text& gbk,
                                           const std::function<bool()>& keep_going) {
    return icu::decode(gbk.view(), cp_gbk, keep_going);
}

Text utf16_to_gbk(std::u16string_view units) {
    // Cut at the first zero unit, as a Text ends there.
    return narrow(units.substr(0, units.find(u'\0')), cp_gbk);
}

Text gbk_to_utf8(const Text& gbk) {
    return Text::adopt(icu::transcode(gbk.view(), cp_gbk, cp_utf8).value_or(std::string()));
}

Text utf8_to_gbk(const Text& utf8) {
    return Text::adopt(icu::transcode(utf8.view(), cp_utf8, cp_gbk).value_or(std::string()));
}

std::optional<Text> utf8_to_gbk(const Text& utf8, const std::function<bool()>& keep_going) {
    std::optional<std::string> gbk = icu::transcode(utf8.view(), cp_utf8, cp_gbk, keep_going);
    if (!gbk) return std::nullopt;
    return Text::adopt(std::move(*gbk));
}

Text url_encode(const Text& text, bool keep_alnum, bool as_utf8) {
    if (text.empty()) return {};
    // With as_utf8 the GBK text is converted first, so each UTF-8 byte gets its own escape: 帝
    // gives %E5%B8%9D rather than %B5%DB.
    const Text source = as_utf8 ? gbk_to_utf8(text) : text;
    std::string out;
    out.reserve(source.size() * 3);
    for (char c : source.view()) {
        auto byte = static_cast<unsigned char>(c);
        if (keep_alnum && kept_by_url_encode(byte)) {
            out.push_back(c);
        } else {
            append_percent_escaped(out, byte);
        }
    }
    return Text::adopt(std::move(out));
}

std::optional<Bytes> text_to_wide_oem(const Text& text) {
    std::optional<std::u16string> units = icu::decode(text.view(), cp_oemcp);
    if (!units) return std::nullopt;
    return utf16_value(icu::canonical_decomposition(*units));
}

Text gbk_literal(std::u8string_view utf8) {
    const Text source(std::string_view(reinterpret_cast<const char*>(utf8.data()), utf8.size()));
    Text gbk = utf8_to_gbk(source);
    // The size test rejects a literal that the Text did not take whole. The round trip rejects one
    // whose characters GBK replaced with substitutes.
    if (source.size() != utf8.size() || gbk_to_utf8(gbk) != source) {
        throw std::logic_error("literal is not representable in GBK: " +
                               std::string(source.view()));
    }
    return gbk;
}

bool is_gbk_text(std::string_view bytes) {
    if (bytes.empty() || bytes.find('\0') != std::string_view::npos) return false;
    const auto as_utf8 = icu::decode_counting(bytes, cp_utf8);
    const auto as_gbk = icu::decode_counting(bytes, cp_gbk);
    // Bytes that decode as UTF-8 with no bad byte are never taken for GBK, and neither are bytes
    // that either decode fails on.
    if (!as_utf8 || !as_gbk || as_utf8->bad_bytes == 0) return false;
    const auto non_ascii =
        static_cast<std::size_t>(std::count_if(bytes.begin(), bytes.end(), [](char byte) {
            return static_cast<unsigned char>(byte) >= 0x80;
        }));
    // UTF-8 with a stray byte or a cut last character is still UTF-8: GBK
    // leaves few of its bytes standing, as UTF-8 does with GBK's.
    const bool mostly_utf8 = as_utf8->bad_bytes * 20 <= non_ascii;
    return !mostly_utf8 && as_gbk->bad_bytes * 20 <= non_ascii;
}

Utf8FromGbk gbk_file_to_utf8(std::string_view gbk) {
    auto decoded = icu::decode_counting(gbk, cp_gbk);
    if (!decoded) return {};  // GBK is always known to ICU
    auto utf8 = icu::encode(decoded->units, cp_utf8);
    // A failed UTF-8 encode gives empty text but still reports the bad bytes counted while
    // decoding.
    return {utf8 ? std::move(*utf8) : std::string(), decoded->bad_bytes};
}

void set_conversion_reporter(std::function<void(const std::string&)> reporter) {
    icu::set_failure_reporter(std::move(reporter));
}

}  // namespace orvu
