#include "text/gbk_tables.hpp"

#include <algorithm>
#include <cstring>
#include <type_traits>

namespace orvu::gbk {

namespace {

bool is_surrogate(char32_t unit) {
    return unit >= 0xD800 && unit <= 0xDFFF;
}
bool is_lead_surrogate(char16_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}
bool is_trail_surrogate(char16_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

constexpr char32_t replacement_character = 0xFFFD;

template <typename Char>
bool is_ascii(Char c) {
    return static_cast<std::make_unsigned_t<Char>>(c) < 0x80;
}

// How many of the sixteen characters from in are ASCII before the first one
// that is not, read a word at a time.
template <typename Char>
std::size_t ascii_prefix_of_sixteen(const Char* in) {
    constexpr std::uint64_t high_bits =
        sizeof(Char) == 1 ? 0x8080808080808080u : 0xFF80FF80FF80FF80u;
    constexpr std::size_t per_word = 8 / sizeof(Char);
    std::array<std::uint64_t, 2 * sizeof(Char)> words;
    std::memcpy(words.data(), in, sizeof(words));
    for (std::size_t i = 0; i < words.size(); ++i) {
        // Little-endian: the lowest set bit belongs to the first character not ASCII.
        if (const std::uint64_t high = words[i] & high_bits)
            return i * per_word +
                   static_cast<std::size_t>(__builtin_ctzll(high)) / (8 * sizeof(Char));
    }
    return 16;
}

// The same for eight bytes, one word.
inline std::size_t ascii_prefix_of_eight(const char* in) {
    std::uint64_t word;
    std::memcpy(&word, in, sizeof(word));
    const std::uint64_t high = word & 0x8080808080808080u;
    return high ? static_cast<std::size_t>(__builtin_ctzll(high)) / 8 : 8;
}

// Output is written into a small buffer that stays in the cache and appended to
// the result a buffer at a time: the result is never zero-filled first, and
// room reserved but not needed is never touched. Characters are written
// through a plain pointer into room asked for beforehand, which the compiler
// keeps in a register (a count kept in the object would have to be read back
// after every byte written, since a byte may alias it).
template <typename Char>
class Output {
  public:
    explicit Output(std::size_t most) { out_.reserve(most); }

    // Room for count more characters, from the pointer given.
    Char* room(std::size_t count) {
        if (buffer_.size() - used_ < count) flush();
        return buffer_.data() + used_;
    }
    void wrote_up_to(const Char* end) { used_ = static_cast<std::size_t>(end - buffer_.data()); }

    // Copies the ASCII characters at the start of in, at most count, as they
    // are, and gives how many there were. Sixteen at a time where it can: the
    // block is copied whole, a loop of a fixed count the compiler turns into a
    // few vector moves, and only its ASCII start is kept.
    template <typename In>
    std::size_t copy_ascii(const In* in, std::size_t count) {
        constexpr std::size_t block = 16;
        std::size_t copied = 0;
        while (copied + block <= count) {
            Char* to = room(block);
            for (std::size_t i = 0; i < block; ++i)
                to[i] = static_cast<Char>(in[copied + i]);
            const std::size_t ascii = ascii_prefix_of_sixteen(in + copied);
            wrote_up_to(to + ascii);
            copied += ascii;
            if (ascii < block) return copied;
        }
        Char* to = room(block);
        for (; copied < count && is_ascii(in[copied]); ++copied)
            *to++ = static_cast<Char>(in[copied]);
        wrote_up_to(to);
        return copied;
    }

    std::basic_string<Char> done() && {
        flush();
        return std::move(out_);
    }

  private:
    void flush() {
        out_.append(buffer_.data(), used_);
        used_ = 0;
    }

    std::basic_string<Char> out_;
    std::array<Char, 8192> buffer_;  // left uninitialised: every unit is written before use
    std::size_t used_ = 0;
};

// The first count (at most sixteen) characters of block at to. Never a byte
// past them: where output is written over its own input, what follows them is
// input still to be read.
void put_first(char* to, const std::array<char, 16>& block, std::size_t count) {
    const char* from = block.data();
    if (count == 16) {
        std::memcpy(to, from, 16);
    } else if (count >= 8) {  // two stores that overlap in the middle
        std::memcpy(to, from, 8);
        std::memcpy(to + count - 8, from + count - 8, 8);
    } else if (count >= 4) {
        std::memcpy(to, from, 4);
        std::memcpy(to + count - 4, from + count - 4, 4);
    } else {
        for (std::size_t i = 0; i < count; ++i)
            to[i] = from[i];
    }
}

// Output written over the input it comes from, for a conversion that never
// writes more than it has read: the write position never passes the read
// position, and every character is read before anything of it is written.
class InPlaceOutput {
  public:
    explicit InPlaceOutput(char* start) : start_(start), to_(start) {}

    char* room(std::size_t) { return to_; }
    void wrote_up_to(char* end) { to_ = end; }

    // As Output's, but each block is read whole before any of it is written.
    std::size_t copy_ascii(const char* in, std::size_t count) {
        constexpr std::size_t block_size = 16;
        std::size_t copied = 0;
        while (copied + block_size <= count) {
            std::array<char, block_size> block;
            std::memcpy(block.data(), in + copied, block_size);
            const std::size_t ascii = ascii_prefix_of_sixteen(block.data());
            put_first(to_, block, ascii);
            to_ += ascii;
            copied += ascii;
            if (ascii < block_size) return copied;
        }
        for (; copied < count && is_ascii(in[copied]); ++copied)
            *to_++ = in[copied];
        return copied;
    }

    std::size_t done() const { return static_cast<std::size_t>(to_ - start_); }

  private:
    char* start_;
    char* to_;
};

// One byte, or two: the packed form of the writer's tables.
char* put_packed(char* to, std::uint16_t bytes) {
    if (bytes >= 0x100) *to++ = static_cast<char>(bytes >> 8);
    *to++ = static_cast<char>(bytes & 0xFF);
    return to;
}

char* put_utf8(char* to, char16_t unit) {
    auto byte = [](unsigned bits) { return static_cast<char>(bits); };
    if (unit < 0x80) {
        *to++ = byte(unit);
    } else if (unit < 0x800) {
        *to++ = byte(0xC0 | unit >> 6);
        *to++ = byte(0x80 | (unit & 0x3F));
    } else {
        *to++ = byte(0xE0 | unit >> 12);
        *to++ = byte(0x80 | (unit >> 6 & 0x3F));
        *to++ = byte(0x80 | (unit & 0x3F));
    }
    return to;
}

// Whatever comes in, the ASCII runs are copied as they are and every other
// character goes through convert_one(to, at), which writes it at to (at most
// most_per_character units), moves to past it and gives its length in input.
template <std::size_t most_per_character, typename Char, typename Output, typename ConvertOne>
void convert_into(std::basic_string_view<Char> in, Output& out, ConvertOne convert_one) {
    constexpr std::size_t batch = 64;  // characters written into one room
    std::size_t at = 0;
    while (at < in.size()) {
        at += out.copy_ascii(in.data() + at, in.size() - at);
        while (at < in.size() && !is_ascii(in[at])) {
            auto* to = out.room(batch * most_per_character);
            for (std::size_t left = batch; left > 0 && at < in.size() && !is_ascii(in[at]); --left)
                at += convert_one(to, at);
            out.wrote_up_to(to);
        }
    }
}

template <typename Out, std::size_t most_per_character, typename Char, typename ConvertOne>
std::basic_string<Out> convert(std::basic_string_view<Char> in, std::size_t most_out,
                               ConvertOne convert_one) {
    Output<Out> out(most_out);
    convert_into<most_per_character>(in, out, convert_one);
    return std::move(out).done();
}

// One UTF-8 sequence at utf8[at], read as ICU reads it: a well-formed one
// gives its code point; else the longest start of one that could still have
// become well-formed (at least one byte) is one U+FFFD, and the byte after it
// starts afresh.
struct CodePoint {
    char32_t value;
    std::size_t length;
};

CodePoint read_utf8(std::string_view utf8, std::size_t at) {
    const auto lead = static_cast<unsigned char>(utf8[at]);
    std::size_t trails = 0;
    unsigned low = 0x80;  // the second byte's range; the later ones are 80-BF
    unsigned high = 0xBF;
    char32_t value = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        trails = 1;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        trails = 2;
        value = lead & 0x0F;
        if (lead == 0xE0) low = 0xA0;   // no overlong forms
        if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        trails = 3;
        value = lead & 0x07;
        if (lead == 0xF0) low = 0x90;   // no overlong forms
        if (lead == 0xF4) high = 0x8F;  // nothing past U+10FFFF
    } else {
        return {replacement_character, 1};
    }
    std::size_t length = 1;
    for (; length <= trails && at + length < utf8.size(); ++length) {
        const auto trail = static_cast<unsigned char>(utf8[at + length]);
        if (trail < low || trail > high) break;
        value = value << 6 | (trail & 0x3F);
        low = 0x80;
        high = 0xBF;
    }
    return {length > trails ? value : replacement_character, length};
}

}  // namespace

// ---- Reader ------------------------------------------------------------------

std::optional<Reader> Reader::learn(const Probe& read) {
    Reader reader;
    if (!reader.learn_bytes(read) || !reader.learn_pairs(read)) return std::nullopt;
    reader.count_readers();
    return reader;
}

void Reader::count_readers() {
    readers_.assign(0x10000, 0);
    auto count = [this](char16_t unit) {
        if (readers_[unit] < 2) ++readers_[unit];
    };
    for (unsigned byte = 0; byte < 256; ++byte) {
        count(alone_[byte]);
        if (alone_at_end_[byte] != alone_[byte]) count(alone_at_end_[byte]);
    }
    for (char16_t unit : pairs_) {
        if (unit != no_pair) count(unit);
    }
}

bool Reader::always_reads_as(std::string_view character, char16_t unit) const {
    if (character.size() == 1) {
        const auto byte = static_cast<unsigned char>(character[0]);
        return !lead_[byte] && alone_[byte] == unit && alone_at_end_[byte] == unit;
    }
    return character.size() == 2 && lead_[static_cast<unsigned char>(character[0])] &&
           pairs_[pair_index(static_cast<unsigned char>(character[0]), character[1])] == unit;
}

// Each byte alone, at the end and before a zero byte, which pairs with nothing.
bool Reader::learn_bytes(const Probe& read) {
    for (unsigned byte = 0; byte < 256; ++byte) {
        const char alone[] = {static_cast<char>(byte), '\0'};
        const std::u16string at_end = read(std::string_view(alone, 1));
        const std::u16string before_zero = read(std::string_view(alone, 2));
        if (at_end.size() != 1 || before_zero.size() != 2 || before_zero[1] != 0) return false;
        if (is_surrogate(at_end[0]) || is_surrogate(before_zero[0])) return false;
        alone_at_end_[byte] = at_end[0];
        alone_[byte] = before_zero[0];
        // The ASCII bytes are copied as they are, and nothing else reads as a
        // zero unit, so a text without zero bytes converts to one without.
        if (byte < 0x80 && (at_end[0] != byte || before_zero[0] != byte)) return false;
        if (byte != 0 && (at_end[0] == 0 || before_zero[0] == 0)) return false;
    }
    return true;
}

// Every pair of bytes, each followed by a zero byte, read at once: a pair read
// as one unit is a character; else the lead stands alone and the second byte
// starts afresh. A zero byte as the first byte stands alone as well: checked
// one pair at a time, since it cannot be told from the zero after the pair.
bool Reader::learn_pairs(const Probe& read) {
    std::string every_pair;
    every_pair.reserve(255 * 255 * 3);
    for (unsigned lead = 1; lead < 256; ++lead) {
        for (unsigned second = 1; second < 256; ++second)
            every_pair += {static_cast<char>(lead), static_cast<char>(second), '\0'};
    }
    const std::u16string units = read(every_pair);
    pairs_.assign(256 * 256, no_pair);
    std::size_t at = 0;
    for (unsigned lead = 1; lead < 256; ++lead) {
        for (unsigned second = 1; second < 256; ++second) {
            const std::size_t end = units.find(u'\0', at);
            if (end == std::u16string::npos) return false;
            const std::u16string_view piece = std::u16string_view(units).substr(at, end - at);
            at = end + 1;
            if (piece.size() == 1 && piece[0] != no_pair && !is_surrogate(piece[0])) {
                pairs_[pair_index(static_cast<unsigned char>(lead), static_cast<char>(second))] =
                    piece[0];
                lead_[lead] = true;
                ever_second_[second] = true;
            } else if (piece != std::u16string{alone_[lead], alone_[second]}) {
                return false;
            }
        }
    }
    if (at != units.size()) return false;
    for (unsigned byte = 0; byte < 0x80; ++byte) {
        if (lead_[byte]) return false;  // the ASCII bytes stand alone
    }
    for (unsigned second = 0; second < 256; ++second) {
        const char pair[] = {'\0', static_cast<char>(second), '\0'};
        if (read(std::string_view(pair, 3)) != std::u16string{0, alone_[second], 0}) return false;
    }
    // Whatever else ICU might do differently shows on the pairs themselves.
    return to_utf16(every_pair) == units;
}

std::u16string Reader::to_utf16(std::string_view gbk) const {
    // No character reads as more than one unit.
    return convert<char16_t, 1>(gbk, gbk.size(), [&](char16_t*& to, std::size_t at) {
        const Character character = character_at(gbk, at);
        *to++ = character.unit;
        return character.length;
    });
}

std::string Reader::to_utf8(std::string_view gbk) const {
    // No unit takes more than three bytes of UTF-8, and no unit is a surrogate.
    return convert<char, 3>(gbk, gbk.size() * 3, [&](char*& to, std::size_t at) {
        const Character character = character_at(gbk, at);
        to = put_utf8(to, character.unit);
        return character.length;
    });
}

// ---- Writer ------------------------------------------------------------------

namespace {

// One or two bytes that the code page wrote for one unit, packed; nothing for
// anything else.
std::optional<std::uint16_t> packed(std::string_view bytes) {
    if (bytes.size() == 1) return static_cast<unsigned char>(bytes[0]);
    // A first byte of zero would read as one byte.
    if (bytes.size() == 2 && bytes[0] != '\0')
        return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[0]) << 8 |
                                          static_cast<unsigned char>(bytes[1]));
    return std::nullopt;
}

