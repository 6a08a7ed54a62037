// Cutting arbitrary addresses: the host is lower-case and holds no "/" (nor a
// ":" unless the port is kept), dropping the port is cutting the kept host at
// its ":", the port is the written one or the scheme's, and the path is "/" or
// the address's own end beginning with "/"; a connection target is a plain host
// and a port of 1 to 65535 that agree with the host and port cut.
//
// Input: a byte of switches, a level count (a signed byte), then the address.

#include <optional>
#include <string>

#include "fuzz_support.hpp"
#include "text/text_ops.hpp"
#include "web/address.hpp"

namespace {

using namespace orvu;
using fuzz::well_formed;

bool holds(const Text& text, const Text& marker) {
    return text_search(text, marker) != -1;
}

void check_host(const Text& address, bool root_domain, std::optional<int> levels) {
    const Text with_port = url_host(address, root_domain, true, levels);
    const Text host = url_host(address, root_domain, false, levels);
    FUZZ_CHECK(well_formed(with_port) && well_formed(host));
    FUZZ_CHECK(text_lower(host) == host);
    FUZZ_CHECK(!holds(host, ":"_t));
    FUZZ_CHECK(!holds(with_port, "/"_t));
    const int colon = text_search(with_port, ":"_t);
    FUZZ_CHECK(host == (colon == -1 ? with_port : text_left(with_port, colon - 1)));
}

void check_port(const Text& address) {
    const Text with_port = url_host(address, false, true);
    const int colon = text_reverse_search(with_port, ":"_t);
    const int port = url_port(address);
    if (colon == -1) {
        FUZZ_CHECK(port == (text_lower(text_left(address, 5)) == "https"_t ? 443 : 80));
    } else {
        FUZZ_CHECK(port == text_to_int(text_right(with_port, with_port.length() - colon)));
    }
}

void check_path(const Text& address) {
    const Text path = url_path(address);
    FUZZ_CHECK(well_formed(path));
    FUZZ_CHECK(text_left(path, 1) == "/"_t);
    FUZZ_CHECK(path == "/"_t || text_right(address, path.length()) == path);
}

// A connection goes only to a plain host and a real port, and only where the
// host piece says nothing but them.
void check_connection_target(const Text& address) {
    const std::optional<ConnectionTarget> target = connection_target(address);
    if (!target) return;
    FUZZ_CHECK(is_host_name(target->host));
    FUZZ_CHECK(target->port >= 1 && target->port <= 65535);
    FUZZ_CHECK(Text(target->host) == url_host(address));
    const Text with_port = url_host(address, false, true);
    FUZZ_CHECK(with_port == Text(target->host) ||
               text_left(with_port, static_cast<int>(target->host.size()) + 1) ==
                   Text(target->host + ":"));
    FUZZ_CHECK(target->port == url_port(address));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    fuzz::Input input(data, size);
    const uint8_t switches = input.byte();
    const int level_count = static_cast<int8_t>(input.byte()) % 8;
    const Text address(input.rest());
    const std::optional<int> levels = switches & 2 ? std::optional<int>(level_count) : std::nullopt;
    check_host(address, switches & 1, levels);
    check_port(address);
    check_path(address);
    check_connection_target(address);
    return 0;
}
