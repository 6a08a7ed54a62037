#include "text/codepage.hpp"

#include <algorithm>
#include <bitset>
#include <cstdint>
#include <cstring>
#include <stdexcept>

#include "text/gbk_tables.hpp"
#include "text/hex_escape.hpp"
#include "text/icu_codepage.hpp"
#include "text/icu_converter.hpp"
#include "text/two_at_once.hpp"

namespace orvu {

namespace {

std::u16string widen(std::string_view bytes, int code_page) {
    return icu::decode(bytes, code_page).value_or(std::u16string());
}

Text narrow(std::u16string_view units, int code_page) {
    return Text::adopt(icu::encode(units, code_page).value_or(std::string()));
}

}  // namespace

namespace icu_codepage {

std::u16string gbk_to_utf16(std::string_view gbk) {
    return widen(gbk, cp_gbk);
}

std::string utf16_to_gbk(std::u16string_view units) {
    return icu::encode(units, cp_gbk).value_or(std::string());
}

std::string gbk_to_utf8(std::string_view gbk) {
    return icu::transcode(gbk, cp_gbk, cp_utf8).value_or(std::string());
}

std::string utf8_to_gbk(std::string_view utf8) {
    return icu::transcode(utf8, cp_utf8, cp_gbk).value_or(std::string());
}

}  // namespace icu_codepage

namespace {

// The GBK tables, learnt from ICU on first use (a few milliseconds, once per
// process); nothing when ICU's answers do not fit them, and then ICU converts.
const gbk::Reader* gbk_reader() {
    static const std::optional<gbk::Reader> reader = gbk::Reader::learn(icu_codepage::gbk_to_utf16);
    return reader ? &*reader : nullptr;
}

const gbk::Writer* gbk_writer() {
    static const std::optional<gbk::Writer> writer = gbk::Writer::learn(icu_codepage::utf16_to_gbk);
    return writer ? &*writer : nullptr;
}

// The tables read UTF-8 by Unicode's rule for ill-formed sequences, which ICU
// follows; the crossings with UTF-8 keep to ICU should it ever read a sequence
// of these differently.
bool tables_read_utf8_as_icu_does() {
    static const bool same = [] {
        const gbk::Reader* reader = gbk_reader();
        const gbk::Writer* writer = gbk_writer();
        if (!reader || !writer) return false;
        const std::string_view ill_formed_utf8 =
            "a\xC0\xAF \xC1\xBF \xC2 \xC2\x41 \xE0\x80\xAF \xE0\xA0 \xED\xA0\x80 \xED\x9F\xBF "
            "\xEF\xBF\xBD \xF0\x80 \xF0\x90\x80 \xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF "
            "\xF4\x90\x80\x80 \xF5\x80 \xF8\x88\x80\x80\x80 \x80\xBF \xFE\xFF \xE5\xB8\x9D\xE5\xB8";
        const std::string_view gbk = "a\x80\xFF\x81 \x81\x7F\xB5\xDB\xA1\xA1\xFE";
        return writer->from_utf8(ill_formed_utf8) == icu_codepage::utf8_to_gbk(ill_formed_utf8) &&
               reader->to_utf8(gbk) == icu_codepage::gbk_to_utf8(gbk);
    }();
    return same;
}

}  // namespace

bool icu_codepage::tables_in_use() {
    return tables_read_utf8_as_icu_does();
}

std::u16string utf16_value_units(const Bytes& utf16) {
    std::string_view bytes = utf16.view();
    std::u16string units;
    units.reserve(bytes.size() / 2);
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
    const gbk::Reader* reader = gbk_reader();
    return reader ? reader->to_utf16(gbk.view()) : icu_codepage::gbk_to_utf16(gbk.view());
}

namespace {

// The units up to the first zero unit, looked for four units at a time: a page
// of text has none, and going one unit at a time costs more than converting it.
std::u16string_view up_to_zero_unit(std::u16string_view units) {
    std::size_t at = 0;
    for (; at + 4 <= units.size(); at += 4) {
        std::uint64_t word;
        std::memcpy(&word, units.data() + at, sizeof(word));
        if ((word - 0x0001000100010001u) & ~word & 0x8000800080008000u) break;  // a zero unit
    }
    while (at < units.size() && units[at] != u'\0')
        ++at;
    return units.substr(0, at);
}

}  // namespace

Text utf16_to_gbk(std::u16string_view units) {
    units = up_to_zero_unit(units);
    const gbk::Writer* writer = gbk_writer();
    if (!writer) return Text::adopt(icu_codepage::utf16_to_gbk(units));
    return Text::adopt_zero_free(writer->from_utf16(units));  // no unit but zero writes a zero
}

namespace {
const gbk::RoundTrip* gbk_round_trip() {
    static const std::optional<gbk::RoundTrip> round_trip = []() -> std::optional<gbk::RoundTrip> {
        if (!gbk_reader() || !gbk_writer()) return std::nullopt;
        return gbk::RoundTrip(*gbk_reader(), *gbk_writer());
    }();
    return round_trip ? &*round_trip : nullptr;
}
}  // namespace

Text gbk_through_utf16(std::string_view gbk) {
    const gbk::RoundTrip* round_trip = gbk_round_trip();
    if (!round_trip) return utf16_to_gbk(gbk_to_utf16(Text(gbk)));
    return Text::adopt_zero_free(round_trip->of(gbk));
}

Text utf8_through_gbk(std::string_view utf8) {
    // Asked once, not for each of the tens of thousands of groups of a page.
    static const gbk::RoundTrip* const round_trip =
        tables_read_utf8_as_icu_does() && gbk_writer()->converts_utf8_in_place() ? gbk_round_trip()
                                                                                 : nullptr;
    if (!round_trip) return gbk_through_utf16(utf8_to_gbk(Text(utf8)).view());
    // A group of a page is some tens of bytes, and copying them first and
    // converting them where they lie costs less than building the GBK apart.
    std::string gbk(utf8);
    gbk.resize(gbk_writer()->from_utf8_in_place(gbk.data(), gbk.size()));
    return Text::adopt_zero_free(round_trip->of(std::move(gbk)));
}

namespace {
// Every ASCII byte where the tables are not in use: nothing is known of them.
const gbk::Writer::AsciiInOtherForms& ascii_in_other_forms() {
    static const gbk::Writer::AsciiInOtherForms ascii = [] {
        if (tables_read_utf8_as_icu_does()) return gbk_writer()->ascii_in_other_forms();
        gbk::Writer::AsciiInOtherForms every;
        every.starting.set();
        every.anywhere.set();
        return every;
    }();
    return ascii;
}
}  // namespace

bool gbk_starts_own_character_only(unsigned char byte) {
    return byte < 0x80 && !ascii_in_other_forms().starting[byte];
}

bool gbk_holds_own_character_only(unsigned char byte) {
    return byte < 0x80 && !ascii_in_other_forms().anywhere[byte];
}

bool gbk_byte_always_starts_character(unsigned char byte) {
    return icu_codepage::tables_in_use() && gbk_reader()->always_starts_character(byte);
}

std::optional<std::string> gbk_sole_form(std::u16string_view units) {
    if (!icu_codepage::tables_in_use()) return std::nullopt;
    const gbk::Reader& reader = *gbk_reader();
    std::string form;
    for (const char16_t& unit : units) {
        const std::string character = gbk_writer()->from_utf16(std::u16string_view(&unit, 1));
        if (reader.characters_reading_as(unit) != 1 || !reader.always_reads_as(character, unit))
            return std::nullopt;
        form += character;
    }
    return form;
}

bool gbk_reads_as(char16_t unit) {
    return icu_codepage::tables_in_use() && gbk_reader()->characters_reading_as(unit) > 0;
}

Text gbk_to_utf8(const Text& gbk) {
    if (!tables_read_utf8_as_icu_does()) return Text::adopt(icu_codepage::gbk_to_utf8(gbk.view()));
    return Text::adopt_zero_free(gbk_reader()->to_utf8(gbk.view()));
}

Text utf8_to_gbk(const Text& utf8) {
    if (!tables_read_utf8_as_icu_does()) return Text::adopt(icu_codepage::utf8_to_gbk(utf8.view()));
    return Text::adopt_zero_free(gbk_writer()->from_utf8(utf8.view()));
}

namespace {

// Where UTF-8 may be cut near its middle so that its two parts convert to what
// the whole does: before an ASCII byte, which no sequence goes on over. Nothing
// when there is none close by.
std::optional<std::size_t> cut_near_middle(std::string_view utf8) {
    constexpr std::size_t looked_at = 64 * 1024;
    const std::string_view second_half = utf8.substr(utf8.size() / 2, looked_at);
    const auto ascii = std::find_if(second_half.begin(), second_half.end(),
                                    [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii == second_half.end()) return std::nullopt;
    return utf8.size() / 2 + static_cast<std::size_t>(ascii - second_half.begin());
}

// Converts a large text's second part on a thread of its own while this one
// converts the first, then closes the gap between them. Each part is written
// over its own bytes only. Nothing when no second thread could be had.
std::optional<std::size_t> convert_in_two(const gbk::Writer& writer, char* utf8, std::size_t size,
                                          std::size_t cut) {
    std::size_t first_length = 0;
    std::size_t second_length = 0;
    if (!run_two_at_once(
            [&] { first_length = writer.from_utf8_in_place(utf8, cut); },
            [&] { second_length = writer.from_utf8_in_place(utf8 + cut, size - cut); }))
        return std::nullopt;
    std::memmove(utf8 + first_length, utf8 + cut, second_length);
    return first_length + second_length;
}

// Below this a page converts in well under a millisecond, and a thread would
// cost more than it saves.
constexpr std::size_t converted_in_two_from = 1024 * 1024;

std::size_t convert_in_place(const gbk::Writer& writer, std::string& utf8) {
    if (utf8.size() >= converted_in_two_from) {
        if (const auto cut = cut_near_middle(utf8)) {
            if (const auto length = convert_in_two(writer, utf8.data(), utf8.size(), *cut))
                return *length;
        }
    }
    return writer.from_utf8_in_place(utf8.data(), utf8.size());
}

}  // namespace

Text utf8_to_gbk(Text&& utf8) {
    std::string bytes = std::move(utf8).release();
    if (tables_read_utf8_as_icu_does() && gbk_writer()->converts_utf8_in_place()) {
        bytes.resize(convert_in_place(*gbk_writer(), bytes));
        return Text::adopt_zero_free(std::move(bytes));
    }
    const Text unchanged = Text::adopt_zero_free(std::move(bytes));
    return utf8_to_gbk(unchanged);
}

Text url_encode(const Text& text, bool keep_alnum, bool as_utf8) {
    if (text.empty()) return {};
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
    return {utf8 ? std::move(*utf8) : std::string(), decoded->bad_bytes};
}

void set_conversion_reporter(std::function<void(const std::string&)> reporter) {
    icu::set_failure_reporter(std::move(reporter));
}

}  // namespace orvu
