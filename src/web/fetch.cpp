#include "web/fetch.hpp"

#include <algorithm>
#include <cctype>
#include <string_view>
#include <vector>

#include "text/extract.hpp"
#include "text/guarded.hpp"
#include "text/hex_escape.hpp"
#include "text/text_ops.hpp"
#include "web/address.hpp"
#include "web/cookies.hpp"
#include "web/curl_client.hpp"
#include "web/web_build_values.hpp"

namespace orvu {

namespace {

constexpr int max_redirects = 10;

using Clock = std::chrono::steady_clock;

struct Settings {
    Guarded<FetchTimeouts> timeouts;
    Guarded<std::string> extra_ca_file{build_values::extra_ca_file};
    Guarded<std::function<void(const FetchReport&)>> reporter;
    Guarded<FetchWaiter*> waiter;
};

Settings& settings() {
    static Settings all;
    return all;
}

const Text crlf = "\r\n"_t;

const char* verb_of(int method) {
    switch (method) {
        case method_post: return "POST";
        case method_head: return "HEAD";
        default: return "GET";
    }
}

bool is_secure(const Text& address) {
    return text_lower(text_left(address, 8)) == "https://"_t;
}

// The agent named in the caller's header lines, or the default one.
Text user_agent_of(const Text& extra_headers) {
    if (text_search(extra_headers, "User-Agent:"_t, 1, true) == -1) {
        return Text(std::string_view(default_user_agent));
    }
    Text agent = text_trim(text_between(extra_headers + crlf, "User-Agent:"_t, crlf));
    return agent.empty() ? header_line_value(extra_headers) : agent;
}

bool names(const Text& block, const Text& name_with_colon) {
    return text_search(block, name_with_colon) != -1;
}

bool is_control(unsigned char byte) {
    return byte < 0x20 || byte == 0x7F;
}

// Text from a page or an address as it may go on the wire: control bytes, and
// blanks too when asked (in an address), percent-encoded, as browsers send
// them. Bytes of 0x80 and above stay as they are.
Text escaped_for_wire(const Text& text, bool blanks_too) {
    std::string out;
    out.reserve(text.size());
    for (char c : text.view()) {
        const auto byte = static_cast<unsigned char>(c);
        if (is_control(byte) || (blanks_too && byte == ' ')) {
            append_percent_escaped(out, byte);
        } else {
            out += c;
        }
    }
    return Text::adopt(std::move(out));
}

// The caller's block as it is, but for a CR or LF that is not part of a CR LF:
// the server would take it for a line end, so it goes out percent-encoded.
Text with_lone_line_breaks_escaped(const Text& block) {
    const std::string_view bytes = block.view();
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const bool cr_of_crlf = bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n';
        const bool lf_of_crlf = bytes[i] == '\n' && i > 0 && bytes[i - 1] == '\r';
        if ((bytes[i] == '\r' || bytes[i] == '\n') && !cr_of_crlf && !lf_of_crlf) {
            append_percent_escaped(out, static_cast<unsigned char>(bytes[i]));
        } else {
            out += bytes[i];
        }
    }
    return Text::adopt(std::move(out));
}

// The caller's lines completed with the ones every request carries; the presence
// tests are case-sensitive, so "referer: x" does not count as a Referer line.
// Nothing taken from the address or the cookies can start a line of its own.
Text complete_header_block(const Text& caller_block, const Text& address, const Text& cookies) {
    Text block = with_lone_line_breaks_escaped(caller_block);
    if (block.empty()) {
        block = "Accept: */*"_t;
    } else if (!names(block, "Accept:"_t)) {
        block += crlf + "Accept: */*"_t;
    }
    if (!names(block, "Referer:"_t))
        block += crlf + "Referer: "_t + escaped_for_wire(address, true);
    if (!names(block, "Accept-Language:"_t)) block += crlf + "Accept-Language: zh-cn"_t;
    if (!names(block, "Content-Type:"_t)) {
        block += crlf + "Content-Type: application/x-www-form-urlencoded"_t;
    }
    if (!cookies.empty()) {
        const Text line = escaped_for_wire(cookies, false);
        block += crlf + (names(cookies, "Cookie:"_t) ? line : "Cookie: "_t + line);
    }
    return block;
}

bool has_header_named(const Text& block, const char* name) {
    for (const Text& line : text_split(block, crlf)) {
        if (text_search(text_lower(line), Text(std::string_view(name))) == 1) return true;
    }
    return false;
}

// The block as lines for the wire. A line whose value is empty is written "Name;",
// which is how it reaches the wire as "Name:" instead of being dropped; and the
// client's own "Expect" is kept out unless the caller wrote one.
std::vector<std::string> wire_lines(const Text& block) {
    std::vector<std::string> lines;
    for (const Text& line : text_split(block, crlf)) {
        if (line.empty()) continue;
        int colon = text_search(line, ":"_t);
        if (colon != -1 && text_trim(text_right(line, line.length() - colon)).empty()) {
            lines.emplace_back(text_left(line, colon - 1).view());
            lines.back() += ';';
        } else {
            lines.emplace_back(line.view());
        }
    }
    if (!has_header_named(block, "expect:")) lines.emplace_back("Expect:");
    return lines;
}

// The proxy for a request of the given scheme, from a proxy list as the Windows
// internet API reads it: entries "scheme=server" or "server", separated by blanks
// or ";". An entry for the scheme wins over a general one; none means direct.
std::string proxy_for(const Text& list, std::string_view scheme) {
    std::string general;
    const Text entries = text_replace(list, ";"_t, " "_t);
    for (const Text& entry : text_split(entries, " "_t)) {
        if (entry.empty()) continue;
        int equals = text_search(entry, "="_t);
        Text server = equals == -1 ? entry : text_right(entry, entry.length() - equals);
        server = text_replace(server, "http://"_t, ""_t, 1, {}, false);
        if (equals == -1) {
            if (general.empty()) general = server.view();
        } else if (text_lower(text_left(entry, equals - 1)).view() == scheme) {
            return std::string(server.view());
        }
    }
    return general;
}

Text header_value(const Text& block, const Text& lower_name_with_colon) {
    for (const Text& line : text_split(block, crlf)) {
        if (text_search(text_lower(line), lower_name_with_colon) == 1)
            return header_line_value(line);
    }
    return {};
}

bool is_redirect(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::string wire_target(std::string_view target) {
    return std::string(escaped_for_wire(Text(target), true).view());
}

// The request of the next hop. POST becomes a bodiless GET after 301, 302 and 303,
// as browsers do; everything else is sent again as it was.
curl::Request next_hop(curl::Request request, const curl::Location& location, long status,
                       const Text& proxy_list) {
    if (request.method == "POST" && status <= 303) {
        request.method = "GET";
        request.body.reset();
    }
    request.scheme = location.scheme;
    request.host = location.host;
    request.port = location.port;
    request.proxy = proxy_for(proxy_list, location.scheme);
    const std::string target = wire_target(location.target);
    request.target = request.proxy.empty() || location.scheme == "https"
                         ? target
                         : "http://" + location.host_for_proxy + target;
    return request;
}

// The exchange gets what is left of the fetch's time.
curl::Response perform_until(curl::Request& request, Clock::time_point deadline) {
    request.total_timeout =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return curl::perform(request);
}

// The platform follows redirects inside its send, so a hop that cannot be made
// is a send that failed: the request went out, and nothing was read.
curl::Response failed_hop(const curl::Response& redirect, const curl::Request& hop,
                          const curl::Response& refused) {
    curl::Response failed;
    failed.sent = true;
    failed.status = redirect.status;
    failed.failure = "redirect to " + hop.address() + " failed: " + refused.failure;
    return failed;
}

bool is_cookie_line(std::string_view line) {
    const Text lower = text_lower(Text(line.substr(0, 7)));
    return lower == "cookie:"_t || lower == "cookie;"_t;
}

// The caller's cookies go to the host and port they were given for, and to no
// other that a redirect leads to, as browsers and curl keep them.
std::vector<std::string> lines_for_hop(const std::vector<std::string>& first_lines,
                                       const curl::Request& first, const curl::Request& hop) {
    if (hop.host == first.host && hop.port == first.port) return first_lines;
    std::vector<std::string> lines;
    for (const std::string& line : first_lines) {
        if (!is_cookie_line(line)) lines.push_back(line);
    }
    return lines;
}

// The scheme a reference names ("ftp" of "ftp://x/"), or nothing for a relative one.
std::string_view scheme_of(std::string_view reference) {
    const std::size_t colon = reference.find(':');
    if (colon == 0 || colon == std::string_view::npos) return {};
    const std::string_view scheme = reference.substr(0, colon);
    const bool letters_first = std::isalpha(static_cast<unsigned char>(scheme.front()));
    const bool scheme_bytes = std::all_of(scheme.begin(), scheme.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
    });
    return letters_first && scheme_bytes ? scheme : std::string_view();
}

std::string why_not_to(const std::string& location) {
    const std::string_view scheme = scheme_of(location);
    const Text lower = text_lower(Text(scheme));
    if (!scheme.empty() && lower != "http"_t && lower != "https"_t) {
        return "the scheme \"" + std::string(scheme) + "\" refused";
    }
    return "\"" + location + "\" is no address";
}

struct Exchanged {
    curl::Response response;
    std::string redirect_not_followed;  // why, when the response is a redirect
};

// Follows redirects from the first response on, unless told not to. A secure
// address is never led to a plain one.
Exchanged exchange(curl::Request request, bool secure, bool no_redirect, const Text& proxy_list,
                   Clock::time_point deadline) {
    const curl::Request first = request;
    curl::Response response = perform_until(request, deadline);
    if (no_redirect) return {std::move(response), {}};
    for (int hop = 0; is_redirect(response.status); ++hop) {
        if (hop == max_redirects) {
            return {std::move(response),
                    "more than " + std::to_string(max_redirects) + " redirects"};
        }
        const Text location =
            escaped_for_wire(header_value(Text(response.header_block), "location:"_t), true);
        if (location.empty()) return {std::move(response), "no Location"};
        const std::string reference(location.view());
        const auto next = curl::resolve_location(request.address(), reference);
        if (!next) return {std::move(response), why_not_to(reference)};
        if (secure && next->scheme != "https") {
            return {std::move(response), "from https to http refused: " + reference};
        }
        request = next_hop(std::move(request), *next, response.status, proxy_list);
        request.header_lines = lines_for_hop(first.header_lines, first, request);
        curl::Response followed = perform_until(request, deadline);
        if (followed.abandoned) return {std::move(followed), {}};
        if (!followed.sent) return {failed_hop(response, request, followed), {}};
        response = std::move(followed);
    }
    return {std::move(response), {}};
}

curl::Request first_request(const ConnectionTarget& target, const Text& address, bool secure,
                            const Text& proxy_list) {
    curl::Request request;
    request.scheme = secure ? "https" : "http";
    request.host = target.host;
    request.port = target.port;
    const std::string port = std::to_string(request.port);
    request.proxy = proxy_for(proxy_list, request.scheme);
    const std::string path = wire_target(url_path(address).view());
    const bool default_port = port == (secure ? "443" : "80");
    request.target = request.proxy.empty() || secure
                         ? path
                         : "http://" + request.host + (default_port ? "" : ":" + port) + path;
    const FetchTimeouts timeouts = settings().timeouts.get();
    request.connect_timeout = timeouts.connect;
    request.stall_timeout = timeouts.stall;
    request.extra_ca_file = settings().extra_ca_file.get();
    request.max_body = max_body_size;
    return request;
}

Clock::time_point deadline_from_now() {
    return Clock::now() + settings().timeouts.get().total;
}

// The waiter hears of the fetch from its start to its end, whichever way it ends.
class Waiting {
  public:
    explicit Waiting(FetchWaiter* waiter) : waiter_(waiter) {
        if (waiter_) waiter_->started();
    }
    ~Waiting() {
        if (waiter_) waiter_->ended();
    }
    Waiting(const Waiting&) = delete;
    Waiting& operator=(const Waiting&) = delete;

