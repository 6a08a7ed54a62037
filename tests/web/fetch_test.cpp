#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>

#include "loopback/test_server.hpp"
#include "quick_fetch_test.hpp"
#include "support/text_support.hpp"
#include "web/curl_client.hpp"
#include "web/fetch.hpp"
#include "web/zlib_codec.hpp"

namespace orvu {
namespace {

using test::Reply;
using test::TestServer;

const std::string agent = default_user_agent;

Text text(const std::string& bytes) {
    return Text(bytes);
}

using FetchTest = QuickFetchTest;

// The head a request should arrive with: request line, the two lines the client
// adds itself, then the header block's lines.
std::string head(const std::string& request_line, const std::string& host,
                 const std::vector<std::string>& lines, const std::string& user_agent = agent) {
    std::string expected = request_line + "\r\nHost: " + host + "\r\n";
    if (!user_agent.empty()) expected += "User-Agent: " + user_agent + "\r\n";
    for (const std::string& line : lines)
        expected += line + "\r\n";
    return expected + "\r\n";
}

std::vector<std::string> default_lines(const std::string& address) {
    return {"Accept: */*", "Referer: " + address, "Accept-Language: zh-cn",
            "Content-Type: application/x-www-form-urlencoded"};
}

TEST_F(FetchTest, DefaultRoadSendsExactlyTheFourLinesAndReturnsTheBody) {
    TestServer server;
    server.reply_always(Reply::ok("the page"));
    for (const std::string& address : {server.origin() + "/so/search.html?searchkey=%E5%B8%9D",
                                       server.host() + "/search.htm?keyword=%61"}) {
        EXPECT_EQ(fetch_page(text(address)).view(), "the page") << address;
    }
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].raw(),
              head("GET /so/search.html?searchkey=%E5%B8%9D HTTP/1.1", server.host(),
                   default_lines(server.origin() + "/so/search.html?searchkey=%E5%B8%9D")));
    // Without a scheme the address is plain HTTP, and Referer is the address unchanged.
    EXPECT_EQ(requests[1].raw(), head("GET /search.htm?keyword=%61 HTTP/1.1", server.host(),
                                      default_lines(server.host() + "/search.htm?keyword=%61")));
}

TEST_F(FetchTest, OptionsShapeTheRequestOnTheWire) {
    TestServer server;
    server.reply_always(Reply::ok("ok"));
    const std::string address = server.origin() + "/p";
    const auto defaults = default_lines(address);
    const std::string referer = "Referer: " + address;
    const std::string accept_language = "Accept-Language: zh-cn";
    const std::string content_type = "Content-Type: application/x-www-form-urlencoded";

    struct Case {
        const char* what;
        FetchOptions options;
        Text headers_in;  // the caller's extra_headers, when given
        std::string expected_head;
        std::string expected_body;
    };
    Text cookies_plain = "a=1"_t, cookies_line = "Cookie: a=1"_t, cookies_empty;
    Bytes post_bytes(std::string("xyz\0bin", 7));
    const Case cases[] = {
        {"method 7 is GET",
         {.method = 7},
         {},
         head("GET /p HTTP/1.1", server.host(), defaults),
         ""},
        {"HEAD carries the post text",
         {.method = method_head, .post_text = "a=1"_t},
         {},
         head("HEAD /p HTTP/1.1", server.host(),
              {defaults[0], defaults[1], defaults[2], defaults[3], "Content-Length: 3"}),
         "a=1"},
        {"post bytes win over the post text",
         {.method = method_post, .post_text = "ignored"_t, .post_bytes = &post_bytes},
         {},
         head("POST /p HTTP/1.1", server.host(),
              {defaults[0], defaults[1], defaults[2], defaults[3], "Content-Length: 7"}),
         std::string("xyz\0bin", 7)},
        {"GET sends no body",
         {.post_text = "a=1"_t},
         {},
         head("GET /p HTTP/1.1", server.host(), defaults),
         ""},
        {"the agent from the caller's lines",
         {},
         "User-Agent: Tester/1.0"_t,
         head("GET /p HTTP/1.1", server.host(),
              {"User-Agent: Tester/1.0", defaults[0], referer, accept_language, content_type}, ""),
         ""},
        {"the agent in other letter case",
         {},
         "user-agent: Tester/1.0"_t,
         head("GET /p HTTP/1.1", server.host(),
              {"user-agent: Tester/1.0", defaults[0], referer, accept_language, content_type}, ""),
         ""},
        {"no second Referer or Accept",
         {},
         "Referer: x\r\nAccept: text/html"_t,
         head("GET /p HTTP/1.1", server.host(),
              {"Referer: x", "Accept: text/html", accept_language, content_type}),
         ""},
        {"a lower-case referer does not count",
         {},
         "referer: x"_t,
         head("GET /p HTTP/1.1", server.host(),
              {"referer: x", "Accept: */*", referer, accept_language, content_type}),
         ""},
        {"an empty header value still goes out",
         {},
         "X-Empty:"_t,
         head("GET /p HTTP/1.1", server.host(),
              {"X-Empty:", "Accept: */*", referer, accept_language, content_type}),
         ""},
        {"cookies given as items",
         {.cookies = &cookies_plain},
         {},
         head("GET /p HTTP/1.1", server.host(),
              {defaults[0], defaults[1], defaults[2], defaults[3], "Cookie: a=1"}),
         ""},
        {"cookies given as a Cookie line",
         {.cookies = &cookies_line},
         {},
         head("GET /p HTTP/1.1", server.host(),
              {defaults[0], defaults[1], defaults[2], defaults[3], "Cookie: a=1"}),
         ""},
        {"cookies given empty",
         {.cookies = &cookies_empty},
         {},
         head("GET /p HTTP/1.1", server.host(), defaults),
         ""},
    };
    std::size_t expected_requests = 0;
    for (const Case& c : cases) {
        Text headers = c.headers_in;
        FetchOptions options = c.options;
        if (!c.headers_in.empty()) options.extra_headers = &headers;
        // A HEAD response has no body, whatever the server sends after the headers.
        const std::string page = c.expected_head.starts_with("HEAD") ? "" : "ok";
        EXPECT_EQ(fetch_page(text(address), options).view(), page) << c.what;
        const auto requests = server.requests();
        ASSERT_EQ(requests.size(), ++expected_requests) << c.what;
        EXPECT_EQ(requests.back().head, c.expected_head) << c.what;
        EXPECT_EQ(requests.back().body, c.expected_body) << c.what;
    }
}

