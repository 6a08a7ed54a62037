#include "web/curl_client.hpp"

#include <curl/curl.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>

#include "text/hex_escape.hpp"
#include "web/address.hpp"
#include "web/body_buffer.hpp"

namespace orvu::curl {

namespace {

struct EasyCleanup {
    void operator()(CURL* easy) const noexcept { curl_easy_cleanup(easy); }
};
struct ListFree {
    void operator()(curl_slist* list) const noexcept { curl_slist_free_all(list); }
};
struct UrlCleanup {
    void operator()(CURLU* url) const noexcept { curl_url_cleanup(url); }
};
struct CurlFree {
    void operator()(char* text) const noexcept { curl_free(text); }
};
struct MultiCleanup {
    void operator()(CURLM* multi) const noexcept { curl_multi_cleanup(multi); }
};
struct ShareCleanup {
    void operator()(CURLSH* share) const noexcept { curl_share_cleanup(share); }
};
using Easy = std::unique_ptr<CURL, EasyCleanup>;
using Multi = std::unique_ptr<CURLM, MultiCleanup>;
using Share = std::unique_ptr<CURLSH, ShareCleanup>;
using List = std::unique_ptr<curl_slist, ListFree>;
using Url = std::unique_ptr<CURLU, UrlCleanup>;
using CurlText = std::unique_ptr<char, CurlFree>;

// libcurl's words for a code, with the code: "Couldn't connect to server
// (curl error 7)".
std::string words_of(CURLcode code) {
    return std::string(curl_easy_strerror(code)) + " (curl error " +
           std::to_string(static_cast<int>(code)) + ")";
}

std::string words_of(CURLMcode code) {
    return std::string(curl_multi_strerror(code)) + " (curl multi error " +
           std::to_string(static_cast<int>(code)) + ")";
}

std::string words_of(CURLSHcode code) {
    return std::string(curl_share_strerror(code)) + " (curl share error " +
           std::to_string(static_cast<int>(code)) + ")";
}

// The option's name as libcurl spells it: "URL" for CURLOPT_URL.
std::string name_of(CURLoption option) {
    const curl_easyoption* known = curl_easy_option_by_id(option);
    return known ? known->name : "option " + std::to_string(static_cast<int>(option));
}

// Sets options on one easy handle; the first that libcurl refuses is kept,
// named, with libcurl's words, and the options after it are not set.
class Options {
  public:
    explicit Options(CURL* easy) : easy_(easy) {}

    template <typename Value>
    void set(CURLoption option, Value value) {
        if (!failure_.empty()) return;
        const CURLcode code = curl_easy_setopt(easy_, option, value);
        if (code != CURLE_OK)
            failure_ = "libcurl refused " + name_of(option) + ": " + words_of(code);
    }

    // Empty while every option was taken.
    const std::string& failure() const { return failure_; }
    void fail(std::string failure) {
        if (failure_.empty()) failure_ = std::move(failure);
    }

  private:
    CURL* easy_;
    std::string failure_;
};

// An open file, closed when it goes.
struct Descriptor {
    explicit Descriptor(int opened) : number(opened) {}
    ~Descriptor() {
        if (number >= 0) ::close(number);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    const int number;
};

// A share used by exchanges on several threads: one lock per kind of data, as
// libcurl asks, so that its cookie, DNS and TLS session caches are never
// touched by two threads at once.
class ShareLocks {
  public:
    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* locks) {
        static_cast<ShareLocks*>(locks)->mutex_of(data).lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* locks) {
        static_cast<ShareLocks*>(locks)->mutex_of(data).unlock();
    }

  private:
    std::mutex& mutex_of(curl_lock_data data) {
        return mutexes_[std::min<std::size_t>(data, mutexes_.size() - 1)];
    }
    std::array<std::mutex, CURL_LOCK_DATA_LAST + 1> mutexes_;
};

// The sockets of one pool's connections. libcurl reuses a kept connection
// while it is not closed, even when bytes wait on it that no request of ours
// asked for: an answer sent late, a "408" sent before closing an idle
// connection. Those bytes would be read as the answer to the next request, so
// before the pool's connections are used again, each one on which anything
// waits is made to read as closed, and libcurl replaces it with a new one.
class KeptSockets {
  public:
    KeptSockets() = default;
    KeptSockets(const KeptSockets&) = delete;
    KeptSockets& operator=(const KeptSockets&) = delete;
    ~KeptSockets() {
        for (const auto& [socket, peer] : sockets_) {
            if (peer >= 0) ::close(peer);
        }
    }