// The pieces of written bytes between zero bytes; the text must end in one.
std::optional<std::vector<std::string_view>> pieces_between_zeros(std::string_view bytes) {
    std::vector<std::string_view> pieces;
    while (!bytes.empty()) {
        const std::size_t zero = bytes.find('\0');
        if (zero == std::string_view::npos) return std::nullopt;
        pieces.push_back(bytes.substr(0, zero));
        bytes.remove_prefix(zero + 1);
    }
    return pieces;
}

}  // namespace

std::optional<Writer> Writer::learn(const Probe& write) {
    Writer writer;
    if (!writer.learn_units(write) || !writer.learn_surrogates(write)) return std::nullopt;
    writer.most_per_utf8_byte_ = writer.units_[replacement_character] >= 0x100 ? 2 : 1;
    return writer;
}

// Every unit but zero and the surrogates, each followed by a zero unit, written
// at once; no unit writes as a zero byte but zero itself.
bool Writer::learn_units(const Probe& write) {
    std::u16string every_unit;
    every_unit.reserve(2 * 0x10000);
    for (char32_t unit = 1; unit <= 0xFFFF; ++unit) {
        if (!is_surrogate(unit)) every_unit += {static_cast<char16_t>(unit), u'\0'};
    }
    const std::string bytes = write(every_unit);
    const auto pieces = pieces_between_zeros(bytes);
    if (!pieces || pieces->size() * 2 != every_unit.size()) return false;
    units_.assign(0x10000, 0);
    for (std::size_t i = 0; i < pieces->size(); ++i) {
        const std::optional<Packed> one = packed((*pieces)[i]);
        if (!one) return false;
        units_[every_unit[2 * i]] = *one;
    }
    if (write(std::u16string(1, u'\0')) != std::string(1, '\0')) return false;
    for (char32_t unit = 0; unit < 0x80; ++unit) {
        if (units_[unit] != unit) return false;  // the ASCII units are copied as they are
    }
    return from_utf16(every_unit) == bytes;
}