TEST_F(FetchTest, InOutParametersChangeInPlace) {
    TestServer server;
    server.reply_always(Reply::ok("ok",
                                  "Set-Cookie: sid=abc; path=/; Secure\r\n"
                                  "set-cookie: theme=dark\r\n"));
    const std::string address = server.origin() + "/in-out";

    Text headers = "User-Agent: Tester/1.0"_t;
    Text returned_headers = "old"_t, returned_cookies = "old"_t;
    Text cookies = "a=1; theme=light"_t;
    Bytes post_bytes;
    fetch_page(text(address), {.method = method_post,
                               .post_text = "q=1"_t,
                               .cookies = &cookies,
                               .returned_cookies = &returned_cookies,
                               .extra_headers = &headers,
                               .returned_headers = &returned_headers,
                               .post_bytes = &post_bytes});

    EXPECT_EQ(headers, text("User-Agent: Tester/1.0\r\nAccept: */*\r\nReferer: " + address +
                            "\r\nAccept-Language: zh-cn\r\nContent-Type: "
                            "application/x-www-form-urlencoded\r\nCookie: a=1; theme=light"));
    EXPECT_EQ(post_bytes.view(), "q=1");
    EXPECT_EQ(returned_headers,
              "HTTP/1.1 200 OK\r\nSet-Cookie: sid=abc; path=/; Secure\r\nSet-Cookie: "
              "theme=dark\r\nContent-Length: 2\r\n\r\n"_t);
    EXPECT_EQ(returned_cookies, "sid=abc; theme=dark; a=1"_t);
    EXPECT_EQ(cookies, "sid=abc; theme=dark; a=1"_t);
}

TEST_F(FetchTest, ReturnsTheWholeHeaderBlockAndAnEmptyBody) {
    TestServer server;
    std::string many_headers;
    for (int i = 0; i < 100; ++i)
        many_headers += "X-Filler-" + std::to_string(i) + ": " + std::string(80, 'v') + "\r\n";
    server.reply_always(Reply::ok("", many_headers + "Set-Cookie: late=1; Path=/late\r\n"));
    Text returned_headers, returned_cookies;
    const Bytes body =
        fetch_page(text(server.origin() + "/late/"),
                   {.returned_cookies = &returned_cookies, .returned_headers = &returned_headers});
    EXPECT_TRUE(body.empty());
    EXPECT_GT(returned_headers.size(), 9000u);
    EXPECT_EQ(returned_cookies, "late=1"_t);
}

// The caller's in-out and out values, set to marks that a failed fetch must
// leave as they are.
struct CallersValues {
    Text headers = "X-Mine: 1"_t, returned_headers = "h"_t, returned_cookies = "r"_t;
    Text cookies = "c = 1"_t;
    Bytes post_bytes;

    Bytes post_to(const std::string& address) {
        return fetch_page(text(address), {.method = method_post,
                                          .post_text = "p"_t,
                                          .cookies = &cookies,
                                          .returned_cookies = &returned_cookies,
                                          .extra_headers = &headers,
                                          .returned_headers = &returned_headers,
                                          .post_bytes = &post_bytes});
    }
    void expect_untouched(const char* what) const {
        EXPECT_EQ(headers, "X-Mine: 1"_t) << what;
        EXPECT_EQ(returned_headers, "h"_t) << what;
        EXPECT_EQ(returned_cookies, "r"_t) << what;
        EXPECT_EQ(cookies, "c = 1"_t) << what;
        EXPECT_TRUE(post_bytes.empty()) << what;
    }
};

