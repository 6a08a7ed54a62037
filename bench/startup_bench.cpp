// Start-up and memory of the program: the time from the start of the process
// to the disclaimer box on the screen; the memory once the main window is up,
// once a search's results are up, and once the first download window is up
// (the program's own process, and with the browser engine's helper
// processes), with the count of those processes; and the time from the
// double-click on a result to the first download window. Runs the program
// several times, each in a fresh process, and prints medians and ranges; given
// another build's benchmark, runs the two in turns and prints both side by side.
//
// Usage: startup_bench [RUNS] [--pause MS] [--against OTHER_STARTUP_BENCH]
//   --pause: how long the user reads the results before the double-click
//   (1000 ms unless given). On the offscreen platform unless one is set.

#include <unistd.h>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/browser_engine.hpp"
#include "app/program.hpp"
#include "app_support.hpp"
#include "demo/demo_sites.hpp"
#include "figures.hpp"
#include "processes.hpp"
#include "web/fetch.hpp"

namespace {

using namespace orvu::app;
using namespace orvu::app::test;

// Seconds since boot at which this process started (clock ticks of /proc).
double process_start_seconds() {
    std::ifstream stat("/proc/self/stat");
    std::string line;
    std::getline(stat, line);
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string field;
    for (int index = 3; index <= 22; ++index)
        fields >> field;  // field 22: starttime
    return std::stod(field) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double seconds_since_boot() {
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

long rss_kib(int pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    }
    return 0;
}

long family_rss_kib() {
    long total = 0;
    for (const int pid : process_family())
        total += rss_kib(pid);
    return total;
}

// Notes when a window of the given name is first shown.
class ShowWatcher : public QObject {
  public:
    explicit ShowWatcher(QString name) : name_(std::move(name)) {
        QApplication::instance()->installEventFilter(this);
    }
    std::optional<std::chrono::steady_clock::time_point> shown;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!shown && event->type() == QEvent::Show && watched->objectName() == name_) {
            shown = std::chrono::steady_clock::now();
        }
        return false;
    }

  private:
    QString name_;
};

// The figures of one run, in the order they are printed.
enum Figure {
    disclaimer_ms,
    own_started,  // KiB, once the main window is up
    family_started,
    engines_started,  // the engine's processes
    own_searched,     // KiB, once the results are up and the user has read them
    family_searched,
    engines_searched,
    window_ms,  // from the double-click on a result to the download window
    own_after,  // KiB, once the download window is up
    family_after,
    figure_count
};

// One run, in this process: prints the figures, separated by spaces. The user
// double-clicks a result pause_ms after the results came.
int run_once(int argc, char** argv, int pause_ms) {
    // Two spans: from the process's start to main, then from the application's
    // start to the box; the demo sites start between them, outside both.
    const double started = process_start_seconds();
    const double main_entered = seconds_since_boot();
    orvu::demo::DemoSites sites;
    const auto application_start = std::chrono::steady_clock::now();

    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    prepare_browser_engine(QString::fromStdString(orvu::extra_ca_file()));
    Program program({.endpoints = sites.endpoints()});  // nothing is downloaded here

    double figures[figure_count] = {};
    figures[disclaimer_ms] = -1;
    const BoxWatcher boxes(
        [&](QMessageBox&) {
            if (figures[disclaimer_ms] >= 0) return;
            const std::chrono::duration<double, std::milli> span =
                std::chrono::steady_clock::now() - application_start;
            figures[disclaimer_ms] = (main_entered - started) * 1e3 + span.count();
        },
        1);
    program.start();

    MainWindow& main = program.main_window();
    serve_events(1000);
    figures[own_started] = static_cast<double>(rss_kib(getpid()));
    figures[family_started] = static_cast<double>(family_rss_kib());
    figures[engines_started] = engine_process_count();

    QTest::mouseClick(&control<QPushButton>(main, u8"按钮1"), Qt::LeftButton);
    auto& results = control<ReportList>(main, u8"超级列表框1");
    if (!wait_until([&results] { return results.rowCount() > 0; })) return 1;
    serve_events(pause_ms);
    figures[own_searched] = static_cast<double>(rss_kib(getpid()));
    figures[family_searched] = static_cast<double>(family_rss_kib());
    figures[engines_searched] = engine_process_count();

    const ShowWatcher download_window(QStringLiteral("DownloadWindow"));
    const auto clicked = std::chrono::steady_clock::now();
    double_click_row(results, 0);
    if (!wait_until([&download_window] { return download_window.shown.has_value(); })) return 1;
    figures[window_ms] =
        std::chrono::duration<double, std::milli>(*download_window.shown - clicked).count();
    serve_events(1000);
    figures[own_after] = static_cast<double>(rss_kib(getpid()));
    figures[family_after] = static_cast<double>(family_rss_kib());
    for (const double figure : figures)
        std::printf("%.1f ", figure);
    std::printf("\n");
    orvu::release_search_prefixes();
    return 0;
}

