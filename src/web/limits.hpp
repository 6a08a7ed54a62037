#pragma once

#include <cstddef>

namespace orvu {

// The largest page the program takes in, as fetched and as decoded from gzip.
// A search or download page is a few hundred KiB; one past this size is no page
// but a site gone wrong or hostile, and the flows would need several copies of it.
inline constexpr std::size_t max_body_size = std::size_t{64} << 20;

}  // namespace orvu
