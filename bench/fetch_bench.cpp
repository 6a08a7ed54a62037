// fetch_page of a 50 MiB body from a loopback server, against the curl command
// line tool fetching the same address, in turns in the same run. The server
// runs in a process of its own, as it does for curl: sharing the fetching
// process's memory map, its page faults and unmappings would stall ours alone.
//
//     fetch_bench [RUNS]   (default 9)

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "interleaved.hpp"
#include "loopback/test_server.hpp"
#include "web/fetch.hpp"

namespace {

using namespace orvu;

constexpr std::size_t size = std::size_t{50} << 20;

// Serves the body until the pipe's other end closes; tells its port through it.
[[noreturn]] void serve(int to_parent, int from_parent) {
    test::TestServer server(test::TestServer::Kind::http, std::chrono::seconds(1200));
    server.reply_always(test::Reply::ok(std::string(size, 'n')));
    const int port = server.port();
    if (::write(to_parent, &port, sizeof port) != sizeof port) std::_Exit(1);
    char byte;
    while (::read(from_parent, &byte, 1) > 0) {
    }
    std::_Exit(0);
}

// The server's process, ended when this goes.
class ServerProcess {
  public:
    ServerProcess() {
        int up[2], down[2];
        if (::pipe(up) != 0 || ::pipe(down) != 0) std::exit(1);
        child_ = ::fork();
        if (child_ == 0) {
            ::close(up[0]);
            ::close(down[1]);
            serve(up[1], down[0]);
        }
        ::close(up[1]);
        ::close(down[0]);
        to_child_ = down[1];
        if (::read(up[0], &port_, sizeof port_) != sizeof port_) std::exit(1);
        ::close(up[0]);
    }
    ~ServerProcess() {
        ::close(to_child_);
        ::waitpid(child_, nullptr, 0);
    }
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;
    int port() const { return port_; }

  private:
    pid_t child_ = -1;
    int to_child_ = -1;
    int port_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    const ServerProcess server;
    const std::string address = "http://127.0.0.1:" + std::to_string(server.port()) + "/big";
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
