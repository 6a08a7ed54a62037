#pragma once

// A byte written as two hex digits, the one way the program spells bytes out:
// percent-escaped in addresses ("%0A"), and in patterns and on terminals
// behind a backslash ("\x{0A}", "\x0A").

#include <string>

namespace orvu {

// Appends the byte's two upper-case hex digits: 0x1B gives "1B".
inline void append_hex(std::string& out, unsigned char byte) {
    static constexpr char digits[] = "0123456789ABCDEF";
    out += digits[byte >> 4];
    out += digits[byte & 0x0F];
}

// Appends "%" and the byte's two hex digits: 0x0A gives "%0A".
inline void append_percent_escaped(std::string& out, unsigned char byte) {
    out += '%';
    append_hex(out, byte);
}

}  // namespace orvu
