#pragma once

// The one place that talks to libcurl: one HTTP/1.1 exchange, with the request
// exactly as given, on a connection kept from an earlier exchange with the same
// host, port, proxy, trust store and cookie mode when there is one (a kept
// connection the server has closed meanwhile is replaced by a new one, the
// request sent again; so is one on which bytes wait that nobody asked for,
// before the request goes out). Redirects, cookies texts and the header block are the
// caller's business; this layer adds nothing of its own to the request beyond
// "Host", "User-Agent" and, with a body, "Content-Length".

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvu::curl {

struct Request {
    // Where to connect. The host is used as it is and never parsed again: one
    // that is no plain host name or IPv4 address (it holds "@", "?", "#", a
    // blank, a control byte...) fails the exchange before anything is sent.
    std::string scheme;  // "http" or "https"
    std::string host;
    int port = 0;
    std::string target;                     // the request line's target, sent as it is
    std::string method;                     // "GET", "POST" or "HEAD"
    std::vector<std::string> header_lines;  // sent in this order, after Host and User-Agent
    std::optional<std::string> body;        // sent with a Content-Length
    std::string user_agent;
    std::string proxy;             // empty: direct; else an HTTP proxy "host:port"
    bool platform_cookies = true;  // take part in the process's one in-memory cookie store
    std::string extra_ca_file;     // PEM trusted besides the system store; empty for none
    std::chrono::milliseconds connect_timeout{15'000};  // TLS handshake included
    std::chrono::seconds stall_timeout{30};             // nothing received for this long
    std::chrono::milliseconds total_timeout{60'000};    // the whole exchange
    std::size_t max_body = 0;  // a longer body ends the exchange as a failure
    // Asked every wait_slice while the exchange runs, and once before it starts;
    // false drops the connection and ends the exchange as abandoned. Empty: the
    // exchange just waits.
    std::function<bool()> keep_waiting;

    // scheme://host:port and the target's path, as a base for a Location.
    std::string address() const;
};

struct Response {
    bool sent = false;         // a connection was made and the request went out
    bool too_large = false;    // the body grew past max_body and was dropped
    bool abandoned = false;    // keep_waiting said no; nothing of the response is kept
    long status = 0;           // 0 when no response arrived
    std::string header_block;  // the raw header block of the response, blank line included
    std::string body;          // what arrived of the body, undecoded
    // Why the exchange did not complete, in libcurl's words and code, or ours
    // ("Timeout was reached (curl error 28): ...", "cannot read the CA file
    // /x: Is a directory"); empty when it did.
    std::string failure;
};

Response perform(const Request& request);

// How often keep_waiting is asked while an exchange waits or receives.
inline constexpr std::chrono::milliseconds wait_slice{10};

// The largest response header block taken in; a longer one (a server that
// sends header lines without end) fails the exchange.
inline constexpr std::size_t max_header_block = 256 * 1024;

// The pieces of an absolute http or https address, for the next request of a
// redirect; nothing for anything else.
struct Location {
    std::string scheme;          // "http" or "https"
    std::string host;            // the host alone: user information is dropped
    int port = 0;                // written, or the scheme's default
    std::string host_for_proxy;  // host, with ":port" unless it is the scheme's default
    std::string target;          // path and query
};
std::optional<Location> resolve_location(const std::string& base, const std::string& reference);

// ---- The platform cookie store ----------------------------------------------
// The one in-memory store of the exchanges with platform_cookies, as lines of
// a Netscape cookie file (web/cookie_store.hpp reads and writes them).

struct CookieLines {
    std::vector<std::string> lines;
    std::string failure;  // libcurl's words when the store could not be read
};
CookieLines platform_cookie_lines();

// Adds one line, in place of the store's cookie of its name, domain and path.
// Empty when done; else libcurl's words. A line libcurl cannot read is dropped
// without a word from it.
std::string add_platform_cookie_line(const std::string& line);

}  // namespace orvu::curl
