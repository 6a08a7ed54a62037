// Peak memory and CPU time of one flow on the worst pages we can build for the
// two bounds (CPU time per run of a pattern, memory per flow), each flow run in
// a child process of its own so that wait4 gives its figures alone. Python
// does the same job on the same page in the same run (fetch it with urllib,
// decode it, run re over it, make the rows), cut off after a time limit.
// A forked child starts with the peak memory of its parent, so the parent
// stays small: each page is built and served by a server process of its own.
// Each child also reports its resident memory before the flow and after it, once
// the flow's objects are gone ("settled"): memory a flow keeps after it ends.
//
//   flow_bounds_bench [RUNS]    (default 5)
//   flow_bounds_bench serve PAGE  serves page PAGE (0 is the first listed
//                                 below), prints its port and serves until
//                                 stdin closes, to time one child by hand:
//   flow_bounds_bench child search 1 127.0.0.1:PORT

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "figures.hpp"
#include "loopback/test_server.hpp"
#include "sites/flows.hpp"
#include "sites/memory_controls.hpp"
#include "support/hostile_pages.hpp"
#include "text/codepage.hpp"
#include "web/fetch.hpp"
#include "web/zlib_codec.hpp"

namespace {

using namespace orvu;

constexpr std::size_t page_size = max_body_size - 1024;
constexpr int python_seconds = 10;

struct Figures {
    double peak_mib = 0;
    double cpu_seconds = 0;
    bool cut_off = false;
    double before_mib = 0;   // resident before the flow (ours only)
    double settled_mib = 0;  // resident once the flow has ended (ours only)
};

double resident_mib() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
    }
    return 0;
}

