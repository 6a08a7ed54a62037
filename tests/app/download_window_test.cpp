// The download window: how it is laid out, opened once at a time, filled
// before it is seen, and ended with the main window.

#include <QTest>
#include <QWebEngineView>

#include "loopback/test_server.hpp"
#include "program_fixture.hpp"

namespace orvu::app::test {
namespace {

using DownloadWindowTest = ProgramTest;

// Opens the first result of a search and checks the window as it stands once open. Equal minimum
// and maximum sizes leave it a fixed size the user cannot drag, and without minimise or maximise
// buttons the only way out is to close it. Being a non-modal child of the main window, it lets the
// main window keep working and is destroyed with it.
TEST_F(DownloadWindowTest, IsLaidOutAndCaptionedBeforeItIsShown) {
    ASSERT_TRUE(open_book(0, u8"西游记", u8"西游记"));
    DownloadWindow& window = *download_window();
    EXPECT_EQ(window.windowTitle(), utf8(u8"小说下载 - Orvu云小说"));
    EXPECT_EQ(window.parentWidget(), &main()) << "owned by the main window";
    EXPECT_FALSE(window.isModal());
    EXPECT_EQ(window.minimumSize(), window.maximumSize());
    EXPECT_FALSE(window.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(window.windowFlags() & Qt::WindowMaximizeButtonHint);

    // Each control is found by its name and must sit at this exact rectangle; geometry() is
    // measured from the top-left corner of the download window, not of the screen.
    const std::tuple<const char8_t*, QRect> places[] = {
        {u8"透明标签1", {0, 96, 144, 24}},
        {u8"超文本浏览框1", {368, 224, 240, 160}},
        {u8"超级列表框1", {0, 0, 136, 96}},
    };
    for (const auto& [name, geometry] : places) {
        EXPECT_EQ(control<QWidget>(window, name).geometry(), geometry);
    }
    const auto& hint = control<QLabel>(window, u8"透明标签1");
    EXPECT_EQ(hint.text(), utf8(u8"一直不下载，换下载地址"));
    EXPECT_EQ(hint.palette().color(QPalette::WindowText), QColor(255, 0, 0));
    // The web view is part of the window but is never shown; the links test further down drives it
    // through set_address instead.
    EXPECT_FALSE(control<QWebEngineView>(window, u8"超文本浏览框1").isVisible());

    // Header text and width for each column, in column order. The address column is expected at
    // width 0, so its text stays in the table while taking no room on screen.
    const std::pair<const char8_t*, int> columns[] = {
        {u8"序", 35}, {u8"下载方式", 100}, {u8"地址", 0}};
    ASSERT_EQ(links().columnCount(), 3);
    for (int index = 0; index < 3; ++index) {
        EXPECT_EQ(links().horizontalHeaderItem(index)->text(), utf8(columns[index].first));
        EXPECT_EQ(links().columnWidth(index), columns[index].second);
    }
    // Two download links are listed, and nothing is selected at first, so a stray key press cannot
    // start a download before the user picks a row.
    EXPECT_EQ(links().rowCount(), 2);
    EXPECT_EQ(links().item(0, 1)->text(), utf8(u8"TXT下载"));
    EXPECT_EQ(links().selected_row(), -1);
}

TEST_F(DownloadWindowTest, ASecondOpeningOnlyBringsTheOpenWindowForward) {
    ASSERT_TRUE(open_book(0, u8"", u8"西游记"));
    DownloadWindow* first = download_window();
    // Both texts are taken before the second double-click so that they can be compared with what
    // the window shows afterwards.
    const QString first_address = download_page_box().text();
    const QString first_link = links().item(0, 2)->text();

    // row_with looks for the row whose column 1 holds this title; a negative result means there is
    // no such row, which is what the ASSERT_GE guards against.
    const int other = row_with(results(), 1, utf8(u8"红楼梦"));
    ASSERT_GE(other, 0);
    double_click_row(results(), other);
    // Lets the queued events of the double-click run, so that a second window, had one been made,
    // would exist before the pointer comparison.
    settle();
    EXPECT_EQ(download_window(), first);
    EXPECT_EQ(links().item(0, 2)->text(), first_link) << "its rows stay as they are";
    EXPECT_NE(download_page_box().text(), first_address) << "编辑框2 has the new address";

    // Once closed, the next opening lists the newly chosen book.
    first->close();
    // The program forgets a window once it is closed. Waiting for that before the next
    // double-click makes the program build a new window instead of raising the old one.
    ASSERT_TRUE(wait_until([this] { return download_window() == nullptr; }));
    double_click_row(results(), other);
    ASSERT_TRUE(wait_until([this] { return download_window() && download_window()->isVisible(); }));
    EXPECT_NE(links().item(0, 2)->text(), first_link);
}

// The book's address is replaced by one the demo site does not know, so its listing fails. The
// error box must come up while the download window is still hidden, and the window then opens with
// no rows.
TEST_F(DownloadWindowTest, AFailedListingShowsItsErrorBeforeTheEmptyWindow) {
    start();
    search(utf8(u8"帝霸"));
    ASSERT_GE(results().rowCount(), 1);
    // Column 2 of a result row holds the address that a double-click opens.
    results().set_cell(0, 2, "/book/999999.html"_t);  // no such book: a 404 page without links
    // Boxes raised during the search are dropped, so that the count below covers only this
    // opening.
    boxes_.clear();
    double_click_row(results(), 0);
    ASSERT_TRUE(wait_until([this] { return download_window() && download_window()->isVisible(); }));
    ASSERT_EQ(boxes_.boxes().size(), 1u);
    EXPECT_EQ(boxes_.boxes()[0].text, utf8(u8"出错了！"));
    EXPECT_EQ(boxes_.boxes()[0].icon, QMessageBox::Critical);
    // download_window_visible records whether the download window could be seen when the box
    // appeared; false proves that the error came first.
    EXPECT_FALSE(boxes_.boxes()[0].download_window_visible);
    EXPECT_EQ(links().rowCount(), 0);
}

TEST_F(DownloadWindowTest, ClosingTheMainWindowClosesBoth) {
    ASSERT_TRUE(open_book(1, u8"水浒传", u8"水浒传"));
    QPointer<DownloadWindow> window = download_window();
    bool quit_asked = false;
    // Connected before close() is called. The check right after close() has no wait, so the signal
    // must be emitted while close() runs.
    QObject::connect(&main(), &MainWindow::closed, [&quit_asked] { quit_asked = true; });
    main().close();
    EXPECT_TRUE(quit_asked);
    EXPECT_FALSE(main().isVisible());
    ASSERT_TRUE(window);
    EXPECT_FALSE(window->isVisible());
    // Destroying the program destroys the main window and, as its child, the download window; the
    // QPointer turns null when that happens.
    program_.reset();
    EXPECT_TRUE(window.isNull()) << "destroyed with the main window";
}

TEST_F(DownloadWindowTest, ADoubleClickOnAnEmptyPartStartsNothing) {
    ASSERT_TRUE(open_book(2, u8"聊斋", u8"聊斋志异"));
    ASSERT_GE(links().rowCount(), 1);
    // Row -1 stands for a double-click below the last row, where there is no item.
    double_click_row(links(), -1);
    // Then a double-click on the row: its download must be the first and only one.
    double_click_row(links(), 0);
    const auto& transfers = program_->downloads().transfers();
    ASSERT_TRUE(
        wait_until([&transfers] { return !transfers.empty() && transfers[0]->finished(); }));
    // One transfer in all shows that the click on the empty part started nothing, since it came
    // before the click on row 0.
    EXPECT_EQ(transfers.size(), 1u);
    EXPECT_TRUE(transfers[0]->saved());
    EXPECT_EQ(files_in(save_folder_.path()), QStringList{utf8(u8"聊斋志异.txt")});
}

// A link that leads nowhere is told in the download window; one that leads to a
// file only downloads it.
TEST_F(DownloadWindowTest, ALinkThatLeadsNowhereIsToldAndAFileLinkIsNot) {
    using orvu::test::Reply;
    // Answers by path: a 404 page, an empty 500 reply, or, for any other path, a plain-text
    // attachment named book.txt.
    orvu::test::TestServer server;
    server.reply_with([](const orvu::test::RecordedRequest& request) {
        if (request.target() == "/missing.txt") {
            return Reply::http(404, "Not Found", "Content-Type: text/html\r\n",
                               "<html><body>Not Found</body></html>");
        }
        if (request.target() == "/broken.txt") {
            return Reply::http(500, "Internal Server Error", "", "");
        }
        return Reply::ok("text",
                         "Content-Type: text/plain\r\n"
                         "Content-Disposition: attachment; filename=\"book.txt\"\r\n");
    });
    struct Case {
        const char* label;
        std::string address;
        const char8_t* told;  // nullptr: a download and no box
    };
    // The refused case uses a port that unused_port reports as free, so nothing listens there and
    // the connection is refused outright.
    const Case cases[] = {
        {"missing file", server.origin() + "/missing.txt",
         u8"下载链接打不开：服务器上没有这个文件（HTTP 404）"},
        {"server error", server.origin() + "/broken.txt",
         u8"下载链接打不开：服务器出错（HTTP 500）"},
        {"refused port",
         "http://127.0.0.1:" + std::to_string(orvu::test::unused_port()) + "/book.txt",
         u8"下载链接打不开：无法连接到服务器"},
        {"file", server.origin() + "/book.txt", nullptr},
    };
    ASSERT_TRUE(open_book(0, u8"西游记", u8"西游记"));
    // Setting the hidden browser's address has the same effect as a page leading to that link.
    auto& browser = control<HiddenBrowser>(*download_window(), u8"超文本浏览框1");
    const auto& transfers = program_->downloads().transfers();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        boxes_.clear();
        // Transfers pile up across the cases, so each case counts only the ones it starts itself.
        const std::size_t transfers_before = transfers.size();
        browser.set_address(Text(c.address));
        if (c.told) {
            ASSERT_TRUE(wait_until([this] { return !boxes_.boxes().empty(); }));
            // After the first box has appeared, further events get the chance to run, so that a
            // second box would be caught by the size check.
            settle();
            ASSERT_EQ(boxes_.boxes().size(), 1u) << boxes_.texts().join(' ').toStdString();
            EXPECT_EQ(boxes_.boxes()[0].text, utf8(c.told));
            EXPECT_EQ(boxes_.boxes()[0].icon, QMessageBox::Critical);
            EXPECT_TRUE(boxes_.boxes()[0].download_window_visible);
            // A link that fails must not also leave a download behind.
            EXPECT_EQ(transfers.size(), transfers_before);
        } else {
            // The file case waits for a new transfer that has finished, not merely for one that
            // has begun.
            ASSERT_TRUE(wait_until([&transfers, transfers_before] {
                return transfers.size() > transfers_before && transfers.back()->finished();
            }));
            settle();
            EXPECT_TRUE(transfers.back()->saved());
            EXPECT_TRUE(boxes_.boxes().empty()) << boxes_.texts().join(' ').toStdString();
        }
    }
}

}  // namespace
}  // namespace orvu::app::test
