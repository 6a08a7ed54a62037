// Takes pictures of the program's windows against the demo sites: the
// disclaimer, the main window with results, the download window with links, a
// finished and a running download's window, the save dialog, and downloads
// that failed with each reason. Run by
// scripts/screenshots.sh, on Qt's offscreen platform or, with --desktop, on an
// X server with a window manager, whose frames and captions are then in the
// pictures too.

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWebEngineDownloadRequest>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include "app/browser_engine.hpp"
#include "app/download_progress.hpp"
#include "app/downloads.hpp"
#include "app/file_moves.hpp"
#include "app/program.hpp"
#include "app/translations.hpp"
#include "app/widgets.hpp"
#include "app_support.hpp"
#include "demo/demo_sites.hpp"
#include "loopback/test_server.hpp"
#include "web/fetch.hpp"

namespace {

using namespace orvu::app;
using namespace orvu::app::test;

// On an X server the picture is of the screen, frame and caption included.
QPixmap picture_of(QWidget& window) {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return window.grab();
    serve_events(300);  // for the window manager to draw its frame
    const QRect frame = window.frameGeometry();
    return window.screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
}

void save(QWidget& window, const QDir& folder, const QString& name) {
    const QString path = folder.filePath(name);
    if (!picture_of(window).save(path)) {
        throw std::runtime_error("could not write " + path.toStdString());
    }
    std::printf("%s\n", qPrintable(path));
}

int take_pictures(const QDir& folder) {
    orvu::demo::DemoSites sites;
    QTemporaryDir downloads;
    FolderSaveLocation into(downloads.path());
    Program program({.endpoints = sites.endpoints(),
                     .save_location = &into,
                     .download_folder = downloads.path()});
    // Every box is photographed before it is closed; the first is the disclaimer.
    int box_count = 0;
    BoxWatcher boxes([&](QMessageBox& box) {
        save(box, folder,
             box_count++ == 0 ? QStringLiteral("1-disclaimer.png")
                              : QStringLiteral("box-%1.png").arg(box_count));
    });

    program.start();
    MainWindow& main = program.main_window();
    control<QComboBox>(main, u8"组合框1").setCurrentIndex(1);
    control<QLineEdit>(main, u8"编辑框1").clear();  // every book of the demo site
    QTest::mouseClick(&control<QPushButton>(main, u8"按钮1"), Qt::LeftButton);
    auto& results = control<ReportList>(main, u8"超级列表框1");
    if (!wait_until([&results] { return results.rowCount() > 0; })) return 1;
    results.selectRow(1);
    save(main, folder, QStringLiteral("2-main-window.png"));

    double_click_row(results, 1);
    if (!wait_until(
            [&main] { return main.download_window() && main.download_window()->isVisible(); })) {
        return 1;
    }
    DownloadWindow& window = *main.download_window();
    auto& links = control<ReportList>(window, u8"超级列表框1");
    links.selectRow(0);
    save(window, folder, QStringLiteral("3-download-window.png"));

    double_click_row(links, 0);
    Downloads& transfers = program.downloads();
    if (!wait_until([&transfers] {
            return !transfers.transfers().empty() && transfers.transfers().front()->finished();
        })) {
        return 1;
    }
    save(transfers.transfers().front()->window(), folder, QStringLiteral("4-download-saved.png"));

    // A download still running, from a server that sends its file slowly.
    orvu::test::TestServer slow;
    const std::string body(4 << 20, 'x');
    orvu::test::Reply dripping = orvu::test::Reply::http(
        200, "OK", "Content-Disposition: attachment; filename=\"slow.txt\"\r\n", body);
    dripping.drip_from = dripping.bytes.size() - body.size();
    dripping.drip_size = 64 * 1024;
    dripping.drip_interval = std::chrono::milliseconds(200);
    slow.reply_always(dripping);
    transfers.open_address(QString::fromStdString(slow.origin() + "/slow.txt"));
    if (!wait_until([&transfers] {
            return transfers.transfers().size() == 2 &&
                   transfers.transfers().back()->window().status().contains(u'%');
        })) {
        return 1;
    }
    serve_events(1500);  // a speed and a time left to show
    save(transfers.transfers().back()->window(), folder, QStringLiteral("5-download-running.png"));
    transfers.cancel_all();

    // The save dialog, photographed, then closed without saving.
    QTimer::singleShot(500, [&folder] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* dialog = qobject_cast<QFileDialog*>(widget); dialog && dialog->isVisible()) {
                save(*dialog, folder, QStringLiteral("6-save-dialog.png"));
                dialog->reject();
            }
        }
    });
    SaveDialog().choose(QDir(downloads.path()).filePath(QString::fromUtf8("帝霸.txt")));
    return 0;
}