TEST_F(FetchTest, FailuresLeaveTheCallersValuesAsTheyWere) {
    TestServer untrusted(TestServer::Kind::https);
    // Listens on the port that the addresses with a bad host name: nothing may arrive.
    TestServer bystander;
    const std::string port = std::to_string(bystander.port());
    const std::string unused = std::to_string(test::unused_port());
    struct Case {
        const char* what;
        std::string address;
        bool trust_test_ca = true;
    };
    const Case cases[] = {
        {"refused connection", "http://127.0.0.1:" + std::to_string(test::unused_port()) + "/"},
        {"no host", "http:///nothing"},
        {"certificate not trusted", untrusted.origin() + "/", false},
        // The host is the text before the first "/" and before ":": these hosts
        // are no hosts, so no connection is made, and no "Authorization" either.
        {"user information", "http://name@127.0.0.1:" + port + "/"},
        {"user and password", "http://name:secret@127.0.0.1:" + port + "/"},
        {"a query in the host piece", "http://127.0.0.1?q=1:" + port},
        {"a fragment in the host piece", "http://127.0.0.1#top:" + port + "/"},
        {"a blank in the host", "http://127.0.0.1 :" + port + "/"},
        {"a control byte in the host", "http://127.0.0.1\x01:" + port + "/"},
        {"a backslash in the host", "http://127.0.0.1\\x:" + port + "/"},
        {"port 0", "http://127.0.0.1:0/"},
        {"a port past 65535", "http://127.0.0.1:" + std::to_string(bystander.port() + 65536) + "/"},
        {"port 65536", "http://127.0.0.1:65536/"},
        {"a trailing colon", "http://127.0.0.1:/"},
        // What follows a port never chooses the port or the host.
        {"a fragment after the port", "http://127.0.0.1:" + unused + "#@127.0.0.1:" + port + "/"},
        {"user information after the port", "http://127.0.0.1:" + unused + "@127.0.0.1:" + port},
        {"a backslash after the port", "http://127.0.0.1:" + unused + "\\@127.0.0.1:" + port + "/"},
        {"a password after the port", "http://localhost:" + unused + ":pw@127.0.0.1:" + port},
        {"an IPv6 literal", "http://[::1]:" + port + "/"},
    };
    for (const Case& c : cases) {
        if (!c.trust_test_ca) set_extra_ca_file("");
        CallersValues values;
        EXPECT_TRUE(values.post_to(c.address).empty()) << c.what;
        values.expect_untouched(c.what);
        set_extra_ca_file(test::test_ca_file());
    }
    EXPECT_TRUE(untrusted.requests().empty());
    EXPECT_EQ(bystander.connection_count(), 0u);
}

TEST_F(FetchTest, ASilentServerEndsTheFetchAtTheStallTimeOut) {
    TestServer server;
    Reply silent;
    silent.silent = true;
    server.reply_always(silent);
    Text headers;
    const Bytes body = fetch_page(text(server.origin() + "/quiet"), {.extra_headers = &headers});
    EXPECT_TRUE(body.empty());
    // The request went out, so the block that was sent is there.
    EXPECT_EQ(headers, text("Accept: */*\r\nReferer: " + server.origin() +
                            "/quiet\r\nAccept-Language: zh-cn\r\nContent-Type: "
                            "application/x-www-form-urlencoded"));
    EXPECT_EQ(server.requests().size(), 1u);
}

// Servers that answer but never finish: each would hold the fetch for minutes.
TEST_F(FetchTest, EveryFetchEndsByTheTotalLimit) {
    set_fetch_timeouts({.connect = std::chrono::milliseconds(1000),
                        .stall = std::chrono::seconds(1),
                        .total = std::chrono::milliseconds(1500)});
    const std::string body(400, 'd');
    const std::string head_of_body =
        "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    std::string header_lines, interim_responses;
    for (int i = 0; i < 2000; ++i) {
        header_lines += "X-More: " + std::to_string(i) + "\r\n";
        interim_responses += "HTTP/1.1 100 Continue\r\n\r\n";
    }
    auto dripping = [](std::string bytes, std::size_t from, std::size_t size) {
        Reply reply;
        reply.bytes = std::move(bytes);
        reply.drip_interval = std::chrono::milliseconds(50);
        reply.drip_from = from;
        reply.drip_size = size;
        return reply;
    };
    struct Case {
        const char* what;
        Reply reply;
        bool some_body_arrives;  // the limit strikes mid-body: what arrived is the result
    };
    const Case cases[] = {
        // 4 bytes every 50 ms beat the stall guard of 1 byte a second.
        {"a body dripping a few bytes at a time",
         dripping(head_of_body + body, head_of_body.size(), 4), true},
        {"header lines without end",
         dripping("HTTP/1.1 200 OK\r\n" + header_lines + "Content-Length: 4\r\n\r\nbody", 17, 12),
         false},
        {"interim responses without end", dripping(interim_responses + head_of_body + body, 0, 25),
         false},
    };
    for (const Case& c : cases) {
        TestServer server;
        server.reply_always(c.reply);
        const Bytes result = fetch_page(text(server.origin() + "/slow"));
        EXPECT_LT(result.size(), body.size()) << c.what;
        EXPECT_EQ(result.empty(), !c.some_body_arrives) << c.what;
        EXPECT_EQ(body.substr(0, result.size()), result.view()) << c.what;
        EXPECT_EQ(server.requests().size(), 1u) << c.what;
    }
}

TEST_F(FetchTest, ATlsHandshakeThatNeverCompletesFailsWithoutSending) {
    set_fetch_timeouts({.connect = std::chrono::milliseconds(500),
                        .stall = std::chrono::seconds(1),
                        .total = std::chrono::milliseconds(1500)});
    // A plain server reads the client's hello as the start of a request head and
    // waits for the rest, which never comes.
    TestServer plain;
    std::string address = plain.origin() + "/x";
    address.replace(0, 4, "https");
    Text headers = "X-Mine: 1"_t;
    EXPECT_TRUE(fetch_page(text(address), {.extra_headers = &headers}).empty());
    EXPECT_EQ(headers, "X-Mine: 1"_t);
    EXPECT_TRUE(plain.requests().empty());
}

