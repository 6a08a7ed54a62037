#pragma once

// Cutting a web address into the pieces a request needs. Addresses come with
// "https://" or "http://" or with no scheme at all; whatever the input, the
// routines give a text or a number, and a malformed address gives pieces with
// which the connection later fails.

#include <optional>
#include <string>
#include <string_view>

#include "text/text.hpp"

namespace orvu {

// The host, lower-cased. Default mode: up to the first "/" after the scheme;
// root_domain keeps the last two labels. Levels mode (levels given, 0 included):
// counts dots from the end instead. keep_port keeps ":port".
Text url_host(const Text& address, bool root_domain = false, bool keep_port = false,
              std::optional<int> levels = {});

// The port written in the address; else 443 when it begins with "https", else 80.
int url_port(const Text& address);

// The first "/" after the host and everything behind it, or "/".
Text url_path(const Text& address);

// Where a connection to the address goes. The host piece (url_host with the
// port kept) must be a host name or an IPv4 literal (ASCII letters, digits,
// ".", "-", "_"), optionally followed by ":" and a port of one to five digits
// from 1 to 65535, and nothing else; the port is otherwise url_port's.
// Nothing for any other piece: "a@b", "h:1#@h:2", "h:1:2", "h:", "h:0",
// "[::1]:80", an empty host. A connection is made only to what this gives.
struct ConnectionTarget {
    std::string host;
    int port = 0;
};
std::optional<ConnectionTarget> connection_target(const Text& address);

// Whether host is a host name or an IPv4 literal as connection_target takes it.
bool is_host_name(std::string_view host);

}  // namespace orvu
