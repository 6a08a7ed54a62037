#pragma once

// The one place that talks to ICU. Conversions take the whole input and never
// fail on content: malformed bytes and unmappable characters become ICU's
// substitute characters. Code pages are the Windows numbers; 0 (ANSI), 1 (OEM)
// and 936 are all GBK ("windows-936"), 65001 is UTF-8.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace orvu::icu {

// Asked between chunks of a long conversion: false stops it, which then gives
// nothing. A page of bad bytes takes seconds to convert.
using KeepGoing = std::function<bool()>;

// Bytes in the code page to UTF-16; nothing when the code page is unknown.
std::optional<std::u16string> decode(std::string_view bytes, int code_page,
                                     const KeepGoing& keep_going = {});

// Bytes in the code page to UTF-16, also telling how many bytes were no
// character of it: each such run of bytes becomes U+FFFD. Nothing when the code
// page is unknown. A fresh converter per call, as a whole file is converted.
struct Counted {
    std::u16string units;
    std::size_t bad_bytes = 0;
};
std::optional<Counted> decode_counting(std::string_view bytes, int code_page);

// UTF-16 to bytes in the code page; nothing when the code page is unknown.
std::optional<std::string> encode(std::u16string_view units, int code_page);

// Bytes in one code page to bytes in another, the same as encode(decode(...))
// but through a small UTF-16 buffer rather than one for the whole text: a page
// of N bytes takes about N bytes more, not 3N. Nothing when a code page is
// unknown.
std::optional<std::string> transcode(std::string_view bytes, int from_code_page, int to_code_page,
                                     const KeepGoing& keep_going = {});

// Told of each conversion that ICU failed, in ICU's words: "ucnv_toUnicode
// failed: U_ILLEGAL_ARGUMENT_ERROR". Such a conversion gives nothing rather
// than the part before the failure. Empty: told nowhere (the default).
void set_failure_reporter(std::function<void(const std::string&)> reporter);

// Canonical decomposition (NFD): precomposed characters become a base character
// followed by combining marks.
std::u16string canonical_decomposition(std::u16string_view units);

}  // namespace orvu::icu
