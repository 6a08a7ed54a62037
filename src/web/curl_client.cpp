#include "web/curl_client.hpp"

#include <curl/curl.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>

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
    void watch(CURL* easy) {
        set_option(easy, CURLOPT_OPENSOCKETFUNCTION, &KeptSockets::open);
        set_option(easy, CURLOPT_OPENSOCKETDATA, this);
        set_option(easy, CURLOPT_CLOSESOCKETFUNCTION, &KeptSockets::close);
        set_option(easy, CURLOPT_CLOSESOCKETDATA, this);
    }

    // Call only while no exchange runs on the pool's connections: all are idle.
    void drop_those_with_bytes_waiting() {
        std::lock_guard lock(mutex_);
        for (auto& [socket, peer] : sockets_) {
            if (peer < 0 && has_something_waiting(socket)) peer = read_as_closed(socket);
        }
    }

  private:
    template <typename Value>
    static void set_option(CURL* easy, CURLoption option, Value value) {
        curl_easy_setopt(easy, option, value);
    }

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
        if (share_) {
            if (platform_cookies) share(CURL_LOCK_DATA_COOKIE);
            share(CURL_LOCK_DATA_DNS);
            share(CURL_LOCK_DATA_SSL_SESSION);
            curl_share_setopt(share_.get(), CURLSHOPT_LOCKFUNC, &ShareLocks::lock);
            curl_share_setopt(share_.get(), CURLSHOPT_UNLOCKFUNC, &ShareLocks::unlock);
            curl_share_setopt(share_.get(), CURLSHOPT_USERDATA, &locks_);
        }
        if (multi_) curl_multi_setopt(multi_.get(), CURLMOPT_MAXCONNECTS, pooled_connections);
    }
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;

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
    void share(curl_lock_data data) { curl_share_setopt(share_.get(), CURLSHOPT_SHARE, data); }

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

    // The file for this extra CA file; empty when none could be written.
    std::string file_for(const std::string& extra_ca_file) {
        const std::string key =
            extra_ca_file + "\n" + version_of(extra_ca_file) + "\n" + version_of(system_bundle_);
        std::lock_guard lock(mutex_);
        auto found = written_.find(key);
        if (found != written_.end()) return found->second;
        std::string path = write_temporary(bundle_with(extra_ca_file));
        if (!path.empty()) written_.emplace(key, path);
        return path;
    }

    // The system store and the extra CA as one PEM bundle.
    std::string bundle_with(const std::string& extra_ca_file) const {
        return read_file(system_bundle_) + "\n" + read_file(extra_ca_file);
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

    static std::string read_file(const std::string& path) {
        if (path.empty()) return {};
        std::ifstream in(path, std::ios::binary);
        std::ostringstream contents;
        contents << in.rdbuf();
        return contents.str();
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

  private:
    Library() : trust_files_(system_bundle_path()) {}

    // Set up first and torn down last, after every handle is closed.
    struct Global {
        Global() { curl_global_init(CURL_GLOBAL_DEFAULT); }
        ~Global() { curl_global_cleanup(); }
        Global(const Global&) = delete;
        Global& operator=(const Global&) = delete;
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
    bool stopped_by_us = false;
    bool headers_too_large = false;
    bool abandoned = false;
};

// An easy handle taking part in a multi handle's transfers, for as long as it lives.
class Attached {
  public:
    Attached(CURLM* multi, CURL* easy)
        : multi_(multi), easy_(easy), attached_(curl_multi_add_handle(multi, easy) == CURLM_OK) {}
    ~Attached() {
        if (attached_) curl_multi_remove_handle(multi_, easy_);
    }
    Attached(const Attached&) = delete;
    Attached& operator=(const Attached&) = delete;
    bool attached() const { return attached_; }

  private:
    CURLM* multi_;
    CURL* easy_;
    bool attached_;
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

// The exchange, driven in slices, so that the caller's keep_waiting runs on
// this thread while the network is slow; libcurl's own time-outs still apply.
CURLcode transfer(CURL* easy, const Request& request, Exchange& exchange) {
    Pool& pool = Library::instance().pool(request.platform_cookies);
    const MultiLease multi(pool);
    if (!multi.get()) return CURLE_OUT_OF_MEMORY;
    // A connection of one's own multi serves this exchange alone.
    if (multi.pooled()) {
        pool.sockets().watch(easy);
        pool.sockets().drop_those_with_bytes_waiting();
    }
    const Attached attached(multi.get(), easy);
    if (!attached.attached()) return CURLE_FAILED_INIT;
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
        if (curl_multi_perform(multi.get(), &running) != CURLM_OK) return CURLE_FAILED_INIT;
        if (running == 0) return result_of_finished(multi.get());
        if (curl_multi_poll(multi.get(), nullptr, 0, poll_ms(request, next_question), nullptr) !=
            CURLM_OK) {
            return CURLE_FAILED_INIT;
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

List header_list(const std::vector<std::string>& lines) {
    List list;
    for (const std::string& line : lines) {
        curl_slist* longer = curl_slist_append(list.get(), line.c_str());
        if (!longer) return list;
        list.release();
        list.reset(longer);
    }
    return list;
}

void set_method_and_body(CURL* easy, const Request& request, Exchange& exchange) {
    if (request.body) {
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(request.body->size()));
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body->data());
    }
    if (request.method != "GET" && request.method != "POST") {
        curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    } else if (request.method == "POST" && !request.body) {
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t{0});
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, "");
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

void set_connection(CURL* easy, const Request& request, curl_slist* proxy_headers) {
    curl_easy_setopt(easy, CURLOPT_URL, url_for(request).c_str());
    curl_easy_setopt(easy, CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(easy, CURLOPT_REQUEST_TARGET, request.target.c_str());
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, long{CURL_HTTP_VERSION_1_1});
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_HTTP_CONTENT_DECODING, 0L);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, 256L * 1024);  // fewer, larger writes of big pages
    // An empty proxy and no-proxy list also keep the environment's proxy settings out.
    const std::string proxy = request.proxy.empty() ? "" : "http://" + request.proxy;
    curl_easy_setopt(easy, CURLOPT_PROXY, proxy.c_str());
    curl_easy_setopt(easy, CURLOPT_NOPROXY, "");
    curl_easy_setopt(easy, CURLOPT_HEADEROPT, long{CURLHEADER_SEPARATE});
    curl_easy_setopt(easy, CURLOPT_PROXYHEADER, proxy_headers);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(request.connect_timeout.count()));
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME,
                     static_cast<long>(request.stall_timeout.count()));
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(request.total_timeout.count()));
}