// A surrogate that stands alone, anywhere, gets one substitute, and so does
// every code point past U+FFFF: no code page of ours has any of them.
bool Writer::learn_surrogates(const Probe& write) {
    std::u16string lone;
    for (char16_t unit = 0xD800; unit <= 0xDFFF; ++unit)
        lone += {unit, u'\0'};
    lone += u'\xD800';  // a lead surrogate at the very end
    const std::string lone_bytes = write(lone);
    const auto substitute = packed(write(u"\xD800"));
    const auto beyond = packed(write(u"\U00010000"));
    if (!substitute || !beyond) return false;
    lone_surrogate_ = *substitute;
    beyond_bmp_ = *beyond;
    for (std::u16string_view probe : {u"\U0001F600", u"\U00020000", u"\U0010FFFF"}) {
        if (packed(write(probe)) != beyond_bmp_) return false;
    }
    return from_utf16(lone) == lone_bytes;
}

std::uint16_t Writer::packed_of(char32_t code_point) const {
    if (code_point > 0xFFFF) return beyond_bmp_;
    return is_surrogate(code_point) ? lone_surrogate_ : units_[code_point];
}

std::string Writer::from_utf16(std::u16string_view units) const {
    // No unit writes as more than two bytes, and a surrogate pair as less.
    return convert<char, 2>(units, units.size() * 2, [&](char*& to, std::size_t at) {
        const char16_t unit = units[at];
        if (is_lead_surrogate(unit) && at + 1 < units.size() && is_trail_surrogate(units[at + 1])) {
            to = put_packed(to, beyond_bmp_);
            return std::size_t{2};
        }
        to = put_packed(to, packed_of(unit));
        return std::size_t{1};
    });
}

