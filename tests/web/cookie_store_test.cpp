// The platform's cookie store one cookie at a time: the lines it reads and
// writes, and the store itself, as the fetches use it, against a loopback server.

#include "web/cookie_store.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "quick_fetch_test.hpp"
#include "support/text_support.hpp"
#include "text/text_ops.hpp"

namespace orvu {

void PrintTo(const StoredCookie& c, std::ostream* out) {
    *out << c.name << "=" << c.value << " domain " << c.domain
         << (c.include_subdomains ? " (and below)" : " (host-only)") << " path " << c.path
         << (c.secure ? " secure" : "") << (c.http_only ? " http-only" : "") << " expires "
         << c.expires;
}

namespace {

using test::Reply;
using test::TestServer;

StoredCookie cookie(std::string name, std::string value, std::string domain,
                    bool include_subdomains = false, std::string path = "/", bool secure = false,
                    bool http_only = false, std::int64_t expires = 0) {
    return {std::move(name), std::move(value), std::move(domain), include_subdomains,
            std::move(path), secure,           http_only,         expires};
}

TEST(NetscapeLine, ReadsTheStoresLinesAndWritesThemBack) {
    struct Case {
        const char* what;
        std::string line;
        std::optional<StoredCookie> expected;
        bool written_so = true;  // netscape_line gives the line back as it is
    };
    const Case cases[] = {
        {"host-only session cookie", "127.0.0.1\tFALSE\t/\tFALSE\t0\tsid\tabc",
         cookie("sid", "abc", "127.0.0.1")},
        {"domain cookie: a dot in front and TRUE",
         ".example.com\tTRUE\t/books\tTRUE\t1893456000\tsid\tabc",
         cookie("sid", "abc", "example.com", true, "/books", true, false, 1893456000)},
        {"http-only domain cookie", "#HttpOnly_.example.com\tTRUE\t/\tFALSE\t0\ta\tb",
         cookie("a", "b", "example.com", true, "/", false, true)},
        {"http-only host-only cookie", "#HttpOnly_www.example.com\tFALSE\t/d/\tTRUE\t1\ta\tb",
         cookie("a", "b", "www.example.com", false, "/d/", true, true, 1)},
        {"empty value", "h\tFALSE\t/\tFALSE\t0\tflag\t", cookie("flag", "", "h")},
        {"odd bytes of a value kept as they are",
         "h\tFALSE\t/\tFALSE\t0\tv\t\"a=b; c \xB0\xA1\x01\x7F\xFF\"",
         cookie("v", "\"a=b; c \xB0\xA1\x01\x7F\xFF\"", "h")},
        {"blanks are part of the fields", "h\tFALSE\t/\tFALSE\t0\t n \t v ",
         cookie(" n ", " v ", "h")},
        {"flags in any letter case", "h\ttrue\t/\tFalse\t0\tn\tv", cookie("n", "v", "h", true),
         false},
        {"a dot in front without TRUE: host-only", ".h\tFALSE\t/\tFALSE\t0\tn\tv",
         cookie("n", "v", "h"), false},
        {"a comment", "# Netscape HTTP Cookie File", std::nullopt},
        {"a blank line", "", std::nullopt},
        {"six fields", "h\tFALSE\t/\tFALSE\t0\tname", std::nullopt},
        {"eight fields: a tab in the value", "h\tFALSE\t/\tFALSE\t0\tn\tv\tw", std::nullopt},
        {"CR at the end", "h\tFALSE\t/\tFALSE\t0\tn\tv\r", std::nullopt},
        {"LF in the value", "h\tFALSE\t/\tFALSE\t0\tn\tv\nw", std::nullopt},
        {"zero byte in the value", std::string("h\tFALSE\t/\tFALSE\t0\tn\tv\0w", 23), std::nullopt},
        {"flag neither TRUE nor FALSE", "h\tYES\t/\tFALSE\t0\tn\tv", std::nullopt},
        {"expiry not a number", "h\tFALSE\t/\tFALSE\t12x\tn\tv", std::nullopt},
        {"expiry below zero", "h\tFALSE\t/\tFALSE\t-1\tn\tv", std::nullopt},
        {"expiry past 64 bits", "h\tFALSE\t/\tFALSE\t99999999999999999999\tn\tv", std::nullopt},
        {"empty name", "h\tFALSE\t/\tFALSE\t0\t\tv", std::nullopt},
        {"empty domain", "\tFALSE\t/\tFALSE\t0\tn\tv", std::nullopt},
        {"a dot alone for a domain", ".\tTRUE\t/\tFALSE\t0\tn\tv", std::nullopt},
        {"empty path", "h\tFALSE\t\tFALSE\t0\tn\tv", std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<StoredCookie> read = parse_netscape_line(c.line);
        EXPECT_EQ(read, c.expected) << c.what;
        if (read && c.written_so) {
            EXPECT_EQ(netscape_line(*read), c.line) << c.what;
        }
    }
}

TEST(NetscapeLine, RefusesWhatALineCannotCarry) {
    const std::pair<const char*, StoredCookie> cases[] = {
        {"tab in the value", cookie("n", "a\tb", "h")},
        {"CR in the name", cookie("n\r", "v", "h")},
        {"LF in the path", cookie("n", "v", "h", false, "/a\n")},
        {"zero byte in the value", cookie("n", std::string("a\0b", 3), "h")},
        {"tab in the domain", cookie("n", "v", "h\tx")},
        {"empty name", cookie("", "v", "h")},
        {"empty domain", cookie("n", "v", "")},
        {"empty path", cookie("n", "v", "h", false, "")},
        {"a dot in front of the domain", cookie("n", "v", ".h", true)},
        {"a domain read back as a comment", cookie("n", "v", "#h")},
        {"expiry below zero", cookie("n", "v", "h", false, "/", false, false, -5)},
    };
    for (const auto& [what, refused] : cases)
        EXPECT_EQ(netscape_line(refused), std::nullopt) << what;
}

std::int64_t now_seconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The store is the process's: each test keeps to cookie names and a path of
// its own, and takes its cookies out again.
class PlatformCookieStoreTest : public QuickFetchTest {
  protected:
    ~PlatformCookieStoreTest() override {
        for (StoredCookie held : held_here()) {
            held.expires = 1;
            add_platform_cookie(held);
        }
    }

    std::vector<StoredCookie> held_here() const {
        std::vector<StoredCookie> held;
        for (const StoredCookie& c : platform_cookies().cookies) {
            if (c.name.starts_with("cs_")) held.push_back(c);
        }
        std::sort(held.begin(), held.end(),
                  [](const auto& a, const auto& b) { return a.name < b.name; });
        return held;
    }

    // The items of the Cookie line of the server's last request, sorted: the
    // store orders them by its own rules.
    std::vector<std::string> last_cookies() const {
        std::vector<std::string> items;
        for (const std::string& line : server_.requests().back().header_lines()) {
            if (!line.starts_with("Cookie: ")) continue;
            for (const Text& item : text_split(Text(line.substr(8)), "; "_t))
                items.emplace_back(item.view());
        }
        std::sort(items.begin(), items.end());
        return items;
    }

    void fetch(const std::string& path) { fetch_page(Text(server_.origin() + path)); }

    TestServer server_;
};

TEST_F(PlatformCookieStoreTest, HoldsWhatAFetchWasSentAndGivesTheNextFetchWhatWasAdded) {
    server_.reply_with([](const test::RecordedRequest& request) {
        if (request.target() != "/cs/set") return Reply::ok("");
        return Reply::ok("",
                         "Set-Cookie: cs_seen=1; Path=/cs; HttpOnly\r\n"
                         "Set-Cookie: cs_kept=2; Path=/cs; Max-Age=3600\r\n");
    });
    fetch("/cs/set");
    const std::vector<StoredCookie> set = held_here();
    ASSERT_EQ(set.size(), 2u);
    EXPECT_EQ(set[1], cookie("cs_seen", "1", "127.0.0.1", false, "/cs", false, true));
    EXPECT_EQ(set[0].value, "2");
    EXPECT_NEAR(static_cast<double>(set[0].expires), static_cast<double>(now_seconds() + 3600),
                120);

    const StoredCookie added = cookie("cs_added", "a\xB0\xA1=b", "127.0.0.1", false, "/cs");
    EXPECT_EQ(add_platform_cookie(added), "");
    fetch("/cs/next");
    EXPECT_EQ(last_cookies(),
              (std::vector<std::string>{"cs_added=a\xB0\xA1=b", "cs_kept=2", "cs_seen=1"}));

    // Added again with another value, it takes the place of the one it names.
    StoredCookie changed = added;
    changed.value = "c";
    EXPECT_EQ(add_platform_cookie(changed), "");
    // An expiry in the past removes the cookie of that name, domain and path.
    StoredCookie removed = set[1];
    removed.expires = 1;
    EXPECT_EQ(add_platform_cookie(removed), "");
    EXPECT_EQ(held_here(), (std::vector<StoredCookie>{changed, set[0]}));
    fetch("/cs/next");
    EXPECT_EQ(last_cookies(), (std::vector<std::string>{"cs_added=c", "cs_kept=2"}));

    // Elsewhere on the host, none of them goes.
    fetch("/other");
    EXPECT_EQ(last_cookies(), std::vector<std::string>{});
}

TEST_F(PlatformCookieStoreTest, KeepsDomainAndHostOnlyCookiesOfOneNameApart) {
    const StoredCookie host_only = cookie("cs_both", "host", "www.orvu.example");
    const StoredCookie domain =
        cookie("cs_both", "domain", "www.orvu.example", true, "/", true, true, now_seconds() + 60);
    EXPECT_EQ(add_platform_cookie(host_only), "");
    EXPECT_EQ(add_platform_cookie(domain), "");
    std::vector<StoredCookie> held = held_here();
    std::sort(held.begin(), held.end(),
              [](const auto& a, const auto& b) { return a.value < b.value; });
    EXPECT_EQ(held, (std::vector<StoredCookie>{domain, host_only}));

    StoredCookie removed = domain;
    removed.expires = 1;
    EXPECT_EQ(add_platform_cookie(removed), "");
    EXPECT_EQ(held_here(), std::vector<StoredCookie>{host_only});
}

TEST_F(PlatformCookieStoreTest, ACookieNoLineCanCarryIsRefusedAndTheStoreStaysAsItWas) {
    const StoredCookie held = cookie("cs_held", "1", "127.0.0.1", false, "/cs");
    ASSERT_EQ(add_platform_cookie(held), "");
    StoredCookie broken = held;
    broken.value = "1\tTRUE";
    EXPECT_NE(add_platform_cookie(broken), "");
    broken.value = "1\r\nSet-Cookie: cs_evil=1";
    EXPECT_NE(add_platform_cookie(broken), "");
    EXPECT_EQ(held_here(), std::vector<StoredCookie>{held});
}

}  // namespace
}  // namespace orvu
