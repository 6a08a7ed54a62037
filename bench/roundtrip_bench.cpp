// Two fetches of one HTTPS site through a delay line that adds a fixed latency
// each way, as to a distant site: the time and the round trips each fetch
// takes, ours against curl fetching both addresses in one invocation, in turns
// in the same run; and the CPU time our fetching thread spends on each.
//
//     roundtrip_bench [RUNS] [ONE_WAY_MS]   (defaults 7 and 25: 50 ms round trips)

#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "interleaved.hpp"
#include "loopback/delay_line.hpp"
#include "loopback/test_server.hpp"
#include "web/fetch.hpp"

namespace {

using namespace orvu;

// Times two HTTPS fetches of one 20 000-byte page through a delay line, once with our fetch_page
// and once with one curl invocation, and reports both in milliseconds and in round trips. Runs
// owns a loopback HTTPS server that serves the same page on every path and keeps connections open.
// ours() and theirs() each make a DelayLine of their own, count the connections the server
// accepted meanwhile, and add seconds to their TwoFetches series. main alternates which side goes
// first, then report() prints medians, ranges and the CPU time of our thread per fetch.
constexpr char system_bundle[] = "/etc/ssl/certs/ca-certificates.crt";
const std::string page(20'000, 'p');

// Reads the whole file as bytes; a file that cannot be opened yields an empty string.
std::string contents_of(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream contents;
    contents << in.rdbuf();
    return contents.str();
}

// curl trusts what our fetches trust: the system store and the test CA.
std::string write_curl_trust_file() {
    // A fixed path, rewritten at every start and removed in ~Runs.
    const std::string path = "/tmp/orvu-roundtrip-bench-ca.pem";
    // The newline keeps the bundle's last certificate and the test CA's first on separate lines
    // even if the bundle lacks a final newline.
    std::ofstream(path, std::ios::binary) << contents_of(system_bundle) << "\n"
                                          << contents_of(test::test_ca_file());
    return path;
}

// All values are in seconds except connections; the CPU series are filled only for our side.
struct TwoFetches {
    bench::Series first, second, first_cpu, second_cpu, whole;
    bench::Series connections;  // that the server accepted for the two
};

// Every run goes through a line of its own, on a port of its own, so that its
// first fetch finds no kept connection and no TLS session to resume.
class Runs {
  public:
    // server_ is declared first, so it already exists when its reply is set in the body.
    explicit Runs(std::chrono::milliseconds one_way)
        : one_way_(one_way), ca_file_(write_curl_trust_file()) {
        server_.reply_always(kept_page());
    }
    ~Runs() { std::remove(ca_file_.c_str()); }

    void ours() {
        const test::DelayLine line(server_.port(), one_way_);
        // With kept connections, a difference of 1 means the second fetch reused the first one's
        // connection.
        const std::size_t before = server_.connection_count();
        const auto start = std::chrono::steady_clock::now();
        const double cpu_start = bench::thread_cpu_seconds();
        check(fetch_page(Text(address(line, "/first"))));
        // The second fetch's time is the total minus this, so fetch 1 and fetch 2 share one clock.
        const double first = bench::seconds_since(start), cpu_first = bench::thread_cpu_seconds();
        check(fetch_page(Text(address(line, "/second"))));
        ours_.first.add(first);
        ours_.second.add(bench::seconds_since(start) - first);
        ours_.whole.add(bench::seconds_since(start));
        ours_.first_cpu.add(cpu_first - cpu_start);
        ours_.second_cpu.add(bench::thread_cpu_seconds() - cpu_first);
        ours_.connections.add(static_cast<double>(server_.connection_count() - before));
    }

    void theirs() {
        const test::DelayLine line(server_.port(), one_way_);
        const std::size_t before = server_.connection_count();
        // One -o per address; -w prints time_total once per transfer, giving the two numbers read
        // below.
        const std::string command =
            "curl -s --cacert " + ca_file_ + " -o /dev/null -o /dev/null -w '%{time_total}\\n' '" +
            address(line, "/first") + "' '" + address(line, "/second") + "'";
        const auto start = std::chrono::steady_clock::now();
        // pclose, the deleter, waits for curl only when output leaves scope, after the figures are
        // recorded.
        const std::unique_ptr<FILE, int (*)(FILE*)> output(::popen(command.c_str(), "r"), ::pclose);
        double first = 0, second = 0;
        // The run is recorded even so, with 0 for any transfer not read.
        if (!output || std::fscanf(output.get(), "%lf %lf", &first, &second) != 2) {
            std::fprintf(stderr, "curl failed\n");
        }
        theirs_.first.add(first);
        theirs_.second.add(second);
        theirs_.whole.add(bench::seconds_since(start));
        theirs_.connections.add(static_cast<double>(server_.connection_count() - before));
    }

    void report(std::chrono::milliseconds one_way) const {
        // With 25 ms each way, round_trip is 0.05 s, so a 0.1 s median prints as 2.00 round trips.
        const double round_trip = 2 * std::chrono::duration<double>(one_way).count();
        std::printf("two fetches of one HTTPS site, round trip %.0f ms (%lld ms each way):\n",
                    round_trip * 1e3, static_cast<long long>(one_way.count()));
        std::printf(
            "  (round trips are times over the line's round trip, CPU time included;\n"
            "  the relay's kernel completes the TCP handshake undelayed, so on a real\n"
            "  path each new connection takes one round trip more)\n");
        auto line = [round_trip](const char* name, const bench::Series& samples) {
            bench::print_milliseconds(name, samples);
            std::printf("  %-24s = %.2f round trips (range %.2f-%.2f)\n", "",
                        samples.median() / round_trip, samples.low() / round_trip,
                        samples.high() / round_trip);
        };
        line("ours, fetch 1", ours_.first);
        line("ours, fetch 2", ours_.second);
        line("curl, transfer 1", theirs_.first);
        line("curl, transfer 2", theirs_.second);
        bench::print_milliseconds("ours, both", ours_.whole);
        bench::print_milliseconds("curl, whole invocation", theirs_.whole);
        std::printf("  ratio ours/curl, both fetches against curl's two transfers: %.2f\n",
                    ours_.whole.median() / (theirs_.first.median() + theirs_.second.median()));
        std::printf("  ratio ours/curl, against curl's whole invocation: %.2f\n",
                    ours_.whole.median() / theirs_.whole.median());
        std::printf("  connections the server accepted per run: ours %.0f-%.0f, curl %.0f-%.0f\n",
                    ours_.connections.low(), ours_.connections.high(), theirs_.connections.low(),
                    theirs_.connections.high());
        std::printf("CPU time of our fetching thread:\n");
        // The first sample is run 1's, which also builds the trust store; later_runs leaves it
        // out.
        std::printf(
            "  fetch 1 (new connection, TLS handshake): run 1 %.1f ms (the trust store "
            "built), later runs median %.1f ms, range %.1f-%.1f ms\n",
            ours_.first_cpu.values().front() * 1e3, later_runs(ours_.first_cpu).median() * 1e3,
            later_runs(ours_.first_cpu).low() * 1e3, later_runs(ours_.first_cpu).high() * 1e3);
        std::printf("  fetch 2: median %.1f ms, range %.1f-%.1f ms\n",
                    ours_.second_cpu.median() * 1e3, ours_.second_cpu.low() * 1e3,
                    ours_.second_cpu.high() * 1e3);
    }

  private:
    static test::Reply kept_page() {
        test::Reply reply = test::Reply::ok(page);
        // Keeping the connection open lets the second fetch of a run go over the first one's
        // connection.
        reply.close_after = false;
        return reply;
    }
    static std::string address(const test::DelayLine& line, const char* path) {
        return "https://127.0.0.1:" + std::to_string(line.port()) + path;
    }
    // A wrong body is only reported; its time is still recorded.
    static void check(const Bytes& body) {
        if (body.view() != page) std::fprintf(stderr, "a fetch did not get the page\n");
    }
    static bench::Series later_runs(const bench::Series& samples) {
        const std::vector<double>& values = samples.values();
        // With a single run nothing is dropped, so run 1 is reported in both places.
        if (values.size() < 2) return samples;
        return bench::Series({values.begin() + 1, values.end()});
    }

    test::TestServer server_{test::TestServer::Kind::https, std::chrono::seconds(1200)};
    std::chrono::milliseconds one_way_;
    std::string ca_file_;
    TwoFetches ours_, theirs_;
};

}  // namespace

int main(int argc, char** argv) {
    // Both figures are at least 1, whatever is given.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    const std::chrono::milliseconds one_way(argc > 2 ? std::max(1, std::atoi(argv[2])) : 25);
    // Set before any fetch, so our side trusts the loopback server's certificate.
    set_extra_ca_file(test::test_ca_file());
    Runs both(one_way);
    for (int run = 0; run < runs; ++run) {
        // Even runs put ours first, odd runs curl, so a warm or busy spell falls on both alike.
        if (run % 2 == 0) {
            both.ours();
            both.theirs();
        } else {
            both.theirs();
            both.ours();
        }
    }
    both.report(one_way);
}
