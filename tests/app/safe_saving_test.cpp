// Downloads that never lose a byte, on real files over HTTPS: only a complete
// file takes a name, nothing is written outside the folder chosen, and a
// failure says why and leaves the user's files as they were. A full disk and
// a second file system are small tmpfs mounts in a private mount namespace.

#include <gtest/gtest.h>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QWebEngineProfile>
#include <atomic>
#include <set>

#include "app/browser_engine.hpp"
#include "app/download_progress.hpp"
#include "app/downloads.hpp"
#include "app/file_names.hpp"
#include "app_support.hpp"
#include "loopback/test_server.hpp"
#include "private_mounts.hpp"

namespace orvu::app::test {
namespace {

using orvu::test::RecordedRequest;
using orvu::test::Reply;
using orvu::test::TestServer;

// Bytes that tell where in the file each one belongs, so a cut or a shifted
// copy shows.
QByteArray book_of(int size, char seed = 'a') {
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(seed + i % 23 + (i / 4096) % 3);
    return bytes;
}

Reply attachment_raw(const std::string& name_bytes, const QByteArray& body) {
    return Reply::http(200, "OK",
                       "Content-Type: text/plain\r\nContent-Disposition: attachment; filename=\"" +
                           name_bytes + "\"\r\n",
                       body.toStdString());
}

// Sent a slice at a time over about a second, so that the question comes first.
Reply slowly(Reply reply, std::size_t body_size) {
    reply.drip_from = reply.bytes.size() - body_size;
    reply.drip_size = body_size / 20 + 1;
    reply.drip_interval = std::chrono::milliseconds(60);
    return reply;
}

QStringList partial_files_in(const QString& folder) {
    QStringList found;
    for (const QString& name : files_in(folder)) {
        if (is_partial_name(name)) found << name;
    }
    return found;
}

class SafeSavingTest : public testing::Test {
  protected:
    SafeSavingTest() { start_in(folder_.path()); }
    ~SafeSavingTest() override {
        downloads_.reset();
        wait_until([this] { return partial_files_in(folder_.path()).isEmpty(); }, 5000);
    }

    // Downloads whose bytes begin in folder, where the first proposal is too.
    void start_in(const QString& folder) {
        downloads_ = std::make_unique<Downloads>(engine_, save_location_, folder);
    }
    void download(const std::string& path) {
        downloads_->open_address(QString::fromStdString(server_.origin() + path));
    }
    Transfer* only_transfer() {
        return downloads_->transfers().size() == 1 ? downloads_->transfers()[0].get() : nullptr;
    }
    bool all_finished(std::size_t count) {
        if (downloads_->transfers().size() != count) return false;
        for (const auto& transfer : downloads_->transfers()) {
            if (!transfer->finished() || transfer->awaiting_retry()) return false;
        }
        return true;
    }
    bool only_transfer_ends() {
        return wait_until([this] { return all_finished(1); });
    }
    QString status() { return only_transfer()->window().status(); }
    QString in_folder(const QString& name) const { return QDir(folder_.path()).filePath(name); }
    // Nothing of a download is left where its bytes went.
    bool no_partial_file_in(const QString& folder) {
        return wait_until([&] { return partial_files_in(folder).isEmpty(); }, 5000);
    }

