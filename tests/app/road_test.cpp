// The whole road on each resource site, against the demo sites: a keyword, the
// result rows, the download window's link rows, and the book's file on disk.

#include <QWebEngineView>

#include "app/download_progress.hpp"
#include "app/qt_text.hpp"
#include "program_fixture.hpp"
#include "text/codepage.hpp"

namespace orvu::app::test {
namespace {

const demo::DemoBook& book_titled(const std::string& title) {
    for (const demo::DemoBook& book : demo::demo_books()) {
        if (book.title == title) return book;
    }
    throw std::runtime_error("no demo book " + title);
}

struct Road {
    int site;
    const char8_t* keyword;
    const char8_t* title;
    bool gbk_file;  // resource site 2 serves its files in GBK
};

void PrintTo(const Road& road, std::ostream* out) {
    *out << "site " << road.site + 1 << ", keyword " << reinterpret_cast<const char*>(road.keyword);
}

class RoadTest : public ProgramTest, public testing::WithParamInterface<Road> {};

TEST_P(RoadTest, KeywordToRowsToLinksToAFileOnDisk) {
    const Road road = GetParam();
    ASSERT_TRUE(open_book(road.site, road.keyword, road.title));
    ASSERT_GE(links().rowCount(), 1);
    auto& browser = control<QWebEngineView>(*download_window(), u8"超文本浏览框1");

    const Transfer* ended = download_first_link();
    ASSERT_TRUE(ended) << "no download finished";
    const Transfer& transfer = *ended;
    ASSERT_TRUE(transfer.saved()) << transfer.final_path().toStdString();

    const demo::DemoBook& book = book_titled(reinterpret_cast<const char*>(road.title));
    const std::string expected =
        road.gbk_file ? std::string(utf8_to_gbk(Text(book.text)).view()) : book.text;
    EXPECT_EQ(file_bytes(transfer.final_path()).toStdString(), expected);
    EXPECT_EQ(files_in(save_folder_.path()),
              QStringList{QFileInfo(transfer.final_path()).fileName()})
        << "nothing else is left in the folder";
    EXPECT_TRUE(transfer.final_path().startsWith(save_folder_.path()));
    EXPECT_FALSE(browser.isVisible());
    EXPECT_EQ(boxes_.boxes().size(), 1u) << "the disclaimer only: the engine showed no box";
    EXPECT_TRUE(transfer.window().status().contains(transfer.final_path()));
}

INSTANTIATE_TEST_SUITE_P(EachSite, RoadTest,
                         testing::Values(Road{0, u8"帝霸", u8"帝霸", false},
                                         Road{1, u8"红楼梦", u8"红楼梦", true},
                                         Road{2, u8"三国", u8"三国演义", false}),
                         [](const testing::TestParamInfo<Road>& info) {
                             return "site" + std::to_string(info.param.site + 1);
                         });

// A link that gives a page, not a file: the hidden browser shows it to nobody.
TEST_F(ProgramTest, ALinkToAPageSavesNothingAndShowsNothing) {
    start();
    search(utf8(u8"西游记"));
    ASSERT_GE(results().rowCount(), 1);
    double_click_row(results(), 0);
    ASSERT_TRUE(wait_until([this] { return download_window() && download_window()->isVisible(); }));
    auto& browser = control<QWebEngineView>(*download_window(), u8"超文本浏览框1");
    bool loaded = false;
    QObject::connect(&browser, &QWebEngineView::loadFinished, [&loaded](bool) { loaded = true; });
    links().set_cell(0, 2, "1201/down.html"_t);  // the download page itself: HTML
    const QStringList windows_before = visible_windows();

    double_click_row(links(), 0);
    ASSERT_TRUE(wait_until([&loaded] { return loaded; }));
    settle();
    EXPECT_TRUE(browser.url().toString().endsWith(QStringLiteral("/1201/down.html")));
    EXPECT_FALSE(browser.isVisible());
    EXPECT_EQ(visible_windows(), windows_before);
    EXPECT_EQ(boxes_.boxes().size(), 1u);

    // Then a link to the book's file: its download must be the first and only one.
    links().set_cell(0, 2, "/d/1201.txt"_t);
    double_click_row(links(), 0);
    const auto& transfers = program_->downloads().transfers();
    ASSERT_TRUE(
        wait_until([&transfers] { return !transfers.empty() && transfers[0]->finished(); }));
    EXPECT_EQ(transfers.size(), 1u);
    EXPECT_EQ(save_location_.proposed(), QStringList{utf8(u8"西游记.txt")});
    EXPECT_EQ(files_in(save_folder_.path()), QStringList{utf8(u8"西游记.txt")});
}

}  // namespace
}  // namespace orvu::app::test