TEST_F(FetchTest, RedirectsShareTheTotalLimit) {
    set_fetch_timeouts({.connect = std::chrono::milliseconds(1000),
                        .stall = std::chrono::seconds(1),
                        .total = std::chrono::milliseconds(1500)});
    TestServer server;
    // Eight hops of 400 ms each: every hop is quick enough, the whole road is not.
    server.reply_with([](const test::RecordedRequest& request) {
        const int hop = std::stoi(request.target().substr(5));
        Reply reply = hop < 8 ? Reply::redirect(302, "/hop/" + std::to_string(hop + 1))
                              : Reply::ok("arrived");
        reply.delay_before = std::chrono::milliseconds(400);
        return reply;
    });
    EXPECT_TRUE(fetch_page(text(server.origin() + "/hop/1")).empty());
    EXPECT_LT(server.requests().size(), 8u);
}

// The raw request as the server read it: addresses, cookies and agents taken
// from pages never start a line of their own, nor end the request line early.
TEST_F(FetchTest, NothingFromAnAddressReachesTheWireRaw) {
    TestServer server;
    server.reply_always(Reply::ok("ok"));
    const std::string origin = server.origin();
    struct Case {
        const char* what;
        std::string path;       // after the origin
        std::string wire_path;  // in the request line and in Referer
    };
    const Case cases[] = {
        {"carriage return", "/a\rb", "/a%0Db"},
        {"line feed", "/a\nb", "/a%0Ab"},
        {"CR LF with a header behind it", "/a\r\nX-Injected: 1", "/a%0D%0AX-Injected:%201"},
        {"blank", "/so/search.html?q=a b", "/so/search.html?q=a%20b"},
        {"tab and other control bytes",
         "/a\tb\x01"
         "c\x7F"
         "d",
         "/a%09b%01c%7Fd"},
        {"bytes of 0x80 and above stay", "/\xCA\xE9 \xA1\xA1", "/\xCA\xE9%20\xA1\xA1"},
        {"percent signs stay", "/a%0Db", "/a%0Db"},
    };
    for (const Case& c : cases) {
        fetch_page(text(origin + c.path));
        const auto requests = server.requests();
        ASSERT_FALSE(requests.empty()) << c.what;
        EXPECT_EQ(requests.back().raw(), head("GET " + c.wire_path + " HTTP/1.1", server.host(),
                                              default_lines(origin + c.wire_path)))
            << c.what;
    }
}

TEST_F(FetchTest, HeaderValuesTheFetchWritesStayOnTheirLine) {
    TestServer server;
    server.reply_always(Reply::ok("ok"));
    const std::string address = server.origin() + "/h";
    const std::string referer = "Referer: " + address;
    const std::string accept_language = "Accept-Language: zh-cn";
    const std::string content_type = "Content-Type: application/x-www-form-urlencoded";
    struct Case {
        const char* what;
        Text extra_headers;
        Text cookies;
        std::string expected_head;
    };
    const Case cases[] = {
        {"cookies holding CR LF",
         {},
         "a=1\r\nX-Evil: 1"_t,
         head("GET /h HTTP/1.1", server.host(),
              {"Accept: */*", referer, accept_language, content_type,
               "Cookie: a=1%0D%0AX-Evil: 1"})},
        {"a lone line feed in the caller's block",
         "X-A: 1\nX-B: 2"_t,
         {},
         head("GET /h HTTP/1.1", server.host(),
              {"X-A: 1%0AX-B: 2", "Accept: */*", referer, accept_language, content_type})},
        // The caller's own lines go out as given, its agent line among them.
        {"an agent line followed by another",
         "user-agent: Tester/1.0\r\nX-Two: 2"_t,
         {},
         head("GET /h HTTP/1.1", server.host(),
              {"user-agent: Tester/1.0", "X-Two: 2", "Accept: */*", referer, accept_language,
               content_type},
              "")},
    };
    for (const Case& c : cases) {
        Text headers = c.extra_headers, cookies = c.cookies;
        FetchOptions options;
        if (!c.extra_headers.empty()) options.extra_headers = &headers;
        if (!c.cookies.empty()) options.cookies = &cookies;
        fetch_page(text(address), options);
        ASSERT_FALSE(server.requests().empty()) << c.what;
        EXPECT_EQ(server.requests().back().head, c.expected_head) << c.what;
    }
}

TEST_F(FetchTest, ARedirectTargetGoesOutEscapedAndWithoutItsUserInformation) {
    TestServer server;
    server.reply_with([&server](const test::RecordedRequest& request) {
        if (request.target() == "/blank") return Reply::redirect(302, "/to b\x01");
        if (request.target() == "/user") {
            return Reply::redirect(302, "http://name:secret@" + server.host() + "/from-user");
        }
        return Reply::ok("arrived");
    });
    EXPECT_EQ(fetch_page(text(server.origin() + "/blank")).view(), "arrived");
    EXPECT_EQ(fetch_page(text(server.origin() + "/user")).view(), "arrived");
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[1].target(), "/to%20b%01");
    EXPECT_EQ(requests[3].target(), "/from-user");
    EXPECT_EQ(requests[3].head.find("Authorization"), std::string::npos);
}