    TestServer server_{TestServer::Kind::https, std::chrono::seconds(90)};
    QTemporaryDir folder_;
    FolderSaveLocation save_location_{folder_.path()};
    BoxWatcher boxes_;
    BrowserEngine engine_;
    std::unique_ptr<Downloads> downloads_;
};

// A disk of 1 MiB: a book one byte too big for it fails with the true reason,
// and neither a cut file under the chosen name nor a partial file is left,
// whether the bytes began there or on another file system.
TEST_F(SafeSavingTest, AFullDiskSaysSoAndLeavesNothing) {
    ORVU_IN_PRIVATE_MOUNTS();
    SmallDisk disk(QStringLiteral("1m"));
    if (!disk.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here: " << disk.failure();
    struct Case {
        const char* what;
        bool bytes_begin_on_the_small_disk;
        int size;
    };
    const Case cases[] = {
        {"written on the full disk", true, 1048577},
        {"moved onto it from another file system, one byte too many", false, 1048577},
        {"moved onto it from another file system, a page too many", false, 1064961},
    };
    const QString chosen = disk.filePath(QStringLiteral("book.txt"));
    for (const Case& c : cases) {
        server_.reply_always(attachment_raw("book.txt", book_of(c.size)));
        start_in(c.bytes_begin_on_the_small_disk ? disk.path() : folder_.path());
        save_location_.picks = {chosen};
        download("/book.txt");
        ASSERT_TRUE(only_transfer_ends()) << c.what;
        EXPECT_FALSE(only_transfer()->saved()) << c.what;
        const QString expected =
            c.bytes_begin_on_the_small_disk
                ? utf8(u8"下载失败：磁盘空间不足")
                : utf8(u8"下载失败：无法保存为 ") + chosen + utf8(u8"：磁盘空间不足");
        EXPECT_EQ(status(), expected) << c.what;
        EXPECT_EQ(only_transfer()->window().windowTitle(), utf8(u8"book.txt - 下载失败")) << c.what;
        EXPECT_TRUE(wait_until([&] { return files_in(disk.path()).isEmpty(); }, 5000))
            << c.what << ": " << files_in(disk.path()).join(' ').toStdString();
        EXPECT_TRUE(no_partial_file_in(folder_.path())) << c.what;
    }
}

// The bytes began on another file system than the folder chosen: copied there
// whole, and nothing is left on either side.
TEST_F(SafeSavingTest, AMoveToAnotherFileSystemKeepsEveryByte) {
    ORVU_IN_PRIVATE_MOUNTS();
    SmallDisk disk(QStringLiteral("8m"));
    if (!disk.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here: " << disk.failure();
    const QByteArray book = book_of(3 * 1024 * 1024 + 17);
    server_.reply_always(attachment_raw("book.txt", book));
    save_location_.picks = {disk.filePath(QStringLiteral("book.txt"))};
    download("/book.txt");
    ASSERT_TRUE(only_transfer_ends());
    ASSERT_TRUE(only_transfer()->saved()) << status().toStdString();
    EXPECT_EQ(file_bytes(disk.filePath(QStringLiteral("book.txt"))), book);
    EXPECT_EQ(files_in(disk.path()), QStringList{QStringLiteral("book.txt")});
    EXPECT_TRUE(wait_until([this] { return files_in(folder_.path()).isEmpty(); }, 5000));
}

// The folder where the bytes began fills up, the folder chosen has room: the
// download goes on there and is saved whole.
TEST_F(SafeSavingTest, AFullStartingFolderDoesNotFailASaveToARoomyOne) {
    ORVU_IN_PRIVATE_MOUNTS();
    SmallDisk disk(QStringLiteral("1m"));
    if (!disk.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here: " << disk.failure();
    const QByteArray book = book_of(1536 * 1024);
    server_.reply_always(slowly(attachment_raw("book.txt", book), std::size_t(book.size())));
    start_in(disk.path());
    save_location_.picks = {in_folder(QStringLiteral("book.txt"))};
    download("/book.txt");
    ASSERT_TRUE(only_transfer_ends());
    ASSERT_TRUE(only_transfer()->saved()) << status().toStdString();
    EXPECT_EQ(file_bytes(in_folder(QStringLiteral("book.txt"))), book);
    EXPECT_EQ(files_in(folder_.path()), QStringList{QStringLiteral("book.txt")});
    EXPECT_TRUE(wait_until([&] { return files_in(disk.path()).isEmpty(); }, 5000));
}

// The user agreed to replace old.txt, and the new book does not fit: old.txt
// stays byte for byte, wherever the new bytes began.
TEST_F(SafeSavingTest, AReplacementThatFailsKeepsTheOldFileByteForByte) {
    ORVU_IN_PRIVATE_MOUNTS();
    SmallDisk disk(QStringLiteral("1m"));
    if (!disk.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here: " << disk.failure();
    const QByteArray old = book_of(400 * 1024, 'A');
    const QString old_path = disk.filePath(QStringLiteral("old.txt"));
    struct Case {
        const char* what;
        bool bytes_begin_on_the_small_disk;
    };
    const Case cases[] = {
        {"written beside it", true},
        {"copied from another file system", false},
    };
    for (const Case& c : cases) {
        write_file(old_path, old);
        server_.reply_always(attachment_raw("book.txt", book_of(800 * 1024)));
        start_in(c.bytes_begin_on_the_small_disk ? disk.path() : folder_.path());
        save_location_.picks = {old_path};
        download("/book.txt");
        ASSERT_TRUE(only_transfer_ends()) << c.what;
        EXPECT_FALSE(only_transfer()->saved()) << c.what;
        EXPECT_TRUE(status().endsWith(utf8(u8"磁盘空间不足")))
            << c.what << ": " << status().toStdString();
        EXPECT_EQ(file_bytes(old_path), old) << c.what;
        EXPECT_TRUE(wait_until(
            [&] { return files_in(disk.path()) == QStringList{QStringLiteral("old.txt")}; }, 5000))
            << c.what << ": " << files_in(disk.path()).join(' ').toStdString();
        EXPECT_TRUE(no_partial_file_in(folder_.path())) << c.what;
    }
}

// Names a server or a user may give that look like the files of a download
// in progress: each is a name like any other, and no download's bytes ever
// land on a saved file. A partial file's own name cannot be picked.
TEST_F(SafeSavingTest, NamesShapedLikePartialFilesTakeNothing) {
    server_.reply_with([](const RecordedRequest& request) {
        const std::string name = request.target().substr(1);
        return attachment_raw(name, QByteArray::fromStdString("body of " + name));
    });
    const std::pair<std::string, QString> downloads[] = {
        {"/zq7c.txt.2.part", QStringLiteral("zq7c.txt.2.part")},
        {"/zq7c.txt", QStringLiteral("zq7c.txt")},
        {"/zq7c.txt.3.part.download", QStringLiteral("zq7c.txt.3.part.download")},
        {"/.orvu-0123456789abcdef.part", QStringLiteral("orvu-0123456789abcdef.part")},
    };
    std::size_t started = 0;
    for (const auto& [path, name] : downloads) {
        download(path);
        ++started;
        ASSERT_TRUE(wait_until([&] { return all_finished(started); })) << path;
        EXPECT_EQ(save_location_.proposed().back(), name);
    }
    for (const auto& [path, name] : downloads) {
        EXPECT_EQ(file_bytes(in_folder(name)),
                  "body of " + QByteArray::fromStdString(path.substr(1)))
            << name.toStdString();
    }

    save_location_.picks = {QStringLiteral(".orvu-0123456789abcdef.part")};
    download("/picked.txt");
    ASSERT_TRUE(wait_until([&] { return all_finished(started + 1); }));
    EXPECT_EQ(boxes_.texts(),
              QStringList{utf8(u8"这个文件名留给下载中的临时文件，请换一个文件名。")});
    EXPECT_EQ(save_location_.proposed().mid(int(started)),
              (QStringList{QStringLiteral("picked.txt"), QStringLiteral("picked.txt")}));
    EXPECT_EQ(file_bytes(in_folder(QStringLiteral("picked.txt"))),
              QByteArray("body of picked.txt"));
    EXPECT_TRUE(no_partial_file_in(folder_.path()));
}

// "重试" checks the name again as a first download does: the file the user
// agreed to replace has gone and another took its name meanwhile, so the user
// is asked again, and the newcomer is kept.
TEST_F(SafeSavingTest, RetryAsksAgainWhenAFileTurnedUpAtTheName) {
    const QByteArray body = book_of(150000);
    std::atomic<bool> failing = true;
    server_.reply_with([&](const RecordedRequest&) {
        Reply reply = attachment_raw("book.txt", body);
        if (failing) reply.cut_after = reply.bytes.size() - std::size_t(body.size()) / 2;
        return reply;
    });
    write_file(in_folder(QStringLiteral("book.txt")), "the old one");
    save_location_.picks = {QStringLiteral("book.txt")};
    download("/book.txt");
    ASSERT_TRUE(only_transfer_ends());
    ASSERT_FALSE(only_transfer()->saved());
    EXPECT_EQ(file_bytes(in_folder(QStringLiteral("book.txt"))), QByteArray("the old one"));

    ASSERT_TRUE(QFile::remove(in_folder(QStringLiteral("book.txt"))));
    write_file(in_folder(QStringLiteral("book.txt")), "saved since");
    failing = false;
    Transfer& transfer = *only_transfer();
    control<QPushButton>(transfer.window(), u8"重试").click();
    ASSERT_TRUE(wait_until([&transfer] { return transfer.saved(); }));
    EXPECT_EQ(save_location_.proposed(),
              (QStringList{QStringLiteral("book (1).txt"), QStringLiteral("book (1).txt")}));
    EXPECT_EQ(file_bytes(in_folder(QStringLiteral("book.txt"))), QByteArray("saved since"));
    EXPECT_EQ(file_bytes(in_folder(QStringLiteral("book (1).txt"))), body);
    EXPECT_TRUE(no_partial_file_in(folder_.path()));
}

// A link at the name, dangling or not, is a file there: the next free name is
// proposed; picked all the same, the link itself is replaced. Nothing is ever
// written where a link leads.
TEST_F(SafeSavingTest, ALinkAtTheNameIsAFileAndIsNeverFollowed) {
    QTemporaryDir outside;
    struct Case {
        const char* what;
        bool pick_the_link;
        QByteArray outside_before;  // empty: the link dangles
    };
    const Case cases[] = {
        {"a dangling link, not picked", false, {}},
        {"a dangling link, picked", true, {}},
        {"a live link, not picked", false, "outside"},
        {"a live link, picked", true, "outside"},
    };
    const QByteArray body = book_of(60000);
    server_.reply_always(attachment_raw("zq7link.txt", body));
    const QString link = in_folder(QStringLiteral("zq7link.txt"));
    const QString pointed = outside.filePath(QStringLiteral("evil.txt"));
    std::size_t started = 0;
    for (const Case& c : cases) {
        QFile::remove(link);
        QFile::remove(pointed);
        QFile::remove(in_folder(QStringLiteral("zq7link (1).txt")));
        if (!c.outside_before.isEmpty()) write_file(pointed, c.outside_before);
        ASSERT_TRUE(QFile::link(pointed, link)) << c.what;
        if (c.pick_the_link) save_location_.picks = {QStringLiteral("zq7link.txt")};
        download("/zq7link.txt");
        ++started;
        ASSERT_TRUE(wait_until([&] { return all_finished(started); })) << c.what;
        const Transfer& transfer = *downloads_->transfers().back();
        ASSERT_TRUE(transfer.saved()) << c.what << ": " << transfer.window().status().toStdString();
        EXPECT_EQ(save_location_.proposed().back(), QStringLiteral("zq7link (1).txt")) << c.what;
        const QString saved = c.pick_the_link ? link : in_folder(QStringLiteral("zq7link (1).txt"));
        EXPECT_EQ(transfer.window().saved_path(), saved) << c.what;
        EXPECT_FALSE(QFileInfo(saved).isSymLink()) << c.what;
        EXPECT_EQ(file_bytes(saved), body) << c.what;
        EXPECT_EQ(QFileInfo(link).isSymLink(), !c.pick_the_link) << c.what;
        EXPECT_EQ(QFileInfo::exists(pointed), !c.outside_before.isEmpty()) << c.what;
        if (!c.outside_before.isEmpty()) {
            EXPECT_EQ(file_bytes(pointed), c.outside_before) << c.what;
        }
    }
}

// What a server sends as a file's name, as the engine reads it: GBK bytes are
// read as GBK, "." or ".." gives way to the name in the address, an answer the
// engine cannot read is told, and the only number added is ours.
TEST_F(SafeSavingTest, TheProposedNameIsTheOneTheServerMeant) {
    struct Case {
        const char* what;
        std::string path;
        std::string name_bytes;
        QString proposed;
    };
    const Case cases[] = {
        {"UTF-8", "/x", "\xE5\xB8\x9D\xE9\x9C\xB8.txt", utf8(u8"帝霸.txt")},
        {"GBK", "/x", "\xB5\xDB\xB0\xD4.txt", utf8(u8"帝霸.txt")},
        {"GBK with a lead byte below 0xA0", "/x", "\x8B\x77\xB0\xD4.txt", utf8(u8"媤霸.txt")},
        {"..", "/books/%E4%B8%89%E5%9B%BD.txt", "..", utf8(u8"三国.txt")},
        {".", "/books/%E4%B8%89%E5%9B%BD.txt", ".", utf8(u8"三国.txt")},
        {"GBK in the address", "/books/%B5%DB%B0%D4.txt", "..", utf8(u8"帝霸.txt")},
    };
    std::size_t started = 0;
    for (const Case& c : cases) {
        server_.reply_always(attachment_raw(c.name_bytes, "text"));
        download(c.path);
        ++started;
        ASSERT_TRUE(wait_until([&] { return all_finished(started); })) << c.what;
        const Transfer& transfer = *downloads_->transfers().back();
        EXPECT_TRUE(transfer.saved()) << c.what << ": " << transfer.window().status().toStdString();
        EXPECT_EQ(save_location_.proposed().back(), c.proposed) << c.what;
        QFile::remove(transfer.window().saved_path());
    }

    // A zero byte in the header: the engine refuses the answer. The window
    // says so under the name from the address; it is never silence.
    server_.reply_always(attachment_raw(std::string("a\0b.txt", 7), "text"));
    download("/books/%E4%B8%89%E5%9B%BD.txt");
    ++started;
    ASSERT_TRUE(wait_until([&] { return all_finished(started); }));
    const Transfer& refused = *downloads_->transfers().back();
    EXPECT_FALSE(refused.saved());
    EXPECT_TRUE(refused.window().isVisible());
    EXPECT_EQ(refused.window().windowTitle(), utf8(u8"三国.txt - 下载失败"));
    EXPECT_TRUE(refused.window().status().startsWith(utf8(u8"下载失败：")));

    // The engine numbers a name against its own folder; only our count shows.
    const QString engine_folder = engine_.profile().downloadPath();
    ASSERT_TRUE(QDir().mkpath(engine_folder));
    const QString engine_copy = QDir(engine_folder).filePath(QStringLiteral("zq7count.txt"));
    const bool engine_copy_was_there = QFileInfo::exists(engine_copy);
    if (!engine_copy_was_there) write_file(engine_copy, "x");
    write_file(in_folder(QStringLiteral("zq7count.txt")), "mine");
    server_.reply_always(attachment_raw("zq7count.txt", "text"));
    download("/zq7count.txt");
    ++started;
    const bool ended = wait_until([&] { return all_finished(started); });
    if (!engine_copy_was_there) QFile::remove(engine_copy);
    ASSERT_TRUE(ended);
    EXPECT_EQ(save_location_.proposed().back(), QStringLiteral("zq7count (1).txt"));
}

// However many there are, every progress window is wholly on the screen, and
// no two lie on one another.
TEST_F(SafeSavingTest, ProgressWindowsStayOnTheScreenHoweverMany) {
    QWidget main_window;
    main_window.setGeometry(40, 40, 240, 575);
    main_window.show();
    downloads_->place_beside(&main_window);
    const QRect screen = main_window.screen()->availableGeometry();
    std::set<std::pair<int, int>> corners;
    for (int i = 0; i < 30; ++i) {
        // An address that is refused gets a window of its own at once.
        downloads_->open_address(QStringLiteral("ftp://127.0.0.1/%1.txt").arg(i));
    }
    const QWidgetList windows = QApplication::topLevelWidgets();
    int shown = 0;
    for (const QWidget* window : windows) {
        if (!window->isVisible() || window->objectName() != QStringLiteral("下载进度")) continue;
        ++shown;
        const QRect frame = window->frameGeometry();
        EXPECT_TRUE(screen.contains(frame))
            << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();
        corners.emplace(frame.x(), frame.y());
    }
    EXPECT_EQ(shown, 30);
    EXPECT_EQ(corners.size(), 30u);
}

}  // namespace
}  // namespace orvu::app::test
