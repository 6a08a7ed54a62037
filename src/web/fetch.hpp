#pragma once

// One complete HTTP or HTTPS request; the response body comes back undecoded.
// Failure and an empty page look the same: empty Bytes.

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "text/text.hpp"
#include "web/limits.hpp"

namespace orvu {

inline constexpr int method_get = 0;
inline constexpr int method_post = 1;
inline constexpr int method_head = 2;

// The optional parameters of fetch_page, in their order. An in parameter left out
// takes its default; an in-out or out parameter is given by pointing at the
// caller's value, which the fetch then changes in place.
struct FetchOptions {
    std::optional<int> method{};      // 0 GET, 1 POST, 2 HEAD; anything else is GET
    std::optional<Text> post_text{};  // the body when post_bytes is empty
    // In-out. Given, even empty: no platform cookies; the response's cookies are
    // merged with these, and this holds the merged text afterwards.
    Text* cookies = nullptr;
    Text* returned_cookies = nullptr;  // out: the cookies the response set
    // In-out: header lines separated by CR LF; on return, the block that was sent.
    Text* extra_headers = nullptr;
    Text* returned_headers = nullptr;  // out: the raw header block of the final response
    std::optional<bool> no_redirect{};
    Bytes* post_bytes = nullptr;  // in-out: takes the bytes of post_text when empty
    std::optional<Text> proxy{};  // proxy server text; empty: a direct connection
};

Bytes fetch_page(const Text& address, const FetchOptions& options = {});

inline constexpr char default_user_agent[] = "Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)";

// How long a fetch waits. Tests shorten these.
struct FetchTimeouts {
    // To open the connection, TLS handshake included. A site that has not
    // answered in 15 s is down for the user; Windows' own 60 s is past the point
    // where anyone still waits.
    std::chrono::milliseconds connect{15'000};
    // Receiving nothing for this long fails, as on Windows.
    std::chrono::seconds stall{30};
    // The whole fetch, redirects included: a server that drips its answer a
    // byte at a time never trips the stall guard, and a page that has not
    // arrived within a minute will not be waited for. When it strikes after the
    // request went out, the fetch ends with what had arrived, like a failing read.
    std::chrono::milliseconds total{60'000};
};
void set_fetch_timeouts(const FetchTimeouts& timeouts);
FetchTimeouts fetch_timeouts();

// What became of one fetch, for a maintainer's tool (sitecheck): the windows
// never show it. Reported once per fetch_page, on the thread that fetched.
struct FetchReport {
    Text address;
    long status = 0;  // of the last response that arrived; 0 when none did
    std::size_t body_size = 0;
    // Empty when the body arrived whole; else why it is missing or may be cut
    // short, in the HTTP library's words with its code, the system's reason
    // where there is one, or ours: "Failed to connect to 127.0.0.1 port 9 after
    // 0 ms: Couldn't connect to server (curl error 7); system error 111:
    // Connection refused", "SSL peer certificate or SSH remote key was not OK
    // (curl error 60): ...", "cannot open the CA file /x.pem: No such file or
    // directory", "body larger than 67108864 bytes", "not a host name: ...".
    std::string failure;
    // Why the last response, a redirect, was not followed: "from https to http
    // refused", "the scheme \"ftp\" refused", "more than 10 redirects"...;
    // empty when it was not a redirect or the caller asked for none to be followed.
    std::string redirect_not_followed;
};
// Replaces the reporter; an empty one reports nowhere (the default).
void set_fetch_reporter(std::function<void(const FetchReport&)> reporter);

// What a program does while a fetch waits for the network, so that a window
// program keeps painting and answering its window manager during a slow page.
// fetch_page runs on the caller's thread and calls these there: started once,
// keep_waiting about every 10 ms until the exchange ends (and once before it
// starts), ended once, also when the fetch fails or is given up.
class FetchWaiter {
  public:
    virtual ~FetchWaiter() = default;
    virtual void started() {}
    // False gives the fetch up at once: the connection is dropped and the fetch
    // returns empty Bytes, leaving the caller's in-out values as they came, as
    // when no connection could be made. For example a program that is ending.
    virtual bool keep_waiting() = 0;
    virtual void ended() {}
};
// Installs the waiter for every later fetch of the process; nullptr (the
// default) waits without calling anything. The waiter must outlive its use.
void set_fetch_waiter(FetchWaiter* waiter);

// A PEM file trusted in addition to the system store: the build's EXTRA_CA_FILE
// unless a test names another.
void set_extra_ca_file(const std::string& path);
std::string extra_ca_file();

}  // namespace orvu
