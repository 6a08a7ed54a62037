// The windows on a 1366×768 screen at the scales a desktop may set
// (QT_SCALE_FACTOR): each one's frame, as the window manager made it, lies on
// the screen, caption bar included; where the full size does not fit, the
// lists give up the height, and every other control stays in sight.
//
// Qt reads the scale once, before the application exists: each scale runs the
// FitOnScreen tests in a program of its own, on an X server of its own.

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <ostream>
#include <string>
#include <vector>

#include "app/download_progress.hpp"
#include "program_fixture.hpp"
#include "x11_server.hpp"

extern char** environ;

namespace orvu::app::test {
namespace {

constexpr int full_results_height = 381;  // the main window's list at full size
constexpr int least_rows = 5;             // what makes a list still worth scrolling

double scale() {
    bool given = false;
    const double factor = qEnvironmentVariable("QT_SCALE_FACTOR").toDouble(&given);
    return given ? factor : 1.0;
}

// The window's frame and the caption bar at its top both on the screen, once
// the window manager has framed the window where the program put it.
testing::AssertionResult framed_on_screen(const QWidget& window) {
    const QRect screen = x11_screen_geometry();
    const auto fits = [&] {
        const X11Frame frame = x11_frame(window.winId());
        return !frame.outer.isEmpty() && screen.contains(frame.outer);
    };
    if (!wait_until(fits, 10000)) {
        const X11Frame frame = x11_frame(window.winId());
        return testing::AssertionFailure()
               << "frame at (" << frame.outer.x() << ", " << frame.outer.y() << ") "
               << frame.outer.width() << "x" << frame.outer.height() << " on a screen of "
               << screen.width() << "x" << screen.height();
    }
    const X11Frame frame = x11_frame(window.winId());
    if (frame.client.top() - frame.outer.top() < 8) {
        return testing::AssertionFailure() << "no caption bar above the client area";
    }
    return testing::AssertionSuccess();
}

// The whole control on the screen, and as high as it is within its window's
// client area (a fixed layout may let a label run past the right edge).
testing::AssertionResult in_sight(const QWidget& control) {
    const QWidget& window = *control.window();
    const QRect area(control.mapToGlobal(QPoint(0, 0)), control.size());
    const QRect client(window.mapToGlobal(QPoint(0, 0)), window.size());
    const bool within = client.top() <= area.top() && area.bottom() <= client.bottom();
    if (within && window.screen()->geometry().contains(area)) {
        return testing::AssertionSuccess();
    }
    return testing::AssertionFailure()
           << (control.objectName().isEmpty()
                   ? QString::fromLatin1(control.metaObject()->className())
                   : control.objectName())
                  .toStdString()
           << " at (" << area.x() << ", " << area.y() << ") " << area.width() << "x"
           << area.height() << " is cut off";
}

testing::AssertionResult rows_shown(const ReportList& list) {
    const int row = list.verticalHeader()->defaultSectionSize();
    if (list.viewport()->height() >= least_rows * row) return testing::AssertionSuccess();
    return testing::AssertionFailure()
           << "room for " << list.viewport()->height() / row << " rows only";
}

// For a look at the windows: the screen as a picture, when a folder is named.
void picture(const char* what) {
    const QString folder = qEnvironmentVariable("ORVU_TEST_PICTURES");
    if (folder.isEmpty()) return;
    settle();  // painted first
    QApplication::primaryScreen()->grabWindow(0).save(
        folder + QStringLiteral("/%1-%2.png").arg(QString::fromUtf8(what)).arg(scale()));
}

class FitOnScreen : public ProgramTest {
  protected:
    void SetUp() override {
        if (!x11_window_manager_running()) {
            GTEST_SKIP() << "no window manager on the tests' X server: openbox is not installed "
                            "(scripts/install-deps.sh installs it)";
        }
    }
};

TEST_F(FitOnScreen, MainWindow) {
    start();
    ASSERT_TRUE(framed_on_screen(main()));
    picture("main");
    if (575 * scale() <= x11_screen_geometry().height()) {
        EXPECT_EQ(results().height(), full_results_height) << "the full size fits";
    } else {
        EXPECT_LT(results().height(), full_results_height) << "the list gives up the height";
    }
    EXPECT_TRUE(rows_shown(results()));
    EXPECT_TRUE(in_sight(results()));
    EXPECT_TRUE(in_sight(search_button()));
    EXPECT_TRUE(in_sight(keyword_box()));
    EXPECT_TRUE(in_sight(site_box()));
    EXPECT_TRUE(in_sight(control<QLabel>(main(), u8"透明标签1")));
    EXPECT_TRUE(in_sight(control<QLabel>(main(), u8"透明标签2")));
}

TEST_F(FitOnScreen, DownloadWindow) {
    ASSERT_TRUE(open_book(0, u8"西游记", u8"西游记"));
    ASSERT_TRUE(framed_on_screen(*download_window()));
    picture("download");
    EXPECT_TRUE(in_sight(links()));
    EXPECT_TRUE(in_sight(control<QLabel>(*download_window(), u8"透明标签1")));
}

// A download's window, here one of an address that is refused at once, placed
// beside the main window.
TEST_F(FitOnScreen, ProgressWindow) {
    start();
    const QUrl refused(QStringLiteral("ftp://example.invalid/sanguo.txt"));
    ASSERT_FALSE(program_->downloads().admitted("ftp://example.invalid/sanguo.txt"_t, refused));
    DownloadProgressWindow* window = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* progress = qobject_cast<DownloadProgressWindow*>(widget)) window = progress;
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(framed_on_screen(*window));
    picture("progress");
    for (const QPushButton* button : window->findChildren<QPushButton*>()) {
        if (button->isVisible()) {
            EXPECT_TRUE(in_sight(*button));
        }
    }
}

void look_at_save_dialog(QFileDialog& dialog) {
    EXPECT_TRUE(framed_on_screen(dialog));
    EXPECT_TRUE(dialog.selectedFiles().value(0).endsWith(utf8(u8"/西游记.txt")))
        << "the proposed name is there to take";
    picture("save");
    const auto* buttons = dialog.findChild<QDialogButtonBox*>();
    const QPushButton* cancel = buttons ? buttons->button(QDialogButtonBox::Cancel) : nullptr;
    if (cancel == nullptr) {
        ADD_FAILURE() << "the dialog has no cancel button";
        return;
    }
    EXPECT_EQ(cancel->text(), utf8(u8"取消"));
    EXPECT_TRUE(in_sight(*cancel));
}

// The dialog is looked at while it waits for the user, then cancelled.
TEST_F(FitOnScreen, SaveDialog) {
    start();
    bool looked = false;
    QTimer::singleShot(0, [&looked] {
        QFileDialog* dialog = nullptr;
        ASSERT_TRUE(wait_until([&dialog] {
            dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            return dialog && dialog->isVisible();
        }));
        look_at_save_dialog(*dialog);
        looked = true;
        dialog->reject();
    });
    SaveDialog save;
    EXPECT_TRUE(save.choose(save_folder_.filePath(utf8(u8"西游记.txt"))).isEmpty());
    EXPECT_TRUE(looked);
}

// ---- Each scale, in a program of its own -----------------------------------

struct Scale {
    const char* label;
    const char* factor;
};

void PrintTo(const Scale& scale, std::ostream* out) {
    *out << scale.factor;
}

// Runs the FitOnScreen tests at the scale, in this test program started anew;
// gives its exit status.
int run_at_scale(const char* factor) {
    const std::string program = QApplication::applicationFilePath().toStdString();
    const std::string filter = "--gtest_filter=FitOnScreen.*";
    const std::string scale_setting = std::string("QT_SCALE_FACTOR=") + factor;
    std::vector<char*> environment{const_cast<char*>(scale_setting.c_str())};
    for (char** entry = environ; *entry; ++entry)
        if (std::string(*entry).rfind("QT_SCALE_FACTOR=", 0) != 0) environment.push_back(*entry);
    environment.push_back(nullptr);
    char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(filter.c_str()), nullptr};
    pid_t child = 0;
    if (::posix_spawn(&child, program.c_str(), nullptr, nullptr, argv, environment.data()) != 0) {
        return -1;
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class WindowsAtScale : public testing::TestWithParam<Scale> {};

TEST_P(WindowsAtScale, FitTheScreen) {
    EXPECT_EQ(run_at_scale(GetParam().factor), 0) << "FitOnScreen at scale " << GetParam().factor;
}

INSTANTIATE_TEST_SUITE_P(Scales, WindowsAtScale,
                         testing::Values(Scale{"one", "1"}, Scale{"one_and_a_half", "1.5"},
                                         Scale{"two", "2"}),
                         [](const testing::TestParamInfo<Scale>& info) {
                             return std::string(info.param.label);
                         });

}  // namespace
}  // namespace orvu::app::test
