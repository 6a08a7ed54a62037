/*
 * Drives TestServer over loopback sockets and checks both what a client receives and what the
 * server recorded. A Client opens a plain POSIX socket to the server's port, can upgrade it to TLS
 * through Stream, sends requests whole or in timed pieces, and reads replies against a fixed
 * patience deadline. Each test scripts the server with reply_always or reply_with, then compares
 * received bytes with same_bytes and inspects requests(), connection_count() and finished_count().
 * Because the server gives no signal, tests poll those counters through wait_until. Parameterised
 * suites repeat the checks over http and https and over tables of requests, replies, pending
 * states and handshakes.
 */
#include "loopback/test_server.hpp"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <vector>

#include "support/text_support.hpp"
#include "loopback/tls_stream.hpp"

namespace orvu::test {

using Kind = TestServer::Kind;

// Every kind other than https reads "Http"; the names also build the parameterised test names.
static const char* kind_name(Kind kind) {
    return kind == Kind::https ? "Https" : "Http";
}

// Parameters show by name in the test listing, not as raw bytes.
static void PrintTo(Kind kind, std::ostream* out) {
    *out << kind_name(kind);
}

namespace {

using namespace std::chrono_literals;

// How long a test waits for what must happen; only a fault makes it wait so long.
constexpr auto patience = 20s;
// How long a test watches for something that must not happen.
constexpr auto watch = 300ms;
// A tunnel reply's first bytes; tests read exactly its size so that later bytes stay unread for
// the tunnelled exchange.
constexpr std::string_view connection_established = "HTTP/1.1 200 Connection established\r\n\r\n";
// The answer the server gives when no script was set, after which it closes.
const std::string not_found = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n";

// A connected socket to 127.0.0.1:port, or -1 with errno telling why.
int connect_to(int port) {
    // SOCK_CLOEXEC keeps the descriptor out of child processes such as the one popen starts.
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket < 0) return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        return socket;
    }
    // close may overwrite errno, so it is saved and restored; callers compare it with
    // ECONNREFUSED.
    const int error = errno;
    ::close(socket);
    errno = error;
    return -1;
}