// Writes the character at utf8[at] and gives how many bytes it took. Every
// byte of it is read before anything is written. Kept inline in both
// conversions: a call for each character of a page costs a tenth of the time.
[[gnu::always_inline]] inline std::size_t Writer::put_utf8_character(char*& to,
                                                                     std::string_view utf8,
                                                                     std::size_t at) const {
    // Most of a Chinese page: three bytes led by E1 to EF but ED, which take
    // any two trail bytes and make no surrogate.
    const auto lead = static_cast<unsigned char>(utf8[at]);
    if (lead >= 0xE1 && lead <= 0xEF && lead != 0xED && at + 2 < utf8.size()) {
        const auto second = static_cast<unsigned char>(utf8[at + 1]);
        const auto third = static_cast<unsigned char>(utf8[at + 2]);
        if ((second & 0xC0) == 0x80 && (third & 0xC0) == 0x80) {
            to = put_packed(to,
                            units_[(lead & 0x0Fu) << 12 | (second & 0x3Fu) << 6 | (third & 0x3Fu)]);
            return 3;
        }
    }
    return put_other_utf8(to, utf8, at);
}

std::size_t Writer::put_other_utf8(char*& to, std::string_view utf8, std::size_t at) const {
    const CodePoint code_point = read_utf8(utf8, at);
    to = put_packed(to, packed_of(code_point.value));
    return code_point.length;
}

