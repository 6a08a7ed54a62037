#include "web/body_buffer.hpp"

#include <algorithm>

namespace orvu {

namespace {

// A body of unknown length grows from here, doubling.
constexpr std::size_t first_growth = std::size_t{64} << 10;

}  // namespace

void BodyBuffer::expect(std::size_t length) {
    bytes_.reserve(length);
}

void BodyBuffer::append(std::string_view bytes) {
    const std::size_t needed = bytes_.size() + bytes.size();
    if (needed > bytes_.capacity()) {
        bytes_.reserve(std::max({needed, 2 * bytes_.capacity(), first_growth}));
    }
    bytes_.append(bytes);
}

}  // namespace orvu
