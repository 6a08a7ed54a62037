// What a screen reader finds in each window, through Qt's own accessibility:
// every control named, nothing that the user cannot see.

#include <QAccessible>
#include <QProgressBar>
#include <QPushButton>
#include <QWebEngineView>
#include <vector>

#include "app/download_progress.hpp"
#include "program_fixture.hpp"

namespace orvu::app::test {
namespace {

QAccessibleInterface* reader_node(QWidget& widget) {
    return QAccessible::queryAccessibleInterface(&widget);
}

// Every node below the root, as a reader walks the tree.
std::vector<QAccessibleInterface*> below(QAccessibleInterface* root) {
    std::vector<QAccessibleInterface*> nodes;
    for (int index = 0; index < root->childCount(); ++index) {
        QAccessibleInterface* child = root->child(index);
        if (!child) continue;
        nodes.push_back(child);
        const std::vector<QAccessibleInterface*> deeper = below(child);
        nodes.insert(nodes.end(), deeper.begin(), deeper.end());
    }
    return nodes;
}

QStringList names_of_children(QAccessibleInterface* node) {
    QStringList names;
    for (int index = 0; index < node->childCount(); ++index)
        names << node->child(index)->text(QAccessible::Name);
    return names;
}

bool reaches(QAccessibleInterface* root, const QObject& object) {
    for (QAccessibleInterface* node : below(root)) {
        if (node->object() == &object) return true;
    }
    return false;
}

struct Named {
    const char8_t* control;
    const char8_t* name;
    const char8_t* description;  // nullptr: none needed
};

// Each control is a child of the window's node, with its name and description;
// no child of the window goes unnamed.
void expect_named(QWidget& window, std::initializer_list<Named> controls) {
    QAccessibleInterface* root = reader_node(window);
    ASSERT_NE(root, nullptr);
    for (const Named& expected : controls) {
        QWidget& widget = control<QWidget>(window, expected.control);
        QAccessibleInterface* node = reader_node(widget);
        EXPECT_GE(root->indexOfChild(node), 0) << utf8(expected.control).toStdString();
        EXPECT_EQ(node->text(QAccessible::Name), utf8(expected.name))
            << utf8(expected.control).toStdString();
        if (expected.description) {
            EXPECT_EQ(node->text(QAccessible::Description), utf8(expected.description))
                << utf8(expected.control).toStdString();
        }
    }
    EXPECT_EQ(root->childCount(), static_cast<int>(controls.size())) << "nothing else is there";
    for (int index = 0; index < root->childCount(); ++index) {
        EXPECT_FALSE(root->child(index)->text(QAccessible::Name).isEmpty()) << index;
    }
}

// The list's nodes are its shown headers, then each row's shown cells: the
// addresses, in the zero-width column, are not among them.
void expect_read_without_addresses(ReportList& list) {
    ASSERT_GT(list.rowCount(), 0);
    QAccessibleInterface* node = reader_node(list);
    QStringList expected{list.horizontalHeaderItem(0)->text(),
                         list.horizontalHeaderItem(1)->text()};
    for (int row = 0; row < list.rowCount(); ++row)
        expected << list.item(row, 0)->text() << list.item(row, 1)->text();
    EXPECT_EQ(names_of_children(node), expected);
    for (int index = 0; index < node->childCount(); ++index) {
        EXPECT_EQ(node->indexOfChild(node->child(index)), index);
        EXPECT_EQ(node->child(index)->parent(), node);
    }
    EXPECT_FALSE(list.item(0, 2)->text().isEmpty()) << "the flows' address is still kept";
}

using ReadersTest = ProgramTest;

TEST_F(ReadersTest, MainWindowNamesEveryControlAndLeavesOutTheAddressBox) {
    start();
    choose_site(0);
    search(utf8(u8"西游记"));
    expect_named(main(),
                 {{u8"透明标签2", u8"点击打开在线小说网", u8"在浏览器中打开在线小说网的主页"},
                  {u8"组合框1", u8"资源站", u8"搜索哪一个资源站"},
                  {u8"透明标签1", u8"By:Marel", nullptr},
                  {u8"超级列表框1", u8"搜索结果", u8"双击一条结果，列出这本书的下载链接"},
                  {u8"按钮1", u8"搜索", nullptr},
                  {u8"编辑框1", u8"关键词（书名或作者名）", nullptr}});
    EXPECT_FALSE(reaches(reader_node(main()), download_page_box())) << "编辑框2";
    expect_read_without_addresses(results());
}

TEST_F(ReadersTest, DownloadWindowNamesItsListAndLeavesOutTheBrowser) {
    ASSERT_TRUE(open_book(0, u8"西游记", u8"西游记"));

    DownloadWindow& window = *download_window();
    expect_named(window, {{u8"透明标签1", u8"一直不下载，换下载地址", nullptr},
                          {u8"超级列表框1", u8"下载链接", u8"双击一个链接下载全文"}});
    EXPECT_FALSE(reaches(reader_node(window), control<QWebEngineView>(window, u8"超文本浏览框1")));
    expect_read_without_addresses(links());
}

TEST(ProgressWindowReaders, ShowTheBarAndOnlyTheButtonsOfTheStage) {
    struct Case {
        const char* stage;
        void (*enter)(DownloadProgressWindow&);
        QStringList buttons;
    };
    const Case cases[] = {
        {"running",
         [](DownloadProgressWindow& w) { w.show_running(10, 100, 5); },
         {utf8(u8"取消")}},
        {"saved",
         [](DownloadProgressWindow& w) { w.show_saved(QStringLiteral("/tmp/帝霸.txt"), true); },
         {utf8(u8"打开"), utf8(u8"打开所在文件夹"), utf8(u8"关闭")}},
        {"failed",
         [](DownloadProgressWindow& w) { w.show_failed(utf8(u8"连接超时")); },
         {utf8(u8"重试"), utf8(u8"关闭")}},
        {"failed, no retry",
         [](DownloadProgressWindow& w) { w.show_failed(utf8(u8"文件不存在"), false); },
         {utf8(u8"关闭")}},
        {"cancelled",
         [](DownloadProgressWindow& w) { w.show_cancelled(); },
         {utf8(u8"重试"), utf8(u8"关闭")}},
    };
    for (const Case& c : cases) {
        DownloadProgressWindow window(utf8(u8"帝霸.txt"));
        c.enter(window);
        QAccessibleInterface* root = reader_node(window);
        const QStringList names = names_of_children(root);
        ASSERT_EQ(names.size(), 4) << c.stage;
        EXPECT_EQ(names.at(0), utf8(u8"帝霸.txt")) << c.stage;
        EXPECT_EQ(names.at(1), utf8(u8"下载进度")) << c.stage;
        EXPECT_EQ(names.at(2), window.status()) << c.stage;
        EXPECT_EQ(names.at(3), utf8(u8"操作")) << c.stage;
        EXPECT_EQ(names_of_children(root->child(3)), c.buttons) << c.stage;
        EXPECT_EQ(root->child(1)->role(), QAccessible::ProgressBar) << c.stage;
    }
}

}  // namespace
}  // namespace orvu::app::test
