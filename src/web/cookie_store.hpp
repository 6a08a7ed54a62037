#pragma once

// The platform's cookie store, one by one: the process's one in-memory store
// that every fetch with platform cookies reads and writes. The windows' browser
// engine keeps a store of its own and crosses its cookies over with these, so
// that the fetches and the engine send what either of them was given.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvu {

struct StoredCookie {
    std::string name;
    std::string value;                // bytes as the server sent them
    std::string domain;               // without a leading dot
    bool include_subdomains = false;  // false: sent to that very host alone (host-only)
    std::string path = "/";
    bool secure = false;       // sent over HTTPS only
    bool http_only = false;    // hidden from a page's scripts
    std::int64_t expires = 0;  // seconds since 1970 (UTC); 0 for a session cookie

    bool operator==(const StoredCookie&) const = default;
};

// One line of a Netscape cookie file, the form the store reads and writes:
// "[#HttpOnly_][.]domain TAB TRUE|FALSE TAB path TAB TRUE|FALSE TAB expires
// TAB name TAB value", the leading dot and the first TRUE for a domain cookie.
// Nothing for what a line cannot carry: a tab, CR, LF or zero byte in a field,
// an empty name, domain or path, a domain with a dot of its own in front, a
// name that starts with "#" (a comment), an expiry below 0.
std::optional<std::string> netscape_line(const StoredCookie& cookie);

// The cookie of a line; nothing for a comment, a blank line, or a line with
// anything but seven fields as netscape_line writes them.
std::optional<StoredCookie> parse_netscape_line(std::string_view line);

struct PlatformCookies {
    std::vector<StoredCookie> cookies;
    std::string failure;  // empty when the store could be read
};

// Every cookie the store holds that has not expired.
PlatformCookies platform_cookies();

// Stores the cookie in place of the one of its name, domain, kind and path;
// one whose expiry has passed removes that one. Empty when done; else why not.
std::string add_platform_cookie(const StoredCookie& cookie);

}  // namespace orvu
