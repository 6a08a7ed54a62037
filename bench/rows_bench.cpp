// A 10 MiB UTF-8 search page with 50 000 results of site 1's pattern turned into
// rows in GBK, as a search does (matching, conversion of what the rows take,
// filling an in-memory list), against the
// same extraction with Python's re, one after the other in each run (Python
// times its own work, without its start-up). Prints every run, the median and
// range of each side and of the ratio, and whether the rows are the same as
// Python's, cell for cell in GBK. Neither side's figure counts freeing the
// rows (Python's timing ends with them made); ours is printed apart.
//
// Each side keeps its thread busy for WARM_MS before it starts its clock. A
// core that has been idle runs slower for the next tens of milliseconds on
// these machines: ours, some 10 ms long and started after a wait for Python,
// would be timed on a cold core, Python's some 65 ms on one its own start-up
// has warmed. WARM_MS 0 times both as they come.
//
//   rows_bench [RUNS] [WARM_MS]    (defaults 11 and 100)

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "figures.hpp"
#include "sites/flows.hpp"
#include "sites/memory_controls.hpp"
#include "text/codepage.hpp"

namespace {

using namespace orvu;

std::string search_page(int results) {
    std::string page =
        "<html><head><meta charset=\"utf-8\"><title>搜索结果</title></head><body><ul>\n";
    for (int i = 0; i < results; ++i) {
        const std::string n = std::to_string(i);
        page +=
            "<li><span class=\"s1\">[玄幻]</span><span class=\"s2\"><a class=\"bookname\" "
            "href=\"/book/" +
            n + ".html\">第" + n +
            "号书名在此</a></span><span class=\"s4\">"
            "作者某某</span><span class=\"s5\">2024-05-01 连载中</span></li>\n";
    }
    return page + "</ul></body></html>\n";
}

// Prints its time in seconds, the number of rows and their digest: FNV-1a over
// every cell in GBK followed by a zero byte.
const char* python_extraction = R"py(
import re, sys, time
data = open(sys.argv[1], 'rb').read()
warm_until = time.perf_counter() + float(sys.argv[2]) / 1000
while time.perf_counter() < warm_until:
    pass
start = time.perf_counter()
text = data.decode('utf-8', 'replace')
pattern = re.compile(r'<a class="bookname" href="(.*?)">(.*?)</a>', re.IGNORECASE)
rows = [(str(i + 1), m.group(2), m.group(1)) for i, m in enumerate(pattern.finditer(text))]
seconds = time.perf_counter() - start
digest = 0xcbf29ce484222325
for row in rows:
    for cell in row:
        for byte in cell.encode('gbk') + b'\0':
            digest = ((digest ^ byte) * 0x100000001b3) & 0xffffffffffffffff
print(seconds, len(rows), digest)
)py";

struct PythonRun {
    double seconds = 0;
    long rows = 0;
    unsigned long long digest = 0;
};

PythonRun run_python(const std::string& command) {
    PythonRun run;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return run;
    if (std::fscanf(pipe, "%lf %ld %llu", &run.seconds, &run.rows, &run.digest) != 3) run = {};
    ::pclose(pipe);
    return run;
}

std::uint64_t digest_of(const MemoryListView& list) {
    std::uint64_t digest = 0xcbf29ce484222325u;
    for (const auto& row : list.rows()) {
        for (const Text& cell : row)
            digest = bench::fnv1a(std::string_view(cell.c_str(), cell.size() + 1), digest);
    }
    return digest;
}

struct OurRun {
    double seconds = 0;
    double freeing_seconds = 0;
    int rows = 0;
    std::uint64_t digest = 0;
    long page_faults = 0;
};

long page_faults() {
    rusage usage{};
    ::getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt + usage.ru_majflt;
}

void keep_busy(std::chrono::milliseconds span) {
    const auto until = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < until) {
    }
}

// The digest is taken between filling the list and destroying it, off the clock.
OurRun run_ours(const Text& body, std::chrono::milliseconds warm) {
    const SiteProfile& site1 = *profile_for(0);
    auto list = std::make_unique<MemoryListView>(3);
    MessageLog messages;
    OurRun run;
    // The fetched body is the search's own, as in the program, and is taken
    // over. Copying it here stands for the fetch, off the clock.
    Text page = body;
    keep_busy(warm);
    const long faults_before = page_faults();
    auto start = std::chrono::steady_clock::now();
    run.rows = fill_result_list(std::move(page), site1, *list, messages, PageEncoding::utf8);
    run.seconds = bench::seconds_since(start);
    run.digest = digest_of(*list);
    run.page_faults = page_faults() - faults_before;
    start = std::chrono::steady_clock::now();
    list.reset();
    run.freeing_seconds = bench::seconds_since(start);
    return run;
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 11;
    const std::chrono::milliseconds warm(argc > 2 ? std::max(0, std::atoi(argv[2])) : 100);
    const std::string page = search_page(50000);
    const std::string page_path = "/tmp/orvu-rows-bench.html";
    const std::string script_path = "/tmp/orvu-rows-bench.py";
    std::ofstream(page_path, std::ios::binary) << page;
    std::ofstream(script_path) << python_extraction;
    const std::string command =
        "python3 " + script_path + " " + page_path + " " + std::to_string(warm.count());
    const Text body(page);

    // The first use of the code pages opens ICU's converters, once per process.
    const auto first_start = std::chrono::steady_clock::now();
    utf8_to_gbk("a"_t);
    gbk_to_utf16("a"_t);
    std::printf("first use of the code pages: %.1f ms\n", bench::seconds_since(first_start) * 1e3);
    run_ours(body, warm);  // warm-up, off the record

    bench::Series ours, python, ratio, freeing;
    bool same_rows = true;
    std::printf(
        "page %zu bytes; %d interleaved runs, each side warmed %lld ms\n"
        " run    ours ms  Python ms  ratio  our page faults\n",
        page.size(), runs, static_cast<long long>(warm.count()));
    for (int run = 1; run <= runs; ++run) {
        const OurRun our_run = run_ours(body, warm);
        const PythonRun python_run = run_python(command);
        if (python_run.rows == 0) {
            std::fprintf(stderr, "Python gave no figures: %s\n", command.c_str());
            return 1;
        }
        same_rows =
            same_rows && our_run.rows == python_run.rows && our_run.digest == python_run.digest;
        ours.add(our_run.seconds * 1e3);
        freeing.add(our_run.freeing_seconds * 1e3);
        python.add(python_run.seconds * 1e3);
        ratio.add(ours.last() / python.last());
        std::printf("%4d %10.1f %10.1f %6.3f %8ld\n", run, ours.last(), python.last(), ratio.last(),
                    our_run.page_faults);
    }
    std::remove(page_path.c_str());
    std::remove(script_path.c_str());

    std::printf("rows: %s as Python's (50000 expected)\n", same_rows ? "the same" : "NOT the same");
    std::printf("ours:      median %6.1f ms, range %.1f-%.1f\n", ours.median(), ours.low(),
                ours.high());
    std::printf("Python re: median %6.1f ms, range %.1f-%.1f\n", python.median(), python.low(),
                python.high());
    std::printf("ratio ours/Python: median %.3f, range %.3f-%.3f\n", ratio.median(), ratio.low(),
                ratio.high());
    std::printf(
        "freeing our rows afterwards (not counted above): median %.1f ms, range %.1f-%.1f\n",
        freeing.median(), freeing.low(), freeing.high());
    return same_rows ? 0 : 1;
}
