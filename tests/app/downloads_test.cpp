// The download prompt: safe names, progress, several files at once, failures,
// and a shut-down that leaves no partial file under a final name.

#include <gtest/gtest.h>
#include <unistd.h>
#include <QDir>
#include <QFileInfo>
#include <QLayout>
#include <QMetaEnum>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QWebEngineDownloadRequest>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <map>

#include "app/browser_engine.hpp"
#include "app/download_progress.hpp"
#include "app/file_moves.hpp"
#include "app/file_names.hpp"
#include "app_support.hpp"
#include "loopback/test_server.hpp"
#include "private_bus.hpp"

namespace orvu::app::test {
namespace {

using orvu::test::Reply;
using orvu::test::TestServer;

// Each pair is a name as a server might suggest it and the name that is kept. Only the part after
// the last forward or back slash survives. Leading dots and spaces, and trailing dots and spaces,
// are dropped. Control characters, the characters that Windows forbids in names, and the
// right-to-left override all become '_'. Windows device names such as CON and nul are prefixed
// with '_' whatever their case, while console is left alone. A name with nothing left falls back
// to fallback_file_name.
TEST(SafeFileName, KeepsTheFileInsideItsFolder) {
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("帝霸.txt"), QStringLiteral("帝霸.txt")},
        {QStringLiteral("../../etc/passwd"), QStringLiteral("passwd")},
        {QStringLiteral("..\\..\\Windows\\win.ini"), QStringLiteral("win.ini")},
        {QStringLiteral(".."), fallback_file_name},
        {QStringLiteral("."), fallback_file_name},
        {QStringLiteral(""), fallback_file_name},
        {QStringLiteral("dir/"), fallback_file_name},
        {QStringLiteral(".bashrc"), QStringLiteral("bashrc")},
        {QStringLiteral("  ...hidden.txt"), QStringLiteral("hidden.txt")},
        {QStringLiteral("book.txt. . "), QStringLiteral("book.txt")},
        {QStringLiteral("a\nb\rc\td\x01"
                        "e.txt"),
         QStringLiteral("a_b_c_d_e.txt")},
        {QStringLiteral("a:b*c?d\"e<f>g|h.txt"), QStringLiteral("a_b_c_d_e_f_g_h.txt")},
        {QString::fromUtf8("evil\u202Etxt.exe"), QStringLiteral("evil_txt.exe")},
        {QStringLiteral("CON.txt"), QStringLiteral("_CON.txt")},
        {QStringLiteral("nul"), QStringLiteral("_nul")},
        {QStringLiteral("console.txt"), QStringLiteral("console.txt")},
        {QStringLiteral("///"), fallback_file_name},
        {QStringLiteral("\x01\x02"), fallback_file_name},
    };
    // The suggested name is printed with a failure, so the failing row can be told apart from the
    // others.
    for (const auto& [suggested, expected] : cases) {
        EXPECT_EQ(safe_file_name(suggested), expected) << suggested.toStdString();
    }
}

