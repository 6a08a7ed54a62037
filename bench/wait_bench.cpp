// The program while a site holds its answer to a search for 5 s: the longest
// gap between two processed events during the wait, and the time from a
// request to end (the main window's close, SIGTERM) to the end of the process.
// Each run is the whole program in a fresh process; the same program with no
// waiter installed (a fetch that blocks the window thread, as before) runs
// interleaved with it as the reference.
//
// Usage: wait_bench [RUNS] [HOLD_MS]   (on the offscreen platform unless one is set)

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "app/browser_engine.hpp"
#include "app/program.hpp"
#include "app_support.hpp"
#include "figures.hpp"
#include "loopback/test_server.hpp"
#include "web/fetch.hpp"

namespace {

using namespace orvu::app;
using namespace orvu::app::test;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

double ms_between(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

long long now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
        .count();
}

// Written with one call, so a parent reading the pipe gets whole lines.
void tell_parent(const std::string& line) {
    const std::string text = line + "\n";
    [[maybe_unused]] const auto written = ::write(STDOUT_FILENO, text.data(), text.size());
}

// Ticks of a 1 ms timer: the longest gap between two of them around the search.
class Ticks {
  public:
    Ticks() {
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, [this] { times_.push_back(Clock::now()); });
        timer_.start(1);
    }
    double longest_gap_ms(Clock::time_point from, Clock::time_point to) const {
        double longest = 0;
        for (std::size_t i = 1; i < times_.size(); ++i) {
            if (times_[i] < from || times_[i - 1] > to) continue;
            longest = std::max(longest, ms_between(times_[i - 1], times_[i]));
        }
        return longest;
    }

  private:
    QTimer timer_;
    std::vector<Clock::time_point> times_;
};

enum class Measure { gap, close, term };

// One run: the program searches the held site. "gap" prints the longest gap;
// "close" asks the main window to close 1 s into the wait, from outside the
// window thread as a window manager's request arrives, and prints when.
int run_child(int argc, char** argv, Measure measure, bool blocking, int port) {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    orvu::set_extra_ca_file(orvu::test::test_ca_file());
    prepare_browser_engine(QString::fromStdString(orvu::test::test_ca_file()));
    const orvu::Text host("127.0.0.1:" + std::to_string(port));
    Program program({.endpoints = {host, host, host, host, host, host}});
    if (blocking) orvu::set_fetch_waiter(nullptr);
    const BoxWatcher boxes;
    const Ticks ticks;
    std::thread closer;

    // Once the main window is up, from the main loop rather than under the disclaimer.
    QTimer search_when_shown;
    QObject::connect(&search_when_shown, &QTimer::timeout, [&] {
        if (!program.main_window().isVisible()) return;
        search_when_shown.stop();
        serve_events(300);  // the engine has started
        auto& button = control<QPushButton>(program.main_window(), u8"按钮1");
        if (measure == Measure::close) {
            closer = std::thread([&program] {
                std::this_thread::sleep_for(1s);
                tell_parent(std::to_string(now_ns()));
                QMetaObject::invokeMethod(
                    &program.main_window(), [&program] { program.main_window().close(); },
                    Qt::QueuedConnection);
            });
        }
        const Clock::time_point clicked = Clock::now();
        QTest::mouseClick(&button, Qt::LeftButton);
        const Clock::time_point returned = Clock::now();
        if (measure == Measure::gap) {
            serve_events(20);
            tell_parent(std::to_string(ticks.longest_gap_ms(clicked, returned + 5ms)));
            program.main_window().close();
        }
    });
    search_when_shown.start(10);
    const int code = run_program(program);
    if (closer.joinable()) closer.join();
    orvu::release_search_prefixes();
    return code;
}

struct Child {
    pid_t pid = -1;
    FILE* output = nullptr;
};

Child spawn(const char* self, Measure measure, bool blocking, int port) {
    int pipe_ends[2];
    if (::pipe(pipe_ends) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(pipe_ends[1], STDOUT_FILENO);
        if (const int quiet = ::open("/dev/null", O_WRONLY); quiet >= 0)
            ::dup2(quiet, STDERR_FILENO);
        ::close(pipe_ends[0]);
        ::close(pipe_ends[1]);
        const std::string what = measure == Measure::gap     ? "gap"
                                 : measure == Measure::close ? "close"
                                                             : "term";
        const std::string port_text = std::to_string(port);
        ::execl(self, self, "--child", what.c_str(), blocking ? "blocking" : "windows",
                port_text.c_str(), static_cast<char*>(nullptr));
        std::_Exit(127);
    }
    ::close(pipe_ends[1]);
    return {pid, ::fdopen(pipe_ends[0], "r")};
}

