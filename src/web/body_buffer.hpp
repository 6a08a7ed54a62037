#pragma once

// Where a response body collects. A large body is read into memory that the
// kernel is asked to back with huge pages: filling 50 MiB then takes a few
// dozen page faults instead of thirteen thousand, which otherwise cost as much
// as the transfer itself. The storage of an earlier large body, kept when it
// went away, is taken first: it needs no clearing at all.

#include <cstddef>
#include <string>
#include <string_view>

namespace orvu {

class BodyBuffer {
  public:
    // Room for a body whose length the server announced.
    void expect(std::size_t length);
    void append(std::string_view bytes);
    std::size_t size() const noexcept { return bytes_.size(); }
    bool empty() const noexcept { return bytes_.empty(); }
    void clear() noexcept { bytes_.clear(); }
    std::string take() && { return std::move(bytes_); }

  private:
    void reserve(std::size_t capacity);
    std::string bytes_;
};

// Smaller areas gain too little from huge pages to be worth asking.
inline constexpr std::size_t huge_page_threshold = std::size_t{4} << 20;

}  // namespace orvu