// Runs the command in a child process and reads its peak RSS and CPU time.
Figures run_child(const std::vector<std::string>& command, int seconds_allowed = 0) {
    std::fflush(stdout);
    const pid_t child = ::fork();
    if (child == 0) {
        if (seconds_allowed > 0) ::alarm(static_cast<unsigned>(seconds_allowed));
        std::vector<char*> argv;
        for (const std::string& word : command)
            argv.push_back(const_cast<char*>(word.c_str()));
        argv.push_back(nullptr);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    auto seconds = [](timeval time) { return time.tv_sec + time.tv_usec / 1e6; };
    return {usage.ru_maxrss / 1024.0, seconds(usage.ru_utime) + seconds(usage.ru_stime),
            WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM};
}

// --- the pages -------------------------------------------------------------

std::string costly_site2_page() {
    return test::costly_site2_lines(5000, 0, page_size);
}

// 200 000 results, as many as a run keeps, in ASCII up to the body cap.
std::string many_results_site1_page() {
    return test::many_site1_results(200'000, page_size);
}

std::string invalid_utf8_page() {
    return std::string(page_size, '\xFF');
}

// --- the child: one flow ---------------------------------------------------

void run_flow(const std::string& flow, int site, const std::string& where) {
    Endpoints endpoints{.site1_host = Text(where),
                        .site2_host = Text(where),
                        .search_service_host = Text(where),
                        .site3_domain = "three.test"_t,
                        .search_service_site_id = "7"_t,
                        .site3_download_host = Text(where)};
    set_search_prefixes(endpoints);
    MemoryComboBox site_box(site);
    MemoryEditBox keyword("x"_t);
    MemoryListView results(3), links(3);
    MemoryEditBox download_page_address{Text(where)};
    MessageLog messages;
    MemoryCaption caption;
    AddressLog addresses;
    DownloadWindowParts window{caption, links, addresses, addresses, messages};
    CountingOpener opener;
    MainWindowParts main{site_box, keyword, results,  download_page_address,
                         messages, opener,  endpoints};
    if (flow == "search") {
        search_books(main);
    } else {
        list_download_links(main, window);
    }
    std::printf("%zu rows, %zu boxes\n", results.rows().size() + links.rows().size(),
                messages.shown().size());
}

// Writes the resident memory before the flow and after it to memory_file.
int run_child_flow(const std::string& flow, int site, const std::string& where,
                   const char* memory_file) {
    set_extra_ca_file(test::test_ca_file());
    const double before = resident_mib();
    run_flow(flow, site, where);
    const double settled = resident_mib();
    if (memory_file) std::ofstream(memory_file) << before << ' ' << settled << '\n';
    return 0;
}

// --- Python doing the same job ---------------------------------------------

const char* python_job = R"py(
import gzip, re, ssl, sys, urllib.request
url, encoding, gzipped, pattern, cafile = sys.argv[1:6]
context = ssl.create_default_context(cafile=cafile)
body = urllib.request.urlopen(url, context=context).read()
if gzipped == '1':
    body = gzip.decompress(body)
text = body.decode(encoding, 'replace')
rows = [(str(i + 1), m.groups()) for i, m in enumerate(re.finditer(pattern, text, re.IGNORECASE))]
print(len(rows))
)py";

struct Page {
    const char* what;
    std::string flow;  // "search" or "links"
    int site;
    std::string (*bytes)();  // the page as served
    const char* encoding;
    bool gzipped = false;
};

std::string gzip_bomb() {
    return gzip_compress(std::string(std::size_t{1} << 30, 'x'));
}
std::string gzip_of_250_mib() {
    return gzip_compress(std::string(std::size_t{250} << 20, 'x'));
}
std::string gzipped_links() {
    return gzip_compress(test::many_site3_links(200'000, page_size));
}

const Page pages[] = {
    {"CPU: site 2 search, lines that each cost a search nearly its limit", "search", 1,
     costly_site2_page, "gbk"},
    {"memory: site 1 search, 200 000 results in ASCII up to the body cap", "search", 0,
     many_results_site1_page, "utf-8"},
    {"memory: site 1 search, invalid UTF-8 up to the body cap", "search", 0, invalid_utf8_page,
     "utf-8"},
    {"memory: site 3 links, gzip that inflates to 250 MiB", "links", 2, gzip_of_250_mib, "utf-8",
     true},
    {"memory: site 3 links, gzip that inflates to 1 GiB", "links", 2, gzip_bomb, "utf-8", true},
    {"memory: site 3 links, gzip of 200 000 links up to the body cap", "links", 2, gzipped_links,
     "utf-8", true},
};

// A process that builds the page and serves it until the pipe closes.
struct PageServer {
    pid_t pid = -1;
    int pipe_to_server = -1;
    int port = 0;
    std::size_t size = 0;

    explicit PageServer(const Page& page) {
        int to_server[2], from_server[2];
        if (::pipe(to_server) != 0 || ::pipe(from_server) != 0) std::exit(1);
        std::fflush(stdout);
        pid = ::fork();
        if (pid == 0) {
            ::close(to_server[1]);
            serve(page, from_server[1], to_server[0]);
        }
        ::close(to_server[0]);
        ::close(from_server[1]);
        pipe_to_server = to_server[1];
        std::size_t told[2] = {};
        if (::read(from_server[0], told, sizeof told) != sizeof told) std::exit(1);
        ::close(from_server[0]);
        port = static_cast<int>(told[0]);
        size = told[1];
    }
    ~PageServer() {
        ::close(pipe_to_server);
        ::waitpid(pid, nullptr, 0);
    }

    [[noreturn]] static void serve(const Page& page, int tell, int wait_for_close) {
        const std::string bytes = page.bytes();
        test::TestServer server(
            page.site == 0 ? test::TestServer::Kind::https : test::TestServer::Kind::http,
            std::chrono::seconds(3600));
        server.reply_always(test::Reply::ok(bytes));
        const std::size_t told[2] = {static_cast<std::size_t>(server.port()), bytes.size()};
        if (::write(tell, told, sizeof told) != sizeof told) ::_exit(1);
        char ignored;
        while (::read(wait_for_close, &ignored, 1) > 0) {
        }
        ::_exit(0);
    }
};

void print_line(const char* figure, const bench::Series& ours, const bench::Series& python,
                bool cut_off, const char* unit) {
    std::printf("  %-8s ours %8.2f %s (%.2f-%.2f), Python %s%8.2f %s (%.2f-%.2f), ratio %.2f\n",
                figure, ours.median(), unit, ours.low(), ours.high(), cut_off ? ">" : " ",
                python.median(), unit, python.low(), python.high(),
                ours.median() / python.median());
}

void measure(const Page& page, int runs, const std::string& self, const std::string& script) {
    const PageServer server(page);
    const std::string host = "127.0.0.1:" + std::to_string(server.port);
    const std::string origin = (page.site == 0 ? "https://" : "http://") + host;
    const std::string where = page.flow == "search" ? host : origin + "/book";
    const std::string url = page.flow == "search" ? origin + "/so/search.html?searchkey=x" : where;
    const Text pattern = page.flow == "search" ? profile_for(page.site)->result_pattern
                                               : profile_for(page.site)->link_pattern;

    bench::Series our_peak, our_cpu, their_peak, their_cpu, our_before, our_settled;
    bool cut_off = false;
    const std::string memory_file = "/tmp/orvu-flow-bounds-memory-" + std::to_string(::getpid());
    for (int run = 0; run < runs; ++run) {
        Figures ours =
            run_child({self, "child", page.flow, std::to_string(page.site), where, memory_file});
        std::ifstream(memory_file) >> ours.before_mib >> ours.settled_mib;
        our_before.add(ours.before_mib);
        our_settled.add(ours.settled_mib);
        const Figures theirs =
            run_child({"/usr/bin/python3", script, url, page.encoding, page.gzipped ? "1" : "0",
                       std::string(gbk_to_utf8(pattern).view()), test::test_ca_file()},
                      python_seconds);
        our_peak.add(ours.peak_mib);
        our_cpu.add(ours.cpu_seconds);
        their_peak.add(theirs.peak_mib);
        their_cpu.add(theirs.cpu_seconds);
        cut_off = cut_off || theirs.cut_off;
    }
    std::printf("%s (%zu bytes served, %d runs)\n", page.what, server.size, runs);
    print_line("peak", our_peak, their_peak, false, "MiB");
    print_line("CPU", our_cpu, their_cpu, cut_off, "s  ");
    std::printf("  resident before the flow %.2f MiB (%.2f-%.2f), settled after it %.2f MiB "
                "(%.2f-%.2f)\n",
                our_before.median(), our_before.low(), our_before.high(), our_settled.median(),
                our_settled.low(), our_settled.high());
    std::remove(memory_file.c_str());
    if (cut_off) std::printf("  (Python was stopped after %d s)\n", python_seconds);
}

}  // namespace

int main(int argc, char** argv) {
    if ((argc == 5 || argc == 6) && std::string(argv[1]) == "child") {
        return run_child_flow(argv[2], std::atoi(argv[3]), argv[4], argc == 6 ? argv[5] : nullptr);
    }
    if (argc == 3 && std::string(argv[1]) == "serve") {
        const auto index = static_cast<std::size_t>(std::atoi(argv[2]));
        if (index >= std::size(pages)) return 2;
        const PageServer server(pages[index]);
        std::printf("%d\n", server.port);
        std::fflush(stdout);
        char ignored;
        while (::read(STDIN_FILENO, &ignored, 1) > 0) {
        }
        return 0;
    }
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const std::string script = "/tmp/orvu-flow-bounds-bench.py";
    std::ofstream(script) << python_job;
    const std::string self = "/proc/self/exe";
    char path[4096] = {};
    const ssize_t length = ::readlink(self.c_str(), path, sizeof path - 1);
    const std::string executable = length > 0 ? std::string(path, length) : argv[0];

    for (const Page& page : pages)
        measure(page, runs, executable, script);
    std::remove(script.c_str());
}
