#pragma once

// Where a response body collects: space for the announced length at once, or
// space that doubles as it fills when the length is not known.

#include <cstddef>
#include <string>
#include <string_view>

namespace orvu {

class BodyBuffer {
  public:
    // Space for a body whose length the server announced.
    void expect(std::size_t length);
    void append(std::string_view bytes);
    std::size_t size() const noexcept { return bytes_.size(); }
    bool empty() const noexcept { return bytes_.empty(); }
    void clear() noexcept { bytes_.clear(); }
    std::string take() && { return std::move(bytes_); }

  private:
    std::string bytes_;
};

}  // namespace orvu