// The windows of downloads that failed, each with a reason the program gives
// (a full disk, no permission, the folder gone, ...), side by side as the
// program places them, and the whole screen with more of them than fit in a
// column.
int take_failure_pictures(const QDir& folder) {
    const std::pair<const char*, QString> failures[] = {
        {"10-failed-no-space.png", interrupt_reason_text(QWebEngineDownloadRequest::FileNoSpace)},
        {"11-failed-copy-no-space.png",
         window_text(u8"无法保存为 /media/u盘/小说/帝霸.txt：") + file_error_text(ENOSPC)},
        {"12-failed-no-permission.png",
         window_text(u8"无法保存为 /srv/共享/帝霸.txt：") + file_error_text(EACCES)},
        {"13-failed-folder-gone.png", file_error_text(ENOENT)},
        {"14-failed-read-only.png",
         window_text(u8"无法保存为 /media/光盘/帝霸.txt：") + file_error_text(EROFS)},
    };
    QWidget anchor;
    anchor.setGeometry(40, 40, 240, 575);
    std::vector<std::unique_ptr<DownloadProgressWindow>> windows;
    for (const auto& [name, reason] : failures) {
        windows.push_back(std::make_unique<DownloadProgressWindow>(QString::fromUtf8("帝霸.txt")));
        windows.back()->show_failed(reason);
        windows.back()->show();
        serve_events(200);
        save(*windows.back(), folder, QString::fromLatin1(name));
    }
    windows.clear();

    // Twelve at once, as the download prompt places them, on the screen.
    QTemporaryDir downloads;
    FolderSaveLocation into(downloads.path());
    BrowserEngine engine;
    Downloads prompt(engine, into, downloads.path());
    anchor.show();
    prompt.place_beside(&anchor);
    for (int i = 1; i <= 12; ++i)
        prompt.open_address(QStringLiteral("ftp://127.0.0.1/%1.txt").arg(i));
    serve_events(800);
    const QString path = folder.filePath(QStringLiteral("15-twelve-windows.png"));
    anchor.screen()->grabWindow(0).save(path);
    std::printf("%s\n", qPrintable(path));
    return 0;
}

// xdotool, run to its end: a few milliseconds.
QString xdotool(const QStringList& arguments) {
    QProcess tool;
    tool.start(QStringLiteral("xdotool"), arguments);
    tool.waitForFinished(5000);
    return QString::fromLocal8Bit(tool.readAllStandardOutput()).trimmed();
}

QPixmap picture_of_screen_around(QWidget& window) {
    const QRect area = window.frameGeometry().adjusted(-200, -20, 200, 20);
    return window.screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height());
}

// On a desktop only: the main window while a search waits 6 s for its site,
// with another program's window dragged across it and away again. What the
// other window uncovered must be painted again at once, not when the answer
// comes.
int take_waiting_pictures(const QDir& folder) {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return 0;
    orvu::test::TestServer held(orvu::test::TestServer::Kind::https);
    held.reply_with([](const orvu::test::RecordedRequest&) {
        std::this_thread::sleep_for(std::chrono::seconds(6));
        return orvu::test::Reply::ok("<a class=\"bookname\" href=\"/book/1.html\">held</a>");
    });
    const orvu::Text host(held.host());
    Program program({.endpoints = {host, host, host, host, host, host}});
    const BoxWatcher boxes;
    program.start();
    MainWindow& main = program.main_window();
    serve_events(500);

    QProcess other;
    other.start(QStringLiteral("xmessage"),
                {QStringLiteral("-geometry"), QStringLiteral("+10+10"),
                 QStringLiteral("Another program's window, dragged across the waiting one.")});
    if (!other.waitForStarted(5000)) return 1;
    const QString other_window =
        xdotool({QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--classname"),
                 QStringLiteral("xmessage")})
            .section(u'\n', 0, 0);
    if (other_window.isEmpty()) return 1;
    const QRect frame = main.frameGeometry();
    auto move_other = [&](int x, int y) {
        xdotool(
            {QStringLiteral("windowmove"), other_window, QString::number(x), QString::number(y)});
    };
    move_other(frame.left() - 380, frame.top() + 150);
    serve_events(300);

    // Dragged in steps from the left across the window, photographed over it,
    // then dragged away and the window photographed again, all while waiting.
    for (int step = 0; step < 10; ++step) {
        QTimer::singleShot(300 + step * 80, &main, [&, step] {
            move_other(frame.left() - 380 + step * 45, frame.top() + 150 + step * 10);
        });
    }
    QTimer::singleShot(1400, &main, [&] {
        picture_of_screen_around(main).save(
            folder.filePath(QStringLiteral("7-waiting-window-across.png")));
    });
    QTimer::singleShot(1800, &main, [&] { move_other(frame.right() + 250, frame.top() + 400); });
    QTimer::singleShot(2600, &main, [&] {
        picture_of_screen_around(main).save(
            folder.filePath(QStringLiteral("8-waiting-window-gone.png")));
    });
    QTest::mouseClick(&control<QPushButton>(main, u8"按钮1"), Qt::LeftButton);
    if (control<ReportList>(main, u8"超级列表框1").rowCount() != 1) return 1;
    serve_events(300);
    picture_of_screen_around(main).save(folder.filePath(QStringLiteral("9-waiting-answered.png")));
    other.kill();
    other.waitForFinished(2000);
    for (const char* name :
         {"7-waiting-window-across.png", "8-waiting-window-gone.png", "9-waiting-answered.png"}) {
        std::printf("%s\n", qPrintable(folder.filePath(QString::fromLatin1(name))));
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    const ChineseTexts chinese;
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    QDir().mkpath(folder.path());
    prepare_browser_engine(QString::fromStdString(orvu::extra_ca_file()));
    try {
        int result = take_pictures(folder);
        orvu::release_search_prefixes();
        if (result == 0) result = take_failure_pictures(folder);
        if (result == 0) result = take_waiting_pictures(folder);
        orvu::release_search_prefixes();
        if (result != 0) std::fprintf(stderr, "a window did not come up\n");
        return result;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
}
