#include "loopback/loopback_sockets.hpp"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>

namespace orvu::test {

namespace {

sockaddr_in loopback_address(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    return address;
}

[[noreturn]] void throw_system_error(const char* what) {
    throw std::system_error(errno, std::generic_category(), what);
}

}  // namespace

BoundSocket bind_loopback_socket(int port) {
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket < 0) throw_system_error("socket");
    // SO_REUSEADDR is set only for a fixed port, so that a port just closed can be bound again.
    if (port != 0) {
        const int on = 1;
        ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    }
    sockaddr_in address = loopback_address(port);
    socklen_t size = sizeof address;
    if (::bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        // close may overwrite errno, so the error is saved around it and the exception reports the
        // bind or getsockname failure.
        const int error = errno;
        ::close(socket);
        errno = error;
        throw_system_error("binding a port on 127.0.0.1");
    }
    return {socket, ntohs(address.sin_port)};
}

BoundSocket listen_on_loopback(int port) {
    const BoundSocket bound = bind_loopback_socket(port);
    if (::listen(bound.socket, SOMAXCONN) != 0) {
        const int error = errno;
        ::close(bound.socket);
        errno = error;
        throw_system_error("listen");
    }
    return bound;
}

// Returns -1 without throwing when no socket can be made or the connection fails, and closes the
// socket in that case.
int connect_to_loopback(int port) {
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket < 0) return -1;
    const sockaddr_in address = loopback_address(port);
    int result;
    do {
        result = ::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    } while (result != 0 && errno == EINTR);
    if (result == 0) return socket;
    ::close(socket);
    return -1;
}

// Loops over partial sends. With MSG_NOSIGNAL, a closed peer gives an error in place of SIGPIPE. A
// send of 0 or a failure gives false.
bool send_all(int socket, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t sent = ::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

}  // namespace orvu::test
