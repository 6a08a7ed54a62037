// The captions as the window system receives them: Qt must add nothing to the
// fixed texts (it appends an application display name where one is set).

#include <gtest/gtest.h>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include "app/program.hpp"
#include "app_support.hpp"
#include "demo/demo_sites.hpp"
#include "x11_server.hpp"

namespace orvu::app::test {
namespace {

// The caption once the server has it: Qt sends it with the window's creation.
QString title_on_server(QWidget& window) {
    QString title;
    wait_until([&] { return !(title = x11_window_title(window.winId())).isEmpty(); }, 5000);
    return title;
}

TEST(Captions, TheWindowSystemGetsEachCaptionExactly) {
    demo::DemoSites sites;
    QTemporaryDir folder;
    FolderSaveLocation into(folder.path());
    QStringList box_titles;
    BoxWatcher boxes([&box_titles](QMessageBox& box) { box_titles << title_on_server(box); });
    Program program(
        {.endpoints = sites.endpoints(), .save_location = &into, .download_folder = folder.path()});
    program.start();
    MainWindow& main = program.main_window();
    ASSERT_TRUE(wait_until([&main] { return main.isVisible(); }));
    EXPECT_EQ(title_on_server(main), utf8(u8"Orvu小说下载器"));

    auto& site_box = control<SiteBox>(main, u8"组合框1");
    emit site_box.activated(1);  // a pick of the user's: the site notice
    ASSERT_TRUE(wait_until([&box_titles] { return box_titles.size() == 2; }));

    control<QLineEdit>(main, u8"编辑框1").setText(utf8(u8"红楼梦"));
    control<QPushButton>(main, u8"按钮1").click();
    auto& results = control<ReportList>(main, u8"超级列表框1");
    ASSERT_TRUE(wait_until([&results] { return results.rowCount() > 0; }));
    double_click_row(results, 0);
    ASSERT_TRUE(wait_until(
        [&main] { return main.download_window() && main.download_window()->isVisible(); }));
    EXPECT_EQ(title_on_server(*main.download_window()), utf8(u8"小说下载 - Orvu云小说"));

    double_click_row(control<ReportList>(*main.download_window(), u8"超级列表框1"), 0);
    const auto& transfers = program.downloads().transfers();
    ASSERT_TRUE(wait_until([&transfers] { return !transfers.empty() && transfers[0]->saved(); }));
    DownloadProgressWindow& progress = transfers[0]->window();
    EXPECT_TRUE(
        wait_until([&] { return title_on_server(progress) == progress.windowTitle(); }, 5000))
        << title_on_server(progress).toStdString();
    EXPECT_TRUE(progress.windowTitle().endsWith(utf8(u8" - 已保存")));

    EXPECT_EQ(box_titles, (QStringList{utf8(u8"信息："), utf8(u8"信息：")}));
    release_search_prefixes();
}

}  // namespace
}  // namespace orvu::app::test