// The name the server meant, as the engine hands it over: bytes that were not
// UTF-8 come one a character and are read again as GBK; what cannot be read,
// or is no name, gives way to the address's own name.
TEST(ProposedFileName, IsTheNameTheServerMeant) {
    // The last segment of this address decodes as UTF-8 to 三国.txt, the name every row falls back
    // to when the engine's name cannot be used.
    const QUrl book(QStringLiteral("https://dl.demo/12/%E4%B8%89%E5%9B%BD.txt"));
    struct Case {
        const char* what;
        QUrl address;
        QString engine_name;
        QString proposed;
    };
    // Latin-1 text whose bytes form GBK is read again as GBK, including lead bytes below 0xA0.
    // Bytes that are no GBK are kept as they came. Dot names, an empty name, a NUL or a U+FFFD all
    // fall back to the address's name, and that name is itself read as GBK when its
    // percent-escapes are no UTF-8. When the address has no name either, fallback_file_name is
    // used, and a leading dot is stripped as in safe_file_name.
    const Case cases[] = {
        {"UTF-8", book, utf8(u8"帝霸.txt"), utf8(u8"帝霸.txt")},
        {"GBK read byte for byte", book, QString::fromLatin1("\xB5\xDB\xB0\xD4.txt"),
         utf8(u8"帝霸.txt")},
        {"GBK with bytes below 0xA0", book, QString::fromLatin1("\x8B\x77\xB0\xD4.txt"),
         utf8(u8"媤霸.txt")},
        {"Latin-1 that is no GBK", book, QString::fromLatin1("caf\xE9.txt"),
         QString::fromLatin1("caf\xE9.txt")},
        {"..", book, QStringLiteral(".."), utf8(u8"三国.txt")},
        {".", book, QStringLiteral("."), utf8(u8"三国.txt")},
        {"empty", book, QString(), utf8(u8"三国.txt")},
        {"a zero character", book, QStringLiteral("a") + QChar(u'\0') + QStringLiteral("b.txt"),
         utf8(u8"三国.txt")},
        {"undecodable", book, QStringLiteral("a\uFFFDb.txt"), utf8(u8"三国.txt")},
        {"GBK in the address", QUrl(QStringLiteral("https://dl.demo/%B5%DB%B0%D4.txt")),
         QStringLiteral(".."), utf8(u8"帝霸.txt")},
        {"nothing anywhere", QUrl(QStringLiteral("https://dl.demo/")), QStringLiteral(".."),
         fallback_file_name},
        {"a partial file's name", book, QStringLiteral(".orvu-0123456789abcdef.part"),
         QStringLiteral("orvu-0123456789abcdef.part")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(proposed_file_name(c.address, c.engine_name), c.proposed) << c.what;
    }
    // A partial name is recognised even with ".download" appended, but it stops being one once
    // safe_file_name has passed over it. So no name a server proposes can be taken for one of the
    // program's own partial files.
    EXPECT_TRUE(is_partial_name(partial_file_name(0x0123456789abcdefu)));
    EXPECT_TRUE(is_partial_name(partial_file_name(1) + QStringLiteral(".download")));
    EXPECT_FALSE(is_partial_name(safe_file_name(partial_file_name(1))));
}

// 300 a's and ".txt" make 304 bytes. The cut must land exactly on the cap and keep the extension.
TEST(SafeFileName, CutsLongNamesKeepingTheExtensionAndWholeCharacters) {
    const QString long_ascii = QString(300, u'a') + QStringLiteral(".txt");
    const QString cut = safe_file_name(long_ascii);
    EXPECT_EQ(cut.toUtf8().size(), max_file_name_bytes);
    EXPECT_TRUE(cut.endsWith(QStringLiteral(".txt")));

    // 100 copies of a 4-byte UTF-8 character, each of which is two UTF-16 units. The cut may end
    // below the cap, because it removes whole characters only, never half a surrogate pair; that
    // is why the UTF-16 length minus the 4 of ".txt" must be even.
    QString emoji;
    for (int i = 0; i < 100; ++i)
        emoji += QString::fromUtf8("\U0001F4D6");  // 4 bytes each
    const QString cut_emoji = safe_file_name(emoji + QStringLiteral(".txt"));
    EXPECT_LE(cut_emoji.toUtf8().size(), max_file_name_bytes);
    EXPECT_FALSE(cut_emoji.contains(QChar::ReplacementCharacter));
    EXPECT_TRUE(cut_emoji.toUtf8().startsWith(QString::fromUtf8("\U0001F4D6").toUtf8()));
    EXPECT_EQ((cut_emoji.size() - 4) % 2, 0) << "no surrogate pair split";
}

// 1536 / 1024 = 1.5, shown with one decimal, while sizes below 1024 stay whole bytes. Durations:
// 125 s = 2×60 + 5, and 3780 s = 3600 + 3×60, shown as hours and minutes.
TEST(ReadableSize, StepsThroughTheUnits) {
    EXPECT_EQ(readable_size(0), QStringLiteral("0 B"));
    EXPECT_EQ(readable_size(1023), QStringLiteral("1023 B"));
    EXPECT_EQ(readable_size(1536), QStringLiteral("1.5 KB"));
    EXPECT_EQ(readable_size(5 * 1024 * 1024), QStringLiteral("5.0 MB"));
    EXPECT_EQ(readable_duration(9), utf8(u8"9 秒"));
    EXPECT_EQ(readable_duration(125), utf8(u8"2 分 5 秒"));
    EXPECT_EQ(readable_duration(3780), utf8(u8"1 小时 3 分"));
}

// Builds names out of multi-byte characters, so that the byte counts near the cap can be worked
// out.
QString repeated(const char8_t* piece, int times) {
    return utf8(piece).repeated(times);
}

// Every row: a name and the names taken; the name proposed is never taken,
// never longer than the cap, and keeps every character of the name as it was.
TEST(FreeFileName, CountsOnFromTheBaseAndNeverMangles) {
    // Each row gives a name, the names already taken, and the free name expected back.
    struct Case {
        const char* what;
        QString name;
        QStringList taken;
        QString expected;
    };
    // 书 is 3 bytes in UTF-8, so 64 of them plus ".txt" come to 192 + 4 = 196. The book character
    // is 4 bytes, so 49 of them make 196 + 4 = 200.
    const QString a196 = QString(196, u'a') + QStringLiteral(".txt");               // 200 bytes
    const QString book64 = repeated(u8"书", 64) + QStringLiteral(".txt");           // 196 bytes
    const QString emoji49 = repeated(u8"\U0001F4D6", 49) + QStringLiteral(".txt");  // 200 bytes
    // The base name and its numbers 1 to 9 are all taken, so the next number is 10, which takes
    // one digit more.
    QStringList book64_to_9{book64};
    for (int n = 1; n <= 9; ++n)
        book64_to_9 << repeated(u8"书", 64) + QStringLiteral(" (%1).txt").arg(n);
    // An existing " (n)" before the extension is counted on. The extension starts at the last dot,
    // and a name whose only dot is its first character has none. "%1" and the like come back
    // literally. A number without the space before it, or brackets around anything but a number,
    // count as part of the name. Near the cap, whole characters are cut from the stem: 196 a's, "
    // (1)" and ".txt" would make 204 bytes, so 192 a's are kept. 64 书 and " (10).txt" would make
    // 201 bytes, so 63 are kept.
    const Case cases[] = {
        {"free", utf8(u8"帝霸.txt"), {}, utf8(u8"帝霸.txt")},
        {"plain", utf8(u8"帝霸.txt"), {utf8(u8"帝霸.txt")}, utf8(u8"帝霸 (1).txt")},
        {"plain, (1) taken",
         utf8(u8"帝霸.txt"),
         {utf8(u8"帝霸.txt"), utf8(u8"帝霸 (1).txt")},
         utf8(u8"帝霸 (2).txt")},
        {"numbered",
         utf8(u8"三国演义 (1).txt"),
         {utf8(u8"三国演义 (1).txt")},
         utf8(u8"三国演义 (2).txt")},
        {"numbered, next taken",
         utf8(u8"三国演义 (1).txt"),
         {utf8(u8"三国演义 (1).txt"), utf8(u8"三国演义 (2).txt")},
         utf8(u8"三国演义 (3).txt")},
        {"numbered 9", utf8(u8"名 (9).txt"), {utf8(u8"名 (9).txt")}, utf8(u8"名 (10).txt")},
        {"no extension",
         QStringLiteral("book"),
         {QStringLiteral("book")},
         QStringLiteral("book (1)")},
        {"no extension, numbered",
         QStringLiteral("book (1)"),
         {QStringLiteral("book (1)")},
         QStringLiteral("book (2)")},
        {"several dots",
         QStringLiteral("a.tar.gz"),
         {QStringLiteral("a.tar.gz")},
         QStringLiteral("a.tar (1).gz")},
        {"dots in the stem",
         utf8(u8"第1.2卷.txt"),
         {utf8(u8"第1.2卷.txt")},
         utf8(u8"第1.2卷 (1).txt")},
        {"%1", QStringLiteral("%1.txt"), {QStringLiteral("%1.txt")}, QStringLiteral("%1 (1).txt")},
        {"%2 %1",
         QStringLiteral("%2 %1.txt"),
         {QStringLiteral("%2 %1.txt")},
         QStringLiteral("%2 %1 (1).txt")},
        {"50%1off",
         QStringLiteral("50%1off.txt"),
         {QStringLiteral("50%1off.txt")},
         QStringLiteral("50%1off (1).txt")},
        {"%1 numbered",
         QStringLiteral("%1 (1).%2"),
         {QStringLiteral("%1 (1).%2")},
         QStringLiteral("%1 (2).%2")},
        {"only a number",
         QStringLiteral("(1).txt"),
         {QStringLiteral("(1).txt")},
         QStringLiteral("(1) (1).txt")},
        {"number without a space",
         utf8(u8"名(1).txt"),
         {utf8(u8"名(1).txt")},
         utf8(u8"名(1) (1).txt")},
        {"brackets not a number",
         utf8(u8"名 (x).txt"),
         {utf8(u8"名 (x).txt")},
         utf8(u8"名 (x) (1).txt")},
        {"leading dot",
         QStringLiteral(".txt"),
         {QStringLiteral(".txt")},
         QStringLiteral(".txt (1)")},
        {"leading dot, numbered",
         QStringLiteral(".notes (4)"),
         {QStringLiteral(".notes (4)")},
         QStringLiteral(".notes (5)")},
        {"at the cap", a196, {a196}, QString(192, u'a') + QStringLiteral(" (1).txt")},
        {"Chinese near the cap",
         book64,
         {book64},
         repeated(u8"书", 64) + QStringLiteral(" (1).txt")},
        {"Chinese near the cap, two digits", book64, book64_to_9,
         repeated(u8"书", 63) + QStringLiteral(" (10).txt")},
        {"pairs at the cap",
         emoji49,
         {emoji49},
         repeated(u8"\U0001F4D6", 48) + QStringLiteral(" (1).txt")},
    };
    // free_file_name asks the predicate whether a name is taken. Each row is also checked for the
    // two rules that hold for every row: the answer is not taken, and it stays within the cap.
    for (const Case& c : cases) {
        const QString proposed =
            free_file_name(c.name, [&c](const QString& name) { return c.taken.contains(name); });
        EXPECT_EQ(proposed, c.expected) << c.what;
        EXPECT_FALSE(c.taken.contains(proposed)) << c.what;
        EXPECT_LE(proposed.toUtf8().size(), max_file_name_bytes) << c.what;
    }
}

// Goes through every key of Qt's DownloadInterruptReason. Each must have a Chinese text with no
// Latin letters that is not the text for an unknown reason.
TEST(InterruptReasons, AreChineseForEveryReasonTheEngineGives) {
    const QRegularExpression latin(QStringLiteral("[A-Za-z]"));
    const QMetaEnum reasons =
        QMetaEnum::fromType<QWebEngineDownloadRequest::DownloadInterruptReason>();
    for (int i = 0; i < reasons.keyCount(); ++i) {
        const QString text = interrupt_reason_text(reasons.value(i));
        EXPECT_FALSE(text.isEmpty()) << reasons.key(i);
        EXPECT_FALSE(text.contains(latin)) << reasons.key(i);
        EXPECT_FALSE(text.contains(utf8(u8"未知错误"))) << reasons.key(i);
    }
    // Chromium's reasons that Qt's enumeration leaves out arrive as numbers.
    const std::pair<int, QString> unlisted[] = {
        {15, utf8(u8"不能保存到下载来源的文件上")}, {31, utf8(u8"服务器不支持续传")},
        {38, utf8(u8"连接中断，文件不完整")},       {39, utf8(u8"服务器把下载转到了别的网站")},
        {41, utf8(u8"程序退出，下载中止")},         {50, utf8(u8"浏览器内核崩溃")},
        {99, utf8(u8"未知错误（代码 99）")},
    };
    // A number the function does not know, such as 99, falls back to the unknown-reason text with
    // the number in it.
    for (const auto& [reason, text] : unlisted)
        EXPECT_EQ(interrupt_reason_text(reason), text) << reason;
    // This reason shares its text with a 404 that arrives before the first byte (see
    // AFailureBeforeTheFirstByteAsksNothing).
    EXPECT_EQ(interrupt_reason_text(QWebEngineDownloadRequest::ServerBadContent),
              utf8(u8"服务器上没有这个文件"));
}

// A network failure once bytes have arrived is a cut body; before, the server
// was not reached.
TEST(InterruptReasons, ANetworkFailureAfterTheFirstBytesIsACut) {
    using Request = QWebEngineDownloadRequest;
    struct Case {
        int reason;
        bool bytes_arrived;
        QString text;
    };
    // Only the two network reasons change with bytes_arrived. Reason 38 gives the cut text even
    // when no byte arrived, and ServerForbidden keeps its own text after bytes.
    const Case cases[] = {
        {Request::NetworkFailed, false, utf8(u8"网络连接失败")},
        {Request::NetworkFailed, true, utf8(u8"连接中断，文件不完整")},
        {Request::NetworkDisconnected, false, utf8(u8"网络连接已断开")},
        {Request::NetworkDisconnected, true, utf8(u8"连接中断，文件不完整")},
        {38, false, utf8(u8"连接中断，文件不完整")},
        {Request::ServerForbidden, true, utf8(u8"服务器拒绝下载")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(interruption_text(c.reason, c.bytes_arrived), c.text)
            << c.reason << "/" << c.bytes_arrived;
}

// A UTF-8 byte-order mark and leading white space are skipped. DOCTYPE and html match whatever
// their case. DOCTYPE needs space before html, and html must not run on into a longer name.
// Anything else first, such as text or a comment, means no page.
TEST(LooksLikeWebPage, KnowsAPageByItsFirstTag) {
    const std::pair<const char*, bool> cases[] = {
        {"<!DOCTYPE html><html><body>log in</body></html>", true},
        {"<!doctype HTML>", true},
        {"<!DocType   html PUBLIC \"-//W3C//DTD XHTML 1.0//EN\">", true},
        {"<html lang=\"zh\">", true},
        {"<HTML>", true},
        {"<html", true},
        {"\xEF\xBB\xBF  \r\n\t<!DOCTYPE html>", true},
        {"\n\n<html>\n", true},
        {"", false},
        {"第一章 开端\n<html> 在正文里", false},
        {"<htmlish>", false},
        {"<!DOCTYPE htmlx>", false},
        {"<!DOCTYPEhtml>", false},
        {"<!-- comment --><html>", false},
        {"<p>not a page of its own</p>", false},
    };
    for (const auto& [start, page] : cases)
        EXPECT_EQ(looks_like_web_page(QByteArrayView(start)), page) << start;
}

// Errors the user can do something about get their own text. Any other errno falls back to
// strerror, read in the local 8-bit encoding.
TEST(FileErrorText, SaysInChineseWhatTheUserCanMend) {
    const std::pair<int, QString> cases[] = {
        {ENOSPC, utf8(u8"磁盘空间不足")},
        {EDQUOT, utf8(u8"磁盘空间不足")},
        {EACCES, utf8(u8"没有写入权限")},
        {EPERM, utf8(u8"没有写入权限")},
        {EROFS, utf8(u8"磁盘是只读的")},
        {ENOENT, utf8(u8"文件夹已不存在")},
        {EISDIR, utf8(u8"那里有一个同名的文件夹")},
        {EIO, QString::fromLocal8Bit(std::strerror(EIO))},
    };
    for (const auto& [error, text] : cases)
        EXPECT_EQ(file_error_text(error), text) << error;
}

// Real files: each row moves "new" onto a target that the row prepares.
TEST(MoveIntoPlace, ReplacesInOneStepOrLeavesEverythingAsItWas) {
    // Each row is given its own new folder, holding "new.part", and builds its target there. error
    // is the code move_into_place should return: 0 or an errno value.
    struct Case {
        const char* what;
        bool replace;
        std::function<QString(const QString& folder)> target;  // made ready
        int error;
    };
    // Made under /dev/shm so that the last row crosses file systems; if it cannot be made, that
    // row uses the row's own folder instead.
    QTemporaryDir other_file_system(QStringLiteral("/dev/shm/orvu-XXXXXX"));
    const Case cases[] = {
        {"replaces a file", true,
         [](const QString& folder) {
             write_file(folder + QStringLiteral("/t.txt"), "old");
             return folder + QStringLiteral("/t.txt");
         },
         0},
        {"keeps a file it may not replace", false,
         [](const QString& folder) {
             write_file(folder + QStringLiteral("/t.txt"), "old");
             return folder + QStringLiteral("/t.txt");
         },
         EEXIST},
        {"a new name", false,
         [](const QString& folder) { return folder + QStringLiteral("/n.txt"); }, 0},
        {"a folder in the way", true,
         [](const QString& folder) {
             // A folder named t.txt, not empty, stands where the file should go.
             QDir(folder).mkpath(QStringLiteral("t.txt"));
             write_file(folder + QStringLiteral("/t.txt/inside"), "old");
             return folder + QStringLiteral("/t.txt");
         },
         EISDIR},
        {"no such folder", true,
         [](const QString& folder) { return folder + QStringLiteral("/gone/t.txt"); }, ENOENT},
        {"a dangling link, kept", false,
         [](const QString& folder) {
             // The link points at outside.txt, which never exists. Without replace, even a
             // dangling link counts as a name in use.
             QFile::link(folder + QStringLiteral("/outside.txt"),
                         folder + QStringLiteral("/t.txt"));
             return folder + QStringLiteral("/t.txt");
         },
         EEXIST},
        {"a link, replaced itself and not where it leads", true,
         [](const QString& folder) {
             // With replace, the link itself is swapped for the file, and outside.txt must still
             // not appear afterwards.
             QFile::link(folder + QStringLiteral("/outside.txt"),
                         folder + QStringLiteral("/t.txt"));
             return folder + QStringLiteral("/t.txt");
         },
         0},
        {"another file system", true,
         [&other_file_system](const QString& folder) {
             const QString target =
                 QDir(other_file_system.isValid() ? other_file_system.path() : folder)
                     .filePath(QStringLiteral("t.txt"));
             write_file(target, "old");
             return target;
         },
         0},
    };
    for (const Case& c : cases) {
        QTemporaryDir folder;
        const QString from = folder.filePath(QStringLiteral("new.part"));
        write_file(from, "new");
        const QString target = c.target(folder.path());
        // Taken before the move, so that a failed move can be shown to have left the target as it
        // was.
        const QByteArray before = file_bytes(target);
        EXPECT_EQ(move_into_place(from, target, c.replace), c.error) << c.what;
        EXPECT_FALSE(QFileInfo::exists(folder.filePath(QStringLiteral("outside.txt"))))
            << c.what << ": no write through a link";
        if (c.error == 0) {
            EXPECT_EQ(file_bytes(target), QByteArray("new")) << c.what;
            EXPECT_FALSE(QFileInfo::exists(from)) << c.what;
            // After a success the target's folder holds only the target: no temporary or partial
            // file is left, even across file systems.
            EXPECT_EQ(files_in(QFileInfo(target).absolutePath()),
                      QStringList{QFileInfo(target).fileName()})
                << c.what << ": nothing else left";
        } else {
            // A failure leaves both files as they were: the target unchanged and the source still
            // in place.
            EXPECT_EQ(file_bytes(target), before) << c.what;
            EXPECT_EQ(file_bytes(from), QByteArray("new")) << c.what;
        }
        // The /dev/shm folder outlives each row's folder, so the file put into it is removed after
        // every row.
        if (other_file_system.isValid()) {
            QFile::remove(other_file_system.filePath(QStringLiteral("t.txt")));
        }
    }
}

// The user's download folder comes from the XDG settings, and is made when missing.
TEST(DefaultDownloadFolder, IsTheXdgFolderMadeWhenMissing) {
    QTemporaryDir config;
    const QString wanted = QDir(config.path()).filePath(utf8(u8"家/下载"));
    QFile dirs(QDir(config.path()).filePath(QStringLiteral("user-dirs.dirs")));
    ASSERT_TRUE(dirs.open(QIODevice::WriteOnly));
    // Writes a user-dirs.dirs line that names a download folder not yet on disk.
    dirs.write("XDG_DOWNLOAD_DIR=\"" + wanted.toUtf8() + "\"\n");
    dirs.close();
    // The old value is put back once the call has read the variable, so that later tests see the
    // environment they had.
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    const QString folder = default_download_folder();
    qputenv("XDG_CONFIG_HOME", saved);
    EXPECT_EQ(folder, wanted);
    // default_download_folder not only reads the setting but also makes the folder.
    EXPECT_TRUE(QFileInfo(wanted).isDir());
}

std::string text_file(int size, char fill) {
    return std::string(static_cast<std::size_t>(size), fill);
}

const std::string plain_headers = "Content-Type: text/plain\r\n";

std::string disposition(const std::string& name) {
    return "Content-Disposition: attachment; filename=\"" + name + "\"\r\n";
}

// A 200 reply with a Content-Length and a Content-Disposition naming the file the server proposes.
Reply attachment(const std::string& name, const std::string& body) {
    return Reply::http(200, "OK", plain_headers + disposition(name), body);
}

// A body that runs until the connection closes, with no length announced.
Reply without_length(const std::string& name, const std::string& body) {
    Reply reply;
    // Assembled by hand because Reply::http would add a length; without one the body ends only
    // when the connection closes.
    reply.bytes = "HTTP/1.1 200 OK\r\n" + plain_headers + disposition(name) + "\r\n" + body;
    return reply;
}

// Sent a slice at a time over about a second, so that a test can act meanwhile.
Reply slowly(Reply reply, std::size_t body_size) {
    // The drip starts where the body starts, after the status line and headers. For a 200000-byte
    // body, the slices are 200000 / 20 + 1 = 10001 bytes, so 20 slices at 60 ms take about 1.2 s.
    reply.drip_from = reply.bytes.size() - body_size;
    reply.drip_size = body_size / 20 + 1;
    reply.drip_interval = std::chrono::milliseconds(60);
    return reply;
}

class DownloadsTest : public testing::Test {
  protected:
    // Each test starts with a Downloads object that saves into the test's own temporary folder and
    // asks the fake save location where to put a file.
    DownloadsTest()
        : downloads_(std::make_unique<Downloads>(engine_, save_location_, folder_.path())) {}
    // The Downloads object goes first, while the engine and the folder it writes into still exist.
    ~DownloadsTest() override {
        downloads_.reset();
        // Before the folder goes: the engine may still be ending a partial file.
        wait_until(
            [this] { return files_in(folder_.path()).filter(QStringLiteral(".part")).isEmpty(); },
            5000);
    }

    void download(const std::string& path) {
        downloads_->open_address(QString::fromStdString(server_.origin() + path));
    }

    // The engine ends a download in its own time; what it wrote must be gone
    // once it has.
    bool folder_holds(const QStringList& names) {
        return wait_until([&] { return files_in(folder_.path()) == names; }, 5000);
    }
    bool folder_empties() { return folder_holds({}); }
    QString in_folder(const QString& name) const { return QDir(folder_.path()).filePath(name); }

    // Null unless there is exactly one transfer, so a test that expects one also notices a second.
    Transfer* only_transfer() {
        return downloads_->transfers().size() == 1 ? downloads_->transfers()[0].get() : nullptr;
    }
    // The count must match exactly, so a transfer that appears unexpectedly fails the wait.
    bool all_finished(std::size_t count) {
        if (downloads_->transfers().size() != count) return false;
        for (const auto& transfer : downloads_->transfers()) {
            if (!transfer->finished()) return false;
        }
        return true;
    }
    bool only_transfer_ends() {
        return wait_until([this] { return all_finished(1); });
    }
    // Its first bytes have arrived, and the user has said where it goes.
    bool only_transfer_is_saving() {
        // asked() is true once the save location has answered; a second download started after
        // this will find the first's name already claimed.
        return wait_until([this] { return only_transfer() && only_transfer()->asked(); });
    }

    TestServer server_{TestServer::Kind::http, std::chrono::seconds(60)};
    QTemporaryDir folder_;
    FolderSaveLocation save_location_{folder_.path()};
    BoxWatcher boxes_;
    BrowserEngine engine_;
    std::unique_ptr<Downloads> downloads_;
};

// Three files of very different sizes, each delayed by 300 ms, so all three are under way
// together. Each must end under its own name, with its own bytes, a status that says it was saved,
// and its name in the caption.
TEST_F(DownloadsTest, SeveralFilesAtOnceEachSavedWhole) {
    const std::map<std::string, std::string> files = {
        {"/a.txt", text_file(300000, 'a')},
        {"/b.txt", text_file(1, 'b')},
        {"/c.txt", text_file(2000000, 'c')},
    };
    server_.reply_with([&files](const orvu::test::RecordedRequest& request) {
        const std::string& body = files.at(request.target());
        Reply reply = attachment(request.target().substr(1), body);
        reply.delay_before = std::chrono::milliseconds(300);  // so that all three overlap
        return reply;
    });
    for (const auto& [path, body] : files)
        download(path);
    ASSERT_TRUE(wait_until([this] { return all_finished(3); }));
    for (const auto& transfer : downloads_->transfers()) {
        EXPECT_TRUE(transfer->saved());
        const QString path = transfer->window().saved_path();
        const QString name = QFileInfo(path).fileName();
        // The saved file's name, with a leading slash, is the key of the body the server sent for
        // it.
        EXPECT_EQ(file_bytes(path).toStdString(), files.at("/" + name.toStdString()));
        EXPECT_TRUE(transfer->window().status().startsWith(utf8(u8"已保存：")));
        EXPECT_EQ(transfer->window().windowTitle(), name + utf8(u8" - 已保存"));
    }
    EXPECT_TRUE(
        folder_holds({QStringLiteral("a.txt"), QStringLiteral("b.txt"), QStringLiteral("c.txt")}));
}

// Both proposed the same name: the second is offered the next free one, and
// both files end whole, whichever ends first.
TEST_F(DownloadsTest, TwoDownloadsOfOneNameEndAsTwoWholeFiles) {
    // Both downloads propose 帝霸.txt; the slow one is dripped and the fast one sent at once.
    server_.reply_with([](const orvu::test::RecordedRequest& request) {
        const bool slow = request.target() == "/slow";
        const std::string body = text_file(slow ? 500000 : 200000, slow ? 's' : 'f');
        Reply reply = attachment(utf8(u8"帝霸.txt").toStdString(), body);
        return slow ? slowly(reply, body.size()) : reply;
    });
    download("/slow");
    // The slow one holds the name before the fast one asks, so the fast one gets the numbered name
    // even though it finishes first.
    ASSERT_TRUE(only_transfer_is_saving());
    download("/fast");
    ASSERT_TRUE(wait_until([this] { return all_finished(2); }));
    for (const auto& transfer : downloads_->transfers())
        EXPECT_TRUE(transfer->saved()) << transfer->window().status().toStdString();
    EXPECT_EQ(save_location_.proposed(), (QStringList{utf8(u8"帝霸.txt"), utf8(u8"帝霸 (1).txt")}));
    // files_in lists " (1)" first: a space (0x20) sorts before a dot (0x2E).
    ASSERT_TRUE(folder_holds({utf8(u8"帝霸 (1).txt"), utf8(u8"帝霸.txt")}));
    EXPECT_EQ(file_bytes(in_folder(utf8(u8"帝霸.txt"))), QByteArray(500000, 's'));
    EXPECT_EQ(file_bytes(in_folder(utf8(u8"帝霸 (1).txt"))), QByteArray(200000, 'f'));
}

// Names already on disk, whatever they hold: the engine may number a name
// itself, and the proposal counts on from there, the name kept as it is.
TEST_F(DownloadsTest, NamesOnDiskAreCountedOnNeverMangled) {
    // Both names exist on disk before any download starts.
    server_.reply_with([](const orvu::test::RecordedRequest& request) {
        const std::string name = request.target() == "/percent" ? "50%1off.txt" : "三国演义.txt";
        return attachment(name, "text");
    });
    write_file(in_folder(utf8(u8"三国演义.txt")), "old");
    write_file(in_folder(QStringLiteral("50%1off.txt")), "old");
    const std::pair<std::string, QString> downloads[] = {
        {"/book", utf8(u8"三国演义 (1).txt")},
        {"/book", utf8(u8"三国演义 (2).txt")},
        {"/percent", QStringLiteral("50%1off (1).txt")},
    };
    // Each download ends before the next starts, so the second /book finds "三国演义 (1).txt" already
    // on disk and is proposed (2).
    std::size_t started = 0;
    for (const auto& [path, name] : downloads) {
        download(path);
        ++started;
        ASSERT_TRUE(wait_until([&] { return all_finished(started); })) << path;
        EXPECT_EQ(save_location_.proposed().back(), name);
        EXPECT_EQ(file_bytes(in_folder(name)), QByteArray("text")) << name.toStdString();
    }
}

// A name that another running download will take is refused, and the user is
// asked again.
TEST_F(DownloadsTest, ANameARunningDownloadWillTakeIsRefused) {
    // Each body is filled with the first letter of its path, so the two files can be told apart on
    // disk.
    server_.reply_with([](const orvu::test::RecordedRequest& request) {
        const std::string body = text_file(300000, request.target()[1]);
        return slowly(attachment(request.target().substr(1), body), body.size());
    });
    download("/a.txt");
    ASSERT_TRUE(only_transfer_is_saving());
    // picks are the answers the save location gives, in turn. Here the second download is answered
    // with the name the running first one will take. Once the picks are used up, the proposal is
    // accepted as it stands, as the end of this test shows.
    save_location_.picks = {QStringLiteral("a.txt")};
    download("/b.txt");
    ASSERT_TRUE(wait_until([this] { return all_finished(2); }));
    // Asked again, with the next free name beside the one refused.
    EXPECT_EQ(save_location_.proposed(),
              (QStringList{QStringLiteral("a.txt"), QStringLiteral("b.txt"),
                           QStringLiteral("a (1).txt")}));
    EXPECT_EQ(boxes_.texts(),
              QStringList{utf8(u8"另一个下载正要保存为这个文件，请换一个文件名。")});
    EXPECT_EQ(file_bytes(in_folder(QStringLiteral("a.txt"))), QByteArray(300000, 'a'));
    EXPECT_EQ(file_bytes(in_folder(QStringLiteral("a (1).txt"))), QByteArray(300000, 'b'));
}

// A file on disk is replaced only when the user picked it; one that turned up
// while the download ran is kept, and the download takes the next free name.
TEST_F(DownloadsTest, AFileOnDiskIsReplacedOnlyWhenChosen) {
    // A single slow reply is used for both downloads below.
    const std::string body = text_file(200000, 'n');
    server_.reply_always(slowly(attachment("book.txt", body), body.size()));

    // The user picks an existing file, which is then replaced with the download.
    write_file(in_folder(QStringLiteral("picked.txt")), "old");
    save_location_.picks = {QStringLiteral("picked.txt")};
    download("/book.txt");
    ASSERT_TRUE(only_transfer_ends());
    EXPECT_EQ(file_bytes(in_folder(QStringLiteral("picked.txt"))), QByteArray::fromStdString(body));

    download("/book.txt");
    // The second download has been given its place, book.txt, and is still running when another
    // file of that name appears.
    ASSERT_TRUE(wait_until([this] {
        return downloads_->transfers().size() == 2 && downloads_->transfers()[1]->asked();
    }));
    write_file(in_folder(QStringLiteral("book.txt")), "someone else's");
    ASSERT_TRUE(wait_until([this] { return all_finished(2); }));
    // The file that turned up is kept, and the download moves to the next free name instead.
    EXPECT_EQ(file_bytes(in_folder(QStringLiteral("book.txt"))), QByteArray("someone else's"));
    EXPECT_EQ(downloads_->transfers()[1]->window().saved_path(),
              in_folder(QStringLiteral("book (1).txt")));
    EXPECT_EQ(file_bytes(in_folder(QStringLiteral("book (1).txt"))),
              QByteArray::fromStdString(body));
}

// Within a run, the folder last chosen is where the next download is proposed.
TEST_F(DownloadsTest, TheFolderLastChosenIsProposedNext) {
    server_.reply_with([](const orvu::test::RecordedRequest& request) {
        return attachment(request.target().substr(1), "text");
    });
    const QString elsewhere = in_folder(QStringLiteral("elsewhere"));
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    // A full path in another folder; the next proposal must be in that folder too.
    save_location_.picks = {QDir(elsewhere).filePath(QStringLiteral("first.txt"))};
    download("/first.txt");
    ASSERT_TRUE(only_transfer_ends());
    download("/second.txt");
    ASSERT_TRUE(wait_until([this] { return all_finished(2); }));
    ASSERT_EQ(save_location_.proposed_paths().size(), 2);
    // proposed_paths holds full paths, whereas proposed holds file names only.
    EXPECT_EQ(save_location_.proposed_paths()[0], in_folder(QStringLiteral("first.txt")));
    EXPECT_EQ(save_location_.proposed_paths()[1],
              QDir(elsewhere).filePath(QStringLiteral("second.txt")));
    EXPECT_EQ(file_bytes(QDir(elsewhere).filePath(QStringLiteral("first.txt"))),
              QByteArray("text"));
}

// The server proposes a name with "../" parts. The proposal must have no slash or leading dot, and
// the file must land in the download folder, not in the folder above it.
TEST_F(DownloadsTest, AHostileServerNameStaysInTheFolder) {
    server_.reply_always(attachment("../../../escaped.txt", "text"));
    download("/x");
    ASSERT_TRUE(only_transfer_ends());
    ASSERT_EQ(save_location_.proposed().size(), 1);
    EXPECT_FALSE(save_location_.proposed()[0].contains(u'/'));
    EXPECT_FALSE(save_location_.proposed()[0].startsWith(u'.'));
    EXPECT_TRUE(folder_holds({QStringLiteral("escaped.txt")}));
    EXPECT_FALSE(QFileInfo::exists(QDir(folder_.path()).filePath("../escaped.txt")));
}

// Cut short in every way the wire allows: each ends as a failure that says so,
// with no file under the final name and nothing left behind. The engine
// resumes a broken transfer by itself and hands it over again; the user is
// asked once all the same.
TEST_F(DownloadsTest, ACutTransferFailsAndLeavesNothing) {
    // Two ways to end a body early. In the first, the connection closes halfway through the whole
    // reply, headers included, long before the announced length. In the second, a full 0x4000-byte
    // chunk is followed by one that announces 0x4000 but delivers only 0x2000, and the final empty
    // chunk never comes.
    const std::string body = text_file(100000, 'x');
    Reply short_body = attachment("short.txt", body);
    short_body.cut_after = short_body.bytes.size() / 2;
    Reply cut_chunks;
    cut_chunks.bytes = "HTTP/1.1 200 OK\r\n" + plain_headers + disposition("chunked.txt") +
                       "Transfer-Encoding: chunked\r\n\r\n4000\r\n" + text_file(0x4000, 'c') +
                       "\r\n4000\r\n" + text_file(0x2000, 'c');
    struct Case {
        const char* what;
        Reply reply;
    };
    const Case cases[] = {
        {"shorter than its Content-Length", short_body},
        {"chunks without the last one", cut_chunks},
    };
    for (const Case& c : cases) {
        server_.reply_always(c.reply);
        // A fresh Downloads object for each case, so only_transfer sees this case's download
        // alone.
        downloads_ = std::make_unique<Downloads>(engine_, save_location_, folder_.path());
        download("/file");
        ASSERT_TRUE(only_transfer_ends()) << c.what;
        EXPECT_FALSE(only_transfer()->saved()) << c.what;
        EXPECT_TRUE(
            only_transfer()->window().status().startsWith(utf8(u8"下载失败：连接中断，文件不完整")))
            << c.what << ": " << only_transfer()->window().status().toStdString();
        EXPECT_TRUE(folder_empties())
            << c.what << ": " << files_in(folder_.path()).join(' ').toStdString();
    }
    // The save location is shared by both cases. At most two proposals means one per download,
    // however often the engine resumed.
    EXPECT_LE(save_location_.proposed().size(), 2) << "asked once a download at most";
}

// The engine fetches a broken transfer again by itself: every time shows, and
// the end says how often it tried, as the server saw it.
TEST_F(DownloadsTest, TheEnginesOwnResumptionsShow) {
    // Every reply is cut halfway into the body, so the engine keeps resuming.
    const std::string body = text_file(100000, 'z');
    Reply cut = attachment("resumed.txt", body);
    cut.cut_after = cut.bytes.size() - body.size() / 2;
    // Request 3 is the second resumption (1 is the first try, 2 the first resumption). Leaving it
    // hanging holds the status at "第 2 次" long enough to check it.
    std::atomic<std::size_t> stall_at = 3;  // this request is left hanging, half sent
    server_.reply_with([&](const orvu::test::RecordedRequest&) {
        if (server_.requests().size() != stall_at) return cut;
        Reply stalled = cut;
        stalled.cut_after.reset();
        // Trims half the body and keeps the connection open, so the engine waits instead of seeing
        // a cut.
        stalled.bytes.resize(stalled.bytes.size() - body.size() / 2);
        stalled.close_after = false;
        return stalled;
    });
    download("/resumed.txt");
    ASSERT_TRUE(wait_until([this] {
        return server_.requests().size() == 3 && only_transfer() &&
               only_transfer()->window().status().contains(utf8(u8"连接中断，正在续传（第 2 次）"));
    })) << server_.requests().size();
    EXPECT_EQ(only_transfer()->window().stage(), DownloadProgressWindow::Stage::running);
    // Cancelling ends the stalled transfer, so the second part starts with no download still
    // running.
    control<QPushButton>(only_transfer()->window(), u8"取消").click();

    // Cut every time: the engine gives up in the end, and says how often it tried.
    stall_at = 0;
    const std::size_t before = server_.requests().size();
    downloads_ = std::make_unique<Downloads>(engine_, save_location_, folder_.path());
    download("/resumed.txt");
    ASSERT_TRUE(only_transfer_ends());
    // Requests since the start of this part, minus the first try. For example, 3 before and 7
    // after gives 7 − 3 − 1 = 3 resumptions.
    const std::size_t resumptions = server_.requests().size() - before - 1;
    EXPECT_GE(resumptions, 1u);
    EXPECT_EQ(only_transfer()->window().status(),
              utf8(u8"下载失败：连接中断，文件不完整（已续传 %1 次）").arg(resumptions));
    // Every resumption asks for the same address as the first try.
    for (const auto& request : server_.requests())
        EXPECT_EQ(request.target(), "/resumed.txt");
    EXPECT_TRUE(folder_empties());
}

// A site that answers a book's address with a page (a log-in, a check) has
// not given the book: under a .txt name that is a failure, and no file is
// left. A page saved as a page is just a file.
TEST_F(DownloadsTest, AWebPageForATextFileIsNotSaved) {
    // A byte-order mark, a CRLF and a DOCTYPE: looks_like_web_page sees a page here.
    const std::string page =
        "\xEF\xBB\xBF\r\n<!DOCTYPE html>\n<html><body>" + text_file(20000, 'p') + "</body></html>";
    struct Case {
        const char* what;
        std::string name;
        bool saved;
    };
    // The extension is compared whatever its case; a page saved under an .html name is an ordinary
    // download.
    const Case cases[] = {
        {"a page for a .txt", "book.txt", false},
        {"a page for a .TXT", "BOOK.TXT", false},
        {"a page for a .html", "page.html", true},
    };
    for (const Case& c : cases) {
        server_.reply_always(
            Reply::http(200, "OK", "Content-Type: text/html\r\n" + disposition(c.name), page));
        downloads_ = std::make_unique<Downloads>(engine_, save_location_, folder_.path());
        download("/book");
        ASSERT_TRUE(only_transfer_ends()) << c.what;
        EXPECT_EQ(only_transfer()->saved(), c.saved) << c.what;
        if (c.saved) {
            EXPECT_EQ(file_bytes(in_folder(QString::fromStdString(c.name))),
                      QByteArray::fromStdString(page))
                << c.what;
            // Removed so that the folder is empty again for the check below and for the next case.
            QFile::remove(in_folder(QString::fromStdString(c.name)));
        } else {
            EXPECT_EQ(only_transfer()->window().status(),
                      utf8(u8"下载失败：服务器返回的是网页，不是小说文本"))
                << c.what;
        }
        EXPECT_TRUE(folder_empties())
            << c.what << ": " << files_in(folder_.path()).join(' ').toStdString();
    }
}

// A replacement that fails says why, and leaves the old one byte for byte as
// it was: a folder of that name is in the way (a rename fails on it for root
// too).
TEST_F(DownloadsTest, AFailedReplacementSaysWhyAndKeepsTheOld) {
    // A folder named picked.txt, holding a file, takes the place the user picks; the move onto it
    // must fail with the folder's text.
    const QString picked = in_folder(QStringLiteral("picked.txt"));
    ASSERT_TRUE(QDir().mkpath(picked));
    const QString inside = QDir(picked).filePath(QStringLiteral("old.txt"));
    write_file(inside, "old text");
    server_.reply_always(attachment("book.txt", text_file(50000, 'n')));
    save_location_.picks = {QStringLiteral("picked.txt")};
    download("/book.txt");
    ASSERT_TRUE(only_transfer_ends());
    EXPECT_EQ(only_transfer()->window().status(),
              utf8(u8"下载失败：无法保存为 ") + picked + utf8(u8"：那里有一个同名的文件夹"));
    // The folder and what is in it stay exactly as they were.
    EXPECT_EQ(file_bytes(inside), QByteArray("old text"));
    EXPECT_EQ(files_in(picked), QStringList{QStringLiteral("old.txt")});
    EXPECT_TRUE(folder_empties());
}

// Permission bits stop everyone but root.
TEST_F(DownloadsTest, AReadOnlyFolderKeepsTheOldFile) {
    // Root is not stopped by permission bits, so the test would not fail the save.
    if (::geteuid() == 0) GTEST_SKIP() << "as root, a read-only folder is written all the same";
    const QString folder = in_folder(QStringLiteral("read-only"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString old = QDir(folder).filePath(QStringLiteral("book.txt"));
    write_file(old, "old text");
    // Read and search only: the owner can see into the folder but can create or rename nothing in
    // it.
    ASSERT_TRUE(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    server_.reply_always(attachment("book.txt", text_file(50000, 'n')));
    save_location_.picks = {old};
    download("/book.txt");
    // The result is kept while the permissions are put back first, so the folder can be written
    // and removed even when the assertion then fails and returns early.
    const bool ended = only_transfer_ends();
    QFile::setPermissions(folder,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    ASSERT_TRUE(ended);
    EXPECT_EQ(only_transfer()->window().status(),
              utf8(u8"下载失败：无法保存为 ") + old + utf8(u8"：没有写入权限"));
    EXPECT_EQ(file_bytes(old), QByteArray("old text"));
}

// Known before any byte arrives: shown at once, without asking where to save.
TEST_F(DownloadsTest, AFailureBeforeTheFirstByteAsksNothing) {
    struct Case {
        const char* what;
        std::string address;
        QString reason;
    };
    // Every reply from the test server is a 404; the second case never reaches the server, since
    // nothing listens on its port.
    server_.reply_always(
        Reply::http(404, "Not Found", "Content-Type: text/html\r\n", "<h1>404</h1>"));
    const Case cases[] = {
        {"a missing file", server_.origin() + "/missing.txt", utf8(u8"服务器上没有这个文件")},
        {"a refused connection",
         "http://127.0.0.1:" + std::to_string(orvu::test::unused_port()) + "/book.txt",
         utf8(u8"网络连接失败")},
    };
    for (const Case& c : cases) {
        // A fresh Downloads object for each case, so only_transfer sees this case's download
        // alone.
        downloads_ = std::make_unique<Downloads>(engine_, save_location_, folder_.path());
        downloads_->open_address(QString::fromStdString(c.address));
        ASSERT_TRUE(only_transfer_ends()) << c.what;
        EXPECT_EQ(only_transfer()->window().status(), utf8(u8"下载失败：") + c.reason) << c.what;
        // The failure's window is shown, even though the user was never asked where to save.
        EXPECT_TRUE(only_transfer()->window().isVisible()) << c.what;
    }
    // No proposal was made in either case: both failed before any byte arrived.
    EXPECT_TRUE(save_location_.proposed().isEmpty());
    EXPECT_TRUE(folder_empties());
}

TEST_F(DownloadsTest, RetryAfterAFailureSavesTheWholeFile) {
    const std::string body = text_file(150000, 'r');
    // While it is true, every reply, resumptions included, is cut halfway into the body, so the
    // first attempt ends as a failure.
    bool failing = true;
    server_.reply_with([&](const orvu::test::RecordedRequest&) {
        Reply reply = attachment("retry.txt", body);
        if (failing) reply.cut_after = reply.bytes.size() - body.size() / 2;
        return reply;
    });
    download("/retry.txt");
    ASSERT_TRUE(only_transfer_ends());
    Transfer& transfer = *only_transfer();
    ASSERT_FALSE(transfer.saved());
    failing = false;
    // Retry reuses the transfer and its place; it must not ask again or open a second window.
    control<QPushButton>(transfer.window(), u8"重试").click();
    ASSERT_TRUE(wait_until([&transfer] { return transfer.saved(); }));
    EXPECT_EQ(downloads_->transfers().size(), 1u) << "the same download, in the same window";
    EXPECT_EQ(save_location_.proposed(), QStringList{QStringLiteral("retry.txt")}) << "asked once";
    EXPECT_EQ(file_bytes(in_folder(QStringLiteral("retry.txt"))), QByteArray::fromStdString(body));
    EXPECT_TRUE(folder_holds({QStringLiteral("retry.txt")}));
}

// The user declines: the transfer is dropped and nothing is written.
TEST_F(DownloadsTest, DecliningTheSaveLocationDownloadsNothing) {
    save_location_.decline = true;
    server_.reply_always(attachment("book.txt", "text"));
    download("/book.txt");
    ASSERT_TRUE(wait_until([this] { return save_location_.proposed().size() == 1; }));
    EXPECT_TRUE(wait_until([this] { return downloads_->transfers().empty(); }));
    EXPECT_TRUE(folder_empties());
}

// A server that sends half of a file and then nothing more, the connection open.
Reply stalled_half(const std::string& name, int size, bool with_length = true) {
    // Trims half the body from the end and leaves the connection open. For 400000 bytes, the
    // server sends 200000 and then waits.
    Reply reply = with_length ? attachment(name, text_file(size, 's'))
                              : without_length(name, text_file(size, 's'));
    reply.bytes.resize(reply.bytes.size() - static_cast<std::size_t>(size) / 2);
    reply.close_after = false;
    return reply;
}

TEST_F(DownloadsTest, ProgressShowsBytesPercentAndSpeedWhileRunning) {
    server_.reply_always(stalled_half("slow.txt", 400000));
    download("/slow.txt");
    ASSERT_TRUE(wait_until(
        [this] { return only_transfer() && only_transfer()->window().status().contains(u'%'); }));
    const DownloadProgressWindow& window = only_transfer()->window();
    EXPECT_TRUE(window.status().startsWith(utf8(u8"已接收 "))) << window.status().toStdString();
    // 400000 / 1024 = 390.625, shown as 390.6 KB.
    EXPECT_TRUE(window.status().contains(QStringLiteral("/ 390.6 KB")))
        << window.status().toStdString();
    EXPECT_TRUE(window.windowTitle().endsWith(QStringLiteral("% - slow.txt")))
        << window.windowTitle().toStdString();
    // While running, the file is kept under a partial name, never under its final one.
    EXPECT_FALSE(QFileInfo::exists(in_folder(QStringLiteral("slow.txt"))))
        << "not under its name yet";
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(
        control<QPushButton>(const_cast<DownloadProgressWindow&>(window), u8"取消").isVisible());
}

// All of the file may arrive while the user chooses: the caption says that the
// download waits for its place, not "100%", until the answer.
TEST_F(DownloadsTest, WhileTheDialogIsOpenTheCaptionSaysItWaits) {
    const std::string body = text_file(200000, 'w');
    server_.reply_always(slowly(attachment("wait.txt", body), body.size()));
    QStringList captions;
    // Called while the save dialog is open. It records the caption at once and again after the
    // whole body has arrived, which the status shows as "100%".
    save_location_.while_open = [&] {
        const DownloadProgressWindow& window = only_transfer()->window();
        captions << window.windowTitle();
        wait_until([&] { return window.status().contains(QStringLiteral("100%")); });
        captions << window.windowTitle();
    };
    download("/wait.txt");
    ASSERT_TRUE(only_transfer_ends());
    EXPECT_TRUE(only_transfer()->saved());
    const QString waiting = utf8(u8"等待选择保存位置 - wait.txt");
    EXPECT_EQ(captions, (QStringList{waiting, waiting}));
    EXPECT_EQ(only_transfer()->window().windowTitle(), utf8(u8"wait.txt - 已保存"));
}

// Nothing tells whether a body without a length is whole: no percent while it
// runs, and the end says so.
TEST_F(DownloadsTest, WithoutAnAnnouncedSizeThereIsNoPercentAndTheEndSaysSo) {
    // No length is announced, and half of 400000 bytes arrive.
    server_.reply_always(stalled_half("unknown.txt", 400000, false));
    download("/unknown.txt");
    // Every byte the server will send has arrived: half of 400000.
    ASSERT_TRUE(wait_until([this] {
        // 200000 / 1024 = 195.3125, shown as 195.3 KB.
        return only_transfer() &&
               only_transfer()->window().status().startsWith(utf8(u8"已接收 195.3 KB"));
    }));
    EXPECT_FALSE(only_transfer()->window().status().contains(u'%'));
    EXPECT_FALSE(only_transfer()->window().windowTitle().contains(u'%'));
    EXPECT_TRUE(only_transfer()->window().status().contains(utf8(u8"服务器未告知文件大小")));

    // A complete body with no length: the file is saved, but the status says completeness could
    // not be checked.
    server_.reply_always(without_length("whole.txt", text_file(300000, 'w')));
    downloads_ = std::make_unique<Downloads>(engine_, save_location_, folder_.path());
    download("/whole.txt");
    ASSERT_TRUE(only_transfer_ends());
    EXPECT_TRUE(only_transfer()->saved());
    EXPECT_TRUE(only_transfer()->window().status().contains(utf8(u8"无法确认文件是否完整")))
        << only_transfer()->window().status().toStdString();
}

// Closed while it runs, a window goes to the task bar, where the user finds
// it again; the download goes on. A failure brings it back by itself.
TEST_F(DownloadsTest, ClosingARunningWindowMinimisesItAndTheDownloadGoesOn) {
    const std::string body = text_file(300000, 'k');
    server_.reply_always(slowly(attachment("kept.txt", body), body.size()));
    download("/kept.txt");
    ASSERT_TRUE(only_transfer_is_saving());
    DownloadProgressWindow& window = only_transfer()->window();
    // close() on a running download minimises the window instead of hiding it.
    window.close();
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(window.isMinimized());
    EXPECT_FALSE(only_transfer()->finished());
    window.showNormal();
    EXPECT_FALSE(window.isMinimized());
    EXPECT_TRUE(window.isVisible());
    ASSERT_TRUE(only_transfer_ends());
    EXPECT_TRUE(only_transfer()->saved());
    EXPECT_EQ(file_bytes(in_folder(QStringLiteral("kept.txt"))), QByteArray::fromStdString(body));
    // Once the download has ended, close() hides the window for real.
    window.close();
    EXPECT_FALSE(window.isVisible()) << "an ended download's window closes";

    Reply cut;  // chunks sent slowly, the last one never
    // One full chunk and the size line of a second, with no data after it. slowly drips only this
    // part, and the final empty chunk is never sent.
    const std::string chunks = "4000\r\n" + text_file(0x4000, 'c') + "\r\n4000\r\n";
    cut.bytes = "HTTP/1.1 200 OK\r\n" + plain_headers + disposition("cut.txt") +
                "Transfer-Encoding: chunked\r\n\r\n" + chunks;
    server_.reply_always(slowly(cut, chunks.size()));
    downloads_ = std::make_unique<Downloads>(engine_, save_location_, folder_.path());
    download("/cut.txt");
    ASSERT_TRUE(only_transfer_is_saving());
    only_transfer()->window().close();
    EXPECT_TRUE(only_transfer()->window().isMinimized());
    ASSERT_TRUE(only_transfer_ends());
    EXPECT_FALSE(only_transfer()->saved());
    // A failure brings a minimised window back to normal size.
    EXPECT_TRUE(only_transfer()->window().isVisible());
    EXPECT_FALSE(only_transfer()->window().isMinimized());
}

TEST_F(DownloadsTest, EndingTheProgramMidDownloadLeavesNoFileBehind) {
    server_.reply_always(stalled_half("unfinished.txt", 400000));
    download("/one.txt");
    download("/two.txt");
    // Both downloads are under way, with a percentage shown, before the Downloads object is
    // destroyed.
    ASSERT_TRUE(wait_until([this] {
        if (downloads_->transfers().size() != 2) return false;
        for (const auto& transfer : downloads_->transfers()) {
            if (!transfer->window().status().contains(u'%')) return false;
        }
        return true;
    }));
    downloads_.reset();
    // Destroying Downloads must leave neither partial nor finished files behind.
    EXPECT_TRUE(folder_empties()) << files_in(folder_.path()).join(' ').toStdString();
}

TEST_F(DownloadsTest, OnlyCancelStopsADownload) {
    server_.reply_always(stalled_half("cancel.txt", 400000));
    download("/cancel.txt");
    ASSERT_TRUE(only_transfer_is_saving());
    control<QPushButton>(only_transfer()->window(), u8"取消").click();
    // Checked at once, with no wait: the click itself ends the transfer.
    ASSERT_TRUE(only_transfer()->finished());
    EXPECT_EQ(only_transfer()->window().status(), utf8(u8"已取消下载"));
    EXPECT_TRUE(control<QPushButton>(only_transfer()->window(), u8"重试").isVisible());
    EXPECT_TRUE(folder_empties());
}

// "打开" and "打开所在文件夹" go to the desktop's handlers; the folder goes to
// the file manager first, which is shown the file.
TEST_F(DownloadsTest, ASavedFileOpensThroughTheDesktop) {
    // With no file manager on the bus, 打开 hands the file's URL and 打开所在文件夹 the folder's URL to the
    // default handler.
    UrlCatcher opened;
    server_.reply_always(attachment("open.txt", "text"));
    download("/open.txt");
    ASSERT_TRUE(only_transfer_ends());
    const QString path = in_folder(QStringLiteral("open.txt"));
    control<QPushButton>(only_transfer()->window(), u8"打开").click();
    ASSERT_TRUE(wait_until([&opened] { return opened.urls.size() == 1; }));
    control<QPushButton>(only_transfer()->window(), u8"打开所在文件夹").click();
    ASSERT_TRUE(wait_until([&opened] { return opened.urls.size() == 2; }));
    EXPECT_EQ(opened.urls,
              (QList<QUrl>{QUrl::fromLocalFile(path), QUrl::fromLocalFile(folder_.path())}));

    FakeFileManager file_manager;
    ASSERT_TRUE(file_manager.registered());
    control<QPushButton>(only_transfer()->window(), u8"打开所在文件夹").click();
    ASSERT_TRUE(wait_until([&file_manager] { return !file_manager.shown.isEmpty(); }));
    EXPECT_EQ(file_manager.shown,
              QList<QStringList>{{QString::fromLatin1(QUrl::fromLocalFile(path).toEncoded())}});
    // Lets any late call reach the catcher, so the count below would show a third URL if one had
    // gone there.
    settle();
    EXPECT_EQ(opened.urls.size(), 2);
}

const std::string chapter_gbk = "\xB5\xDA\xD2\xBB\xD5\xC2 \xBF\xAA\xB6\xCB\n";  // 第一章 开端
const char8_t chapter_utf8[] = u8"第一章 开端\n";

std::string repeated_bytes(const std::string& piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}

QByteArray chapter_utf8_times(int times) {
    return utf8(chapter_utf8).toUtf8().repeated(times);
}

// isVisibleTo asks whether the button would show within the window, whether or not the window is
// on screen itself.
bool offers_conversion(DownloadProgressWindow& window) {
    return control<QPushButton>(window, u8"转换为 UTF-8").isVisibleTo(&window);
}

// Every button shown has room for its whole text.
bool buttons_whole(DownloadProgressWindow& window) {
    // Brings the layout's geometries up to date before each button's width is compared with the
    // width its text needs.
    window.layout()->activate();
    for (const QPushButton* button : window.findChildren<QPushButton*>()) {
        if (button->isVisibleTo(&window) && button->width() < button->sizeHint().width())
            return false;
    }
    return true;
}

// A GBK book downloaded for real: the copy beside it is its text in UTF-8, and
// the book stays as it was.
TEST_F(DownloadsTest, AGbkBookIsCopiedAsUtf8BesideIt) {
    // 3000 lines of GBK text; the copy must hold the same lines as UTF-8, while the downloaded
    // book stays byte for byte as it was.
    const std::string book = repeated_bytes(chapter_gbk, 3000);
    server_.reply_always(attachment("book.txt", book));
    download("/book.txt");
    ASSERT_TRUE(only_transfer_ends());
    DownloadProgressWindow& window = only_transfer()->window();
    ASSERT_TRUE(only_transfer()->saved()) << window.status().toStdString();
    ASSERT_TRUE(offers_conversion(window));
    EXPECT_TRUE(buttons_whole(window));
    control<QPushButton>(window, u8"转换为 UTF-8").click();

    const QString copy = in_folder(QStringLiteral("book.utf8.txt"));
    EXPECT_EQ(window.utf8_path(), copy);
    EXPECT_EQ(file_bytes(copy), chapter_utf8_times(3000));
    EXPECT_EQ(file_bytes(in_folder(QStringLiteral("book.txt"))).toStdString(), book);
    EXPECT_TRUE(window.status().endsWith(utf8(u8"已转换为 UTF-8：") + copy))
        << window.status().toStdString();
    // Once converted, the button to convert is swapped for one that opens the copy.
    EXPECT_FALSE(offers_conversion(window));
    EXPECT_TRUE(control<QPushButton>(window, u8"打开 UTF-8 文件").isVisibleTo(&window));
    EXPECT_TRUE(buttons_whole(window));
    EXPECT_TRUE(folder_holds({QStringLiteral("book.txt"), QStringLiteral("book.utf8.txt")}));

    UrlCatcher opened;
    control<QPushButton>(window, u8"打开 UTF-8 文件").click();
    ASSERT_TRUE(wait_until([&opened] { return opened.urls.size() == 1; }));
    EXPECT_EQ(opened.urls, QList<QUrl>{QUrl::fromLocalFile(copy)});
}

// The name of the copy is taken: the next free one, the file there untouched;
// the bytes that were no GBK are counted.
TEST_F(DownloadsTest, AUtf8CopyNeverTakesANameInUse) {
    write_file(in_folder(QStringLiteral("book.utf8.txt")), "mine");
    // The two \x81 bytes are not followed by a valid second GBK byte (a space, then a newline).
    // Each becomes one U+FFFD, EF BF BD in UTF-8, and the status counts 2.
    const std::string book = repeated_bytes(chapter_gbk, 100) + "\x81 " + chapter_gbk + "\x81\n";
    server_.reply_always(attachment("book.txt", book));
    download("/book.txt");
    ASSERT_TRUE(only_transfer_ends());
    DownloadProgressWindow& window = only_transfer()->window();
    ASSERT_TRUE(offers_conversion(window)) << window.status().toStdString();
    control<QPushButton>(window, u8"转换为 UTF-8").click();

    // book.utf8.txt is taken, so the copy gets the next number, just as free_file_name numbers a
    // download.
    const QString copy = in_folder(QStringLiteral("book.utf8 (1).txt"));
    const QByteArray substitute = "\xEF\xBF\xBD";
    EXPECT_EQ(window.utf8_path(), copy);
    EXPECT_EQ(file_bytes(copy), chapter_utf8_times(100) + substitute + " " + chapter_utf8_times(1) +
                                    substitute + "\n");
    EXPECT_EQ(file_bytes(in_folder(QStringLiteral("book.utf8.txt"))), QByteArray("mine"));
    EXPECT_EQ(file_bytes(in_folder(QStringLiteral("book.txt"))).toStdString(), book);
    EXPECT_TRUE(window.status().endsWith(utf8(u8"已转换为 UTF-8：") + copy +
                                         utf8(u8"（2 个字节无法转换）")))
        << window.status().toStdString();
}

// Only a GBK book is offered the conversion.
TEST_F(DownloadsTest, OnlyAGbkBookIsOfferedUtf8) {
    struct Case {
        const char* what;
        std::string body;
    };
    // UTF-8 with or without a byte-order mark, plain ASCII, and bytes with NULs are all left
    // without the offer.
    const std::string utf8_book = chapter_utf8_times(50).toStdString();
    const Case cases[] = {
        {"UTF-8", utf8_book},
        {"UTF-8 with a BOM", "\xEF\xBB\xBF" + utf8_book},
        {"ASCII", "Chapter 1\n"},
        {"binary", std::string("\xB5\xDA\0\0\x01", 5)},
    };
    // Transfers pile up in the one Downloads object, so each case waits for its own count.
    std::size_t started = 0;
    for (const Case& c : cases) {
        server_.reply_always(attachment("book.txt", c.body));
        download("/book.txt");
        ++started;
        ASSERT_TRUE(wait_until([&] { return all_finished(started); })) << c.what;
        const Transfer& transfer = *downloads_->transfers().back();
        ASSERT_TRUE(transfer.saved()) << c.what;
        EXPECT_FALSE(offers_conversion(transfer.window())) << c.what;
    }
}

// The book gone before the button: the reason shows, and nothing is written.
TEST_F(DownloadsTest, AFailedConversionSaysWhyAndLeavesNothing) {
    server_.reply_always(attachment("book.txt", chapter_gbk));
    download("/book.txt");
    ASSERT_TRUE(only_transfer_ends());
    DownloadProgressWindow& window = only_transfer()->window();
    ASSERT_TRUE(offers_conversion(window));
    // The book is removed after it has been saved and before the conversion is asked for.
    ASSERT_TRUE(QFile::remove(in_folder(QStringLiteral("book.txt"))));
    control<QPushButton>(window, u8"转换为 UTF-8").click();
    EXPECT_TRUE(window.status().endsWith(utf8(u8"转换为 UTF-8 失败：原文件已不在")))
        << window.status().toStdString();
    // No copy path is recorded and the offer stays, so the user can try again.
    EXPECT_TRUE(window.utf8_path().isEmpty());
    EXPECT_TRUE(offers_conversion(window));
    EXPECT_TRUE(folder_empties());
}

// Beside the main window, one under another, and on the screen.
TEST_F(DownloadsTest, WindowsStandBesideTheMainWindowOnScreen) {
    QWidget main_window;
    main_window.setGeometry(40, 40, 240, 575);
    main_window.show();
    // Windows opened from here on are placed beside this widget.
    downloads_->place_beside(&main_window);
    server_.reply_always(stalled_half("beside.txt", 400000));
    download("/one.txt");
    download("/two.txt");
    ASSERT_TRUE(wait_until([this] { return downloads_->transfers().size() == 2; }));
    // Both windows must fit inside the screen's available area, right of the main window's frame,
    // the second below the first.
    const QRect screen = main_window.screen()->availableGeometry();
    const QRect first = downloads_->transfers()[0]->window().frameGeometry();
    const QRect second = downloads_->transfers()[1]->window().frameGeometry();
    for (const QRect& window : {first, second}) {
        EXPECT_TRUE(screen.contains(window)) << window.x() << "," << window.y();
        EXPECT_GE(window.left(), main_window.frameGeometry().right());
    }
    EXPECT_GE(second.top(), first.bottom());
}

}  // namespace
}  // namespace orvu::app::test
