#include "loopback/delay_line.hpp"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <deque>
#include <list>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <thread>

#include "loopback/loopback_sockets.hpp"

namespace orvu::test {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// How often a waiting thread looks at the stop flag.
constexpr auto poll_interval = 20ms;
constexpr std::size_t chunk_size = 64 * 1024;

// A socket closed when it goes.
class Socket {
  public:
    explicit Socket(int descriptor = -1) noexcept : descriptor_(descriptor) {}
    ~Socket() {
        if (descriptor_ >= 0) ::close(descriptor_);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int get() const noexcept { return descriptor_; }

  private:
    int descriptor_;
};

// Small pieces go out at once: the delay is the line's, not Nagle's.
void send_at_once(int socket) {
    const int on = 1;
    ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

struct Piece {
    Clock::time_point due;
    std::string bytes;
};

}  // namespace

class DelayLine::Relay {
  public:
    Relay(int target_port, std::chrono::milliseconds one_way, std::chrono::seconds lifetime)
        : Relay(listen_on_loopback(), target_port, one_way, lifetime) {}

    ~Relay() {
        stopping_ = true;
        acceptor_.join();
    }
    Relay(const Relay&) = delete;
    Relay& operator=(const Relay&) = delete;

    int port() const { return port_; }
    std::size_t connection_count() const { return connection_count_; }

  private:
    Relay(BoundSocket listening, int target_port, std::chrono::milliseconds one_way,
          std::chrono::seconds lifetime)
        : listener_(listening.socket),
          port_(listening.port),
          target_port_(target_port),
          one_way_(one_way),
          stop_at_(Clock::now() + lifetime),
          acceptor_([this] { accept_loop(); }) {}

    // One client and its connection to the target, a thread for each way.
    struct Link {
        Link(int client_socket, int target_socket) : client(client_socket), target(target_socket) {}
        Socket client, target;
        std::thread to_target, to_client;
    };

    bool stopped() const { return stopping_ || Clock::now() >= stop_at_; }

    void accept_loop() {
        std::list<Link> links;
        while (!stopped()) {
            pollfd listening{listener_.get(), POLLIN, 0};
            if (::poll(&listening, 1, static_cast<int>(poll_interval.count())) > 0) {
                accept_one(links);
            }
        }
        stopping_ = true;
        for (Link& link : links) {
            // Wakes a thread blocked in a write to a peer that no longer reads.
            ::shutdown(link.client.get(), SHUT_RDWR);
            ::shutdown(link.target.get(), SHUT_RDWR);
            if (!link.to_target.joinable()) continue;
            link.to_target.join();
            link.to_client.join();
        }
    }

    void accept_one(std::list<Link>& links) {
        const int client = ::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) return;
        ++connection_count_;
        const int target = connect_to_loopback(target_port_);
        Link& link = links.emplace_back(client, target);
        if (target < 0) return;  // the client sees its connection closed
        send_at_once(client);
        send_at_once(target);
        link.to_target = std::thread([this, &link] { pass(link.client.get(), link.target.get()); });
        link.to_client = std::thread([this, &link] { pass(link.target.get(), link.client.get()); });
    }

    // Bytes from `from` reach `to` one_way_ after they arrived, in order; the
    // end of `from` reaches `to` likewise, as the end of its sending.
    void pass(int from, int to) {
        std::deque<Piece> line;
        bool ended = false;
        std::string buffer(chunk_size, '\0');
        while (!stopped() && !(ended && line.empty())) {
            if (!ended && wait_readable(from, wait_for(line))) {
                const ssize_t received = ::recv(from, buffer.data(), buffer.size(), 0);
                if (received <= 0) {
                    ended = true;
                } else {
                    line.push_back({Clock::now() + one_way_,
                                    buffer.substr(0, static_cast<std::size_t>(received))});
                }
            } else if (ended && !line.empty()) {
                std::this_thread::sleep_for(wait_for(line));
            }
            while (!line.empty() && line.front().due <= Clock::now()) {
                if (!send_all(to, line.front().bytes)) return;
                line.pop_front();
            }
        }
        ::shutdown(to, SHUT_WR);
    }

    // Until the next piece is due, or the next look at the stop flag.
    static std::chrono::milliseconds wait_for(const std::deque<Piece>& line) {
        if (line.empty()) return poll_interval;
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(line.front().due - Clock::now());
        return std::clamp<std::chrono::milliseconds>(left, 0ms, poll_interval);
    }

    static bool wait_readable(int socket, std::chrono::milliseconds timeout) {
        pollfd readable{socket, POLLIN, 0};
        return ::poll(&readable, 1, static_cast<int>(timeout.count())) > 0;
    }

    Socket listener_;
    const int port_;
    const int target_port_;
    const std::chrono::milliseconds one_way_;
    const Clock::time_point stop_at_;
    std::atomic<bool> stopping_{false};
    std::atomic<std::size_t> connection_count_{0};
    std::thread acceptor_;  // last: it starts once all else is in place
};

DelayLine::DelayLine(int target_port, std::chrono::milliseconds one_way,
                     std::chrono::seconds lifetime)
    : relay_(std::make_unique<Relay>(target_port, one_way, lifetime)) {}

DelayLine::~DelayLine() = default;

int DelayLine::port() const {
    return relay_->port();
}

std::size_t DelayLine::connection_count() const {
    return relay_->connection_count();
}

}  // namespace orvu::test
