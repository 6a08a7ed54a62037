// gunzip_body of a gzip stream that decodes to just under the body cap (some
// 40 MB of stream), against gzip -dc of the same stream in the same run. A
// stream past the cap would time its refusal, not its decoding.
//
//     gunzip_bench [RUNS]   (default 7)

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>

#include "interleaved.hpp"
#include "web/gunzip.hpp"
#include "web/zlib_codec.hpp"

namespace {

// Letters from a small alphabet compress about twofold, like a page would.
std::string sample(std::size_t size) {
    std::mt19937 random(11);
    std::string bytes(size, '\0');
    for (char& byte : bytes)
        byte = static_cast<char>('a' + random() % 16);
    return bytes;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace orvu;
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    const std::string plain = sample(max_gunzip_size - (std::size_t{1} << 20));
    const std::string stream = gzip_compress(plain);
    const std::string path = "/tmp/orvu-gunzip-bench.gz";
    std::ofstream(path, std::ios::binary) << stream;
    const std::string gzip_command = "gzip -dc " + path + " > /dev/null";

    const Bytes body(stream);
    std::size_t decoded = 0;
    const auto ours = [&] { decoded = gunzip_body(body).size(); };
    const auto theirs = [&] {
        if (std::system(gzip_command.c_str()) != 0) std::fprintf(stderr, "gzip failed\n");
    };
    const bench::Pair pair = bench::interleaved_seconds(runs, ours, theirs);
    std::remove(path.c_str());
    std::printf("stream %zu bytes, decoded %zu bytes (expected %zu)\n", stream.size(), decoded,
                plain.size());
    bench::print_comparison("gunzip", pair, "gzip -dc");
    return decoded == plain.size() ? 0 : 1;
}
