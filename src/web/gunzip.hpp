#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "text/text.hpp"
#include "web/limits.hpp"

namespace orvu {

// Decodes a gzip body (its first member). Never reports an error: a body that is
// not gzip gives empty bytes, a truncated or corrupt one what was decoded before
// the fault. A body that would decode to more than max_gunzip_size gives empty
// bytes rather than exhausting memory. Example: a 200 KiB body of zeros that
// decodes to 200 MiB gives empty bytes.
Bytes gunzip_body(const Bytes& body);

inline constexpr std::size_t max_gunzip_size = max_body_size;

// What became of one decoding, for a maintainer's tool (sitecheck); the
// windows never show it. Reported once per gunzip_body.
struct GunzipReport {
    enum class Outcome {
        whole,        // the end of the gzip member was reached
        not_gzip,     // the body does not begin with a gzip stream (an empty body included)
        corrupt,      // the stream turned out damaged after some output
        truncated,    // the body ended before the stream did
        too_large,    // the output passed max_gunzip_size
        not_started,  // zlib could not set up its decoder
    };
    Outcome outcome = Outcome::whole;
    std::size_t consumed = 0;  // body bytes the decoder took
    std::size_t produced = 0;  // decoded bytes returned
    // zlib's words and code when it stopped on an error ("incorrect header
    // check (zlib error -3)"); empty otherwise.
    std::string zlib_failure;
};
const char* describe(GunzipReport::Outcome outcome);  // "not a gzip stream", ...

// Replaces the reporter; an empty one reports nowhere (the default).
void set_gunzip_reporter(std::function<void(const GunzipReport&)> reporter);

}  // namespace orvu
