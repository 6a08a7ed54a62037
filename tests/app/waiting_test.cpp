// The windows while a page is awaited: a site that holds its answer, a user who
// clicks, types and closes meanwhile, and the system asking the program to end.

#include <gtest/gtest.h>
#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <cctype>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <optional>

#include "app/ending_signals.hpp"
#include "app/program.hpp"
#include "app_support.hpp"
#include "loopback/test_server.hpp"

namespace orvu::app::test {
namespace {

using orvu::test::Reply;
using orvu::test::TestServer;
using namespace std::chrono_literals;

// Holds every answer of the server until let through.
class Gate {
  public:
    void hold() {
        std::lock_guard lock(mutex_);
        held_ = true;
    }
    void release() {
        {
            std::lock_guard lock(mutex_);
            held_ = false;
        }
        opened_.notify_all();
    }
    bool holding() {
        std::lock_guard lock(mutex_);
        return held_;
    }
    // On the server's connection thread; a bound keeps a failed test from hanging.
    void pass() {
        std::unique_lock lock(mutex_);
        opened_.wait_for(lock, 20s, [this] { return !held_; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable opened_;
    bool held_ = false;
};

// The keyword as typed: the search escapes every byte of it.
std::string unescaped(const std::string& escaped) {
    std::string bytes;
    for (std::size_t i = 0; i < escaped.size(); ++i) {
        if (escaped[i] == '%' && i + 2 < escaped.size()) {
            bytes += static_cast<char>(std::stoi(escaped.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            bytes += escaped[i];
        }
    }
    return bytes;
}

std::string search_page(const std::string& title) {
    return "<ul><li><a class=\"bookname\" href=\"/book/1.html\">" + title +
           " 一</a></li><li><a class=\"bookname\" href=\"/book/2.html\">" + title +
           " 二</a></li></ul>";
}

// Notes, for each question, whether a page was being awaited when it came.
class NotingSaveLocation : public FolderSaveLocation {
  public:
    using FolderSaveLocation::FolderSaveLocation;
    QString choose(const QString& proposed_path) override {
        asked_while_fetching.push_back(busy_windows() && busy_windows()->fetching());
        return FolderSaveLocation::choose(proposed_path);
    }
    std::vector<bool> asked_while_fetching;
};

// Resource site 1 on one loopback HTTPS server whose answers wait at a gate:
// a search finds two books named after the keyword, a book has no download page.
class WaitingTest : public testing::Test {
  protected:
    WaitingTest() {
        server_.reply_with([this](const orvu::test::RecordedRequest& request) {
            gate_.pass();
            const std::string target = request.target();
            if (target.find("searchkey=") != std::string::npos) {
                const std::string keyword =
                    unescaped(target.substr(target.find("searchkey=") + 10));
                return Reply::ok(search_page(keyword), "Content-Type: text/html\r\n");
            }
            return Reply::http(404, "Not Found", "", "no such book");
        });
        const Text host(server_.host());
        program_ = std::make_unique<Program>(
            ProgramSettings{.endpoints = {host, host, host, host, host, host},
                            .save_location = &save_location_,
                            .download_folder = save_folder_.path()});
    }
    ~WaitingTest() override {
        gate_.release();  // the server's threads may be waiting at it
        program_.reset();
        release_search_prefixes();
        settle();
    }

    void start() {
        program_->start();
        ASSERT_TRUE(wait_until([this] { return main().isVisible(); }));
        boxes_.clear();
    }

    MainWindow& main() { return program_->main_window(); }
    ReportList& results() { return control<ReportList>(main(), u8"超级列表框1"); }
    QLineEdit& keyword_box() { return control<QLineEdit>(main(), u8"编辑框1"); }
    QPushButton& search_button() { return control<QPushButton>(main(), u8"按钮1"); }
    QStringList result_titles() {
        QStringList titles;
        for (int row = 0; row < results().rowCount(); ++row)
            titles << results().item(row, 1)->text();
        return titles;
    }

    // Runs act once, from the events the waiting program serves, as soon as the
    // server holds its nth request.
    void when_held(std::size_t nth_request, std::function<void()> act) {
        auto* poll = new QTimer(&main());
        QObject::connect(poll, &QTimer::timeout, poll, [=, this] {
            if (server_.requests().size() < nth_request) return;
            poll->stop();
            poll->deleteLater();
            act();
        });
        poll->start(5);
    }

    void click_search(const QString& keyword) {
        keyword_box().setText(keyword);
        QTest::mouseClick(&search_button(), Qt::LeftButton);
    }

    Gate gate_;
    TestServer server_{TestServer::Kind::https};
    QTemporaryDir save_folder_;
    NotingSaveLocation save_location_{save_folder_.path()};
    BoxWatcher boxes_;
    std::unique_ptr<Program> program_;
};

// Timer ticks and paint events of the main window while the search waits.
class EventsDuringTheWait : public QObject {
  public:
    explicit EventsDuringTheWait(QWidget& window) : window_(window) {
        window.installEventFilter(this);
        QObject::connect(&ticker_, &QTimer::timeout, &ticker_, [this] { tick(); });
        ticker_.start(5);
        clock_.start();
    }
    int ticks = 0, paints = 0;
    qint64 longest_gap_ms = 0;

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint && waiting()) ++paints;
        return false;
    }

  private:
    static bool waiting() { return busy_windows() && busy_windows()->fetching(); }
    void tick() {
        if (!waiting()) return;
        const qint64 now = clock_.elapsed();
        if (ticks++ > 0) longest_gap_ms = std::max(longest_gap_ms, now - last_ms_);
        last_ms_ = now;
        window_.update();  // something to paint, as a window moved across it would ask
    }
    QWidget& window_;
    QTimer ticker_;
    QElapsedTimer clock_;
    qint64 last_ms_ = 0;
};

TEST_F(WaitingTest, TimersAndPaintingGoOnWhileASearchWaitsWithABusyCursor) {
    start();
    EventsDuringTheWait events(main());
    gate_.hold();
    std::optional<Qt::CursorShape> cursor_while_held;
    when_held(1, [&] {
        if (const QCursor* cursor = QApplication::overrideCursor()) {
            cursor_while_held = cursor->shape();
        }
        QTimer::singleShot(400, [&] { gate_.release(); });
    });
    click_search(QStringLiteral("dibai"));

    EXPECT_EQ(result_titles(), QStringList({utf8(u8"dibai 一"), utf8(u8"dibai 二")}));
    // A 5 ms timer over a 400 ms hold: far more ticks than this however busy the machine.
    EXPECT_GT(events.ticks, 10);
    EXPECT_GT(events.paints, 0);
    RecordProperty("longest_gap_ms", static_cast<int>(events.longest_gap_ms));
    EXPECT_EQ(cursor_while_held, Qt::WaitCursor);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(boxes_.texts().isEmpty());
}

TEST_F(WaitingTest, WhatTheUserDoesDuringTheWaitIsDroppedNotReplayedAfterwards) {
    start();
    click_search(QStringLiteral("first"));
    ASSERT_EQ(result_titles().size(), 2);

    gate_.hold();
    when_held(2, [&] {
        for (int click = 0; click < 3; ++click)
            QTest::mouseClick(&search_button(), Qt::LeftButton);
        double_click_row(results(), 0);
        QTest::keyClicks(&keyword_box(), QStringLiteral("typed"));
        QTest::keyClick(&control<SiteBox>(main(), u8"组合框1"), Qt::Key_Down);
        gate_.release();
    });
    click_search(QStringLiteral("second"));
    settle();

    const auto requests = server_.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(unescaped(requests[1].target()), "/so/search.html?searchkey=second");
    EXPECT_EQ(result_titles(), QStringList({"second 一", "second 二"}));
    EXPECT_EQ(keyword_box().text(), QStringLiteral("second"));
    EXPECT_EQ(control<SiteBox>(main(), u8"组合框1").currentIndex(), 0);
    EXPECT_EQ(main().download_window(), nullptr);
    EXPECT_TRUE(boxes_.texts().isEmpty());
}

TEST_F(WaitingTest, AFailedListingShowsItsBoxBeforeTheWindowAlsoWhenItWaits) {
    start();
    click_search(QStringLiteral("book"));
    gate_.hold();
    bool window_seen_while_held = true;
    when_held(2, [&] {
        window_seen_while_held = main().download_window() && main().download_window()->isVisible();
        double_click_row(results(), 1);  // a second opening, dropped
        gate_.release();
    });
    double_click_row(results(), 0);
    ASSERT_TRUE(wait_until(
        [&] { return main().download_window() && main().download_window()->isVisible(); }));
    settle();

    EXPECT_FALSE(window_seen_while_held);
    ASSERT_EQ(boxes_.boxes().size(), 1u);
    EXPECT_EQ(boxes_.boxes()[0].text, utf8(u8"出错了！"));
    EXPECT_FALSE(boxes_.boxes()[0].download_window_visible);
    EXPECT_EQ(server_.requests().size(), 2u);
}

// The question where to save a file would hold the fetch while it is up: it
// waits for the page, then comes at once.
TEST_F(WaitingTest, ADownloadsQuestionWaitsForThePageThatIsAwaited) {
    start();
    TestServer files;
    files.reply_always(Reply::http(
        200, "OK", "Content-Disposition: attachment; filename=\"book.txt\"\r\n", "the book"));
    gate_.hold();
    when_held(1, [&] {
        program_->downloads().open_address(QString::fromStdString(files.origin() + "/book.txt"));
        // The file's first bytes arrive while the search still waits.
        const auto& transfers = program_->downloads().transfers();
        wait_until([&] { return !transfers.empty() && transfers.front()->question_due(); });
        settle();
        gate_.release();
    });
    click_search(QStringLiteral("meanwhile"));
    ASSERT_TRUE(wait_until([&] { return files_in(save_folder_.path()).contains("book.txt"); }));

    EXPECT_EQ(result_titles(), QStringList({"meanwhile 一", "meanwhile 二"}));
    EXPECT_EQ(save_location_.asked_while_fetching, std::vector<bool>{false});
    EXPECT_EQ(file_bytes(save_folder_.filePath("book.txt")), QByteArray("the book"));
}

// How the program may be asked to end while a page is awaited: the user closes
// the main window, or the system sends SIGTERM or SIGINT.
struct EndCase {
    const char* what;
    std::function<void(WaitingTest&, MainWindow&)> ask_to_end;
};

void PrintTo(const EndCase& end_case, std::ostream* out) {
    *out << end_case.what;
}

class EndingTest : public WaitingTest, public testing::WithParamInterface<EndCase> {};

TEST_P(EndingTest, TheFlowUnwindsAtOnceWithoutABoxWhileTheServerStillHoldsTheAnswer) {
    start();
    const EndingSignals on_signals([this] { program_->end(); });
    click_search(QStringLiteral("shown"));
    ASSERT_EQ(result_titles().size(), 2);
    gate_.hold();
    when_held(2, [this] { GetParam().ask_to_end(*this, main()); });
    click_search(QStringLiteral("never"));

    // Back from the click while the answer is still held: the fetch was given up.
    EXPECT_TRUE(gate_.holding());
    EXPECT_TRUE(program_->ending());
    EXPECT_FALSE(main().isVisible());
    settle();
    EXPECT_TRUE(boxes_.texts().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Ways, EndingTest,
    testing::Values(EndCase{"main window closed",
                            [](WaitingTest&, MainWindow& main) { main.close(); }},
                    EndCase{"SIGTERM", [](WaitingTest&, MainWindow&) { std::raise(SIGTERM); }},
                    EndCase{"SIGINT", [](WaitingTest&, MainWindow&) { std::raise(SIGINT); }}),
    [](const testing::TestParamInfo<EndCase>& info) {
        std::string name;
        for (const char c : std::string(info.param.what)) {
            if (std::isalnum(static_cast<unsigned char>(c))) name += c;
        }
        return name;
    });

TEST_F(WaitingTest, ClosingTheMainWindowWhileTheLinksAreFetchedOpensNoWindow) {
    start();
    click_search(QStringLiteral("book"));
    gate_.hold();
    when_held(2, [this] { main().close(); });
    double_click_row(results(), 0);
    settle();

    EXPECT_TRUE(gate_.holding());
    EXPECT_TRUE(program_->ending());
    EXPECT_TRUE(visible_windows().isEmpty()) << visible_windows().join(", ").toStdString();
    EXPECT_TRUE(boxes_.texts().isEmpty());
}

TEST(EndingUnderTheDisclaimer, ASignalClosesTheBoxAndTheMainWindowNeverShows) {
    const Text host("127.0.0.1:9");
    Program program(ProgramSettings{.endpoints = {host, host, host, host, host, host}});
    const EndingSignals on_signals([&program] { program.end(); });
    bool box_was_up = false;
    QTimer signal_under_the_box;
    QObject::connect(&signal_under_the_box, &QTimer::timeout, [&] {
        if (!QApplication::activeModalWidget()) return;
        box_was_up = true;
        signal_under_the_box.stop();
        std::raise(SIGTERM);
    });
    signal_under_the_box.start(10);
    program.start();  // returns once the box is gone

    EXPECT_TRUE(box_was_up);
    EXPECT_TRUE(program.ending());
    EXPECT_FALSE(program.main_window().isVisible());
    release_search_prefixes();
}

}  // namespace
}  // namespace orvu::app::test
