#pragma once

// The GBK crossings of codepage.hpp done by ICU itself, a whole text per call:
// what the table-driven crossings give is held to these by the tests, the fuzz
// target and the benchmarks, and the crossings fall back to them where the
// tables could not be learnt. Unlike a Text, the input may hold zero bytes.

#include <string>
#include <string_view>

namespace orvu::icu_codepage {

std::u16string gbk_to_utf16(std::string_view gbk);
std::string utf16_to_gbk(std::u16string_view units);
std::string gbk_to_utf8(std::string_view gbk);
std::string utf8_to_gbk(std::string_view utf8);

// True when the crossings convert by table: the tables were learnt from ICU
// (on the first call), and ICU reads ill-formed UTF-8 as they do.
bool tables_in_use();

}  // namespace orvu::icu_codepage
