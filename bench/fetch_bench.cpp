// fetch_page of a 50 MiB body from a loopback server, against the curl command
// line tool fetching the same address, in turns in the same run. The server
// runs in a process of its own, as it does for curl: sharing the fetching
// process's memory map, its page faults and unmappings would stall ours alone.
// It writes every answer from one buffer made beforehand, so that the clients
// are timed rather than the server: making a fresh 50 MiB copy of the answer
// for each request, as the test server's scripts do, took it longer than
// either client took to read it.
//
// The body is dropped at once; the first fetch's time is printed apart.
//
//     fetch_bench [RUNS]   (default 9)

#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "interleaved.hpp"
#include "loopback/loopback_sockets.hpp"
#include "loopback/test_server.hpp"
#include "web/fetch.hpp"

namespace {

using namespace orvu;

constexpr std::size_t size = std::size_t{50} << 20;

// Reads a request up to the blank line after its headers; false when the
// client went away first.
bool read_request(int client) {
    std::string head;
    char buffer[4096];
    while (head.find("\r\n\r\n") == std::string::npos) {
        const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
        if (got <= 0) return false;
        head.append(buffer, static_cast<std::size_t>(got));
    }
    return true;
}

// Answers one request per connection, one connection at a time, until the
// pipe's other end closes; tells its port through the other pipe.
[[noreturn]] void serve(int to_parent, int from_parent) {
    const std::string answer = test::Reply::ok(std::string(size, 'n')).bytes;
    const test::BoundSocket listening = test::listen_on_loopback();
    if (::write(to_parent, &listening.port, sizeof listening.port) != sizeof listening.port)
        std::_Exit(1);
    for (;;) {
        pollfd waits[2] = {{listening.socket, POLLIN, 0}, {from_parent, POLLIN, 0}};
        if (::poll(waits, 2, -1) < 0) continue;
        if (waits[1].revents) std::_Exit(0);  // the parent is done (or gone)
        const int client = ::accept(listening.socket, nullptr, nullptr);
        if (client < 0) continue;
        if (read_request(client)) test::send_all(client, answer);
        ::close(client);
    }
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
    // The first of each is left out: libraries loading, caches filling, and
    // ours reading into fresh memory, where later fetches take the storage the
    // body before them left (as a program fetching page after page does).
    const double first_ours = bench::seconds_of(ours);
    const double first_theirs = bench::seconds_of(theirs);
    const bench::Pair pair = bench::interleaved_seconds(runs, ours, theirs);
    std::printf("bodies of the wrong size: %zu\n", wrong_sizes);
    std::printf("first fetch, left out below: ours %.1f ms, curl %.1f ms\n", first_ours * 1e3,
                first_theirs * 1e3);
    bench::print_comparison("fetch 50 MiB on loopback", pair, "curl -s -o /dev/null");
}