    std::function<bool()> question() const {
        if (!waiter_) return {};
        return [waiter = waiter_] { return waiter->keep_waiting(); };
    }

  private:
    FetchWaiter* waiter_;
};

void report(const Text& address, const curl::Response& response,
            const std::string& redirect_not_followed = {}) {
    const std::function<void(const FetchReport&)> reporter = settings().reporter.get();
    if (!reporter) return;
    reporter(
        {address, response.status, response.body.size(), response.failure, redirect_not_followed});
}

// Nothing was sent: as when a handle fails to open.
curl::Response refused_address(const Text& address) {
    curl::Response refused;
    refused.failure = "not a host and port: \"" +
                      std::string(escaped_for_wire(url_host(address, false, true), false).view()) +
                      "\"";
    return refused;
}

}  // namespace

Bytes fetch_page(const Text& address, const FetchOptions& options) {
    int method = options.method.value_or(method_get);
    if (method < method_get || method > method_head) method = method_get;
    const bool secure = is_secure(address);
    const Text extra_headers = options.extra_headers ? *options.extra_headers : Text();
    const Text proxy = options.proxy.value_or(Text());
    // The Windows internet API is handed "http=" and the proxy for a plain address.
    const Text proxy_list = proxy.empty() || secure ? proxy : "http="_t + proxy;

    // The host and port are decided here once, from the host piece as a whole,
    // so that nothing written after a port can lead the connection elsewhere.
    const std::optional<ConnectionTarget> target = connection_target(address);
    if (!target) {
        report(address, refused_address(address));
        return {};
    }
    curl::Request request = first_request(*target, address, secure, proxy_list);
    request.method = verb_of(method);
    request.user_agent = std::string(escaped_for_wire(user_agent_of(extra_headers), false).view());
    request.platform_cookies = options.cookies == nullptr;
    const Text cookies = options.cookies ? *options.cookies : Text();
    const Text block = complete_header_block(extra_headers, address, cookies);
    request.header_lines = wire_lines(block);

    Bytes post_bytes = options.post_bytes ? *options.post_bytes : Bytes();
    if (method != method_get) {
        if (post_bytes.empty()) post_bytes = text_to_bytes(options.post_text.value_or(Text()));
        request.body = std::string(post_bytes.view());
    }

    const Waiting waiting(settings().waiter.get());
    request.keep_waiting = waiting.question();
    const Clock::time_point deadline = deadline_from_now();
    auto [response, redirect_not_followed] = exchange(
        std::move(request), secure, options.no_redirect.value_or(false), proxy_list, deadline);
    report(address, response, redirect_not_followed);
    // No connection: as when a handle fails to open, the caller's values stay as they came.
    if (!response.sent) return {};

    if (options.extra_headers) *options.extra_headers = block;
    if (options.post_bytes && method != method_get) *options.post_bytes = post_bytes;
    const Text headers =
        text_replace(Text(response.header_block), "Set-Cookie"_t, "Set-Cookie"_t, 1, {}, false);
    if (options.returned_headers) *options.returned_headers = headers;
    Text returned_cookies = capture_cookies(headers);
    if (options.cookies) returned_cookies = merge_cookies(*options.cookies, returned_cookies);
    if (options.returned_cookies) *options.returned_cookies = returned_cookies;
    return Bytes(std::move(response.body));
}

void set_fetch_timeouts(const FetchTimeouts& timeouts) {
    settings().timeouts.set(timeouts);
}

FetchTimeouts fetch_timeouts() {
    return settings().timeouts.get();
}

void set_extra_ca_file(const std::string& path) {
    settings().extra_ca_file.set(path);
}

std::string extra_ca_file() {
    return settings().extra_ca_file.get();
}

void set_fetch_waiter(FetchWaiter* waiter) {
    settings().waiter.set(waiter);
}

void set_fetch_reporter(std::function<void(const FetchReport&)> reporter) {
    settings().reporter.set(std::move(reporter));
}

}  // namespace orvu
