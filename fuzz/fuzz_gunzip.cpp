// gzip bodies, arbitrary and made from arbitrary bytes. Whatever the body, the
// result stays within max_gunzip_size and the report tells what was returned;
// a stream of our own encoder decodes to its bytes, bytes after the member
// change nothing, a stream cut short gives a beginning of them, and a damaged
// one still stays within the cap.
//
// Input: a byte of switches, two bytes of a cut or damage position, then the
// bytes: the body itself (switches even) or what to compress (switches odd;
// with bit 1 set too, the bytes stirred into some 20 KiB that do not compress,
// so the stream spans several of the decoder's 8 KiB input windows).

#include <optional>
#include <string>

#include "fuzz_support.hpp"
#include "web/gunzip.hpp"
#include "web/zlib_codec.hpp"

namespace {

using namespace orvu;

std::optional<GunzipReport> last_report;

// Decodes the body and checks what holds for every body.
Bytes decoded(std::string body) {
    const std::size_t body_size = body.size();
    last_report.reset();
    const Bytes result = gunzip_body(Bytes(std::move(body)));
    FUZZ_CHECK(result.size() <= max_gunzip_size);
    FUZZ_CHECK(last_report && last_report->produced == result.size());
    FUZZ_CHECK(last_report->consumed <= body_size);
    if (last_report->outcome == GunzipReport::Outcome::not_gzip ||
        last_report->outcome == GunzipReport::Outcome::too_large)
        FUZZ_CHECK(result.empty());
    return result;
}

bool begins_with(std::string_view whole, std::string_view beginning) {
    return whole.substr(0, beginning.size()) == beginning;
}

void check_round_trips(std::string_view bytes, std::size_t position) {
    const std::string stream = gzip_compress(bytes);
    FUZZ_CHECK(!stream.empty());
    FUZZ_CHECK(decoded(stream).view() == bytes);
    FUZZ_CHECK(last_report->outcome == GunzipReport::Outcome::whole);
    FUZZ_CHECK(last_report->consumed == stream.size());

    FUZZ_CHECK(decoded(stream + std::string(bytes)).view() == bytes);

    const std::size_t cut = position % stream.size();
    FUZZ_CHECK(begins_with(bytes, decoded(stream.substr(0, cut)).view()));
    FUZZ_CHECK(last_report->outcome != GunzipReport::Outcome::whole);

    std::string damaged = stream;
    damaged[cut] = static_cast<char>(damaged[cut] ^ (1 + position % 255));
    decoded(std::move(damaged));
}

// The bytes over and over, each round mixed with a different stream of noise.
std::string stirred(std::string_view bytes) {
    if (bytes.empty()) return {};
    std::string out(20 * 1024 + bytes.size(), '\0');
    uint32_t state = 1;
    for (std::size_t i = 0; i < out.size(); ++i) {
        state = state * 1664525 + 1013904223;
        out[i] = static_cast<char>(bytes[i % bytes.size()] ^ (state >> 24));
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    set_gunzip_reporter([](const GunzipReport& report) { last_report = report; });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    fuzz::Input input(data, size);
    const uint8_t switches = input.byte();
    const std::size_t position = std::size_t{input.byte()} << 8 | input.byte();
    if (switches & 1) {
        check_round_trips(switches & 2 ? stirred(input.rest()) : std::string(input.rest()),
                          position);
    } else {
        decoded(std::string(input.rest()));
    }
    return 0;
}
