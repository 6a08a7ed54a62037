// The connections fetches keep between them, and the trust store they verify
// servers against, seen from real servers that count their connections.

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "loopback/delay_line.hpp"
#include "loopback/test_server.hpp"
#include "quick_fetch_test.hpp"
#include "support/text_support.hpp"
#include "web/fetch.hpp"

namespace orvu {
namespace {

using test::RecordedRequest;
using test::Reply;
using test::TestServer;

Text text(const std::string& bytes) {
    return Text(bytes);
}

// An answer after which the server reads the next request on the connection.
Reply kept(const std::string& body, const std::string& headers = "") {
    Reply reply = Reply::ok(body, headers);
    reply.close_after = false;
    return reply;
}

// The server closes the connection on reading the request, answering nothing:
// what a client sees when a server drops an idle connection just as the next
// request arrives.
Reply dropped() {
    Reply reply;
    reply.cut_after = 0;
    return reply;
}

class PoolTest : public QuickFetchTest {
  protected:
    PoolTest() : QuickFetchTest(std::chrono::seconds(2)) {}
};

std::vector<std::size_t> connections_of(const std::vector<RecordedRequest>& requests) {
    std::vector<std::size_t> connections;
    for (const RecordedRequest& request : requests)
        connections.push_back(request.connection);
    return connections;
}

TEST_F(PoolTest, AConnectionServesTheNextFetchUntilTheServerEndsIt) {
    struct Case {
        const char* what;
        TestServer::Kind kind;
        std::function<Reply(std::size_t nth)> reply;  // to the server's nth request, from 1
        std::vector<std::size_t> connections;         // each request arrived on
    };
    const auto plain = TestServer::Kind::http, secure = TestServer::Kind::https;
    const auto kept_page = [](std::size_t) { return kept("page"); };
    const auto closing = [](std::size_t) { return Reply::ok("page"); };
    const auto announcing = [](std::size_t) { return Reply::ok("page", "Connection: close\r\n"); };
    const auto dropping_second = [](std::size_t nth) {
        return nth == 2 ? dropped() : kept("page");
    };
    const Case cases[] = {
        {"kept alive", plain, kept_page, {1, 1}},
        {"kept alive over TLS", secure, kept_page, {1, 1}},
        {"Connection: close announced", plain, announcing, {1, 2}},
        {"closed silently after each reply", plain, closing, {1, 2}},
        {"closed silently after each reply, over TLS", secure, closing, {1, 2}},
        // The request that found the connection gone is sent again on a new one.
        {"dropped under the next request", plain, dropping_second, {1, 1, 2}},
        {"dropped under the next request, over TLS", secure, dropping_second, {1, 1, 2}},
    };
    for (const Case& c : cases) {
        TestServer server(c.kind);
        std::atomic<std::size_t> count{0};
        server.reply_with([&](const RecordedRequest&) { return c.reply(++count); });
        const Text address = text(server.origin() + "/page");
        EXPECT_EQ(fetch_page(address).view(), "page") << c.what;
        EXPECT_EQ(fetch_page(address).view(), "page") << c.what;
        const auto requests = server.requests();
        EXPECT_EQ(connections_of(requests), c.connections) << c.what;
        EXPECT_EQ(server.connection_count(), c.connections.back()) << c.what;
        // A request on a kept connection goes out byte for byte as on a new one.
        for (const RecordedRequest& request : requests)
            EXPECT_EQ(request.raw(), requests.front().raw()) << c.what;
    }
}

// Counts what a server has finished writing, for a test to wait on.
class WrittenCount {
  public:
    void add() {
        {
            std::lock_guard lock(mutex_);
            ++count_;
        }
        changed_.notify_all();
    }
    bool wait_for(std::size_t count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(5), [&] { return count_ >= count; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t count_ = 0;
};

// Bytes a server sends on a kept connection after its answer, unasked, never
// become the answer to the next request: the connection is given up and the
// request goes out once, on a new one.
TEST_F(PoolTest, BytesNobodyAskedForNeverBecomeTheNextAnswer) {
    struct Case {
        const char* what;
        std::function<std::string(const std::string& target)> late;  // after the answer to target
        bool close_after;  // the server closes once the late bytes are out
    };
    const Case cases[] = {
        {"a forged answer sent late",
         [](const std::string&) { return Reply::ok("/FORGED/").bytes; }, false},
        // Left on the connection, every later fetch would get the one before's answer.
        {"answers one behind", [](const std::string& target) { return Reply::ok(target).bytes; },
         false},
        {"a 408 on the idle connection, then its close",
         [](const std::string&) {
             return std::string(
                 "HTTP/1.1 408 Request Timeout\r\nConnection: close\r\n"
                 "Content-Length: 7\r\n\r\ntimeout");
         },
         true},
    };
    for (const auto kind : {TestServer::Kind::http, TestServer::Kind::https}) {
        for (const Case& c : cases) {
            const std::string what =
                std::string(c.what) + (kind == TestServer::Kind::https ? ", over TLS" : "");
            TestServer server(kind);
            WrittenCount written;
            server.reply_with([&](const RecordedRequest& request) {
                Reply reply = kept(request.target());
                const std::string late = c.late(request.target());
                reply.drip_from = reply.bytes.size();
                reply.drip_size = late.size();
                reply.drip_interval = std::chrono::milliseconds(100);
                reply.bytes += late;
                reply.close_after = c.close_after;
                reply.after_written = [&] { written.add(); };
                return reply;
            });
            const std::vector<std::string> targets = {"/1", "/2", "/3"};
            for (std::size_t i = 0; i < targets.size(); ++i) {
                EXPECT_EQ(fetch_page(text(server.origin() + targets[i])).view(), targets[i])
                    << what;
                ASSERT_TRUE(written.wait_for(i + 1)) << what;
            }
            const auto requests = server.requests();
            std::vector<std::string> sent;
            for (const RecordedRequest& request : requests)
                sent.push_back(request.target());
            EXPECT_EQ(sent, targets) << what;
            EXPECT_EQ(connections_of(requests), (std::vector<std::size_t>{1, 2, 3})) << what;
        }
    }
}

TEST_F(PoolTest, AConnectionIsNeverUsedForAnotherHostPortOrProxy) {
    TestServer first, second, first_proxy, second_proxy;
    for (TestServer* server : {&first, &second, &first_proxy, &second_proxy})
        server->reply_always(kept("ok"));
    const std::string localhost = "http://localhost:" + std::to_string(first.port());
    struct Step {
        const char* what;
        std::string origin;
        std::string path;
        const TestServer* proxy;  // nullptr: direct
        const TestServer& arrives_at;
        std::size_t on_connection;
    };
    const Step steps[] = {
        {"the first fetch opens one", first.origin(), "/1", nullptr, first, 1},
        {"another port", second.origin(), "/2", nullptr, second, 1},
        {"another host name for the same address", localhost, "/3", nullptr, first, 2},
        {"through a proxy", first.origin(), "/4", &first_proxy, first_proxy, 1},
        {"through another proxy", first.origin(), "/5", &second_proxy, second_proxy, 1},
        {"direct again", first.origin(), "/6", nullptr, first, 1},
        {"the host name again", localhost, "/7", nullptr, first, 2},
        {"the first proxy again", first.origin(), "/8", &first_proxy, first_proxy, 1},
    };
    for (const Step& step : steps) {
        FetchOptions options;
        if (step.proxy) options.proxy = text(step.proxy->host());
        EXPECT_EQ(fetch_page(text(step.origin + step.path), options).view(), "ok") << step.what;
        const auto requests = step.arrives_at.requests();
        ASSERT_FALSE(requests.empty()) << step.what;
        // A proxy is asked for the whole address.
        const std::string target = step.proxy ? step.origin + step.path : step.path;
        EXPECT_EQ(requests.back().target(), target) << step.what;
        EXPECT_EQ(requests.back().connection, step.on_connection) << step.what;
    }
    EXPECT_EQ(first.connection_count(), 2u);
    EXPECT_EQ(second.connection_count(), 1u);
    EXPECT_EQ(first_proxy.connection_count(), 1u);
    EXPECT_EQ(second_proxy.connection_count(), 1u);
}

// Fetches given their own cookies and fetches with the platform's store keep
// to connections of their own, and neither sees the other's cookies.
TEST_F(PoolTest, CookieModesKeepToConnectionsOfTheirOwn) {
    TestServer server;
    server.reply_with([](const RecordedRequest& request) {
        // The store lives as long as the process: the cookie is kept to these paths.
        if (request.target() == "/modes/set") {
            return kept("", "Set-Cookie: sid=abc; Path=/modes\r\n");
        }
        return kept("");
    });
    auto cookie_lines_of_last = [&server] {
        std::vector<std::string> lines;
        for (const std::string& line : server.requests().back().header_lines()) {
            if (line.starts_with("Cookie:")) lines.push_back(line);
        }
        return lines;
    };
    using Lines = std::vector<std::string>;

    fetch_page(text(server.origin() + "/modes/set"));
    Text none;
    fetch_page(text(server.origin() + "/modes/given"), {.cookies = &none});
    EXPECT_EQ(cookie_lines_of_last(), Lines{});
    fetch_page(text(server.origin() + "/modes/platform"));
    EXPECT_EQ(cookie_lines_of_last(), Lines{"Cookie: sid=abc"});
    Text own = "a=1"_t;
    fetch_page(text(server.origin() + "/modes/given-again"), {.cookies = &own});
    EXPECT_EQ(cookie_lines_of_last(), Lines{"Cookie: a=1"});

    EXPECT_EQ(connections_of(server.requests()), (std::vector<std::size_t>{1, 2, 1, 2}));
}

// A PEM file of the tests' own, removed with it.
class TemporaryFile {
  public:
    TemporaryFile()
        : path_(std::filesystem::temp_directory_path() /
                ("orvu-pool-test-" + std::to_string(::getpid()) + "-" + std::to_string(++made) +
                 ".pem")) {}
    ~TemporaryFile() { std::filesystem::remove(path_); }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    std::string path() const { return path_.string(); }
    void write(const std::string& contents) const {
        std::ofstream(path_, std::ios::binary | std::ios::trunc) << contents;
    }

  private:
    static inline int made = 0;
    std::filesystem::path path_;
};

std::string contents_of(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Whichever store a fetch was given is the one its server is checked against,
// whatever connections and TLS sessions earlier fetches left.
TEST_F(PoolTest, TheTrustStoreIsTheOneNamedAtTheTimeOfTheFetch) {
    const TemporaryFile copy;
    const std::string test_ca = contents_of(test::test_ca_file());
    struct Step {
        const char* what;
        std::function<std::string()> extra_ca_file;  // prepares the file and names it
        bool trusted;
    };
    const Step steps[] = {
        {"the test CA", [] { return test::test_ca_file(); }, true},
        {"the system store alone", [] { return std::string(); }, false},
        {"the test CA again", [] { return test::test_ca_file(); }, true},
        {"a copy of the test CA",
         [&] {
             copy.write(test_ca);
             return copy.path();
         },
         true},
        {"a file that is not there", [] { return std::string("/nonexistent/ca.pem"); }, false},
        {"the copy rewritten with no certificate",
         [&] {
             copy.write("not a certificate\n");
             return copy.path();
         },
         false},
        {"the copy holding the test CA once more",
         [&] {
             copy.write(test_ca);
             return copy.path();
         },
         true},
    };
    for (const bool keeps_connections : {true, false}) {
        TestServer server(TestServer::Kind::https);
        server.reply_always(keeps_connections ? kept("secret") : Reply::ok("secret"));
        std::size_t answered = 0;
        for (const Step& step : steps) {
            set_extra_ca_file(step.extra_ca_file());
            const std::string what =
                std::string(step.what) + (keeps_connections ? ", kept alive" : ", closing");
            EXPECT_EQ(fetch_page(text(server.origin() + "/")).view(), step.trusted ? "secret" : "")
                << what;
            if (step.trusted) ++answered;
            EXPECT_EQ(server.requests().size(), answered) << what;
        }
    }
}

// Names TMPDIR for as long as it lives.
class TemporaryFolderNamed {
  public:
    explicit TemporaryFolderNamed(const char* folder) {
        if (const char* old = std::getenv("TMPDIR")) saved_ = old;
        ::setenv("TMPDIR", folder, 1);
    }
    ~TemporaryFolderNamed() {
        if (saved_) {
            ::setenv("TMPDIR", saved_->c_str(), 1);
        } else {
            ::unsetenv("TMPDIR");
        }
    }
    TemporaryFolderNamed(const TemporaryFolderNamed&) = delete;
    TemporaryFolderNamed& operator=(const TemporaryFolderNamed&) = delete;

  private:
    std::optional<std::string> saved_;
};

// With nowhere to keep the store's file, the fetch hands libcurl the store
// itself: still the system store and the named CA, nothing else.
TEST_F(PoolTest, WithNowhereToWriteTheTrustStoreIsStillTheNamedOne) {
    const TemporaryFile copy;  // before TMPDIR leads nowhere
    copy.write(contents_of(test::test_ca_file()));
    TestServer server(TestServer::Kind::https);
    server.reply_always(Reply::ok("secret"));
    const TemporaryFolderNamed nowhere("/nonexistent/folder");
    set_extra_ca_file(copy.path());
    EXPECT_EQ(fetch_page(text(server.origin() + "/")).view(), "secret");
    set_extra_ca_file("");
    EXPECT_EQ(fetch_page(text(server.origin() + "/")).view(), "");
    EXPECT_EQ(server.requests().size(), 1u);
}

// Fetches on several threads at once, each with the pool or without it, get
// their own pages whole.
TEST_F(PoolTest, FetchesOnSeveralThreadsAtOnceEachGetTheirPage) {
    TestServer shared, slow(TestServer::Kind::https);
    shared.reply_with(
        [](const RecordedRequest& request) { return kept("page " + request.target()); });
    slow.reply_with([](const RecordedRequest& request) {
        Reply reply = kept("slow " + request.target());
        reply.delay_before = std::chrono::milliseconds(50);
        return reply;
    });
    constexpr int threads = 3, fetches = 6;
    std::vector<std::vector<std::string>> pages(threads);
    std::vector<std::thread> running;
    for (int t = 0; t < threads; ++t) {
        running.emplace_back([&, t] {
            for (int i = 0; i < fetches; ++i) {
                const TestServer& server = (i + t) % 2 ? shared : slow;
                const std::string target = "/" + std::to_string(t) + "-" + std::to_string(i);
                pages[t].emplace_back(fetch_page(text(server.origin() + target)).view());
            }
        });
    }
    for (std::thread& thread : running)
        thread.join();
    for (int t = 0; t < threads; ++t) {
        for (int i = 0; i < fetches; ++i) {
            const std::string target = "/" + std::to_string(t) + "-" + std::to_string(i);
            EXPECT_EQ(pages[t][i], ((i + t) % 2 ? "page " : "slow ") + target);
        }
    }
}

// A waiter that fetches a page itself while the outer fetch waits, once.
class FetchingWaiter : public FetchWaiter {
  public:
    explicit FetchingWaiter(std::string address) : address_(std::move(address)) {}
    bool keep_waiting() override {
        if (!fetched_ && !inside_) {
            inside_ = true;
            page = std::string(fetch_page(text(address_)).view());
            fetched_ = true;
            inside_ = false;
        }
        return true;
    }
    std::string page;

  private:
    std::string address_;
    bool inside_ = false, fetched_ = false;
};

TEST_F(PoolTest, AFetchInsideAWaiterRunsOnConnectionsOfItsOwn) {
    TestServer outer, inner;
    Reply late = kept("outer page");
    late.delay_before = std::chrono::milliseconds(100);
    outer.reply_always(late);
    inner.reply_always(kept("inner page"));
    FetchingWaiter waiter(inner.origin() + "/inner");
    set_fetch_waiter(&waiter);
    EXPECT_EQ(fetch_page(text(outer.origin() + "/outer")).view(), "outer page");
    EXPECT_EQ(waiter.page, "inner page");
    // The next fetch at the outer server finds its connection kept.
    EXPECT_EQ(fetch_page(text(outer.origin() + "/outer")).view(), "outer page");
    EXPECT_EQ(outer.connection_count(), 1u);
}

TEST_F(PoolTest, AConnectionIsKeptThroughADelayLine) {
    TestServer server(TestServer::Kind::https);
    server.reply_always(kept(std::string(100'000, 'p')));
    test::DelayLine line(server.port(), std::chrono::milliseconds(5));
    const Text address = text("https://127.0.0.1:" + std::to_string(line.port()) + "/far");
    EXPECT_EQ(fetch_page(address).view(), std::string(100'000, 'p'));
    EXPECT_EQ(fetch_page(address).view(), std::string(100'000, 'p'));
    EXPECT_EQ(line.connection_count(), 1u);
    EXPECT_EQ(server.connection_count(), 1u);
}

}  // namespace
}  // namespace orvu