TEST_F(FetchTest, AFailedRedirectHopIsAFailedSend) {
    TestServer server;
    const std::string nowhere = "http://127.0.0.1:" + std::to_string(test::unused_port()) + "/";
    server.reply_always(
        Reply::http(302, "Found", "Location: " + nowhere + "\r\n", "the redirect's own body"));
    Text headers, returned_headers = "old"_t;
    const Bytes body =
        fetch_page(text(server.origin() + "/away"),
                   {.extra_headers = &headers, .returned_headers = &returned_headers});
    EXPECT_TRUE(body.empty());
    // The first request went out: the block that was sent is there, no headers were read.
    EXPECT_NE(headers.view().find("Referer: "), std::string_view::npos);
    EXPECT_EQ(returned_headers, ""_t);
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(FetchTest, AHeaderBlockWithoutEndFails) {
    TestServer server;
    std::string lines;
    while (lines.size() < 2 * curl::max_header_block)
        lines += "X-Filler: " + std::string(100, 'v') + "\r\n";
    server.reply_always(Reply::ok("body", lines));
    Text returned_headers = "old"_t;
    EXPECT_TRUE(
        fetch_page(text(server.origin() + "/"), {.returned_headers = &returned_headers}).empty());
    EXPECT_EQ(returned_headers, ""_t);
}

TEST_F(FetchTest, BodiesArriveByteForByte) {
    std::string big(5 << 20, '\0');
    for (std::size_t i = 0; i < big.size(); i += 7)
        big[i] = static_cast<char>(i * 31);
    const std::string gzipped = gzip_compress("compressed page");
    const std::string chunked =
        "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n6\r\n "
        "world\r\n0\r\n\r\n";

    struct Case {
        const char* what;
        Reply reply;
        std::string expected;
    };
    Reply cut = Reply::http(200, "OK", "", std::string(1000, 'b'));
    cut.cut_after = cut.bytes.size() - 500;
    Reply chunks;
    chunks.bytes = chunked;
    const Case cases[] = {
        {"several MiB with zero bytes", Reply::ok(big), big},
        {"cut mid-body gives what arrived", cut, std::string(500, 'b')},
        {"chunked transfer is undone", chunks, "hello world"},
        {"content encoding is left alone", Reply::ok(gzipped, "Content-Encoding: gzip\r\n"),
         gzipped},
        {"an error page is still a body", Reply::http(404, "Not Found", "", "missing"), "missing"},
    };
    for (const Case& c : cases) {
        TestServer server;
        server.reply_always(c.reply);
        const Bytes body = fetch_page(text(server.origin() + "/body"));
        EXPECT_EQ(body.size(), c.expected.size()) << c.what;
        EXPECT_TRUE(body.view() == c.expected) << c.what;
    }
}

// A large body comes whole, whether its length was announced or it grew until
// the connection closed.
TEST_F(FetchTest, ALargeBodyComesWhole) {
    const std::string bytes((5 << 20) + 123, 'b');
    Reply unannounced;
    unannounced.bytes = "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + bytes;
    const struct {
        const char* what;
        Reply reply;
    } cases[] = {
        {"its length announced", Reply::ok(bytes)},
        {"its length unknown until the end", unannounced},
    };
    for (const auto& c : cases) {
        TestServer server;
        server.reply_always(c.reply);
        const Bytes body = fetch_page(text(server.origin() + "/large"));
        EXPECT_EQ(body.size(), bytes.size()) << c.what;
        EXPECT_TRUE(body.view() == bytes) << c.what;
    }
}

TEST_F(FetchTest, ABodyPastTheLimitFails) {
    TestServer server;
    server.reply_always(Reply::ok(std::string(max_body_size + 1, 'x')));
    EXPECT_TRUE(fetch_page(text(server.origin() + "/huge")).empty());
}

TEST_F(FetchTest, FollowsRedirectsUnlessToldNotTo) {
    TestServer server;
    server.reply_with([](const test::RecordedRequest& request) {
        if (request.target() == "/from") return Reply::redirect(302, "/to?x=1");
        if (request.target() == "/loop") return Reply::redirect(301, "/loop");
        if (request.target() == "/post") return Reply::redirect(303, "/to");
        return Reply::ok("arrived at " + request.target());
    });
    const Text from = text(server.origin() + "/from");

    EXPECT_EQ(fetch_page(from).view(), "arrived at /to?x=1");
    Text headers;
    EXPECT_EQ(fetch_page(from, {.returned_headers = &headers, .no_redirect = true}).view(), "");
    EXPECT_EQ(headers.view().substr(0, 12), "HTTP/1.1 302");
    EXPECT_NE(headers.view().find("Location: /to?x=1\r\n"), std::string::npos);

    // POST after a 303 becomes a bodiless GET.
    EXPECT_EQ(
        fetch_page(text(server.origin() + "/post"), {.method = method_post, .post_text = "a=1"_t})
            .view(),
        "arrived at /to");

    // A redirect loop ends after a bounded number of hops, with the last redirect.
    const std::size_t before = server.requests().size();
    EXPECT_EQ(fetch_page(text(server.origin() + "/loop")).view(), "");
    const std::size_t hops = server.requests().size() - before;
    EXPECT_GT(hops, 5u);
    EXPECT_LT(hops, 30u);

    const auto requests = server.requests();
    EXPECT_EQ(requests[0].target(), "/from");
    EXPECT_EQ(requests[1].target(), "/to?x=1");
    EXPECT_EQ(requests[2].target(), "/from");  // no_redirect: one request only
    EXPECT_EQ(requests[3].method(), "POST");
    EXPECT_EQ(requests[4].method(), "GET");
    EXPECT_EQ(requests[4].body, "");
}

TEST_F(FetchTest, RedirectsBetweenSchemes) {
    TestServer plain, secure(TestServer::Kind::https);
    plain.reply_with([&secure](const test::RecordedRequest& request) {
        if (request.target() == "/up") return Reply::redirect(302, secure.origin() + "/secure");
        return Reply::ok("plain " + request.target());
    });
    secure.reply_with([&plain](const test::RecordedRequest& request) {
        if (request.target() == "/down") return Reply::redirect(302, plain.origin() + "/plain");
        return Reply::ok("secure " + request.target());
    });

    // http to https is followed for a plain address.
    EXPECT_EQ(fetch_page(text(plain.origin() + "/up")).view(), "secure /secure");
    // https to http is refused for a secure one: the redirect itself comes back.
    Text headers;
    EXPECT_EQ(fetch_page(text(secure.origin() + "/down"), {.returned_headers = &headers}).view(),
              "");
    EXPECT_EQ(headers.view().substr(0, 12), "HTTP/1.1 302");
    EXPECT_EQ(plain.requests().size(), 1u);
    // An upper-case scheme is secure too.
    std::string upper = secure.origin();
    upper.replace(0, 5, "HTTPS");
    EXPECT_EQ(fetch_page(text(upper + "/x")).view(), "secure /x");
}

TEST_F(FetchTest, PlatformCookiesGoWithTheNextFetchOnlyWhenNoCookiesAreGiven) {
    TestServer server;
    server.reply_with([](const test::RecordedRequest& request) {
        if (request.target() == "/jar/set")
            return Reply::ok("", "Set-Cookie: sid=abc; Path=/jar\r\n");
        if (request.target() == "/given/set") {
            return Reply::ok("", "Set-Cookie: kept=no; Path=/given\r\n");
        }
        return Reply::ok("");
    });
    auto cookie_lines = [&server]() {
        std::vector<std::string> lines;
        for (const std::string& line : server.requests().back().header_lines()) {
            if (line.rfind("Cookie:", 0) == 0) lines.push_back(line);
        }
        return lines;
    };

    fetch_page(text(server.origin() + "/jar/set"));
    fetch_page(text(server.origin() + "/jar/next"));
    EXPECT_EQ(cookie_lines(), std::vector<std::string>{"Cookie: sid=abc"});

    Text given;
    fetch_page(text(server.origin() + "/jar/next"), {.cookies = &given});
    EXPECT_TRUE(cookie_lines().empty());

    // A cookie set while cookies are given does not enter the store.
    fetch_page(text(server.origin() + "/given/set"), {.cookies = &given});
    EXPECT_EQ(given, "kept=no"_t);
    fetch_page(text(server.origin() + "/given/next"));
    EXPECT_TRUE(cookie_lines().empty());
}

TEST_F(FetchTest, GivenCookiesStayWithTheirHostAndPort) {
    TestServer first, other;
    const auto lead_on = [&](const test::RecordedRequest& request) {
        if (request.target() == "/to-other") return Reply::redirect(302, other.origin() + "/x");
        if (request.target() == "/to-self") return Reply::redirect(302, "/y");
        if (request.target() == "/via-other") {
            return Reply::redirect(302, other.origin() + "/back");
        }
        return Reply::ok("at " + request.target());
    };
    first.reply_with(lead_on);
    other.reply_with([&](const test::RecordedRequest& request) {
        if (request.target() == "/back") return Reply::redirect(302, first.origin() + "/home");
        return Reply::ok("at " + request.target());
    });
    const auto cookie_lines_of = [](const test::RecordedRequest& request) {
        std::vector<std::string> lines;
        for (const std::string& line : request.header_lines()) {
            if (line.rfind("Cookie", 0) == 0) lines.push_back(line);
        }
        return lines;
    };
    const std::vector<std::string> given_line = {"Cookie: sid=1"};
    struct Case {
        const char* what;
        std::string path;
        Text extra_headers;  // a Cookie line of the caller's own goes the same way
        std::vector<std::string> at_first, at_other;  // on the last request each saw
    };
    const Case cases[] = {
        {"the same host and port keep them", "/to-self", {}, given_line, {}},
        {"another port gets none", "/to-other", {}, given_line, {}},
        {"back at the first they go again", "/via-other", {}, given_line, {}},
        {"a Cookie line of the caller's", "/to-other", "Cookie: own=2"_t, {"Cookie: own=2"}, {}},
    };
    for (const Case& c : cases) {
        const std::size_t at_other_before = other.requests().size();
        Text cookies = c.extra_headers.empty() ? "sid=1"_t : Text();
        Text extra_headers = c.extra_headers;
        fetch_page(text(first.origin() + c.path),
                   {.cookies = &cookies, .extra_headers = &extra_headers});
        EXPECT_EQ(cookie_lines_of(first.requests().back()), c.at_first) << c.what;
        const auto seen_by_other = other.requests();
        for (std::size_t i = at_other_before; i < seen_by_other.size(); ++i)
            EXPECT_EQ(cookie_lines_of(seen_by_other[i]), c.at_other) << c.what;
    }
    EXPECT_EQ(other.requests().size(), 3u);
}

TEST_F(FetchTest, SaysWhyARedirectWasNotFollowed) {
    TestServer plain, secure(TestServer::Kind::https);
    plain.reply_with([](const test::RecordedRequest& request) {
        const std::string target = request.target();
        if (target == "/loop") return Reply::redirect(302, "/loop");
        if (target == "/none") return Reply::http(302, "Found", "", "");
        if (target == "/page") return Reply::ok("page");
        return Reply::redirect(302, target.substr(1));  // "/ftp://x/" leads to "ftp://x/"
    });
    secure.reply_always(Reply::redirect(302, plain.origin() + "/page"));
    std::vector<FetchReport> reports;
    set_fetch_reporter([&](const FetchReport& report) { reports.push_back(report); });
    struct Case {
        const char* what;
        std::string address;
        std::string why;
    };
    const Case cases[] = {
        {"https to http", secure.origin() + "/",
         "from https to http refused: " + plain.origin() + "/page"},
        {"eleventh hop", plain.origin() + "/loop", "more than 10 redirects"},
        {"file", plain.origin() + "/file:///etc/passwd", "the scheme \"file\" refused"},
        {"ftp", plain.origin() + "/ftp://127.0.0.1/x", "the scheme \"ftp\" refused"},
        {"data", plain.origin() + "/data:text/plain,hi", "the scheme \"data\" refused"},
        {"no Location", plain.origin() + "/none", "no Location"},
    };
    for (const Case& c : cases) {
        reports.clear();
        EXPECT_EQ(fetch_page(text(c.address)).view(), "") << c.what;
        ASSERT_EQ(reports.size(), 1u) << c.what;
        EXPECT_EQ(reports[0].status, 302) << c.what;
        EXPECT_EQ(reports[0].failure, "") << c.what;
        EXPECT_EQ(reports[0].redirect_not_followed, c.why) << c.what;
    }
    // Nothing to say when a redirect was followed, or the caller asked for none.
    reports.clear();
    fetch_page(text(plain.origin() + "/page"));
    fetch_page(text(plain.origin() + "/loop"), {.no_redirect = true});
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].redirect_not_followed, "");
    EXPECT_EQ(reports[1].redirect_not_followed, "");
    set_fetch_reporter({});
}

