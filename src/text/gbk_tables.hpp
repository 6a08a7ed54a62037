#pragma once

// GBK (code page 936 as ICU's "windows-936" has it) against UTF-16 and UTF-8 by
// table. The tables hold ICU's own answers, asked once for every byte, byte
// pair and UTF-16 unit, so a page converts in one pass without ICU and still
// gets exactly what ICU gives it, substitutes included. They know nothing of
// ICU: whoever learns them hands in the conversion to ask.
//
// What the tables rest on, and learning checks: GBK characters are one byte or
// two; a lead byte that cannot pair with the byte after it stands alone and
// that byte starts afresh; every character reads as one unit, never a
// surrogate; every unit writes as one or two bytes. A conversion that breaks
// any of this is not learnt, and its caller keeps to ICU.

#include <array>
#include <bitset>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvu::gbk {

// GBK bytes read as UTF-16.
class Reader {
  public:
    // What the code page makes of some GBK bytes.
    using Probe = std::function<std::u16string(std::string_view)>;
    static std::optional<Reader> learn(const Probe& read);

    std::u16string to_utf16(std::string_view gbk) const;
    std::string to_utf8(std::string_view gbk) const;

    // The unit of the character at gbk[at], and how many bytes it takes.
    struct Character {
        char16_t unit;
        std::size_t length;
    };
    Character character_at(std::string_view gbk, std::size_t at) const {
        const auto lead = static_cast<unsigned char>(gbk[at]);
        if (at + 1 == gbk.size()) return {alone_at_end_[lead], 1};
        if (lead_[lead]) {
            const char16_t paired = pairs_[pair_index(lead, gbk[at + 1])];
            if (paired != no_pair) return {paired, 2};
        }
        return {alone_[lead], 1};
    }

    // True when no lead byte pairs with this byte: it always starts a character.
    bool always_starts_character(unsigned char byte) const { return !ever_second_[byte]; }

    // How many GBK characters read as the unit (a byte, a pair, a lead byte
    // standing alone, in the middle of a text or at its end): 0, 1, or 2 for
    // two or more.
    int characters_reading_as(char16_t unit) const { return readers_[unit]; }

    // True when the bytes are one character that reads as the unit wherever it
    // stands, at the end of a text too.
    bool always_reads_as(std::string_view character, char16_t unit) const;

  private:
    // Marks a pair whose lead stands alone. No code page reads a pair as U+FFFF,
    // a noncharacter; learning checks it.
    static constexpr char16_t no_pair = 0xFFFF;
    static std::size_t pair_index(unsigned char lead, char trail) {
        return static_cast<std::size_t>(lead) << 8 | static_cast<unsigned char>(trail);
    }

    bool learn_bytes(const Probe& read);
    bool learn_pairs(const Probe& read);
    void count_readers();

    std::array<char16_t, 256> alone_{};         // a byte that does not pair with the next one
    std::array<char16_t, 256> alone_at_end_{};  // the last byte of the text
    std::array<bool, 256> lead_{};              // pairs with some byte
    std::array<bool, 256> ever_second_{};       // some lead byte pairs with it
    std::vector<char16_t> pairs_;               // by lead << 8 | second byte
    std::vector<std::uint8_t> readers_;         // by unit: characters_reading_as
};

// UTF-16 and UTF-8 written as GBK.
class Writer {
  public:
    // What the code page makes of some UTF-16 units.
    using Probe = std::function<std::string(std::u16string_view)>;
    static std::optional<Writer> learn(const Probe& write);

    std::string from_utf16(std::u16string_view units) const;
    // UTF-8 is read as ICU reads it: each maximal part of an ill-formed
    // sequence is one U+FFFD.
    std::string from_utf8(std::string_view utf8) const;
    // True when no UTF-8 writes as more bytes than it takes, so that it can be
    // converted where it lies: false when the substitute takes two bytes.
    bool converts_utf8_in_place() const;
    // from_utf8, written over the UTF-8 itself; gives the length of the GBK,
    // which starts at utf8. Only where converts_utf8_in_place().
    std::size_t from_utf8_in_place(char* utf8, std::size_t size) const;

    // GBK read as UTF-16 by the reader and written back, a character at a time.
    std::string from_gbk(const Reader& reader, std::string_view gbk) const;

    // The ASCII bytes in what characters other than ASCII ones, and the
    // substitutes, are written as: those that start such a form ("?", the
    // substitute for a character GBK lacks), and those anywhere in one (the
    // second byte of many a pair is an ASCII letter).
    struct AsciiInOtherForms {
        std::bitset<128> starting;
        std::bitset<128> anywhere;
    };
    AsciiInOtherForms ascii_in_other_forms() const;

  private:
    // One or two bytes: below 0x100 the byte itself, else the first byte (never
    // zero) in the high half and the second in the low half.
    using Packed = std::uint16_t;

    bool learn_units(const Probe& write);
    bool learn_surrogates(const Probe& write);
    Packed packed_of(char32_t code_point) const;
    std::size_t put_utf8_character(char*& to, std::string_view utf8, std::size_t at) const;
    std::size_t put_other_utf8(char*& to, std::string_view utf8, std::size_t at) const;
    friend class RoundTrip;

    std::vector<Packed> units_;  // every unit but the surrogates
    Packed lone_surrogate_ = 0;
    Packed beyond_bmp_ = 0;  // every code point past U+FFFF
    std::size_t most_per_utf8_byte_ = 1;
};

// GBK read as UTF-16 and written back: the bytes themselves for every
// character that survives the way, the substitute for one that does not (a
// lead byte standing alone, ...).
class RoundTrip {
  public:
    RoundTrip(const Reader& reader, const Writer& writer);
    std::string of(std::string_view gbk) const;
    // The same, handing back gbk itself, storage and all, when it survives.
    std::string of(std::string&& gbk) const;

  private:
    // True when the text is ASCII and pairs that come back as themselves,
    // which is nearly every text, told from a table small enough for the
    // fastest cache; false too for a text that would survive otherwise.
    bool survives(std::string_view gbk) const;

    const Reader& reader_;
    const Writer& writer_;
    std::bitset<256 * 256> pair_survives_;  // by lead << 8 | second byte
};

}  // namespace orvu::gbk
