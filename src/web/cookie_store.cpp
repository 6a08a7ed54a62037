/*
 * Converts between StoredCookie and the Netscape cookie-file lines that curl's cookie-line calls
 * read and write. platform_cookies lists the store's lines, parses each one, and keeps only those
 * that parse and have not expired. add_platform_cookie first renders the cookie as a line, and
 * refuses it when no line can carry it. For cookies that pass its checks, parse_netscape_line
 * reads back what netscape_line writes.
 */
#include "web/cookie_store.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>

#include "web/curl_client.hpp"

namespace orvu {

namespace {

constexpr std::string_view http_only_prefix = "#HttpOnly_";

// A byte that would end the field or the line, or cut the store's C string short.
bool fits_a_field(std::string_view field) {
    // The explicit length of 4 keeps the zero byte in the set; a plain literal would end just
    // before it.
    return field.find_first_of(std::string_view("\t\r\n\0", 4)) == std::string_view::npos;
}

std::string_view flag(bool on) {
    return on ? "TRUE" : "FALSE";
}

// The store reads its flags in any letter case.
std::optional<bool> parse_flag(std::string_view field) {
    const auto equals = [field](std::string_view word) {
        // Only the field's lowercase ASCII letters are upper-cased before the compare, so "true"
        // and "True" both match. The four-iterator std::equal also fails when the lengths differ.
        return std::equal(field.begin(), field.end(), word.begin(), word.end(), [](char a, char b) {
            return (a >= 'a' && a <= 'z' ? static_cast<char>(a - 'a' + 'A') : a) == b;
        });
    };
    if (equals("TRUE")) return true;
    if (equals("FALSE")) return false;
    return std::nullopt;
}

std::optional<std::int64_t> parse_expiry(std::string_view field) {
    std::int64_t expires = 0;
    // from_chars takes a leading '-' for a signed type, so it is refused separately. The end check
    // refuses trailing bytes ("12a" stops at 'a'). A value too large for int64 comes back as an
    // error.
    const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), expires);
    if (field.empty() || field.front() == '-' || error != std::errc() ||
        end != field.data() + field.size()) {
        return std::nullopt;
    }
    return expires;
}

// Always gives at least one field. "a\t\tb" gives "a", "", "b", and a trailing tab gives an empty
// last field.
std::vector<std::string_view> tab_fields(std::string_view line) {
    std::vector<std::string_view> fields;
    for (;;) {
        const auto tab = line.find('\t');
        fields.push_back(line.substr(0, tab));
        if (tab == std::string_view::npos) return fields;
        line.remove_prefix(tab + 1);
    }
}

}  // namespace

std::optional<std::string> netscape_line(const StoredCookie& cookie) {
    const std::string_view fields[] = {cookie.name, cookie.value, cookie.domain, cookie.path};
    if (!std::all_of(std::begin(fields), std::end(fields), fits_a_field)) return std::nullopt;
    if (cookie.name.empty() || cookie.domain.empty() || cookie.path.empty()) return std::nullopt;
    // A dot or "#" in front would be read back as another kind of cookie, or a comment.
    if (cookie.domain.front() == '.' || cookie.domain.front() == '#') return std::nullopt;
    if (cookie.expires < 0) return std::nullopt;
    std::string line;
    // The prefix goes before the dot because parse_netscape_line strips the prefix first and the
    // dot second.
    if (cookie.http_only) line += http_only_prefix;
    if (cookie.include_subdomains) line += '.';
    line += cookie.domain;
    line += '\t';
    line += flag(cookie.include_subdomains);
    line += '\t';
    line += cookie.path;
    line += '\t';
    line += flag(cookie.secure);
    line += '\t';
    line += std::to_string(cookie.expires);
    line += '\t';
    line += cookie.name;
    line += '\t';
    line += cookie.value;
    return line;
}

std::optional<StoredCookie> parse_netscape_line(std::string_view line) {
    StoredCookie cookie;
    // The HttpOnly prefix is tested first because it also begins with "#".
    if (line.starts_with(http_only_prefix)) {
        cookie.http_only = true;
        line.remove_prefix(http_only_prefix.size());
    } else if (line.starts_with('#')) {
        return std::nullopt;
    }
    if (line.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) {
        return std::nullopt;
    }
    const std::vector<std::string_view> fields = tab_fields(line);
    // The value (field 6) is the one field allowed to be empty.
    if (fields.size() != 7) return std::nullopt;
    std::string_view domain = fields[0];
    // The dot is dropped whatever the flag says; include_subdomains comes from field 1 alone.
    if (domain.starts_with('.')) domain.remove_prefix(1);
    const std::optional<bool> include_subdomains = parse_flag(fields[1]);
    const std::optional<bool> secure = parse_flag(fields[3]);
    const std::optional<std::int64_t> expires = parse_expiry(fields[4]);
    if (domain.empty() || !include_subdomains || fields[2].empty() || !secure || !expires ||
        fields[5].empty()) {
        return std::nullopt;
    }
    cookie.domain = domain;
    cookie.include_subdomains = *include_subdomains;
    cookie.path = fields[2];
    cookie.secure = *secure;
    cookie.expires = *expires;
    cookie.name = fields[5];
    cookie.value = fields[6];
    return cookie;
}

// The store keeps a cookie that was removed by an expiry in the past until its
// next change or request, and lists it meanwhile.
PlatformCookies platform_cookies() {
    curl::CookieLines lines = curl::platform_cookie_lines();
    PlatformCookies read{{}, std::move(lines.failure)};
    const std::int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count();
    for (const std::string& line : lines.lines) {
        std::optional<StoredCookie> cookie = parse_netscape_line(line);
        // An expiry of 0 marks a session cookie and is kept. An expiry equal to now counts as
        // passed.
        if (cookie && (cookie->expires == 0 || cookie->expires > now)) {
            read.cookies.push_back(std::move(*cookie));
        }
    }
    return read;
}

std::string add_platform_cookie(const StoredCookie& cookie) {
    const std::optional<std::string> line = netscape_line(cookie);
    // Nothing is handed to the store when netscape_line refuses the cookie.
    if (!line) return "not a cookie the store can hold: \"" + cookie.name + "\"";
    return curl::add_platform_cookie_line(*line);
}

}  // namespace orvu