// The end of the child, and when it came.
Clock::time_point reap(const Child& child, bool& clean) {
    int status = 0;
    ::waitpid(child.pid, &status, 0);
    const Clock::time_point ended = Clock::now();
    clean = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    std::fclose(child.output);
    return ended;
}

struct Figures {
    orvu::bench::Series gap_ms, close_ms, term_ms;
};

// The site answers a search after hold_ms; counts the searches that arrived.
class HeldSite {
  public:
    explicit HeldSite(std::chrono::milliseconds hold) {
        server_.reply_with([this, hold](const orvu::test::RecordedRequest&) {
            ++arrived_;
            std::this_thread::sleep_for(hold);
            return orvu::test::Reply::ok("<a class=\"bookname\" href=\"/book/1.html\">held</a>");
        });
    }
    int port() const { return server_.port(); }
    int arrived() const { return arrived_; }

  private:
    std::atomic<int> arrived_{0};
    orvu::test::TestServer server_{orvu::test::TestServer::Kind::https, std::chrono::seconds(3600)};
};

bool run_one(const char* self, HeldSite& site, Measure measure, bool blocking, Figures& into) {
    const Child child = spawn(self, measure, blocking, site.port());
    if (child.pid < 0 || !child.output) return false;
    char line[64] = {};
    bool clean = false;
    if (measure == Measure::term) {
        const int before = site.arrived();
        while (site.arrived() == before)
            std::this_thread::sleep_for(1ms);
        std::this_thread::sleep_for(1s);
        const Clock::time_point asked = Clock::now();
        ::kill(child.pid, SIGTERM);
        into.term_ms.add(ms_between(asked, reap(child, clean)));
        return clean;
    }
    if (!std::fgets(line, sizeof line, child.output)) {
        reap(child, clean);
        return false;
    }
    if (measure == Measure::gap) {
        into.gap_ms.add(std::atof(line));
        reap(child, clean);
        return clean;
    }
    const Clock::time_point asked{std::chrono::nanoseconds(std::atoll(line))};
    into.close_ms.add(ms_between(asked, reap(child, clean)));
    return clean;
}

void print_row(const char* what, const orvu::bench::Series& ours,
               const orvu::bench::Series& blocking) {
    std::printf("%-38s ours %8.1f ms (%.1f-%.1f)   blocking %8.1f ms (%.1f-%.1f)   ratio %.3f\n",
                what, ours.median(), ours.low(), ours.high(), blocking.median(), blocking.low(),
                blocking.high(), ours.median() / blocking.median());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::strcmp(argv[1], "--child") == 0) {
        const std::string what = argv[2];
        const Measure measure = what == "gap"     ? Measure::gap
                                : what == "close" ? Measure::close
                                                  : Measure::term;
        return run_child(argc, argv, measure, std::strcmp(argv[3], "blocking") == 0,
                         std::atoi(argv[4]));
    }
    const int runs = argc >= 2 ? std::max(1, std::atoi(argv[1])) : 5;
    const auto hold = std::chrono::milliseconds(argc >= 3 ? std::atoi(argv[2]) : 5000);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    if (geteuid() == 0) setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
    setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu", 0);
    HeldSite site(hold);
    Figures ours, blocking;
    for (int run = 0; run < runs; ++run) {
        for (const Measure measure : {Measure::gap, Measure::close, Measure::term}) {
            if (!run_one(argv[0], site, measure, false, ours) ||
                !run_one(argv[0], site, measure, true, blocking)) {
                std::fprintf(stderr, "run %d failed\n", run + 1);
                return 1;
            }
        }
    }
    std::printf("search held %lld ms by the site, %d runs each, median (range):\n",
                static_cast<long long>(hold.count()), runs);
    print_row("longest gap between events in the wait", ours.gap_ms, blocking.gap_ms);
    print_row("main window closed 1 s in -> exit", ours.close_ms, blocking.close_ms);
    print_row("SIGTERM 1 s in -> exit", ours.term_ms, blocking.term_ms);
    return 0;
}
