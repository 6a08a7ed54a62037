// fetch_page of a 50 MiB body from a loopback server, against the curl command
// line tool fetching the same address, in turns in the same run.
//
//     fetch_bench [RUNS]   (default 9)

#include <cstdio>
#include <cstdlib>
#include <string>

#include "interleaved.hpp"
#include "loopback/test_server.hpp"
#include "web/fetch.hpp"

int main(int argc, char** argv) {
    using namespace orvu;
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    constexpr std::size_t size = std::size_t{50} << 20;
    test::TestServer server(test::TestServer::Kind::http, std::chrono::seconds(1200));
    server.reply_always(test::Reply::ok(std::string(size, 'n')));
    const std::string address = server.origin() + "/big";
    const std::string curl_command = "curl -s -o /dev/null '" + address + "'";

    std::size_t wrong_sizes = 0;
    const auto ours = [&] { wrong_sizes += fetch_page(Text(address)).size() != size; };
    const auto theirs = [&] {
        if (std::system(curl_command.c_str()) != 0) std::fprintf(stderr, "curl failed\n");
    };
    ours();  // the first of each is left out: libraries loading, caches filling
    theirs();
    const bench::Pair pair = bench::interleaved_seconds(runs, ours, theirs);
    std::printf("bodies of the wrong size: %zu\n", wrong_sizes);
    bench::print_comparison("fetch 50 MiB on loopback", pair, "curl -s -o /dev/null");
}