    // The exchange's connections are made and closed through this.
    void watch(Options& options) {
        options.set(CURLOPT_OPENSOCKETFUNCTION, &KeptSockets::open);
        options.set(CURLOPT_OPENSOCKETDATA, this);
        options.set(CURLOPT_CLOSESOCKETFUNCTION, &KeptSockets::close);
        options.set(CURLOPT_CLOSESOCKETDATA, this);
    }

    // Call only while no exchange runs on the pool's connections: all are idle.
    void drop_those_with_bytes_waiting() {
        std::lock_guard lock(mutex_);
        for (auto& [socket, peer] : sockets_) {
            if (peer < 0 && has_something_waiting(socket)) peer = read_as_closed(socket);
        }
    }

  private:
    static curl_socket_t open(void* self, curlsocktype, curl_sockaddr* address) {
        const int socket =
            ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
        if (socket < 0) return CURL_SOCKET_BAD;
        auto& sockets = *static_cast<KeptSockets*>(self);
        std::lock_guard lock(sockets.mutex_);
        sockets.sockets_[socket] = -1;
        return socket;
    }

    static int close(void* self, curl_socket_t socket) {
        auto& sockets = *static_cast<KeptSockets*>(self);
        {
            std::lock_guard lock(sockets.mutex_);
            const auto found = sockets.sockets_.find(socket);
            if (found != sockets.sockets_.end()) {
                if (found->second >= 0) ::close(found->second);
                sockets.sockets_.erase(found);
            }
        }
        return ::close(socket);
    }

    // Bytes, an end of stream or an error: anything but silence.
    static bool has_something_waiting(int socket) {
        pollfd waiting{socket, POLLIN, 0};
        return ::poll(&waiting, 1, 0) > 0 && waiting.revents != 0;
    }

