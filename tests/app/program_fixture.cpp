/*
 * Builds a whole Program against the demo sites' endpoints with downloads saved in a temporary
 * folder, and gives tests the user's moves on it: reaching controls in the main and download
 * windows, searching, opening a book's download window and downloading its first link. The waits
 * go through wait_until until each effect shows, and the composite steps report failure as
 * AssertionResult or null rather than stopping the test.
 */
#include "program_fixture.hpp"

#include <QTest>

namespace orvu::app::test {

// program_ is declared last, so the sites, the save folder and its location are built before the
// program takes their endpoints, pointer and path.
ProgramTest::ProgramTest()
    : program_(std::make_unique<Program>(ProgramSettings{.endpoints = sites_.endpoints(),
                                                         .save_location = &save_location_,
                                                         .download_folder = save_folder_.path()})) {
}

ProgramTest::~ProgramTest() {
    // The program is destroyed first, while the save location it points at and the demo sites
    // still exist.
    program_.reset();
    release_search_prefixes();
    settle();
}

void ProgramTest::start() {
    program_->start();
    // An ASSERT here returns only from start, so callers such as open_book carry on after a failed
    // start.
    ASSERT_TRUE(wait_until([this] { return main().isVisible(); }));
}

SiteBox& ProgramTest::site_box() {
    return control<SiteBox>(main(), u8"组合框1");
}
QLineEdit& ProgramTest::keyword_box() {
    return control<QLineEdit>(main(), u8"编辑框1");
}
QLineEdit& ProgramTest::download_page_box() {
    return control<QLineEdit>(main(), u8"编辑框2");
}
ReportList& ProgramTest::results() {
    return control<ReportList>(main(), u8"超级列表框1");
}
QPushButton& ProgramTest::search_button() {
    return control<QPushButton>(main(), u8"按钮1");
}
ReportList& ProgramTest::links() {
    return control<ReportList>(*download_window(), u8"超级列表框1");
}

void ProgramTest::choose_site(int index) {
    site_box().setCurrentIndex(index);
}

void ProgramTest::search(const QString& keyword) {
    keyword_box().setText(keyword);
    // Clicked through QTest so the button's own click handling runs, as for a user.
    QTest::mouseClick(&search_button(), Qt::LeftButton);
}

int ProgramTest::row_with(ReportList& list, int column, const QString& text) {
    for (int row = 0; row < list.rowCount(); ++row) {
        // The first row whose cell holds the text anywhere; empty cells are skipped and -1 means
        // no row matched.
        if (list.item(row, column) && list.item(row, column)->text().contains(text)) return row;
    }
    return -1;
}

testing::AssertionResult ProgramTest::open_book(int site, const char8_t* keyword,
                                                const char8_t* title) {
    start();
    choose_site(site);
    search(utf8(keyword));
    const int row = row_with(results(), 1, utf8(title));
    if (row < 0) {
        return testing::AssertionFailure()
               << "no result holds the title among " << results().rowCount() << " rows";
    }
    double_click_row(results(), row);
    // download_window() stays null until the double-click creates the window, so it is checked
    // before isVisible.
    if (!wait_until([this] { return download_window() && download_window()->isVisible(); }))
        return testing::AssertionFailure() << "no download window showed";
    return testing::AssertionSuccess();
}

const Transfer* ProgramTest::download_first_link() {
    double_click_row(links(), 0);
    // Held by reference so the wait sees transfers added after the double-click; only the first
    // one is waited for and returned.
    const auto& transfers = program_->downloads().transfers();
    if (!wait_until([&] { return !transfers.empty() && transfers.front()->finished(); }))
        return nullptr;
    return transfers.front().get();
}

}  // namespace orvu::app::test
