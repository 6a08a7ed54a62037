// The table-driven crossings between GBK, UTF-16 and UTF-8 (and GBK through
// UTF-16 and back, as the pattern matcher narrows what it matched, from GBK or
// from UTF-8) against ICU itself,
// on arbitrary bytes: each gives byte for byte what ICU gives, ill-formed input,
// substitutes and all. The table converters are only used when they were
// learnt from ICU, which is checked first: else ICU would be held to itself.
//
// Input: a byte of switches, then the bytes. Each piece between zero bytes
// (a Text ends at one) is read as GBK and as UTF-8; the bytes as a whole are
// also read as little-endian UTF-16 units, up to a zero unit. Switches whose
// low four bits are 1 repeat each piece to a length past the converters'
// buffers, where a character may straddle two of them; only one input in
// sixteen asks for it, since a long text costs far more than a short one.

#include <string>

#include "fuzz_support.hpp"
#include "text/codepage.hpp"
#include "text/icu_codepage.hpp"

namespace {

using namespace orvu;

void check_bytes(const Text& text) {
    FUZZ_CHECK(gbk_to_utf16(text) == icu_codepage::gbk_to_utf16(text.view()));
    FUZZ_CHECK(gbk_to_utf8(text).view() == icu_codepage::gbk_to_utf8(text.view()));
    FUZZ_CHECK(utf8_to_gbk(text).view() == icu_codepage::utf8_to_gbk(text.view()));
    FUZZ_CHECK(utf8_to_gbk(Text(text)).view() == icu_codepage::utf8_to_gbk(text.view()));
    FUZZ_CHECK(gbk_through_utf16(text.view()).view() ==
               icu_codepage::utf16_to_gbk(icu_codepage::gbk_to_utf16(text.view())));
    FUZZ_CHECK(utf8_through_gbk(text.view()).view() ==
               icu_codepage::utf16_to_gbk(
                   icu_codepage::gbk_to_utf16(icu_codepage::utf8_to_gbk(text.view()))));
}

void check_units(std::string_view bytes) {
    std::u16string units;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const auto unit = static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                                static_cast<unsigned char>(bytes[i + 1]) << 8);
        if (unit == u'\0') break;
        units.push_back(unit);
    }
    FUZZ_CHECK(utf16_to_gbk(units).view() == icu_codepage::utf16_to_gbk(units));
}

std::string repeated_past_buffers(std::string_view piece, uint8_t switches) {
    if (piece.empty()) return {};
    const std::size_t length = 8 * 1024 - 64 + static_cast<std::size_t>(switches >> 4) * 1031;
    std::string long_text;
    while (long_text.size() < length)
        long_text += piece;
    return long_text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    FUZZ_CHECK(icu_codepage::tables_in_use());
    fuzz::Input input(data, size);
    const uint8_t switches = input.byte();
    const bool long_texts = (switches & 0x0F) == 1;
    check_units(long_texts ? repeated_past_buffers(input.rest(), switches) : input.rest());
    while (!input.rest().empty()) {
        const std::string_view piece = input.field();
        check_bytes(Text(long_texts ? repeated_past_buffers(piece, switches) : std::string(piece)));
    }
    return 0;
}
