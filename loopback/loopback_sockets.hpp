#pragma once

// TCP sockets on 127.0.0.1, for the loopback servers and the delay line.

#include <string_view>

namespace orvu::test {

struct BoundSocket {
    int socket;
    int port;
};

// A TCP socket bound to 127.0.0.1 on the port given, or on one that the kernel
// picked for 0. A given port may be taken again at once after a restart.
// Throws std::system_error when the port cannot be had.
BoundSocket bind_loopback_socket(int port = 0);

// The same, listening. Throws std::system_error like bind_loopback_socket.
BoundSocket listen_on_loopback(int port = 0);

// A connected socket, or -1 when nothing accepts on the port.
int connect_to_loopback(int port);

// Sends every byte, going on after an interrupted send; false when the peer
// went away first (no SIGPIPE is raised).
bool send_all(int socket, std::string_view bytes);

}  // namespace orvu::test