// A folder where a file is expected, removed when the test ends.
class TemporaryFolder {
  public:
    TemporaryFolder() {
        std::string name = (std::filesystem::temp_directory_path() / "orvu-folder-XXXXXX").string();
        if (::mkdtemp(name.data())) path_ = name;
    }
    ~TemporaryFolder() {
        if (!path_.empty()) std::filesystem::remove(path_);
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

// What a maintainer reads when a fetch fails: libcurl's words and code, the
// system's reason where there is one, and for a CA file that cannot be read,
// that, rather than a site that only looks untrusted.
TEST_F(FetchTest, SaysWhyAFetchFailedInTheLibrarysOwnWords) {
    TestServer secure(TestServer::Kind::https);
    secure.reply_always(Reply::ok("secret"));
    const TemporaryFolder folder;
    ASSERT_FALSE(folder.path().empty());
    const std::string refused = "http://127.0.0.1:" + std::to_string(test::unused_port()) + "/";
    struct Case {
        const char* what;
        std::string address;
        std::string extra_ca_file;
        std::vector<std::string> words;
    };
    const Case cases[] = {
        {"a refused port",
         refused,
         test::test_ca_file(),
         {"Couldn't connect to server (curl error 7); system error 111: Connection refused"}},
        {"an untrusted certificate",
         secure.origin() + "/",
         "",
         {"SSL peer certificate or SSH remote key was not OK (curl error 60): ",
          "SSL certificate problem: "}},
        {"a CA file that is not there",
         secure.origin() + "/",
         "/nonexistent/ca.pem",
         {"cannot open the CA file /nonexistent/ca.pem: No such file or directory"}},
        {"a CA file that is a folder",
         secure.origin() + "/",
         folder.path(),
         {"cannot read the CA file " + folder.path() + ": Is a directory"}},
    };
    std::vector<FetchReport> reports;
    set_fetch_reporter([&](const FetchReport& report) { reports.push_back(report); });
    for (const Case& c : cases) {
        reports.clear();
        set_extra_ca_file(c.extra_ca_file);
        EXPECT_EQ(fetch_page(text(c.address)).view(), "") << c.what;
        ASSERT_EQ(reports.size(), 1u) << c.what;
        for (const std::string& words : c.words)
            EXPECT_NE(reports[0].failure.find(words), std::string::npos)
                << c.what << ": " << reports[0].failure;
    }
    set_fetch_reporter({});
    set_extra_ca_file(test::test_ca_file());
    EXPECT_TRUE(secure.requests().empty());
}

TEST_F(FetchTest, GoesThroughAProxy) {
    TestServer target, secure_target(TestServer::Kind::https), proxy;
    target.reply_always(Reply::ok("direct"));
    secure_target.reply_always(Reply::ok("through the tunnel"));
    proxy.reply_with([&secure_target](const test::RecordedRequest& request) {
        if (request.method() == "CONNECT") {
            Reply tunnel;
            tunnel.tunnel_to_port = secure_target.port();
            return tunnel;
        }
        return Reply::ok("from the proxy");
    });
    const Text proxy_text = text(proxy.host());

    EXPECT_EQ(fetch_page(text(target.origin() + "/p"), {.proxy = proxy_text}).view(),
              "from the proxy");
    EXPECT_EQ(fetch_page(text(secure_target.origin() + "/s"), {.proxy = proxy_text}).view(),
              "through the tunnel");
    // "http=" names a proxy for plain addresses only.
    EXPECT_EQ(
        fetch_page(text(secure_target.origin() + "/d"), {.proxy = "http="_t + proxy_text}).view(),
        "through the tunnel");

    const auto at_proxy = proxy.requests();
    ASSERT_EQ(at_proxy.size(), 2u);
    EXPECT_EQ(at_proxy[0].head, head("GET " + target.origin() + "/p HTTP/1.1", target.host(),
                                     default_lines(target.origin() + "/p")));
    EXPECT_EQ(at_proxy[1].head,
              head("CONNECT " + secure_target.host() + " HTTP/1.1", secure_target.host(), {}));
    EXPECT_TRUE(target.requests().empty());
    ASSERT_EQ(secure_target.requests().size(), 2u);
    EXPECT_EQ(secure_target.requests()[0].target(), "/s");
}

// Counts what a fetch tells its waiter; says no once `give_up` says so.
class CountingWaiter : public FetchWaiter {
  public:
    explicit CountingWaiter(std::function<bool()> give_up = [] { return false; })
        : give_up_(std::move(give_up)) {}
    void started() override { ++starts; }
    bool keep_waiting() override {
        ++questions;
        return !give_up_();
    }
    void ended() override { ++ends; }
    int starts = 0, questions = 0, ends = 0;

  private:
    std::function<bool()> give_up_;
};

// Installs a waiter and a reporter for one test.
class WaitingFetchTest : public FetchTest {
  protected:
    void TearDown() override {
        set_fetch_reporter({});
        FetchTest::TearDown();
    }
    void watch(CountingWaiter& waiter) {
        set_fetch_waiter(&waiter);
        set_fetch_reporter(
            [this](const FetchReport& report) { failures.push_back(report.failure); });
    }
    std::vector<std::string> failures;
};

TEST_F(WaitingFetchTest, TheWaiterIsAskedWhileTheServerHoldsTheReplyAndHearsOneStartAndEnd) {
    TestServer held, first;
    Reply late = Reply::ok("the late page");
    late.delay_before = std::chrono::milliseconds(300);
    held.reply_always(late);
    first.reply_always(Reply::redirect(302, held.origin() + "/there"));
    int asked_while_held = 0;
    CountingWaiter waiter([&] {
        if (!held.requests().empty()) ++asked_while_held;
        return false;
    });
    watch(waiter);

    EXPECT_EQ(fetch_page(text(first.origin() + "/here")).view(), "the late page");
    EXPECT_EQ(waiter.starts, 1);
    EXPECT_EQ(waiter.ends, 1);
    // Every 10 ms over 300 ms: far more than a few, however busy the machine.
    EXPECT_GT(asked_while_held, 3);
    EXPECT_EQ(failures, std::vector<std::string>{""});
}

TEST_F(WaitingFetchTest, AWaiterThatSaysNoEndsTheFetchAtOnceLeavingTheCallersValues) {
    // Long enough that a fetch still waiting at the end could not be mistaken.
    set_fetch_timeouts({.connect = std::chrono::milliseconds(30000),
                        .stall = std::chrono::seconds(30),
                        .total = std::chrono::milliseconds(60000)});
    Reply silent;
    silent.silent = true;
    struct Case {
        const char* what;
        bool through_a_redirect;
        std::size_t requests_before_giving_up;  // at the silent server
    };
    const Case cases[] = {
        {"before anything is sent", false, 0},
        {"while the reply is held", false, 1},
        {"on a redirect's hop", true, 1},
    };
    for (const Case& c : cases) {
        TestServer fresh, redirecting;  // servers of the case's own, so their counts are its own
        fresh.reply_always(silent);
        redirecting.reply_always(Reply::redirect(302, fresh.origin() + "/held"));
        const std::string address =
            c.through_a_redirect ? redirecting.origin() + "/away" : fresh.origin() + "/held";
        CountingWaiter waiter(
            [&] { return fresh.requests().size() >= c.requests_before_giving_up; });
        watch(waiter);
        failures.clear();
        CallersValues values;
        EXPECT_TRUE(values.post_to(address).empty()) << c.what;
        values.expect_untouched(c.what);
        EXPECT_EQ(failures, std::vector<std::string>{"given up while waiting"}) << c.what;
        EXPECT_EQ(fresh.connection_count(), c.requests_before_giving_up) << c.what;
        EXPECT_EQ(waiter.starts, 1) << c.what;
        EXPECT_EQ(waiter.ends, 1) << c.what;
    }
}

}  // namespace
}  // namespace orvu
