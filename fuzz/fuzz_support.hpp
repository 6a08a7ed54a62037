#pragma once

// What every fuzz target shares: a check that ends the run when a property
// breaks, and the reading of an input into a few choice bytes and fields.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "text/text.hpp"

// A broken property ends the run as a crash does, so libFuzzer keeps the input
// and names the property on standard error.
#define FUZZ_CHECK(condition)                                               \
    do {                                                                    \
        if (!(condition)) orvu::fuzz::fail(#condition, __FILE__, __LINE__); \
    } while (false)

namespace orvu::fuzz {

[[noreturn]] inline void fail(const char* property, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: property broken: %s\n", file, line, property);
    std::fflush(stderr);
    __builtin_trap();
}

// An input: leading bytes that choose what the run does, then fields separated
// by zero bytes. A zero byte is the natural separator, since a Text ends at one.
class Input {
  public:
    Input(const uint8_t* data, std::size_t size)
        : rest_(reinterpret_cast<const char*>(data), size) {}

    // The next byte, or 0 once the input is used up.
    uint8_t byte() {
        if (rest_.empty()) return 0;
        const auto first = static_cast<uint8_t>(rest_.front());
        rest_.remove_prefix(1);
        return first;
    }

    // The bytes up to the next zero byte, which is passed over, or up to the end.
    std::string_view field() {
        const std::size_t end = std::min(rest_.find('\0'), rest_.size());
        const std::string_view taken = rest_.substr(0, end);
        rest_.remove_prefix(std::min(end + 1, rest_.size()));
        return taken;
    }

    std::string_view rest() const { return rest_; }

  private:
    std::string_view rest_;
};

// What the Text type promises: no zero byte inside, one at the end.
inline bool well_formed(const Text& text) {
    return text.view().find('\0') == std::string_view::npos && text.c_str()[text.size()] == '\0' &&
           std::strlen(text.c_str()) == text.size();
}

inline bool contains(std::string_view haystack, std::string_view needle) {
    return haystack.find(needle) != std::string_view::npos;
}

}  // namespace orvu::fuzz
