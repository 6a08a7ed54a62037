// The code-page crossings on arbitrary bytes. Every result is a well-formed
// Text; nothing non-empty converts to nothing; valid GBK survives the way to
// UTF-16 or UTF-8 and back; the streaming GBK/UTF-8 conversions give what the
// two steps through a UTF-16 value give; the percent-encoding decodes back.
//
// Input: a byte of switches, then the bytes. Switches whose low four bits are
// 1 repeat the bytes to a length past the converters' 16 Ki chunks, where a
// character may straddle two of them; a long text costs far more than a short
// one, so only one input in sixteen asks for it.

#include <optional>
#include <string>

#include "fuzz_support.hpp"
#include "text/codepage.hpp"

namespace {

using namespace orvu;
using fuzz::well_formed;

// The substitutes a decoder puts for bytes it cannot read.
bool has_substitutes(std::u16string_view units) {
    return units.find(u'\uFFFD') != std::u16string_view::npos ||
           units.find(u'\x1A') != std::u16string_view::npos;
}

void check_gbk_round_trips(const Text& gbk) {
    const std::u16string units = gbk_to_utf16(gbk);
    const Text by_utf16 = utf16_to_gbk(units);
    const Text utf8 = gbk_to_utf8(gbk);
    const Text by_utf8 = utf8_to_gbk(utf8);
    FUZZ_CHECK(well_formed(by_utf16) && well_formed(utf8) && well_formed(by_utf8));
    FUZZ_CHECK(gbk.empty() == units.empty() && gbk.empty() == utf8.empty());
    FUZZ_CHECK(gbk.empty() == by_utf16.empty() && gbk.empty() == by_utf8.empty());
    if (!has_substitutes(units)) {
        FUZZ_CHECK(by_utf16 == gbk);
        FUZZ_CHECK(by_utf8 == gbk);
    }
}

// The streaming crossings against the two steps through a UTF-16 value.
void check_streaming_matches_two_steps(const Text& text) {
    FUZZ_CHECK(gbk_to_utf8(text) == utf16_to_text(text_to_utf16(text, cp_gbk), cp_utf8));
    FUZZ_CHECK(utf8_to_gbk(text) == utf16_to_text(text_to_utf16(text, cp_utf8), cp_gbk));
}

void check_utf16_value(const Text& text) {
    const Bytes value = text_to_utf16(text, cp_gbk);
    FUZZ_CHECK(value.size() % 2 == 0 && value.size() >= 2);
    FUZZ_CHECK(value.view().substr(value.size() - 2) == std::string_view("\0\0", 2));
    FUZZ_CHECK(utf16_value_units(value) == gbk_to_utf16(text));
}

std::u16string units_of(std::string_view bytes) {
    std::u16string units;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        units.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                              static_cast<unsigned char>(bytes[i + 1]) << 8));
    }
    return units;
}

// Whatever GBK the encoder makes of any units, lone surrogates included, is
// valid GBK, and so comes back unchanged.
void check_units_to_gbk(std::string_view bytes) {
    const std::u16string units = units_of(bytes);
    const std::u16string_view up_to_zero = std::u16string_view(units).substr(0, units.find(u'\0'));
    FUZZ_CHECK(utf16_value_units(Bytes(std::string(bytes))) == up_to_zero);
    const Text gbk = utf16_to_gbk(units);
    FUZZ_CHECK(well_formed(gbk));
    FUZZ_CHECK(gbk == utf16_to_gbk(up_to_zero));
    FUZZ_CHECK(gbk.empty() == up_to_zero.empty());
    FUZZ_CHECK(utf16_to_gbk(gbk_to_utf16(gbk)) == gbk);
    FUZZ_CHECK(utf8_to_gbk(gbk_to_utf8(gbk)) == gbk);
}

int hex_value(char digit) {
    return digit <= '9' ? digit - '0' : digit - 'A' + 10;
}

bool kept_by_url_encode(char c) {
    return c == '-' || c == '.' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') ||
           (c >= 'a' && c <= 'z');
}

// Decodes "%XX" escapes; nothing when a character stands unescaped that the
// encoding should have escaped.
std::optional<std::string> url_decoded(std::string_view encoded, bool keep_alnum) {
    std::string out;
    for (std::size_t i = 0; i < encoded.size();) {
        if (encoded[i] != '%') {
            if (!keep_alnum || !kept_by_url_encode(encoded[i])) return std::nullopt;
            out.push_back(encoded[i++]);
            continue;
        }
        if (i + 2 >= encoded.size()) return std::nullopt;
        out.push_back(
            static_cast<char>(hex_value(encoded[i + 1]) << 4 | hex_value(encoded[i + 2])));
        i += 3;
    }
    return out;
}

void check_url_encode(const Text& text) {
    for (bool as_utf8 : {false, true}) {
        const Text source = as_utf8 ? gbk_to_utf8(text) : text;
        for (bool keep_alnum : {false, true}) {
            const Text encoded = url_encode(text, keep_alnum, as_utf8);
            FUZZ_CHECK(well_formed(encoded));
            if (!keep_alnum) FUZZ_CHECK(encoded.size() == 3 * source.size());
            FUZZ_CHECK(url_decoded(encoded.view(), keep_alnum) == std::string(source.view()));
        }
    }
}

bool is_ascii(std::string_view bytes) {
    for (char c : bytes) {
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
}

void check_wide_oem(const Text& text) {
    const std::optional<Bytes> wide = text_to_wide_oem(text);
    FUZZ_CHECK(wide.has_value());
    FUZZ_CHECK(wide->size() % 2 == 0 && wide->size() >= 2);
    const std::u16string units = utf16_value_units(*wide);
    FUZZ_CHECK(units.size() * 2 + 2 == wide->size());  // no zero unit before the end
    FUZZ_CHECK(units.empty() == text.empty());
    if (is_ascii(text.view()))
        FUZZ_CHECK(units == std::u16string(text.view().begin(), text.view().end()));
}

// The bytes over and over, up to a length beyond the converters' chunks.
Text repeated_past_chunks(std::string_view bytes, uint8_t switches) {
    const Text text(bytes);
    if (text.empty()) return text;
    const std::size_t length = 16 * 1024 - 64 + static_cast<std::size_t>(switches >> 4) * 1031;
    std::string long_text;
    while (long_text.size() < length)
        long_text += text.view();
    long_text.resize(length);
    return Text(long_text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    fuzz::Input input(data, size);
    const uint8_t switches = input.byte();
    if ((switches & 0x0F) == 1) {
        const Text long_text = repeated_past_chunks(input.rest(), switches);
        check_gbk_round_trips(long_text);
        check_streaming_matches_two_steps(long_text);
        return 0;
    }
    const Text text(input.rest());
    check_gbk_round_trips(text);
    check_streaming_matches_two_steps(text);
    check_utf16_value(text);
    check_units_to_gbk(input.rest());
    check_url_encode(text);
    check_wide_oem(text);
    return 0;
}
