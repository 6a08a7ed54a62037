// Twenty downloads in a row through the download prompt, each a book of its
// own under one name, from an HTTPS server on loopback, while the main window
// is watched: how long an event waits to be answered (the longest gap of a
// 1 ms timer) and how long a repaint asked for takes to come. The same window
// left idle for as long is the reference, run in turn with it. Every run
// checks that the twenty files are complete, each under a name of its own,
// byte for byte as sent, and that no partial file is left.
//
// Usage: downloads_bench [RUNS] [BOOK_KIB]   (on the offscreen platform unless one is set)

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "app/browser_engine.hpp"
#include "app/downloads.hpp"
#include "app/file_names.hpp"
#include "app_support.hpp"
#include "figures.hpp"
#include "loopback/test_server.hpp"

namespace {

using namespace orvu::app;
using namespace orvu::app::test;
using orvu::bench::Series;
using Clock = std::chrono::steady_clock;

// The checks in twenty_downloads compare both the transfer count and the file count against this,
// and main builds one book per download.
constexpr int downloads_in_a_row = 20;

double ms_between(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// The longest wait of a 1 ms timer, and of a repaint asked for every 20 ms.
class Watch : public QObject {
  public:
    explicit Watch(QWidget& window) : window_(window) {
        ticks_.setTimerType(Qt::PreciseTimer);
        connect(&ticks_, &QTimer::timeout, this, [this] {
            const Clock::time_point now = Clock::now();
            // start resets last_tick_ to the default time point, so the first tick after it
            // records no gap. From the second tick on, the longest spacing is kept: ticks at 0, 1
            // and 7 ms give 6 ms.
            if (last_tick_ != Clock::time_point())
                longest_gap_ = std::max(longest_gap_, ms_between(last_tick_, now));
            last_tick_ = now;
        });
        repaints_.setTimerType(Qt::PreciseTimer);
        connect(&repaints_, &QTimer::timeout, this, [this] {
            // Only one repaint is outstanding at a time. While asked_ holds a time, later timeouts
            // skip, so a slow paint is timed from its first request rather than restarted every 20
            // ms.
            if (asked_ != Clock::time_point()) return;  // the last one still to come
            asked_ = Clock::now();
            window_.update();
        });
        // Filtering the window's events is how eventFilter learns that the asked-for repaint
        // arrived.
        window_.installEventFilter(this);
    }
    void start() {
        // Clears every figure so each run's maxima stand alone. A repaint still awaited from the
        // previous run is forgotten as well.
        longest_gap_ = longest_repaint_ = 0;
        last_tick_ = asked_ = {};
        ticks_.start(1);
        repaints_.start(20);
    }
    void stop() {
        ticks_.stop();
        repaints_.stop();
    }
    double longest_gap_ms() const { return longest_gap_; }
    double longest_repaint_ms() const { return longest_repaint_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Paint events that come while nothing was asked for are not counted.
        if (event->type() == QEvent::Paint && asked_ != Clock::time_point()) {
            longest_repaint_ = std::max(longest_repaint_, ms_between(asked_, Clock::now()));
            asked_ = {};
        }
        // Returning the base result lets the paint still reach the window.
        return QObject::eventFilter(watched, event);
    }

  private:
    QWidget& window_;
    QTimer ticks_;
    QTimer repaints_;
    Clock::time_point last_tick_;
    Clock::time_point asked_;
    double longest_gap_ = 0;
    double longest_repaint_ = 0;
};

// Letters cycle a to z, shifted by 7 per index, so index 1 starts at 'h'. Together with the extra
// i bytes of size in main, every book differs, and a file saved under another book's name fails
// the byte comparison.
QByteArray book(int index, int size) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = static_cast<char>('a' + (i + index * 7) % 26);
    return bytes;
}

struct Run {
    double seconds = 0;
    double longest_gap_ms = 0;
    double longest_repaint_ms = 0;
    bool whole = false;  // all complete, unique, byte-identical, nothing left over
};

// Opens the twenty addresses one after another, each only after the previous transfer finished. If
// wait_until returns false, it returns a Run with zero figures and whole false.
Run twenty_downloads(BrowserEngine& engine, QWidget& window, Watch& watch,
                     orvu::test::TestServer& server, const std::vector<QByteArray>& books) {
    QTemporaryDir folder;
    FolderSaveLocation into(folder.path());
    Downloads downloads(engine, into, folder.path());
    downloads.place_beside(&window);
    Run run;
    watch.start();
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < downloads_in_a_row; ++i) {
        downloads.open_address(QString::fromStdString(server.origin() + "/" + std::to_string(i)));
        // Transfers accumulate, so after the address with index i the list must hold i + 1 entries
        // and the newest must be finished.
        const std::size_t count = static_cast<std::size_t>(i) + 1;
        if (!wait_until([&] {
                return downloads.transfers().size() == count &&
                       downloads.transfers().back()->finished();
            })) {
            watch.stop();
            return run;
        }
    }
    run.seconds = orvu::bench::seconds_since(start);
    watch.stop();
    run.longest_gap_ms = watch.longest_gap_ms();
    run.longest_repaint_ms = watch.longest_repaint_ms();

