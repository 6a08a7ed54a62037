// Opening a saved file, its folder or an address: the desktop's services in
// turn, on the tests' own session bus, and a box with the path to copy when
// none of them takes it.

#include "app/desktop_opener.hpp"

#include <gtest/gtest.h>
#include <QDir>
#include <functional>
#include <optional>
#include <utility>

#include "app_support.hpp"
#include "private_bus.hpp"

namespace orvu::app::test {
namespace {

class DesktopOpenerTest : public testing::Test {
  protected:
    DesktopOpenerTest() {
        write_file(file_, "text");
        QObject::connect(&opener_, &DesktopOpener::done,
                         [this](bool opened) { outcome_ = opened; });
    }

    // Waits for the chain to end; its outcome.
    std::optional<bool> outcome() {
        wait_until([this] { return outcome_.has_value(); });
        return std::exchange(outcome_, std::nullopt);
    }

    QTemporaryDir folder_;
    const QString file_ = QDir(folder_.path()).filePath(utf8(u8"帝霸 1.txt"));
    BoxWatcher boxes_;
    DesktopOpener opener_;
    std::optional<bool> outcome_;
};

// The file manager is asked first, for the file itself: it opens the folder
// with the file selected. Nothing else is asked.
TEST_F(DesktopOpenerTest, TheFileManagerShowsTheFileInItsFolder) {
    FakeFileManager file_manager;
    ASSERT_TRUE(file_manager.registered());
    FakePortal portal;
    ASSERT_TRUE(portal.registered());
    UrlCatcher default_handler;
    opener_.show_in_folder(file_);
    EXPECT_EQ(outcome(), true);
    const QString uri = QString::fromLatin1(QUrl::fromLocalFile(file_).toEncoded());
    EXPECT_EQ(file_manager.shown, QList<QStringList>{{uri}});
    EXPECT_TRUE(uri.startsWith(QStringLiteral("file:///"))) << uri.toStdString();
    EXPECT_TRUE(portal.asked.isEmpty());
    EXPECT_TRUE(default_handler.urls.isEmpty());
    EXPECT_TRUE(boxes_.boxes().empty());
}

// Without a file manager, the portal is given the file itself for its folder
// or to open it, and the address as it is.
TEST_F(DesktopOpenerTest, ThePortalIsGivenTheFileOrTheAddress) {
    FakePortal portal;
    ASSERT_TRUE(portal.registered());
    const QUrl address(QStringLiteral("https://home.example/"));
    struct Case {
        const char* label;
        std::function<void(DesktopOpener&)> request;
        QString method;
        QString given;
    };
    const Case cases[] = {
        {"folder", [this](DesktopOpener& o) { o.show_in_folder(file_); },
         QStringLiteral("OpenDirectory"), file_},
        {"file", [this](DesktopOpener& o) { o.open_file(file_); }, QStringLiteral("OpenFile"),
         file_},
        {"address", [&address](DesktopOpener& o) { o.open_address(address); },
         QStringLiteral("OpenURI"), address.toString()},
    };
    UrlCatcher default_handler({QStringLiteral("file"), QStringLiteral("https")});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        portal.asked.clear();
        c.request(opener_);
        EXPECT_EQ(outcome(), true);
        EXPECT_EQ(portal.asked, (QList<std::pair<QString, QString>>{{c.method, c.given}}));
    }
    EXPECT_TRUE(default_handler.urls.isEmpty());
    EXPECT_TRUE(boxes_.boxes().empty());
}

// Without a file manager or a portal on the bus, the default handler is given
// the folder, the file or the address; without one either, a box says so and
// shows what could not be opened, selectable for a copy.
TEST_F(DesktopOpenerTest, TheDefaultHandlerAndElseABoxWithThePath) {
    const QUrl address(utf8(u8"https://home.example/小说?a=1"));
    struct Case {
        const char* label;
        std::function<void(DesktopOpener&)> request;
        QUrl handed;
        QString shown;
    };
    const Case cases[] = {
        {"folder", [this](DesktopOpener& o) { o.show_in_folder(file_); },
         QUrl::fromLocalFile(folder_.path()), file_},
        {"file", [this](DesktopOpener& o) { o.open_file(file_); }, QUrl::fromLocalFile(file_),
         file_},
        {"address", [&address](DesktopOpener& o) { o.open_address(address); }, address,
         address.toString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        {
            UrlCatcher default_handler({QStringLiteral("file"), QStringLiteral("https")});
            c.request(opener_);
            EXPECT_EQ(outcome(), true);
            EXPECT_EQ(default_handler.urls, QList<QUrl>{c.handed});
        }
        EXPECT_TRUE(boxes_.boxes().empty()) << boxes_.texts().join(' ').toStdString();

        c.request(opener_);  // the offscreen platform opens nothing by itself
        EXPECT_EQ(outcome(), false);
        ASSERT_EQ(boxes_.boxes().size(), 1u);
        const SeenBox& box = boxes_.boxes()[0];
        EXPECT_EQ(box.title, utf8(u8"信息："));
        EXPECT_EQ(box.icon, QMessageBox::Critical);
        EXPECT_TRUE(box.text.endsWith(QStringLiteral("\n") + c.shown)) << box.text.toStdString();
        EXPECT_TRUE(box.copyable);
        boxes_.clear();
    }
}

}  // namespace
}  // namespace orvu::app::test