    // Puts in the connection's place one end of a socket pair whose other end
    // has stopped sending: libcurl's own check of the connection reads the end
    // of a stream and closes it, and what it writes on closing (a TLS goodbye)
    // is taken in without a SIGPIPE. The server's connection is closed by the
    // replacement. Gives the other end, kept until libcurl closes this one; -1
    // when no pair could be made, which leaves the connection as it was.
    static int read_as_closed(int socket) {
        int pair[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return -1;
        ::shutdown(pair[1], SHUT_WR);
        const bool replaced = ::dup3(pair[0], socket, O_CLOEXEC) == socket;
        ::close(pair[0]);
        if (replaced) return pair[1];
        ::close(pair[1]);
        return -1;
    }

    std::mutex mutex_;
    std::map<int, int> sockets_;  // each open socket, and the pair's other end once replaced
};

// How many idle connections a pool keeps: one to each site, the site-search
// service and the download host, with room to spare.
constexpr long pooled_connections = 8;

// What the exchanges of one cookie mode keep between them: kept-alive
// connections (in a multi handle's connection cache), TLS sessions and DNS
// answers (in a share), and with platform cookies the process's one cookie
// store. The two modes keep apart, so that a fetch given its own cookies never
// meets what a fetch with the platform's store left behind, not even a TLS
// session ticket. A multi handle may only be driven by one thread at a time:
// an exchange takes the pool's for its duration, and an exchange that finds it
// taken (on another thread, or nested inside a waiter) makes one of its own.
// A shared connection cache (CURL_LOCK_DATA_CONNECT) would avoid that, but
// libcurl does not support using one from concurrent threads.
class Pool {
  public:
    explicit Pool(bool platform_cookies) : share_(curl_share_init()), multi_(curl_multi_init()) {
        if (!share_) {
            failure_ = "libcurl could not make a share handle";
            return;
        }
        if (platform_cookies) share(CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
        share(CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        share(CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
        share(CURLSHOPT_LOCKFUNC, &ShareLocks::lock);
        share(CURLSHOPT_UNLOCKFUNC, &ShareLocks::unlock);
        share(CURLSHOPT_USERDATA, &locks_);
        if (!multi_) {
            // Each exchange then makes a multi handle of its own.
            return;
        }
        if (const CURLMcode code =
                curl_multi_setopt(multi_.get(), CURLMOPT_MAXCONNECTS, pooled_connections);
            code != CURLM_OK && failure_.empty()) {
            failure_ = "libcurl refused MAXCONNECTS: " + words_of(code);
        }
    }
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;

    // Why the pool cannot be used; empty when it can. No share means no
    // cookies, DNS answers or TLS sessions shared as they must be.
    const std::string& failure() const { return failure_; }
    CURLSH* shared() const { return share_.get(); }
    KeptSockets& sockets() { return sockets_; }

    // The pool's multi handle, or nullptr while another exchange has it.
    CURLM* take() {
        bool expected = false;
        if (!multi_ || !taken_.compare_exchange_strong(expected, true)) return nullptr;
        return multi_.get();
    }
    void give_back() { taken_ = false; }

  private:
    template <typename Value>
    void share(CURLSHoption option, Value value) {
        if (!failure_.empty()) return;
        if (const CURLSHcode code = curl_share_setopt(share_.get(), option, value);
            code != CURLSHE_OK) {
            failure_ = "libcurl refused a share option: " + words_of(code);
        }
    }

    std::string failure_;
    ShareLocks locks_;
    Share share_;          // after the locks it uses, before the multi whose connections may use it
    KeptSockets sockets_;  // outlives the multi, whose connections close through it
    Multi multi_;
    std::atomic<bool> taken_{false};
};

// An extra CA file as libcurl may cache it: one PEM file holding the system
// store and the extra CA, written once per process (and again when either
// file changes). libcurl builds a trust store from a file once and keeps it in
// the multi handle, keyed by the file's name, whereas a store handed over as a
// blob is parsed again for every handshake. The files are removed at exit.
class TrustFiles {
  public:
    explicit TrustFiles(std::string system_bundle) : system_bundle_(std::move(system_bundle)) {}
    ~TrustFiles() {
        for (const auto& [key, path] : written_)
            std::filesystem::remove(path);
    }
    TrustFiles(const TrustFiles&) = delete;
    TrustFiles& operator=(const TrustFiles&) = delete;

    // The system store and the extra CA as one PEM bundle, or why a file of
    // the two could not be read.
    struct Bundle {
        std::string pem;
        std::string failure;
    };

    // The file for this extra CA file; an empty path when none could be
    // written, and then the bundle to hand over instead. A CA file that cannot
    // be read fails the exchange: without it, the site would only look
    // untrusted.
    struct Trust {
        std::string path;
        Bundle bundle;
    };
    Trust trust_for(const std::string& extra_ca_file) {
        const std::string key =
            extra_ca_file + "\n" + version_of(extra_ca_file) + "\n" + version_of(system_bundle_);
        std::lock_guard lock(mutex_);
        auto found = written_.find(key);
        if (found != written_.end()) return {found->second, {}};
        Trust trust{{}, bundle_with(extra_ca_file)};
        if (!trust.bundle.failure.empty()) return trust;
        trust.path = write_temporary(trust.bundle.pem);
        if (!trust.path.empty()) written_.emplace(key, trust.path);
        return trust;
    }

  private:
    // What tells one content of a file from another without reading it.
    static std::string version_of(const std::string& path) {
        std::error_code error;
        const auto size = std::filesystem::file_size(path, error);
        if (error) return "absent";
        const auto time = std::filesystem::last_write_time(path, error);
        return std::to_string(size) + "@" + std::to_string(time.time_since_epoch().count());
    }

    Bundle bundle_with(const std::string& extra_ca_file) const {
        Bundle bundle;
        std::string extra;
        if (!read_file(system_bundle_, bundle.pem, bundle.failure) ||
            !read_file(extra_ca_file, extra, bundle.failure)) {
            return bundle;
        }
        bundle.pem += "\n" + extra;
        return bundle;
    }

    // The file's bytes into contents; false, with the system's words in
    // failure, when it cannot be opened or read (a folder, a file not there).
    // No path gives nothing.
    static bool read_file(const std::string& path, std::string& contents, std::string& failure) {
        if (path.empty()) return true;
        const Descriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
        if (file.number < 0) {
            failure = "cannot open the CA file " + path + ": " + std::strerror(errno);
            return false;
        }
        char buffer[16 * 1024];
        ssize_t got = 0;
        while ((got = ::read(file.number, buffer, sizeof buffer)) > 0)
            contents.append(buffer, static_cast<std::size_t>(got));
        if (got < 0) failure = "cannot read the CA file " + path + ": " + std::strerror(errno);
        return got == 0;
    }

    static std::string write_temporary(const std::string& contents) {
        std::error_code error;
        const auto folder = std::filesystem::temp_directory_path(error);
        if (error) return {};
        std::string path = (folder / "orvu-trust-XXXXXX").string();
        const int descriptor = ::mkstemp(path.data());
        if (descriptor < 0) return {};
        ::close(descriptor);
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << contents;
        out.close();
        if (!out) {
            std::filesystem::remove(path, error);
            return {};
        }
        return path;
    }

    const std::string system_bundle_;
    std::mutex mutex_;
    std::map<std::string, std::string> written_;  // key: the two files' names and versions
};

std::string system_bundle_path() {
    const Easy easy(curl_easy_init());
    char* bundle = nullptr;
    if (easy) curl_easy_getinfo(easy.get(), CURLINFO_CAINFO, &bundle);
    return bundle ? bundle : "";
}

// libcurl's global state and what every exchange of the process shares.
class Library {
  public:
    static Library& instance() {
        static Library library;
        return library;
    }
    Pool& pool(bool platform_cookies) { return platform_cookies ? platform_ : given_cookies_; }
    TrustFiles& trust_files() { return trust_files_; }
    // Why libcurl cannot be used at all; empty when it can.
    std::string failure() const {
        if (global_.code != CURLE_OK) return "curl_global_init failed: " + words_of(global_.code);
        return {};
    }

  private:
    Library() : trust_files_(system_bundle_path()) {}

    // Set up first and torn down last, after every handle is closed.
    struct Global {
        Global() : code(curl_global_init(CURL_GLOBAL_DEFAULT)) {}
        ~Global() {
            if (code == CURLE_OK) curl_global_cleanup();
        }
        Global(const Global&) = delete;
        Global& operator=(const Global&) = delete;
        const CURLcode code;
    };

    Global global_;
    TrustFiles trust_files_;
    Pool platform_{true};
    Pool given_cookies_{false};
};

// The multi handle one exchange is driven in: the pool's when free, else one
// of its own, which closes its connections when the exchange ends.
class MultiLease {
  public:
    explicit MultiLease(Pool& pool) : pool_(pool), pooled_(pool.take()) {
        if (!pooled_) own_.reset(curl_multi_init());
    }
    ~MultiLease() {
        if (pooled_) pool_.give_back();
    }
    MultiLease(const MultiLease&) = delete;
    MultiLease& operator=(const MultiLease&) = delete;
    CURLM* get() const { return pooled_ ? pooled_ : own_.get(); }
    bool pooled() const { return pooled_ != nullptr; }

  private:
    Pool& pool_;
    CURLM* pooled_;
    Multi own_;
};

// What the callbacks fill while the exchange runs.
struct Exchange {
    CURL* easy = nullptr;
    Response response;
    BodyBuffer body;
    std::size_t max_body = 0;
    bool stop_after_headers = false;  // HEAD: no body follows, whatever the headers say
    std::string multi_failure;        // libcurl's words when driving the transfer failed
    bool stopped_by_us = false;
    bool headers_too_large = false;
    bool abandoned = false;
};

// An easy handle taking part in a multi handle's transfers, for as long as it lives.
class Attached {
  public:
    Attached(CURLM* multi, CURL* easy)
        : multi_(multi), easy_(easy), code_(curl_multi_add_handle(multi, easy)) {}
    ~Attached() {
        if (code_ == CURLM_OK) curl_multi_remove_handle(multi_, easy_);
    }
    Attached(const Attached&) = delete;
    Attached& operator=(const Attached&) = delete;
    CURLMcode code() const { return code_; }

  private:
    CURLM* multi_;
    CURL* easy_;
    CURLMcode code_;
};

CURLcode result_of_finished(CURLM* multi) {
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
        if (message->msg == CURLMSG_DONE) return message->data.result;
    }
    return CURLE_OK;
}

using Clock = std::chrono::steady_clock;

// How long one wait on the sockets may last: until the next question to the
// caller, or, with no one to ask, as long as libcurl's own timers allow.
int poll_ms(const Request& request, Clock::time_point next_question) {
    if (!request.keep_waiting) return 1000;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(next_question - Clock::now());
    return static_cast<int>(std::clamp<long long>(left.count(), 0, wait_slice.count()));
}

// Marks the exchange as failed in the multi interface, with libcurl's words.
CURLcode failed_in_multi(Exchange& exchange, const char* call, CURLMcode code) {
    exchange.multi_failure = std::string(call) + " failed: " + words_of(code);
    return CURLE_FAILED_INIT;
}

// The exchange, driven in slices, so that the caller's keep_waiting runs on
// this thread while the network is slow; libcurl's own time-outs still apply.
CURLcode transfer(Options& options, CURL* easy, const Request& request, Exchange& exchange) {
    Pool& pool = Library::instance().pool(request.platform_cookies);
    const MultiLease multi(pool);
    if (!multi.get()) {
        exchange.multi_failure = "libcurl could not make a multi handle";
        return CURLE_OUT_OF_MEMORY;
    }
    // A connection of one's own multi serves this exchange alone.
    if (multi.pooled()) {
        pool.sockets().watch(options);
        if (!options.failure().empty()) return CURLE_FAILED_INIT;
        pool.sockets().drop_those_with_bytes_waiting();
    }
    const Attached attached(multi.get(), easy);
    if (attached.code() != CURLM_OK) {
        return failed_in_multi(exchange, "curl_multi_add_handle", attached.code());
    }
    Clock::time_point next_question = Clock::now();
    for (;;) {
        if (request.keep_waiting && Clock::now() >= next_question) {
            if (!request.keep_waiting()) {
                exchange.abandoned = true;
                return CURLE_ABORTED_BY_CALLBACK;
            }
            next_question = Clock::now() + wait_slice;
        }
        int running = 0;
        if (const CURLMcode code = curl_multi_perform(multi.get(), &running); code != CURLM_OK) {
            return failed_in_multi(exchange, "curl_multi_perform", code);
        }
        if (running == 0) return result_of_finished(multi.get());
        if (const CURLMcode code =
                curl_multi_poll(multi.get(), nullptr, 0, poll_ms(request, next_question), nullptr);
            code != CURLM_OK) {
            return failed_in_multi(exchange, "curl_multi_poll", code);
        }
    }
}

bool starts_with_status_line(std::string_view line) {
    return line.starts_with("HTTP/");
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto& exchange = *static_cast<Exchange*>(user);
    std::string_view line(data, size * count);
    std::string& block = exchange.response.header_block;
    // Each response of the exchange (an interim 100 among them) starts a new block.
    if (starts_with_status_line(line)) block.clear();
    if (block.size() + line.size() > max_header_block) {
        exchange.headers_too_large = true;
        return 0;
    }
    block.append(line);
    const bool final_response =
        !block.starts_with("HTTP/1.1 1") && !block.starts_with("HTTP/1.0 1");
    if (exchange.stop_after_headers && final_response && (line == "\r\n" || line == "\n")) {
        exchange.stopped_by_us = true;
        return 0;
    }
    return line.size();
}

// A body of known length is read into one area instead of a growing one.
void reserve_announced_length(Exchange& exchange) {
    curl_off_t announced = -1;
    curl_easy_getinfo(exchange.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
    if (announced > 0 && static_cast<std::size_t>(announced) <= exchange.max_body) {
        exchange.body.expect(static_cast<std::size_t>(announced));
    }
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& exchange = *static_cast<Exchange*>(user);
    std::size_t length = size * count;
    if (exchange.body.empty()) reserve_announced_length(exchange);
    if (exchange.body.size() + length > exchange.max_body) {
        exchange.response.too_large = true;
        return 0;
    }
    exchange.body.append(std::string_view(data, length));
    return length;
}

List header_list(const std::vector<std::string>& lines, Options& options) {
    List list;
    for (const std::string& line : lines) {
        curl_slist* longer = curl_slist_append(list.get(), line.c_str());
        if (!longer) {
            options.fail("libcurl could not make a list of header lines");
            return list;
        }
        list.release();
        list.reset(longer);
    }
    return list;
}

void set_method_and_body(Options& options, const Request& request, Exchange& exchange) {
    if (request.body) {
        options.set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
        options.set(CURLOPT_POSTFIELDS, request.body->data());
    }
    if (request.method != "GET" && request.method != "POST") {
        options.set(CURLOPT_CUSTOMREQUEST, request.method.c_str());
    } else if (request.method == "POST" && !request.body) {
        options.set(CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t{0});
        options.set(CURLOPT_POSTFIELDS, "");
    }
    exchange.stop_after_headers = request.method == "HEAD";
}

// The address libcurl is given, made of the checked host and the target's path.
// The wire gets the target as it is; the address only tells libcurl where to
// connect and which cookies of its store match, so bytes its parser would
// refuse are escaped there.
std::string url_for(const Request& request) {
    const std::string address = request.address();
    std::string url;
    url.reserve(address.size());
    for (char c : address) {
        auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte >= 0x7F) {
            append_percent_escaped(url, byte);
        } else {
            url += c;
        }
    }
    return url;
}

// Where the path starts in a target: at once for "/x", after the authority of
// an absolute "http://host/x" (a proxy's target).
std::string_view path_of(std::string_view target) {
    if (target.starts_with("/")) return target;
    const std::size_t authority = target.find("://");
    if (authority == std::string_view::npos) return "/";
    const std::size_t slash = target.find('/', authority + 3);
    return slash == std::string_view::npos ? "/" : target.substr(slash);
}

void set_connection(Options& options, const Request& request, curl_slist* proxy_headers) {
    options.set(CURLOPT_URL, url_for(request).c_str());
    options.set(CURLOPT_PATH_AS_IS, 1L);
    options.set(CURLOPT_REQUEST_TARGET, request.target.c_str());
    options.set(CURLOPT_HTTP_VERSION, long{CURL_HTTP_VERSION_1_1});
    options.set(CURLOPT_PROTOCOLS_STR, "http,https");
    options.set(CURLOPT_FOLLOWLOCATION, 0L);
    options.set(CURLOPT_HTTP_CONTENT_DECODING, 0L);
    options.set(CURLOPT_NOSIGNAL, 1L);
    options.set(CURLOPT_BUFFERSIZE, 256L * 1024);  // fewer, larger writes of big pages
    // An empty proxy and no-proxy list also keep the environment's proxy settings out.
    const std::string proxy = request.proxy.empty() ? "" : "http://" + request.proxy;
    options.set(CURLOPT_PROXY, proxy.c_str());
    options.set(CURLOPT_NOPROXY, "");
    options.set(CURLOPT_HEADEROPT, long{CURLHEADER_SEPARATE});
    options.set(CURLOPT_PROXYHEADER, proxy_headers);
    options.set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connect_timeout.count()));
    options.set(CURLOPT_LOW_SPEED_LIMIT, 1L);
    options.set(CURLOPT_LOW_SPEED_TIME, static_cast<long>(request.stall_timeout.count()));
    options.set(CURLOPT_TIMEOUT_MS, static_cast<long>(request.total_timeout.count()));
}

// The pool of the exchange's cookie mode; with platform cookies, the engine is
// switched on over the store the share holds.
void set_pool_and_cookies(Options& options, bool platform_cookies) {
    options.set(CURLOPT_SHARE, Library::instance().pool(platform_cookies).shared());
    if (platform_cookies) options.set(CURLOPT_COOKIEFILE, "");  // reading no file
}

// The system store, plus the extra CA when there is one. Only the bundle file
// is named, not the system's hashed folder as well (the same certificates), so
// that libcurl may cache the store it builds.
void set_trust(Options& options, const std::string& extra_ca_file, std::string& fallback_bundle) {
    options.set(CURLOPT_CAPATH, nullptr);
    if (extra_ca_file.empty()) return;
    TrustFiles::Trust trust = Library::instance().trust_files().trust_for(extra_ca_file);
    if (!trust.bundle.failure.empty()) {
        options.fail(trust.bundle.failure);
        return;
    }
    if (!trust.path.empty()) {
        options.set(CURLOPT_CAINFO, trust.path.c_str());
        return;
    }
    // No file could be written: the same store, parsed for every handshake.
    fallback_bundle = std::move(trust.bundle.pem);
    curl_blob blob{fallback_bundle.data(), fallback_bundle.size(), CURL_BLOB_NOCOPY};
    options.set(CURLOPT_CAINFO_BLOB, &blob);
}

}  // namespace

std::string Request::address() const {
    return scheme + "://" + host + ":" + std::to_string(port) + std::string(path_of(target));
}

namespace {

// Nothing is sent to a host that is not one, nor to a port that does not exist.
std::string refusal_of(const Request& request) {
    if (!is_host_name(request.host)) return "not a host name: \"" + request.host + "\"";
    if (request.port < 1 || request.port > 65535) {
        return "not a port: " + std::to_string(request.port);
    }
    if (request.total_timeout.count() <= 0) return "no time left for the request";
    return {};
}

// libcurl's words for a failed exchange, or ours for the limits we set.
std::string failure_of(CURLcode code, const char* details, long system_error,
                       const Exchange& exchange) {
    if (exchange.abandoned) return "given up while waiting";
    if (!exchange.multi_failure.empty()) return exchange.multi_failure;
    if (exchange.headers_too_large) {
        return "response header block larger than " + std::to_string(max_header_block) + " bytes";
    }
    if (exchange.response.too_large) {
        return "body larger than " + std::to_string(exchange.max_body) + " bytes";
    }
    if (code == CURLE_OK || exchange.stopped_by_us) return {};
    const std::string more = details;
    std::string failure;
    // libcurl's details often repeat its general words already.
    if (more.empty()) {
        failure = words_of(code);
    } else if (more.find(curl_easy_strerror(code)) != std::string::npos) {
        failure = more + " (curl error " + std::to_string(static_cast<int>(code)) + ")";
    } else {
        failure = words_of(code) + ": " + more;
    }
    // The system's own reason for a connection that failed, which libcurl
    // keeps apart: "Connection refused".
    if (system_error != 0) {
        failure += "; system error " + std::to_string(system_error) + ": " +
                   std::strerror(static_cast<int>(system_error));
    }
    return failure;
}

}  // namespace

Response perform(const Request& request) {
    Response not_sent;
    not_sent.failure = refusal_of(request);
    if (!not_sent.failure.empty()) return not_sent;
    not_sent.failure = Library::instance().failure();
    if (not_sent.failure.empty()) {
        not_sent.failure = Library::instance().pool(request.platform_cookies).failure();
    }
    if (!not_sent.failure.empty()) return not_sent;
    Easy easy(curl_easy_init());
    if (!easy) {
        not_sent.failure = "libcurl could not make a handle";
        return not_sent;
    }
    Exchange exchange;
    exchange.easy = easy.get();
    exchange.max_body = request.max_body;

    Options options(easy.get());
    // Removes libcurl's own Proxy-Connection line from proxy requests.
    const List proxy_headers = header_list({"Proxy-Connection:"}, options);
    const List headers = header_list(request.header_lines, options);
    set_connection(options, request, proxy_headers.get());
    set_pool_and_cookies(options, request.platform_cookies);
    set_method_and_body(options, request, exchange);
    options.set(CURLOPT_USERAGENT, request.user_agent.c_str());
    options.set(CURLOPT_HTTPHEADER, headers.get());
    std::string fallback_bundle;
    set_trust(options, request.extra_ca_file, fallback_bundle);
    options.set(CURLOPT_HEADERFUNCTION, &on_header);
    options.set(CURLOPT_HEADERDATA, &exchange);
    options.set(CURLOPT_WRITEFUNCTION, &on_body);
    options.set(CURLOPT_WRITEDATA, &exchange);
    char details[CURL_ERROR_SIZE] = {};
    options.set(CURLOPT_ERRORBUFFER, details);
    if (!options.failure().empty()) {
        not_sent.failure = options.failure();
        return not_sent;
    }

    const CURLcode code = transfer(options, easy.get(), request, exchange);
    if (!options.failure().empty()) {
        not_sent.failure = options.failure();
        return not_sent;
    }

    long request_size = 0;
    curl_easy_getinfo(easy.get(), CURLINFO_REQUEST_SIZE, &request_size);
    curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &exchange.response.status);
    exchange.response.sent = request_size > 0 && !exchange.abandoned;
    exchange.response.abandoned = exchange.abandoned;
    long system_error = 0;
    if (code != CURLE_OK) curl_easy_getinfo(easy.get(), CURLINFO_OS_ERRNO, &system_error);
    exchange.response.failure = failure_of(code, details, system_error, exchange);
    // Neither a cut-off header block nor a body past the limit is handed on,
    // nor anything of an exchange that was given up.
    if (exchange.headers_too_large || exchange.abandoned) exchange.response.header_block.clear();
    if (!exchange.response.too_large && !exchange.headers_too_large && !exchange.abandoned) {
        exchange.response.body = std::move(exchange.body).take();
    }
    return std::move(exchange.response);
}

namespace {

std::string url_part(CURLU* url, CURLUPart part, unsigned flags = 0) {
    char* text = nullptr;
    if (curl_url_get(url, part, &text, flags) != CURLUE_OK) return {};
    return CurlText(text).get();
}

}  // namespace

std::optional<Location> resolve_location(const std::string& base, const std::string& reference) {
    Url url(curl_url());
    if (!url) return std::nullopt;
    const unsigned lenient = CURLU_ALLOW_SPACE | CURLU_PATH_AS_IS;
    if (curl_url_set(url.get(), CURLUPART_URL, base.c_str(), lenient) != CURLUE_OK ||
        curl_url_set(url.get(), CURLUPART_URL, reference.c_str(), lenient) != CURLUE_OK) {
        return std::nullopt;
    }
    Location location;
    location.scheme = url_part(url.get(), CURLUPART_SCHEME);
    if (location.scheme != "http" && location.scheme != "https") return std::nullopt;
    location.host = url_part(url.get(), CURLUPART_HOST);
    const std::string port = url_part(url.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
    const std::string written_port = url_part(url.get(), CURLUPART_PORT, CURLU_NO_DEFAULT_PORT);
    location.port = std::atoi(port.c_str());
    location.host_for_proxy =
        written_port.empty() ? location.host : location.host + ":" + written_port;
    location.target = url_part(url.get(), CURLUPART_PATH);
    if (const std::string query = url_part(url.get(), CURLUPART_QUERY); !query.empty()) {
        location.target += "?" + query;
    }
    return location;
}

// ---- The platform cookie store ----------------------------------------------

namespace {

// An easy handle that does nothing but reach the platform pool's cookie store.
struct CookieHandle {
    Easy easy;
    std::string failure;
};

CookieHandle platform_cookie_handle() {
    CURLSH* share = Library::instance().pool(true).shared();
    if (!share) return {nullptr, "libcurl could not make the cookie store"};
    CookieHandle handle{Easy(curl_easy_init()), {}};
    if (!handle.easy) {
        handle.failure = "libcurl could not make a handle";
        return handle;
    }
    if (const CURLcode code = curl_easy_setopt(handle.easy.get(), CURLOPT_SHARE, share);
        code != CURLE_OK) {
        handle.failure = "libcurl refused SHARE: " + words_of(code);
        handle.easy.reset();
    }
    return handle;
}

}  // namespace

CookieLines platform_cookie_lines() {
    CookieLines read;
    const CookieHandle handle = platform_cookie_handle();
    if (!handle.easy) {
        read.failure = handle.failure;
        return read;
    }
    curl_slist* first = nullptr;
    if (const CURLcode code = curl_easy_getinfo(handle.easy.get(), CURLINFO_COOKIELIST, &first);
        code != CURLE_OK) {
        read.failure = "libcurl could not list the cookies: " + words_of(code);
        return read;
    }
    const List list(first);
    for (const curl_slist* item = list.get(); item; item = item->next)
        read.lines.emplace_back(item->data);
    return read;
}

std::string add_platform_cookie_line(const std::string& line) {
    const CookieHandle handle = platform_cookie_handle();
    if (!handle.easy) return handle.failure;
    // A line starting "Set-Cookie:" (in any case) or naming a command ("ALL",
    // "FLUSH"...) would be read as such; a Netscape line has tabs.
    std::string start = line.substr(0, 11);
    std::transform(start.begin(), start.end(), start.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; });
    if (line.find('\t') == std::string::npos || start == "set-cookie:") {
        return "not a cookie line";
    }
    const CURLcode code = curl_easy_setopt(handle.easy.get(), CURLOPT_COOKIELIST, line.c_str());
    return code == CURLE_OK ? std::string() : "libcurl refused COOKIELIST: " + words_of(code);
}

}  // namespace orvu::curl
