#pragma once

// Pages built against the program's bounds, for the tests and the benchmark
// of those bounds. All are ASCII or UTF-8 bytes.

#include <cstddef>
#include <string>

namespace orvu::test {

// Site 2's result pattern costs a search nearly all it may spend on each of
// the costly lines (five lazy groups, and no "<span" for them to end at); a
// matching line follows each, so every search ends well, and only a limit on
// the whole run stops the page. With the JIT, a line of 5000 segments costs
// about 0.2 s here. `lines` pairs, or as many as fit in `size` when lines is 0.
std::string costly_site2_lines(int segments, int lines, std::size_t size = 0);

// `results` of site 1's search results (the smallest rows its pattern takes),
// then "x" up to `size` bytes: ASCII, which the conversions widen the most.
std::string many_site1_results(int results, std::size_t size);

// `links` of site 3's download links (UTF-8), then "x" up to `size` bytes.
std::string many_site3_links(int links, std::size_t size);

}  // namespace orvu::test
