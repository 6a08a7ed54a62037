/*
 * Wraps zlib for gzip only. GzipInflater keeps one inflate stream across calls to step; each call
 * hands zlib a new input slice and output area, then turns zlib's return code and leftover counts
 * into a Step. gzip_compress deflates a whole buffer in one call. A failed setup is recorded
 * rather than thrown: the decoder keeps zlib's words and answers not_started, and the encoder
 * returns an empty string.
 */
#include "web/zlib_codec.hpp"

#include <zlib.h>

namespace orvu {

namespace {

// Adding 16 to the window bits makes zlib read and write only the gzip header and trailer.
constexpr int gzip_wrapper_only = 16 + MAX_WBITS;  // the gzip header, not zlib's or none

// zlib's message for the stream when it left one, else its general words for
// the code, and the code: "invalid block type (zlib error -3)".
std::string words_of(int code, const z_stream& z) {
    const char* message = z.msg ? z.msg : zError(code);
    return std::string(message) + " (zlib error " + std::to_string(code) + ")";
}

}  // namespace

struct GzipInflater::Stream {
    z_stream z{};
    bool ready = false;
    std::string failure;

    Stream() {
        // The zero-initialised z_stream leaves allocation to zlib's defaults; the outcome is kept
        // so step and the destructor can check it.
        const int code = inflateInit2(&z, gzip_wrapper_only);
        ready = code == Z_OK;
        if (!ready) failure = "inflateInit2: " + words_of(code, z);
    }
    ~Stream() {
        if (ready) inflateEnd(&z);
    }
};

GzipInflater::GzipInflater() : stream_(std::make_unique<Stream>()) {}
// Defaulted here, where Stream is complete, because unique_ptr needs the complete type to delete
// it.
GzipInflater::~GzipInflater() = default;

GzipInflater::Step GzipInflater::step(std::string_view input, std::span<char> output) {
    if (!stream_->ready) return {0, 0, Status::not_started};
    z_stream& z = stream_->z;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
    z.avail_in = static_cast<uInt>(input.size());
    z.next_out = reinterpret_cast<Bytef*>(output.data());
    z.avail_out = static_cast<uInt>(output.size());

    const int result = inflate(&z, Z_NO_FLUSH);
    // The counts come from what zlib left unused: an 8192-byte slice with 100 bytes left over
    // consumed 8092.
    Step step{input.size() - z.avail_in, output.size() - z.avail_out, Status::progress};
    switch (result) {
        case Z_OK: break;
        case Z_STREAM_END: step.status = Status::ended; break;
        case Z_BUF_ERROR: step.status = Status::stuck; break;
        default: stream_->failure = words_of(result, z); return {0, 0, Status::corrupt};
    }
    // Z_OK with nothing moved would let a caller that loops while there is progress spin forever,
    // so it counts as stuck.
    if (step.status == Status::progress && step.consumed == 0 && step.produced == 0) {
        step.status = Status::stuck;
    }
    return step;
}

const std::string& GzipInflater::failure() const {
    return stream_->failure;
}

namespace {
struct DeflateStream {
    z_stream z{};
    bool ready = false;

    DeflateStream() {
        ready = deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, gzip_wrapper_only, 8,
                             Z_DEFAULT_STRATEGY) == Z_OK;
    }
    ~DeflateStream() {
        if (ready) deflateEnd(&z);
    }
};
}  // namespace

std::string gzip_compress(std::string_view bytes) {
    DeflateStream stream;
    if (!stream.ready) return {};
    z_stream& z = stream.z;
    // deflateBound sizes the buffer for the worst case, so one Z_FINISH call can complete the
    // stream; any other result gives an empty string.
    std::string out(deflateBound(&z, static_cast<uLong>(bytes.size())), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    z.avail_in = static_cast<uInt>(bytes.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const bool finished = deflate(&z, Z_FINISH) == Z_STREAM_END;
    out.resize(finished ? z.total_out : 0);
    return out;
}

}  // namespace orvu