std::string Writer::from_utf8(std::string_view utf8) const {
    return convert<char, 2>(
        utf8, utf8.size() * most_per_utf8_byte_,
        [&](char*& to, std::size_t at) { return put_utf8_character(to, utf8, at); });
}

Writer::AsciiInOtherForms Writer::ascii_in_other_forms() const {
    AsciiInOtherForms ascii;
    auto take_in = [&ascii](Packed form) {
        const unsigned first = form >= 0x100 ? form >> 8 : form;
        if (first < 0x80) ascii.starting.set(first);
        for (unsigned byte : {first, form >= 0x100 ? form & 0xFFu : 0x80u}) {
            if (byte < 0x80) ascii.anywhere.set(byte);
        }
    };
    for (char32_t unit = 0x80; unit <= 0xFFFF; ++unit) {
        if (!is_surrogate(unit)) take_in(units_[unit]);
    }
    take_in(lone_surrogate_);
    take_in(beyond_bmp_);
    return ascii;
}

bool Writer::converts_utf8_in_place() const {
    // A sequence of two or more bytes writes as two at most; a byte read alone
    // is a substitute, which must then take one.
    return most_per_utf8_byte_ == 1;
}

// A few dozen bytes, a group of a page, are done a byte at a time: the blocks
// of sixteen cost more to set up than they save on so short a run.
constexpr std::size_t short_in_place = 64;

