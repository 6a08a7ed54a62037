/*
 * Gives tests readable failure output and hex helpers. The PrintTo overloads let gtest show Text
 * and Bytes as quoted strings, with unprintable bytes written as \x escapes. bytes_from_hex and
 * hex_of turn spaced hex digits into bytes and back, so expected values can be written as hex.
 */
#include "support/text_support.hpp"

#include <stdexcept>

#include "text/hex_escape.hpp"

namespace orvu {

namespace {
void print_escaped(std::string_view bytes, std::ostream* out) {
    *out << '"';
    for (char c : bytes) {
        auto byte = static_cast<unsigned char>(c);
        // Printable ASCII passes through as it is. A backslash or quote is hex-escaped like any
        // other byte, so the quoted output stays unambiguous.
        if (byte >= 0x20 && byte < 0x7F && c != '\\' && c != '"') {
            *out << c;
        } else {
            std::string escaped = "\\x";
            append_hex(escaped, byte);
            *out << escaped;
        }
    }
    *out << '"';
}
}  // namespace

void PrintTo(const Text& text, std::ostream* out) {
    print_escaped(text.view(), out);
}

void PrintTo(const Bytes& bytes, std::ostream* out) {
    *out << bytes.size() << " bytes ";
    // Only the first 512 bytes are shown, followed by "...", so a large buffer does not flood the
    // failure message. The size printed first still gives the full length.
    print_escaped(bytes.view().substr(0, 512), out);
    if (bytes.size() > 512) *out << "...";
}

namespace test {

std::string bytes_from_hex(std::string_view hex) {
    std::string bytes;
    int high = -1;
    for (char c : hex) {
        if (c == ' ') continue;
        int value = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                           : throw std::invalid_argument("not a hex digit");
        // The first digit of a pair waits in high, with -1 meaning no digit is pending. The second
        // digit completes the byte: "B5" gives 0xB5. Blanks are skipped anywhere, even between the
        // two digits of a pair.
        if (high < 0) {
            high = value;
        } else {
            bytes.push_back(static_cast<char>(high << 4 | value));
            high = -1;
        }
    }
    if (high >= 0) throw std::invalid_argument("odd number of hex digits");
    return bytes;
}

Text text_from_hex(std::string_view hex) {
    return Text(bytes_from_hex(hex));
}

std::string hex_of(std::string_view bytes) {
    std::string hex;
    for (char c : bytes) {
        auto byte = static_cast<unsigned char>(c);
        if (!hex.empty()) hex.push_back(' ');
        append_hex(hex, byte);
    }
    return hex;
}

}  // namespace test
}  // namespace orvu