using Runs = std::vector<orvu::bench::Series>;  // one series per figure

// One run of a benchmark program (this one, or another build's) in a fresh process.
bool run_program(const std::string& program, int pause_ms, Runs& runs) {
    const std::string command =
        "'" + program + "' --once " + std::to_string(pause_ms) + " 2>/dev/null";
    FILE* child = popen(command.c_str(), "r");
    if (!child) return false;
    double values[figure_count] = {};
    int read = 0;
    while (read < figure_count && std::fscanf(child, "%lf", &values[read]) == 1)
        ++read;
    if (pclose(child) != 0 || read != figure_count) return false;
    for (int figure = 0; figure < figure_count; ++figure)
        runs[figure].add(values[figure]);
    return true;
}

struct Row {
    const char* name;
    Figure figure;
    double scale;  // to the unit printed
    const char* unit;
};

constexpr Row rows[] = {
    {"start to disclaimer box", disclaimer_ms, 1, "ms"},
    {"at start-up: own memory", own_started, 1.0 / 1024, "MiB"},
    {"  with the engine's processes", family_started, 1.0 / 1024, "MiB"},
    {"  engine processes", engines_started, 1, ""},
    {"after the search: own memory", own_searched, 1.0 / 1024, "MiB"},
    {"  with the engine's processes", family_searched, 1.0 / 1024, "MiB"},
    {"  engine processes", engines_searched, 1, ""},
    {"double-click to download window", window_ms, 1, "ms"},
    {"window up: own memory", own_after, 1.0 / 1024, "MiB"},
    {"  with the engine's processes", family_after, 1.0 / 1024, "MiB"},
};

void print_series(const orvu::bench::Series& series, double scale) {
    std::printf("%8.1f (%.1f-%.1f)", series.median() * scale, series.low() * scale,
                series.high() * scale);
}

void print_figures(const Runs& ours, const Runs* theirs) {
    std::printf("%-34s %-24s%s\n", "median (range)", "this build",
                theirs ? " other build             ratio this/other" : "");
    for (const Row& row : rows) {
        std::printf("%-34s", row.name);
        print_series(ours[row.figure], row.scale);
        std::printf(" %-4s", row.unit);
        if (theirs) {
            std::printf("   ");
            print_series((*theirs)[row.figure], row.scale);
            std::printf(" %-4s", row.unit);
            const double other = (*theirs)[row.figure].median();
            if (other > 0) std::printf("  %.2f", ours[row.figure].median() / other);
        }
        std::printf("\n");
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--once") {
        int one = 1;
        return run_once(one, argv, std::atoi(argv[2]));
    }
    int runs = 5;
    int pause_ms = 1000;
    std::string other;
    for (int index = 1; index < argc; ++index) {
        const std::string argument = argv[index];
        if (argument == "--pause" && index + 1 < argc) {
            pause_ms = std::atoi(argv[++index]);
        } else if (argument == "--against" && index + 1 < argc) {
            other = argv[++index];
        } else {
            runs = std::max(1, std::atoi(argument.c_str()));
        }
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    if (geteuid() == 0) setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
    Runs ours(figure_count), theirs(figure_count);
    // In turns, the one that goes first alternating, so that a busy spell of
    // the machine falls on both alike.
    for (int run = 0; run < runs; ++run) {
        const bool ours_first = run % 2 == 0;
        for (int turn = 0; turn < 2; ++turn) {
            const bool our_turn = (turn == 0) == ours_first;
            if (!our_turn && other.empty()) continue;
            if (!run_program(our_turn ? argv[0] : other, pause_ms, our_turn ? ours : theirs)) {
                std::fprintf(stderr, "run %d of %s failed\n", run + 1,
                             our_turn ? "this build" : other.c_str());
                return 1;
            }
        }
    }
    std::printf(
        "%d runs each, a fresh process each; the result double-clicked %d ms after the "
        "results came\n",
        runs, pause_ms);
    print_figures(ours, other.empty() ? nullptr : &theirs);
    return 0;
}