std::size_t Writer::from_utf8_in_place(char* utf8, std::size_t size) const {
    const std::string_view in(utf8, size);
    if (size < short_in_place) {
        // The ASCII before the first other character is where it belongs.
        std::size_t at = 0;
        while (at + 8 <= size) {
            const std::size_t ascii = ascii_prefix_of_eight(utf8 + at);
            at += ascii;
            if (ascii < 8) break;
        }
        while (at < size && is_ascii(in[at]))
            ++at;
        char* to = utf8 + at;
        while (at < size) {
            if (is_ascii(in[at])) {
                *to++ = in[at++];
            } else {
                at += put_utf8_character(to, in, at);
            }
        }
        return static_cast<std::size_t>(to - utf8);
    }
    InPlaceOutput out(utf8);
    convert_into<2>(in, out,
                    [&](char*& to, std::size_t at) { return put_utf8_character(to, in, at); });
    return out.done();
}

std::string Writer::from_gbk(const Reader& reader, std::string_view gbk) const {
    // A character of one byte writes as two at most.
    return convert<char, 2>(gbk, gbk.size() * 2, [&](char*& to, std::size_t at) {
        const Reader::Character character = reader.character_at(gbk, at);
        to = put_packed(to, units_[character.unit]);
        return character.length;
    });
}

// ---- RoundTrip ---------------------------------------------------------------

RoundTrip::RoundTrip(const Reader& reader, const Writer& writer)
    : reader_(reader), writer_(writer) {
    for (unsigned lead = 0x80; lead < 256; ++lead) {
        for (unsigned second = 0; second < 256; ++second) {
            const char pair[] = {static_cast<char>(lead), static_cast<char>(second)};
            const Reader::Character character = reader.character_at(std::string_view(pair, 2), 0);
            pair_survives_[lead << 8 | second] =
                character.length == 2 && writer.units_[character.unit] == (lead << 8 | second);
        }
    }
}

bool RoundTrip::survives(std::string_view gbk) const {
    for (std::size_t at = 0; at < gbk.size();) {
        if (at + 16 <= gbk.size()) {
            const std::size_t ascii = ascii_prefix_of_sixteen(gbk.data() + at);
            at += ascii;
            if (ascii == 16) continue;
        } else if (at + 8 <= gbk.size()) {  // most groups are shorter than sixteen bytes
            const std::size_t ascii = ascii_prefix_of_eight(gbk.data() + at);
            at += ascii;
            if (ascii == 8) continue;
        }
        if (at == gbk.size()) break;
        if (is_ascii(gbk[at])) {
            ++at;
        } else if (at + 1 < gbk.size() && pair_survives_[static_cast<unsigned char>(gbk[at]) << 8 |
                                                         static_cast<unsigned char>(gbk[at + 1])]) {
            at += 2;
        } else {
            return false;
        }
    }
    return true;
}

std::string RoundTrip::of(std::string_view gbk) const {
    return survives(gbk) ? std::string(gbk) : writer_.from_gbk(reader_, gbk);
}

std::string RoundTrip::of(std::string&& gbk) const {
    return survives(gbk) ? std::move(gbk) : writer_.from_gbk(reader_, gbk);
}

}  // namespace orvu::gbk