// The pool of the exchange's cookie mode; with platform cookies, the engine is
// switched on over the store the share holds.
void set_pool_and_cookies(CURL* easy, bool platform_cookies) {
    curl_easy_setopt(easy, CURLOPT_SHARE, Library::instance().pool(platform_cookies).shared());
    if (platform_cookies) curl_easy_setopt(easy, CURLOPT_COOKIEFILE, "");  // reading no file
}

// The system store, plus the extra CA when there is one. Only the bundle file
// is named, not the system's hashed folder as well (the same certificates), so
// that libcurl may cache the store it builds.
void set_trust(CURL* easy, const std::string& extra_ca_file, std::string& fallback_bundle) {
    curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
    if (extra_ca_file.empty()) return;
    TrustFiles& files = Library::instance().trust_files();
    const std::string file = files.file_for(extra_ca_file);
    if (!file.empty()) {
        curl_easy_setopt(easy, CURLOPT_CAINFO, file.c_str());
        return;
    }
    // No file could be written: the same store, parsed for every handshake.
    fallback_bundle = files.bundle_with(extra_ca_file);
    curl_blob blob{fallback_bundle.data(), fallback_bundle.size(), CURL_BLOB_NOCOPY};
    curl_easy_setopt(easy, CURLOPT_CAINFO_BLOB, &blob);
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
std::string failure_of(CURLcode code, const char* details, const Exchange& exchange) {
    if (exchange.abandoned) return "given up while waiting";
    if (exchange.headers_too_large) {
        return "response header block larger than " + std::to_string(max_header_block) + " bytes";
    }
    if (exchange.response.too_large) {
        return "body larger than " + std::to_string(exchange.max_body) + " bytes";
    }
    if (code == CURLE_OK || exchange.stopped_by_us) return {};
    const std::string failure = curl_easy_strerror(code);
    const std::string more = details;
    if (more.empty()) return failure;
    // libcurl's details often repeat its general words already.
    if (more.find(failure) != std::string::npos) return more;
    return failure + ": " + more;
}

}  // namespace

Response perform(const Request& request) {
    Response not_sent;
    not_sent.failure = refusal_of(request);
    if (!not_sent.failure.empty()) return not_sent;
    Library::instance();
    Easy easy(curl_easy_init());
    if (!easy) {
        not_sent.failure = "libcurl could not make a handle";
        return not_sent;
    }
    Exchange exchange;
    exchange.easy = easy.get();
    exchange.max_body = request.max_body;

    // Removes libcurl's own Proxy-Connection line from proxy requests.
    const List proxy_headers = header_list({"Proxy-Connection:"});
    const List headers = header_list(request.header_lines);
    set_connection(easy.get(), request, proxy_headers.get());
    set_pool_and_cookies(easy.get(), request.platform_cookies);
    set_method_and_body(easy.get(), request, exchange);
    curl_easy_setopt(easy.get(), CURLOPT_USERAGENT, request.user_agent.c_str());
    curl_easy_setopt(easy.get(), CURLOPT_HTTPHEADER, headers.get());
    std::string fallback_bundle;
    set_trust(easy.get(), request.extra_ca_file, fallback_bundle);
    curl_easy_setopt(easy.get(), CURLOPT_HEADERFUNCTION, &on_header);
    curl_easy_setopt(easy.get(), CURLOPT_HEADERDATA, &exchange);
    curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, &on_body);
    curl_easy_setopt(easy.get(), CURLOPT_WRITEDATA, &exchange);
    char details[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(easy.get(), CURLOPT_ERRORBUFFER, details);

    const CURLcode code = transfer(easy.get(), request, exchange);

    long request_size = 0;
    curl_easy_getinfo(easy.get(), CURLINFO_REQUEST_SIZE, &request_size);
    curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &exchange.response.status);
    exchange.response.sent = request_size > 0 && !exchange.abandoned;
    exchange.response.abandoned = exchange.abandoned;
    exchange.response.failure = failure_of(code, details, exchange);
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
        handle.failure = curl_easy_strerror(code);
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
        read.failure = curl_easy_strerror(code);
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
    return code == CURLE_OK ? std::string() : curl_easy_strerror(code);
}

}  // namespace orvu::curl