    std::set<QString> paths;
    bool whole = downloads.transfers().size() == downloads_in_a_row;
    for (int i = 0; whole && i < downloads_in_a_row; ++i) {
        const Transfer& transfer = *downloads.transfers()[std::size_t(i)];
        // All twenty replies name the same file, so a repeated saved path means two downloads
        // landed under one name. The set insert catches that.
        const QString path = transfer.window().saved_path();
        whole = transfer.saved() && paths.insert(path).second &&
                file_bytes(path) == books[std::size_t(i)];
    }
    // Any file with a partial name left in the folder fails the run. The count check after it
    // rejects extra files.
    for (const QString& name : files_in(folder.path()))
        whole = whole && !is_partial_name(name);
    run.whole = whole && files_in(folder.path()).size() == downloads_in_a_row;
    return run;
}

// The reference keeps the same watch running while only serving events, for the given number of
// seconds.
Run idle(QWidget& window, Watch& watch, double seconds) {
    Run run;
    watch.start();
    // Seconds become whole milliseconds by truncation, so 2.7349 s gives 2734 ms.
    serve_events(static_cast<int>(seconds * 1000));
    watch.stop();
    run.seconds = seconds;
    run.longest_gap_ms = watch.longest_gap_ms();
    run.longest_repaint_ms = watch.longest_repaint_ms();
    run.whole = true;
    (void)window;
    return run;
}

void print_row(const char* what, const Series& busy, const Series& quiet, const char* unit) {
    std::printf("%-34s %9.2f [%7.2f..%7.2f]  %9.2f [%7.2f..%7.2f]  %6.2fx  %s\n", what,
                busy.median(), busy.low(), busy.high(), quiet.median(), quiet.low(), quiet.high(),
                quiet.median() > 0 ? busy.median() / quiet.median() : 0.0, unit);
}

}  // namespace

int main(int argc, char** argv) {
    // A non-numeric or zero argument makes atoi give 0, which is raised to 1 run.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const int book_kib = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1024;
    // Only sets offscreen when the caller has not chosen a platform.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    prepare_browser_engine(QString::fromStdString(orvu::test::test_ca_file()));
    BrowserEngine engine;

    std::vector<QByteArray> books;
    for (int i = 0; i < downloads_in_a_row; ++i)
        books.push_back(book(i, book_kib * 1024 + i));
    // One server serves every run, for up to an hour.
    orvu::test::TestServer server(orvu::test::TestServer::Kind::https, std::chrono::seconds(3600));
    server.reply_with([&books](const orvu::test::RecordedRequest& request) {
        // A target of "/7" gives index 7, the address twenty_downloads opens for its eighth
        // download.
        const int index = std::stoi(request.target().substr(1));
        return orvu::test::Reply::http(200, "OK",
                                       "Content-Type: text/plain\r\nContent-Disposition: "
                                       "attachment; filename=\"book.txt\"\r\n",
                                       books[std::size_t(index)].toStdString());
    });

    QWidget window;  // stands for the main window: a window of the program's size
    window.setGeometry(40, 40, 240, 575);
    window.show();
    Watch watch(window);
    // Serves events for half a second so the window is shown and settled before the first run is
    // watched.
    serve_events(500);

    Series busy_seconds, busy_gap, busy_repaint, quiet_gap, quiet_repaint;
    int whole_runs = 0;
    for (int i = 0; i < runs; ++i) {
        const Run downloads = twenty_downloads(engine, window, watch, server, books);
        // The idle reference lasts as long as the downloads did, but at least one second. Busy and
        // idle then alternate within each run.
        const Run quiet = idle(window, watch, std::max(1.0, downloads.seconds));
        if (downloads.whole) ++whole_runs;
        busy_seconds.add(downloads.seconds);
        busy_gap.add(downloads.longest_gap_ms);
        busy_repaint.add(downloads.longest_repaint_ms);
        quiet_gap.add(quiet.longest_gap_ms);
        quiet_repaint.add(quiet.longest_repaint_ms);
        std::fprintf(stderr, "run %d: %.2f s, gap %.2f ms, repaint %.2f ms, %s\n", i + 1,
                     downloads.seconds, downloads.longest_gap_ms, downloads.longest_repaint_ms,
                     downloads.whole ? "all whole" : "NOT WHOLE");
    }
    std::printf("%d downloads of %d KiB in a row, HTTPS on loopback, %d runs: median [low..high]\n",
                downloads_in_a_row, book_kib, runs);
    std::printf("%-34s %31s  %31s  %7s\n", "", "twenty downloads", "idle window", "ratio");
    print_row("longest wait of an event", busy_gap, quiet_gap, "ms");
    print_row("longest wait of a repaint", busy_repaint, quiet_repaint, "ms");
    std::printf("%-34s %9.2f [%7.2f..%7.2f]\n", "twenty downloads took", busy_seconds.median(),
                busy_seconds.low(), busy_seconds.high());
    std::printf("runs with all twenty complete, unique and byte-identical: %d of %d\n", whole_runs,
                runs);
    // Exits with 1 if any run failed the checks, whatever its timings.
    return whole_runs == runs ? 0 : 1;
}
