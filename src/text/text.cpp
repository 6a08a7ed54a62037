/*
 * Builds Text values that never hold a zero byte. The constructor copies up to the first zero,
 * adopt takes over a string and cuts it there, and adopt_zero_free skips the search; body_as_text
 * copies or takes over accordingly.
 */
#include "text/text.hpp"

#include <cassert>

namespace orvu {

namespace {
// With no zero, find gives npos and substr keeps everything: "ab\0c" gives "ab", "abc" stays
// "abc".
std::string_view up_to_first_zero(std::string_view bytes) {
    return bytes.substr(0, bytes.find('\0'));
}
}  // namespace

Text::Text(std::string_view bytes) : bytes_(up_to_first_zero(bytes)) {}

Text Text::adopt(std::string&& bytes) {
    Text text;
    text.bytes_ = std::move(bytes);
    // Shrinking in place keeps the adopted storage instead of copying it.
    text.bytes_.resize(up_to_first_zero(text.bytes_).size());
    return text;
}

Text Text::adopt_zero_free(std::string&& bytes) {
    assert(bytes.find('\0') == std::string::npos);
    Text text;
    text.bytes_ = std::move(bytes);
    return text;
}

Text& Text::operator+=(const Text& more) {
    bytes_ += more.bytes_;
    return *this;
}

Text body_as_text(const Bytes& body) {
    return Text(body.view());
}

Text body_as_text(Bytes&& body) {
    return Text::adopt(std::move(body).release());
}

}  // namespace orvu