// The client side of one connection: a plain POSIX socket, upgraded to TLS on request.
class Client {
  public:
    // On a failed connect socket_ is -1 and the setsockopt calls below just fail; the failure is
    // already reported. The timeout is patience as whole seconds: 20 s, 0 µs.
    explicit Client(int port) : socket_(connect_to(port)) {
        if (socket_ < 0) ADD_FAILURE() << "cannot connect to port " << port << ": errno " << errno;
        const int no_delay = 1;  // pieces of a request leave one by one
        ::setsockopt(socket_, IPPROTO_TCP, TCP_NODELAY, &no_delay, sizeof no_delay);
        // A TLS handshake or a write that gets no answer gives up instead of hanging.
        const timeval limit{std::chrono::seconds(patience).count(), 0};
        ::setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        ::setsockopt(socket_, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    }
    // Once tls_ holds a Stream, the Stream owns the socket, so only a plain socket is closed here;
    // after a failed start_tls socket_ is already -1.
    ~Client() {
        if (!tls_ && socket_ >= 0) ::close(socket_);
    }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // A handshake that verifies the server against ca_file (empty: trust nothing).
    // After a failed one the connection is closed.
    bool start_tls(const std::string& peer_name = "127.0.0.1",
                   const std::string& ca_file = test_ca_file(), std::string* failure = nullptr) {
        // The context holds the CA to verify against; an empty ca_file yields a context that
        // accepts no certificate.
        TlsContext context = make_client_tls_context(ca_file);
        Stream stream(socket_);
        if (!stream.connect_tls(*context, peer_name, failure)) {
            // The failed Stream closes the connection when it goes out of scope, so socket_ is
            // cleared to keep the destructor and hang_up from closing it again.
            socket_ = -1;
            return false;
        }
        // From here on send, receive and waiting all go through the Stream instead of the raw
        // socket.
        tls_ = std::move(stream);
        return true;
    }

    void send(std::string_view bytes) {
        if (tls_) {
            EXPECT_TRUE(tls_->write_all(bytes));
            return;
        }
        while (!bytes.empty()) {
            // A send may take only part of the bytes, hence the loop; MSG_NOSIGNAL turns a write
            // to a closed peer into an error instead of SIGPIPE.
            const ssize_t sent = ::send(socket_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (sent <= 0) {
                ADD_FAILURE() << "send failed: errno " << errno;
                return;
            }
            bytes.remove_prefix(static_cast<std::size_t>(sent));
        }
    }

    // The bytes in pieces of piece_size, each in its own segment: the server must
    // put a request together from whatever pieces arrive.
    void send_in_pieces(std::string_view bytes, std::size_t piece_size) {
        while (!bytes.empty()) {
            const std::size_t piece = std::min(piece_size, bytes.size());
            send(bytes.substr(0, piece));
            bytes.remove_prefix(piece);
            // With TCP_NODELAY set, the 1 ms pause lets each piece leave as its own segment; no
            // pause follows the last piece.
            if (!bytes.empty()) std::this_thread::sleep_for(1ms);
        }
    }

    // Exactly size bytes, or fewer when the server closes first or patience runs out.
    std::string receive(std::size_t size) {
        std::string bytes;
        const auto give_up_at = std::chrono::steady_clock::now() + patience;
        // Each read asks only for what is still missing (size 10 after 6 bytes asks for at most
        // 4), so bytes of a later pipelined reply stay unread for the next call.
        while (bytes.size() < size && wait_readable_until(give_up_at)) {
            if (!read_more(bytes, size - bytes.size())) break;
        }
        return bytes;
    }

    struct Received {
        std::string bytes;
        bool closed = false;  // false: patience ran out with the connection still open
    };
    Received receive_until_close() {
        Received received;
        const auto give_up_at = std::chrono::steady_clock::now() + patience;
        while (wait_readable_until(give_up_at)) {
            // A read of nothing means end of stream or an error, and both count as closed; running
            // out of patience leaves closed false.
            if (!read_more(received.bytes, 64 * 1024)) {
                received.closed = true;
                break;
            }
        }
        return received;
    }

    // Closes as a plain end of stream: whatever arrived unread (TLS session
    // tickets, say) is dropped first, since closing over it would reset the connection.
    void hang_up() {
        // The drain reads the raw socket even under TLS and stops once nothing is pending (-1) or
        // the peer has closed (0).
        char dropped[16 * 1024];
        while (::recv(socket_, dropped, sizeof dropped, MSG_DONTWAIT) > 0) {
        }
        if (tls_) {
            tls_.reset();  // the stream owns the socket
        } else if (socket_ >= 0) {
            ::close(socket_);
        }
        socket_ = -1;
    }

    // Neither a byte nor the end of the connection arrives for this long.
    bool stays_quiet_for(std::chrono::milliseconds span) { return !wait_readable(span); }

  private:
    bool wait_readable(std::chrono::milliseconds timeout) {
        if (tls_) return tls_->wait_readable(timeout);
        // poll returns 0 only on timeout; readiness, hang-up and errors all count as readable and
        // leave read_more to decide.
        pollfd readable{socket_, POLLIN, 0};
        return ::poll(&readable, 1, static_cast<int>(timeout.count())) != 0;
    }
    bool wait_readable_until(std::chrono::steady_clock::time_point give_up_at) {
        const auto left = give_up_at - std::chrono::steady_clock::now();
        // duration_cast truncates, so 0.7 ms left would become a 0 ms poll that returns at once;
        // adding 1 ms waits out the remainder. A passed deadline returns false without polling.
        return left > 0ms &&
               wait_readable(std::chrono::duration_cast<std::chrono::milliseconds>(left) + 1ms);
    }
    // False at the end of the connection.
    bool read_more(std::string& bytes, std::size_t at_most) {
        const std::size_t old_size = bytes.size();
        // The string grows first so recv can write straight into it, then shrinks to what arrived:
        // 100 bytes plus a read of 10 into 64 KiB of room ends at 110.
        bytes.resize(old_size + at_most);
        std::size_t received = 0;
        if (tls_) {
            received = tls_->read_some(bytes.data() + old_size, at_most);
        } else {
            const ssize_t got = ::recv(socket_, bytes.data() + old_size, at_most, 0);
            // Errors are treated like the end of the connection: nothing is appended.
            received = got > 0 ? static_cast<std::size_t>(got) : 0;
        }
        bytes.resize(old_size + received);
        return received > 0;
    }

    // -1 when the connect failed, after hang_up, or after a failed handshake.
    int socket_;
    std::optional<Stream> tls_;
};

// Equal bytes, or a failure that shows sizes and where they part, not megabytes.
::testing::AssertionResult same_bytes(const std::string& actual, const std::string& expected) {
    if (actual == expected) return ::testing::AssertionSuccess();
    // The four-iterator mismatch stops at the shorter end, so when one string is a prefix of the
    // other, at is the shorter size and that side prints empty; "abc" against "abd" gives at 2,
    // "c" against "d".
    const auto [differs, _] =
        std::mismatch(actual.begin(), actual.end(), expected.begin(), expected.end());
    const std::size_t at = static_cast<std::size_t>(differs - actual.begin());
    return ::testing::AssertionFailure()
           << actual.size() << " bytes where " << expected.size() << " were expected; from byte "
           << at << " they are " << ::testing::PrintToString(Bytes(actual.substr(at, 48)))
           << " instead of " << ::testing::PrintToString(Bytes(expected.substr(at, 48)));
}

// True once the condition holds, false when patience ran out first. The
// server's threads give no signal to wait on, so the condition is looked at
// every few milliseconds.
template <typename Condition>
bool wait_until(Condition holds) {
    const auto give_up_at = std::chrono::steady_clock::now() + patience;
    while (!holds()) {
        // A condition that already holds returns true before any sleep.
        if (std::chrono::steady_clock::now() > give_up_at) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// Requests may be recorded a moment after the client has sent them.
bool wait_for_requests(const TestServer& server, std::size_t count) {
    // At least count, since later requests may already have been recorded too.
    return wait_until([&] { return server.requests().size() >= count; });
}

std::string get(const std::string& target) {
    // No body, so the recorded raw() of such a request equals this string.
    return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
}

Reply cut(Reply reply, std::size_t after) {
    // The server sends only the first after bytes of the reply and then closes.
    reply.cut_after = after;
    return reply;
}

Reply keep_alive(Reply reply) {
    // The connection stays open for the next request instead of closing after the reply.
    reply.close_after = false;
    return reply;
}

Reply silent() {
    Reply reply;
    // The server records the request but sends nothing and keeps the connection open.
    reply.silent = true;
    return reply;
}

// Bytes that are all different from their neighbours, zero bytes included.
std::string patterned_bytes(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(i * 7 % 251);
    return bytes;
}

// ---------------------------------------------------------------------------
// Recording

struct RecordingCase {
    std::string name;
    std::string head;
    std::string body;
    // A size above the request length sends everything in one piece.
    std::size_t piece_size;  // the client sends head and body in pieces this long
};

void PrintTo(const RecordingCase& given, std::ostream* out) {
    *out << given.name;
}

class TestServerRecording : public ::testing::TestWithParam<RecordingCase> {};

TEST_P(TestServerRecording, RecordsTheRequestByteForByteAndAnswers404WithoutScript) {
    const RecordingCase& given = GetParam();
    TestServer server;
    Client client(server.port());
    // Head and body go out as one stream, so the server alone decides where the head ends and how
    // much body follows.
    client.send_in_pieces(given.head + given.body, given.piece_size);

    const Client::Received reply = client.receive_until_close();
    // With no script the server answers 404 and closes, so waiting for the close is enough to know
    // the reply is complete.
    EXPECT_TRUE(reply.closed);
    EXPECT_EQ(reply.bytes, not_found);
    const std::vector<RecordedRequest> requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(same_bytes(requests[0].head, given.head));
    EXPECT_TRUE(same_bytes(requests[0].body, given.body));
    // One request and one connection: the pieces must not have looked like several.
    EXPECT_EQ(server.connection_count(), 1u);
}

// Larger than any request in the table, so send_in_pieces makes one send call.
constexpr std::size_t all_at_once = std::size_t{1} << 30;

// The string length of 12 keeps the zero byte inside the body and matches Content-Length; piece
// size 1 sends byte by byte; the 3 MiB body is 3145728 bytes, sent in 1 MiB pieces.
INSTANTIATE_TEST_SUITE_P(
    Requests, TestServerRecording,
    ::testing::Values(
        RecordingCase{"GetWithoutBody",
                      "GET /modules/article/search.php?q=%D7%CA HTTP/1.1\r\nHost: "
                      "127.0.0.1\r\nAccept: */*\r\n\r\n",
                      "", all_at_once},
        RecordingCase{"BodyHoldingABlankLineAndZeroByte",
                      "POST /s HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                      "Content-Length: 12\r\n\r\n",
                      std::string("a=1\r\n\r\n\0b=\xD7\xCA", 12), all_at_once},
        RecordingCase{"LowerCaseHeaderNameSentByteByByte",
                      "POST /x HTTP/1.1\r\ncontent-length: 3\r\n\r\n", "xyz", 1},
        RecordingCase{"UpperCaseHeaderNameWithBlanksAroundTheValue",
                      "PUT /y HTTP/1.1\r\nHost: a\r\nCONTENT-LENGTH: \t 5 \r\n\r\n", "12345", 7},
        RecordingCase{"ZeroContentLength", "POST /empty HTTP/1.1\r\nContent-Length: 0\r\n\r\n", "",
                      all_at_once},
        RecordingCase{
            "GbkBytesInTargetAndHeader",
            "GET /\xD7\xCA\xD4\xB4 HTTP/1.1\r\nReferer: http://127.0.0.1/\xCA\xE9\r\n\r\n", "", 5},
        RecordingCase{"BodyOfThreeMebibytes",
                      "POST /upload HTTP/1.1\r\nContent-Length: 3145728\r\n\r\n",
                      patterned_bytes(std::size_t{3} << 20), 1 << 20}),
    [](const auto& info) { return info.param.name; });

TEST(TestServerRecording, SplitsTheRequestLineAndTheHeaderLines) {
    TestServer server;
    Client client(server.port());
    client.send(
        "POST /a/b.php?c=1&d=%20 HTTP/1.0\r\nHost: 127.0.0.1:80\r\nX-Empty:\r\n"
        "Content-Length: 2\r\n\r\nhi");
    EXPECT_TRUE(client.receive_until_close().closed);

    const std::vector<RecordedRequest> requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method(), "POST");
    EXPECT_EQ(requests[0].target(), "/a/b.php?c=1&d=%20");
    EXPECT_EQ(requests[0].header_lines(),
              (std::vector<std::string>{"Host: 127.0.0.1:80", "X-Empty:", "Content-Length: 2"}));
    // raw() is the head followed by the body, here "hi".
    EXPECT_EQ(requests[0].raw(), requests[0].head + "hi");
}

TEST(TestServerRecording, KeepsTheConnectionForRequestsSentAheadOfTheirReplies) {
    TestServer server;
    server.reply_with([](const RecordedRequest& request) {
        Reply reply = Reply::ok("at " + request.target());
        // Only /last closes the connection, so the first two replies leave it open.
        reply.close_after = request.target() == "/last";
        return reply;
    });
    const std::string post = "POST /b HTTP/1.1\r\nContent-Length: 3\r\n\r\nxyz";
    Client client(server.port());
    client.send(get("/a") + post);  // one write: the second request arrives early
    const std::string first_two = Reply::ok("at /a").bytes + Reply::ok("at /b").bytes;
    // Reading exactly the two replies' size avoids waiting for a close that would not come.
    EXPECT_EQ(client.receive(first_two.size()), first_two);
    client.send(get("/last"));

    const Client::Received rest = client.receive_until_close();
    EXPECT_TRUE(rest.closed);
    EXPECT_EQ(rest.bytes, Reply::ok("at /last").bytes);
    const std::vector<RecordedRequest> requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].raw(), get("/a"));
    EXPECT_EQ(requests[1].raw(), post);
    EXPECT_EQ(requests[2].raw(), get("/last"));
    // All three requests, two of them pipelined, came over the same connection.
    EXPECT_EQ(server.connection_count(), 1u);
}

// ---------------------------------------------------------------------------
// Replies

struct ReplyCase {
    std::string name;
    Reply reply;
    std::string expected;  // what the client receives before the server closes
};

void PrintTo(const ReplyCase& given, std::ostream* out) {
    *out << given.name;
}

class TestServerReplies : public ::testing::TestWithParam<std::tuple<Kind, ReplyCase>> {};

TEST_P(TestServerReplies, DeliversExactlyTheScriptedBytesThenCloses) {
    // Each case runs once over plain HTTP and once over TLS.
    const auto& [kind, given] = GetParam();
    TestServer server(kind);
    server.reply_always(given.reply);
    Client client(server.port());
    // The handshake is only attempted for https; the short-circuit skips it for http, and ASSERT
    // stops the test if it fails.
    ASSERT_TRUE(kind != Kind::https || client.start_tls());
    client.send(get("/"));

    const Client::Received received = client.receive_until_close();
    EXPECT_TRUE(received.closed);
    EXPECT_TRUE(same_bytes(received.bytes, given.expected));
}

// The head Reply::ok writes for a 10-byte body, used to place the cuts below.
const std::string ok_head = "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n";

// A cut inside the body after ok_head plus 4 delivers "0123"; a cut at 0 delivers nothing; a cut
// of 1000, past the end, delivers the whole reply.
INSTANTIATE_TEST_SUITE_P(
    Replies, TestServerReplies,
    ::testing::Combine(
        ::testing::Values(Kind::http, Kind::https),
        ::testing::Values(
            ReplyCase{"Ok", Reply::ok("hello"),
                      "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello"},
            ReplyCase{"OkWithHeaders",
                      Reply::ok("<p>", "Content-Type: text/html\r\nSet-Cookie: a=1\r\n"),
                      "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nSet-Cookie: a=1\r\n"
                      "Content-Length: 3\r\n\r\n<p>"},
            ReplyCase{"StatusAndReasonAsGiven",
                      Reply::http(503, "Service Unavailable", "Retry-After: 1\r\n", "busy"),
                      "HTTP/1.1 503 Service Unavailable\r\nRetry-After: 1\r\n"
                      "Content-Length: 4\r\n\r\nbusy"},
            ReplyCase{"RedirectFound", Reply::redirect(302, "/to?x=1"),
                      "HTTP/1.1 302 Found\r\nLocation: /to?x=1\r\nContent-Length: 0\r\n\r\n"},
            ReplyCase{"RedirectMovedPermanently", Reply::redirect(301, "https://127.0.0.1:1/"),
                      "HTTP/1.1 301 Moved Permanently\r\nLocation: https://127.0.0.1:1/\r\n"
                      "Content-Length: 0\r\n\r\n"},
            ReplyCase{"RedirectSeeOther", Reply::redirect(303, "/done"),
                      "HTTP/1.1 303 See Other\r\nLocation: /done\r\nContent-Length: 0\r\n\r\n"},
            ReplyCase{"RawBytesUntouched",
                      Reply{.bytes = std::string("HTTP/1.0 200 OK\n\n\0\xFF", 19)},
                      std::string("HTTP/1.0 200 OK\n\n\0\xFF", 19)},
            ReplyCase{"CutInsideTheBody", cut(Reply::ok("0123456789"), ok_head.size() + 4),
                      ok_head + "0123"},
            ReplyCase{"CutInsideTheStatusLine", cut(Reply::ok("0123456789"), 5), "HTTP/"},
            ReplyCase{"CutBeforeTheFirstByte", cut(Reply::ok("0123456789"), 0), ""},
            ReplyCase{"CutBeyondTheEnd", cut(Reply::ok("0123456789"), 1000),
                      ok_head + "0123456789"})),
    [](const auto& info) {
        // Names such as "Https_CutInsideTheBody".
        return std::string(kind_name(std::get<0>(info.param))) + "_" + std::get<1>(info.param).name;
    });

class TestServerLargeReply : public ::testing::TestWithParam<Kind> {};

TEST_P(TestServerLargeReply, DeliversFiftyMebibytesIntact) {
    // 50 MiB is 52428800 bytes, the Content-Length expected below.
    const std::string body = patterned_bytes(std::size_t{50} << 20);
    TestServer server(GetParam());
    server.reply_always(Reply::ok(body));
    Client client(server.port());
    ASSERT_TRUE(GetParam() != Kind::https || client.start_tls());
    client.send(get("/book.txt"));

    const Client::Received received = client.receive_until_close();
    EXPECT_TRUE(received.closed);
    EXPECT_TRUE(
        same_bytes(received.bytes, "HTTP/1.1 200 OK\r\nContent-Length: 52428800\r\n\r\n" + body));
}

INSTANTIATE_TEST_SUITE_P(Kinds, TestServerLargeReply, ::testing::Values(Kind::http, Kind::https),
                         [](const auto& info) { return kind_name(info.param); });

// The server is still writing when the client goes: that costs the connection,
// not the test program (no SIGPIPE), and the next client is served as usual.
TEST_P(TestServerLargeReply, OutlivesClientsThatHangUpOnIt) {
    TestServer server(GetParam());
    server.reply_with([](const RecordedRequest& request) {
        if (request.target() == "/small") return Reply::ok("small");
        // The 50 MiB reply is far more than the client reads, so the server is still writing when
        // that client closes.
        if (request.target() == "/big") return Reply::ok(std::string(std::size_t{50} << 20, 'x'));
        // The delay lets the client's end of stream arrive first: the write that
        // fails then is the kind that raises SIGPIPE.
        Reply several_slices = Reply::ok(std::string(std::size_t{4} << 20, 'x'));
        several_slices.delay_before = 50ms;
        return several_slices;
    });
    {
        Client reads_a_little(server.port());
        ASSERT_TRUE(GetParam() != Kind::https || reads_a_little.start_tls());
        reads_a_little.send(get("/big"));
        EXPECT_EQ(reads_a_little.receive(1000).size(), 1000u);
    }
    {
        Client reads_nothing(server.port());
        ASSERT_TRUE(GetParam() != Kind::https || reads_nothing.start_tls());
        reads_nothing.send(get("/gone"));
        // Waiting until the request is recorded makes the hang-up arrive while the server is still
        // in its delay, not before it read the request.
        ASSERT_TRUE(wait_for_requests(server, 2));
        reads_nothing.hang_up();
    }
    // Both connections end once the server's writes to them have failed.
    ASSERT_TRUE(wait_until([&] { return server.finished_count() == 2; }));
    Client next(server.port());
    ASSERT_TRUE(GetParam() != Kind::https || next.start_tls());
    next.send(get("/small"));

    EXPECT_EQ(next.receive_until_close().bytes, Reply::ok("small").bytes);
}

TEST(TestServerReplies, StaysSilentForDelayBeforeTheFirstByte) {
    constexpr auto delay = 400ms;
    TestServer server;
    Reply delayed = Reply::ok("late");
    delayed.delay_before = delay;
    server.reply_always(delayed);
    Client client(server.port());

    // Timing starts before the send, so the measured span covers the whole delay.
    const auto sent_at = std::chrono::steady_clock::now();
    client.send(get("/"));
    const std::string first_byte = client.receive(1);
    const auto elapsed = std::chrono::steady_clock::now() - sent_at;

    // A lower bound only: a slow machine makes it longer, never shorter.
    EXPECT_GE(elapsed, delay);
    EXPECT_EQ(first_byte + client.receive_until_close().bytes, delayed.bytes);
}

TEST(TestServerReplies, ScriptThatThrowsIsAnswered500WithItsReason) {
    TestServer server;
    // The explicit return type gives the lambda a Reply result; a body made only of a throw would
    // otherwise deduce void.
    server.reply_with([](const RecordedRequest&) -> Reply { throw std::runtime_error("no page"); });
    Client client(server.port());
    client.send(get("/"));

    const std::string reply = client.receive_until_close().bytes;
    // The reply is streamed into the failure message so a wrong status shows what arrived.
    EXPECT_TRUE(reply.starts_with("HTTP/1.1 500 Internal Server Error\r\n")) << reply;
    EXPECT_NE(reply.find("no page"), std::string::npos) << reply;
}

TEST(TestServerReplies, SilentReplyKeepsTheConnectionOpenWithoutAByte) {
    TestServer server;
    server.reply_always(silent());
    Client client(server.port());
    client.send(get("/"));
    // The quiet watch starts only after the request is recorded, so it measures the server's
    // silence and not its reading.
    ASSERT_TRUE(wait_for_requests(server, 1));

    // True only when within watch neither a byte nor the end of the connection arrived.
    EXPECT_TRUE(client.stays_quiet_for(watch));
    EXPECT_EQ(server.requests()[0].raw(), get("/"));
}

// ---------------------------------------------------------------------------
// Concurrency and stopping

TEST(TestServerConcurrency, ServesOtherConnectionsWhileOneIsSilent) {
    TestServer server;
    server.reply_with([](const RecordedRequest& request) {
        // Keep-alive lets each client send its five requests over one connection while /hang stays
        // silent.
        return request.target() == "/hang" ? silent() : keep_alive(Reply::ok(request.target()));
    });
    Client hanging(server.port());
    hanging.send(get("/hang"));
    ASSERT_TRUE(wait_for_requests(server, 1));

    constexpr int clients = 6;
    constexpr int requests_each = 5;
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
        // Each thread owns its Client; c is copied so every thread uses its own target prefix.
        threads.emplace_back([&server, c] {
            Client client(server.port());
            for (int r = 0; r < requests_each; ++r) {
                const std::string target = "/" + std::to_string(c) + "/" + std::to_string(r);
                client.send(get(target));
                const std::string expected = Reply::ok(target).bytes;
                EXPECT_EQ(client.receive(expected.size()), expected);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();

    // 1 + 6 × 5 = 31 requests: the hanging one plus five from each of six clients.
    EXPECT_EQ(server.requests().size(), 1u + clients * requests_each);
    // Seven connections: the hanging client and one per thread.
    EXPECT_EQ(server.connection_count(), 1u + clients);
    // A 0 ms poll looks once: the silent connection has neither received bytes nor been closed by
    // the server.
    EXPECT_TRUE(hanging.stays_quiet_for(0ms));
}

struct PendingCase {
    std::string name;
    Kind kind;
    bool handshake;  // https: the client completes a TLS handshake before sending
    Reply reply;
    bool tunnel;  // the reply tunnels to a second server
    std::string sent;
    // Zero when the request is incomplete, so the wait below returns at once.
    std::size_t recorded;   // requests recorded before the server goes
    // Bytes read before the server is destroyed; whatever comes after must be nothing but the
    // close.
    std::string delivered;  // bytes the client has before the server goes
};

void PrintTo(const PendingCase& given, std::ostream* out) {
    *out << given.name;
}

class TestServerStopping : public ::testing::TestWithParam<PendingCase> {};

// The destructor must neither wait for these connections nor leave them open.
TEST_P(TestServerStopping, DestroyingTheServerEndsAPendingConnection) {
    const PendingCase& given = GetParam();
    // A tunnel target that must never receive a relayed request, whether or not the case tunnels.
    TestServer upstream;
    auto server = std::make_unique<TestServer>(given.kind);
    Reply reply = given.reply;
    // The upstream's port is only known at run time, so it is filled into the table's reply here.
    if (given.tunnel) reply.tunnel_to_port = upstream.port();
    server->reply_always(reply);
    Client client(server->port());
    ASSERT_TRUE(!given.handshake || client.start_tls());
    client.send(given.sent);
    ASSERT_TRUE(wait_for_requests(*server, given.recorded));
    EXPECT_EQ(client.receive(given.delivered.size()), given.delivered);

    // Destroying the server here is the step under test; the receive below must then see the close
    // with no further bytes.
    server.reset();

    const Client::Received after = client.receive_until_close();
    EXPECT_TRUE(after.closed);
    EXPECT_EQ(after.bytes, "");
    EXPECT_TRUE(upstream.requests().empty());
}

Reply delayed_a_minute() {
    Reply reply = Reply::ok("too late");
    // Far beyond the 20 s patience, so the test passes only if destroying the server cuts the
    // delay short.
    reply.delay_before = 60s;
    return reply;
}

// HalfSentHead and HalfSentBody are never complete, so none is recorded; TlsHandshakeNeverBegun
// sends no bytes at all; IdleTunnel's client has read only the 200 line of its tunnel.
INSTANTIATE_TEST_SUITE_P(
    Pending, TestServerStopping,
    ::testing::Values(
        PendingCase{"SilentReply", Kind::http, false, silent(), false, get("/"), 1, ""},
        PendingCase{"SilentReplyOverTls", Kind::https, true, silent(), false, get("/"), 1, ""},
        PendingCase{"LongDelayBefore", Kind::http, false, delayed_a_minute(), false, get("/"), 1,
                    ""},
        PendingCase{"HalfSentHead", Kind::http, false, Reply::ok("x"), false,
                    "GET / HTTP/1.1\r\nHost:", 0, ""},
        PendingCase{"HalfSentBody", Kind::http, false, Reply::ok("x"), false,
                    "POST / HTTP/1.1\r\nContent-Length: 10\r\n\r\nabc", 0, ""},
        PendingCase{"IdleKeepAlive", Kind::http, false, keep_alive(Reply::ok("kept")), false,
                    get("/"), 1, Reply::ok("kept").bytes},
        PendingCase{"TlsHandshakeNeverBegun", Kind::https, false, Reply::ok("x"), false, "", 0, ""},
        PendingCase{"IdleTunnel", Kind::http, false, Reply{}, true,
                    "CONNECT 127.0.0.1:1 HTTP/1.1\r\n\r\n", 1,
                    std::string(connection_established)}),
    [](const auto& info) { return info.param.name; });

TEST(TestServerStopping, StopsByItselfAfterItsLifetime) {
    // A lifetime of 2 s: after it the server closes the silent connection and stops accepting.
    TestServer server(Kind::http, 2s);
    server.reply_always(silent());
    Client client(server.port());
    client.send(get("/"));
    ASSERT_TRUE(wait_for_requests(server, 1));

    const Client::Received after = client.receive_until_close();
    EXPECT_TRUE(after.closed);
    EXPECT_EQ(after.bytes, "");
    const int socket = connect_to(server.port());
    // errno is read right after connect_to, before any other call can change it.
    const int error = errno;
    EXPECT_EQ(socket, -1);
    EXPECT_EQ(error, ECONNREFUSED);
}

// ---------------------------------------------------------------------------
// Tunnels

class TestServerTunnel : public ::testing::TestWithParam<Kind> {};

TEST_P(TestServerTunnel, RelaysAConnectToTheSecondServerUnrecorded) {
    const Kind upstream_kind = GetParam();
    TestServer upstream(upstream_kind), proxy;
    upstream.reply_always(Reply::ok("behind the proxy"));
    // upstream is declared before proxy, so proxy is destroyed first and the captured reference
    // stays valid for as long as the script can run.
    proxy.reply_with([&upstream](const RecordedRequest& request) {
        if (request.method() != "CONNECT") return Reply::ok("not a tunnel");
        Reply tunnel;
        tunnel.tunnel_to_port = upstream.port();
        return tunnel;
    });
    const std::string connect =
        "CONNECT " + upstream.host() + " HTTP/1.1\r\nHost: " + upstream.host() + "\r\n\r\n";
    const std::string inner = "POST /inner HTTP/1.1\r\nContent-Length: 4\r\n\r\nping";

    Client client(proxy.port());
    client.send(connect);
    // Reading exactly the 200 line first keeps it apart from the TLS handshake bytes that follow
    // through the tunnel.
    ASSERT_EQ(client.receive(connection_established.size()), connection_established);
    // The handshake runs through the tunnel with the upstream, verified for the default name
    // 127.0.0.1.
    ASSERT_TRUE(upstream_kind != Kind::https || client.start_tls());
    client.send(inner);

    const Client::Received received = client.receive_until_close();
    EXPECT_TRUE(received.closed);
    EXPECT_EQ(received.bytes, Reply::ok("behind the proxy").bytes);
    const std::vector<RecordedRequest> at_proxy = proxy.requests();
    ASSERT_EQ(at_proxy.size(), 1u);
    // The proxy records only the CONNECT; the tunnelled request is recorded by the upstream alone.
    EXPECT_EQ(at_proxy[0].raw(), connect);
    const std::vector<RecordedRequest> at_upstream = upstream.requests();
    ASSERT_EQ(at_upstream.size(), 1u);
    EXPECT_EQ(at_upstream[0].raw(), inner);
}

INSTANTIATE_TEST_SUITE_P(UpstreamKinds, TestServerTunnel,
                         ::testing::Values(Kind::http, Kind::https),
                         [](const auto& info) { return kind_name(info.param); });

TEST(TestServerTunnel, PassesOnBytesSentRightBehindTheConnect) {
    TestServer upstream, proxy;
    upstream.reply_always(Reply::ok("early"));
    Reply tunnel;
    tunnel.tunnel_to_port = upstream.port();
    proxy.reply_always(tunnel);

    Client client(proxy.port());
    // The CONNECT and the request behind it go out in one write, so the request arrives before the
    // tunnel exists.
    client.send("CONNECT " + upstream.host() + " HTTP/1.1\r\n\r\n" + get("/early"));

    const Client::Received received = client.receive_until_close();
    EXPECT_EQ(received.bytes, std::string(connection_established) + Reply::ok("early").bytes);
    ASSERT_EQ(upstream.requests().size(), 1u);
    EXPECT_EQ(upstream.requests()[0].raw(), get("/early"));
}

TEST(TestServerTunnel, AnswersBadGatewayWhenNothingListensBehindIt) {
    TestServer proxy;
    Reply tunnel;
    // A port with no listener, so the tunnel's connect is refused and the proxy answers 502.
    tunnel.tunnel_to_port = unused_port();
    proxy.reply_always(tunnel);
    Client client(proxy.port());
    client.send("CONNECT 127.0.0.1:1 HTTP/1.1\r\n\r\n");

    const Client::Received received = client.receive_until_close();
    EXPECT_TRUE(received.closed);
    EXPECT_EQ(received.bytes, "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n");
}

// ---------------------------------------------------------------------------
// Unused ports

TEST(TestServerUnusedPort, RefusesConnectionsAndIsNeverHandedOutAgain) {
    std::set<int> ports;
    for (int i = 0; i < 5; ++i)
        ports.insert(unused_port());
    TestServer server;

    EXPECT_EQ(ports.size(), 5u);
    // The server opened after them must not have been given any of them either.
    EXPECT_FALSE(ports.contains(server.port()));
    for (int port : ports) {
        const int socket = connect_to(port);
        const int error = errno;
        EXPECT_EQ(socket, -1) << port;
        EXPECT_EQ(error, ECONNREFUSED) << port;
    }
}

// ---------------------------------------------------------------------------
// TLS

struct HandshakeCase {
    std::string name;
    bool trust_test_ca;
    std::string peer_name;
    bool accepted;
};

void PrintTo(const HandshakeCase& given, std::ostream* out) {
    *out << given.name;
}

class TestServerTls : public ::testing::TestWithParam<HandshakeCase> {};

TEST_P(TestServerTls, CertificateIsVerifiedAgainstTheTestCa) {
    const HandshakeCase& given = GetParam();
    TestServer server(Kind::https);
    server.reply_always(Reply::ok("secret"));
    std::string failure;
    {
        Client client(server.port());
        // An empty ca_file trusts no certificate, so that handshake must fail.
        const std::string ca_file = given.trust_test_ca ? test_ca_file() : "";
        ASSERT_EQ(client.start_tls(given.peer_name, ca_file, &failure), given.accepted) << failure;
        if (given.accepted) {
            client.send(get("/"));
            EXPECT_EQ(client.receive_until_close().bytes, Reply::ok("secret").bytes);
        }
    }
    // A refused handshake never gets as far as a recorded request.
    EXPECT_EQ(server.requests().size(), given.accepted ? 1u : 0u);

    // A refused handshake costs the server that one connection only.
    Client next(server.port());
    ASSERT_TRUE(next.start_tls());
    next.send(get("/"));
    EXPECT_EQ(next.receive_until_close().bytes, Reply::ok("secret").bytes);
    // Two connections: the refused handshake counted as one, the following one was served.
    EXPECT_EQ(server.connection_count(), 2u);
}

INSTANTIATE_TEST_SUITE_P(
    Handshakes, TestServerTls,
    ::testing::Values(HandshakeCase{"TrustedForIpAddress", true, "127.0.0.1", true},
                      HandshakeCase{"TrustedForLocalhost", true, "localhost", true},
                      HandshakeCase{"RefusedForAnotherIpAddress", true, "127.0.0.2", false},
                      HandshakeCase{"RefusedForAnotherName", true, "orvu.example", false},
                      HandshakeCase{"RefusedWithoutTheTestCa", false, "127.0.0.1", false}),
    [](const auto& info) { return info.param.name; });

TEST(TestServerTls, PlainRequestToTheHttpsServerIsClosedUnrecorded) {
    TestServer server(Kind::https);
    server.reply_always(Reply::ok("secret"));
    Client client(server.port());
    // The plain GET is sent without any handshake; the test needs only a close with no recorded
    // request and no body leaking out.
    client.send(get("/"));

    const Client::Received received = client.receive_until_close();
    EXPECT_TRUE(received.closed);
    EXPECT_EQ(received.bytes.find("secret"), std::string::npos);
    EXPECT_TRUE(server.requests().empty());
}

// The openssl command line tool, which shares no code of ours, accepts the server
// and its certificate too.
TEST(TestServerTls, OpensslCommandLineClientVerifiesTheServer) {
    TestServer server(Kind::https);
    server.reply_always(Reply::ok("from the https server"));
    // timeout bounds the openssl run at 20 s; -verify_return_error makes a failed verification end
    // the connection, and with stderr discarded, only the server's reply reaches the pipe.
    const std::string command =
        "printf 'GET / HTTP/1.1\\r\\n\\r\\n' | timeout 20 openssl s_client"
        " -connect " +
        server.host() + " -CAfile " + test_ca_file() +
        " -verify_ip 127.0.0.1 -verify_return_error -quiet 2>/dev/null";
    // pclose, run by the deleter, closes the pipe and waits for the command to end.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[4096];
    // fread returns 0 at end of file, once openssl has exited and closed its output.
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0;) {
        output.append(buffer, got);
    }

    EXPECT_EQ(output, Reply::ok("from the https server").bytes);
    ASSERT_EQ(server.requests().size(), 1u);
    // The exact bytes printf produced arrived as the one recorded request.
    EXPECT_EQ(server.requests()[0].raw(), "GET / HTTP/1.1\r\n\r\n");
}

}  // namespace
}  // namespace orvu::test
