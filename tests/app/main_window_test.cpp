// The main window as the user meets it: its layout, its state at start, the
// notices, the home-page link, and how it routes double-clicks.

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QHeaderView>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QUrl>

#include "app/lifecycle.hpp"
#include "app/qt_text.hpp"
#include "program_fixture.hpp"
#include "sites/catalogue.hpp"

namespace orvu::app::test {
namespace {

// One expected control: its object name, the class name its meta-object reports, and its geometry
// within the main window.
struct Placed {
    const char8_t* name;
    const char* kind;
    QRect geometry;
};

// The main window is 575 pixels high, frame included: more than a small or
// highly scaled screen offers.
TEST(Placement, CentredUnlessTheScreenIsSmallerThenTheCaptionBarStaysOnIt) {
    struct Case {
        const char* what;
        QRect room;  // the screen's available geometry
        QPoint expected;
    };
    // Only the 240 by 575 size matters here: none of the expected points depends on the window's
    // 50,50 origin.
    const QRect window(50, 50, 240, 575);
    // Each point centres the window where it fits and clamps it to the room's top-left otherwise.
    // For 1920 by 1080: x = (1920 - 240) / 2 = 840, y = (1080 - 575) / 2 = 252.5, rounded down to
    // 252. With a 32-pixel panel: 32 + (1048 - 575) / 2 gives 268. On the second screen x = 1920 +
    // (800 - 240) / 2 = 2200, while y stays 0 because 500 is less than 575.
    const Case cases[] = {
        {"room to spare", QRect(0, 0, 1920, 1080), QPoint(840, 252)},
        {"a panel above", QRect(0, 32, 1920, 1048), QPoint(840, 268)},
        {"too low", QRect(0, 0, 1024, 480), QPoint(392, 0)},
        {"too low, below a panel", QRect(0, 28, 1024, 452), QPoint(392, 28)},
        {"too narrow and too low", QRect(0, 0, 200, 400), QPoint(0, 0)},
        {"a second screen to the right", QRect(1920, 0, 800, 500), QPoint(2200, 0)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(centred_position(window, c.room), c.expected) << c.what;
    }
}

TEST(Disclaimer, EightLinesJoinedByCrLf) {
    // The address comes out as its host alone, with no scheme, port or trailing slash; the group
    // number is inserted as given.
    const Text text = disclaimer_text("987654"_t, "https://novels.example:8443/"_t);
    EXPECT_EQ(to_qstring(text), utf8(u8"声明:\r\n"
                                     u8"本软件只是对接网络资源，本软件不保存任何小说，请用户下载完"
                                     u8"小说24小时内彻底删除下载文件\r\n"
                                     u8"\r\n"
                                     u8"小说交流群：987654\r\n"
                                     u8"\r\n"
                                     u8"作者:Marel\r\n"
                                     u8"\r\n"
                                     u8"官网:novels.example"));
}

using MainWindowTest = ProgramTest;

TEST_F(MainWindowTest, ControlsSitAtTheirPlacesInCreationOrder) {
    const Placed expected[] = {
        {u8"透明标签2", "orvu::app::PressableLabel", {8, 8, 120, 24}},
        {u8"组合框1", "orvu::app::SiteBox", {136, 8, 88, 24}},
        {u8"透明标签1", "QLabel", {16, 520, 200, 32}},
        {u8"编辑框2", "QLineEdit", {280, 72, 280, 24}},
        {u8"超级列表框1", "orvu::app::ReportList", {8, 144, 216, 381}},
        {u8"按钮1", "QPushButton", {72, 88, 96, 40}},
        {u8"编辑框1", "QLineEdit", {40, 40, 160, 32}},
    };
    // A QObject's children list keeps the order they were added, so the named widgets collected
    // here are in creation order.
    QStringList created;
    for (QObject* child : main().children()) {
        if (child->isWidgetType() && !child->objectName().isEmpty()) created << child->objectName();
    }
    QStringList names;
    for (const Placed& placed : expected) {
        names << utf8(placed.name);
        const auto& widget = control<QWidget>(main(), placed.name);
        EXPECT_EQ(widget.geometry(), placed.geometry) << utf8(placed.name).toStdString();
        EXPECT_STREQ(widget.metaObject()->className(), placed.kind);
    }
    // Only the first entries are compared, so further named children created later do not fail the
    // test.
    EXPECT_EQ(created.mid(0, names.size()), names);

    EXPECT_EQ(main().windowTitle(), utf8(u8"Orvu小说下载器"));
    // Equal minimum and maximum sizes mean the window cannot be resized.
    EXPECT_EQ(main().minimumSize(), main().maximumSize()) << "the frame is fixed";
    EXPECT_GE(main().width(), 224);
    EXPECT_GE(main().height(), 552) << "the client area holds every visible control";
    EXPECT_FALSE(main().windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(main().windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(main().windowIcon().isNull());
    // This control is created but placed outside the window's client area, so the user never sees
    // it.
    EXPECT_FALSE(main().rect().intersects(download_page_box().geometry()))
        << "编辑框2 lies outside the client area";
}

TEST_F(MainWindowTest, LabelsAndButtonCarryTheirTextsAndColours) {
    struct LabelCase {
        const char8_t* name;
        const char8_t* text;
        QColor colour;
        Qt::Alignment alignment;
    };
    // The text, colour and alignment of both labels are checked.
    const LabelCase labels[] = {
        {u8"透明标签2", u8"点击打开在线小说网", QColor(255, 0, 255),
         Qt::AlignLeft | Qt::AlignVCenter},
        {u8"透明标签1", u8"By:Marel", QColor(255, 0, 0), Qt::AlignCenter},
    };
    for (const LabelCase& label : labels) {
        const auto& widget = control<QLabel>(main(), label.name);
        EXPECT_EQ(widget.text(), utf8(label.text));
        EXPECT_EQ(widget.palette().color(QPalette::WindowText), label.colour);
        EXPECT_EQ(widget.alignment(), label.alignment);
        // Without auto-fill the label paints no background of its own, so the window shows through
        // it.
        EXPECT_FALSE(widget.autoFillBackground()) << "transparent";
    }
    EXPECT_EQ(search_button().text(), utf8(u8"搜索"));
    // If the button were a default button, Enter anywhere in the window would press it.
    EXPECT_FALSE(search_button().isDefault());
}

TEST_F(MainWindowTest, ResultListHasItsColumnsAndSettings) {
    ReportList& list = results();
    // The address column is zero pixels wide: it holds each row's address without showing it.
    const std::pair<const char8_t*, int> columns[] = {
        {u8"序", 35}, {u8"书名/作者名", 180}, {u8"地址", 0}};
    ASSERT_EQ(list.columnCount(), 3);
    for (int index = 0; index < 3; ++index) {
        EXPECT_EQ(list.horizontalHeaderItem(index)->text(), utf8(columns[index].first));
        EXPECT_EQ(list.columnWidth(index), columns[index].second);
    }
    EXPECT_TRUE(list.showGrid());
    EXPECT_EQ(list.selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_EQ(list.selectionMode(), QAbstractItemView::SingleSelection);
    EXPECT_EQ(list.editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_FALSE(list.isSortingEnabled());
    EXPECT_FALSE(list.verticalHeader()->isVisible());
}

// start() is not called here, so this is the state right after creation, before the disclaimer
// comes up.
TEST_F(MainWindowTest, StartsOnTheFirstSiteWithTheSampleKeywordAndNoNotice) {
    ASSERT_EQ(site_box().count(), 3);
    EXPECT_EQ(site_box().itemText(0), utf8(u8"资源站1"));
    EXPECT_EQ(site_box().itemText(1), utf8(u8"资源站2"));
    EXPECT_EQ(site_box().itemText(2), utf8(u8"资源站3"));
    EXPECT_EQ(site_box().current_item(), 0);
    EXPECT_FALSE(site_box().isEditable());
    EXPECT_EQ(keyword_box().text(), utf8(u8"帝霸"));
    EXPECT_TRUE(download_page_box().text().isEmpty());
    EXPECT_EQ(results().rowCount(), 0);
    EXPECT_EQ(results().selected_row(), -1);
    // Lets queued events run so that a box shown late would still be counted.
    settle();
    EXPECT_TRUE(boxes_.boxes().empty());
}

TEST_F(MainWindowTest, DisclaimerComesBeforeTheWindowWhichIsThenCentred) {
    EXPECT_TRUE(search_prefix_site1.empty());
    start();
    ASSERT_EQ(boxes_.boxes().size(), 1u);
    const SeenBox& box = boxes_.boxes()[0];
    EXPECT_EQ(box.title, utf8(u8"信息："));
    EXPECT_EQ(box.icon, QMessageBox::NoIcon);
    EXPECT_FALSE(box.main_window_visible);
    // The box shows the text with plain line feeds, whereas disclaimer_text returns CR LF; seven
    // line feeds make eight lines.
    EXPECT_TRUE(box.text.startsWith(utf8(u8"声明:\n本软件只是对接网络资源")));
    EXPECT_EQ(box.text.count(u'\n'), 7);
    EXPECT_FALSE(search_prefix_site1.empty()) << "the prefixes are set at creation";

    // Centre-to-centre distances are allowed one pixel, since halving an odd difference rounds.
    const QRect screen = main().screen()->availableGeometry();
    EXPECT_LE(std::abs(main().frameGeometry().center().x() - screen.center().x()), 1);
    EXPECT_LE(std::abs(main().frameGeometry().center().y() - screen.center().y()), 1);
}

// Picks through the dropped-down list, the way a user makes them.
void pick_from_list(SiteBox& box, int index) {
    // Going through the popup and clicking the item's centre makes the pick the same way a user's
    // mouse pick is made. An ASSERT failing here returns only from this helper.
    box.showPopup();
    QAbstractItemView& view = *box.view();
    ASSERT_TRUE(wait_until([&view] { return view.isVisible(); }));
    const QRect item = view.visualRect(view.model()->index(index, 0));
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, item.center());
}

TEST_F(MainWindowTest, EveryPickShowsItsSiteNoticeTheSameItemAgainIncluded) {
    start();
    boxes_.clear();
    // Indices 1 and 0 each appear twice in a row, to check that picking the item that is already
    // current still brings up its notice.
    const std::pair<int, const char8_t*> picks[] = {
        {1, u8"这个资源站有10秒搜索间隔"},
        {1, u8"这个资源站有10秒搜索间隔"},
        {0, u8"这个资源站没有搜索间隔"},
        {0, u8"这个资源站没有搜索间隔"},
        {2, u8"这个资源站有点问题，没搜索出来再搜下，下载的时候多等会"},
    };
    // A keyword is set first so the last check can show that picking a site leaves it untouched.
    keyword_box().setText(utf8(u8"红楼梦"));
    for (const auto& [index, notice] : picks) {
        const std::size_t before = boxes_.boxes().size();
        pick_from_list(site_box(), index);
        // Waits for exactly one new box per pick, so a pick that showed two would fail the wait.
        ASSERT_TRUE(wait_until([&] { return boxes_.boxes().size() == before + 1; }))
            << "pick " << index;
        const SeenBox& box = boxes_.boxes().back();
        EXPECT_EQ(box.text, utf8(notice));
        EXPECT_EQ(box.title, utf8(u8"信息："));
        EXPECT_EQ(box.icon, QMessageBox::NoIcon);
        EXPECT_EQ(site_box().current_item(), index);
    }
    settle();
    // After settling, the total still equals the number of picks: no notice came late or twice.
    EXPECT_EQ(boxes_.boxes().size(), std::size(picks));
    EXPECT_EQ(keyword_box().text(), utf8(u8"红楼梦"));
}

// QDesktopServices calls a URL handler's method by name, so the method must be a slot; that needs
// Q_OBJECT and the moc include further down.
class UrlRecorder : public QObject {
    Q_OBJECT
  public:
    QList<QUrl> opened;
  public slots:
    void open(const QUrl& url) { opened << url; }
};

TEST_F(MainWindowTest, PressingTheLinkLabelOpensTheHomePageBeforeRelease) {
    start();
    UrlRecorder recorder;
    // With both schemes routed to the recorder, no real browser is launched while the label is
    // pressed.
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &recorder, "open");
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &recorder, "open");
    auto& label = control<QLabel>(main(), u8"透明标签2");
    QTest::mousePress(&label, Qt::RightButton);
    settle();
    EXPECT_TRUE(recorder.opened.isEmpty()) << "only the left button opens it";
    // The address is expected on the press itself, before any release is sent.
    QTest::mousePress(&label, Qt::LeftButton);
    ASSERT_TRUE(wait_until([&recorder] { return !recorder.opened.isEmpty(); }));
    EXPECT_EQ(recorder.opened[0], QUrl(to_qstring(home_page_address())));
    QTest::mouseRelease(&label, Qt::LeftButton);
    settle();
    // Releasing the button opens nothing more.
    EXPECT_EQ(recorder.opened.size(), 1);
    // With the handlers removed, the next press goes to the system's own handling of URLs.
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    EXPECT_EQ(label.cursor().shape(), Qt::PointingHandCursor) << "it is a link";

    // With no browser to open it, a box says so and shows the address to copy.
    boxes_.clear();
    QTest::mousePress(&label, Qt::LeftButton);
    ASSERT_TRUE(wait_until([this] { return !boxes_.boxes().empty(); }));
    settle();
    ASSERT_EQ(boxes_.boxes().size(), 1u);
    EXPECT_TRUE(boxes_.boxes()[0].text.endsWith(to_qstring(home_page_address())))
        << boxes_.boxes()[0].text.toStdString();
    EXPECT_EQ(boxes_.boxes()[0].icon, QMessageBox::Critical);
    EXPECT_TRUE(boxes_.boxes()[0].copyable);
}

TEST_F(MainWindowTest, SearchFillsTheListAndAHeaderClickSortsNothing) {
    start();
    choose_site(1);
    // An empty keyword is used so the list gets enough rows to show whether clicking the header
    // reorders them.
    search(QString());  // an empty keyword lists every book
    ASSERT_GE(results().rowCount(), 3);
    QStringList before;
    for (int row = 0; row < results().rowCount(); ++row)
        before << results().item(row, 1)->text();
    EXPECT_EQ(results().item(0, 0)->text(), QStringLiteral("1"));
    EXPECT_FALSE(results().item(0, 2)->text().isEmpty()) << "the address is there, unseen";

    // A row is selected first to check that header clicks also leave the selection alone.
    results().selectRow(1);
    QHeaderView& header = *results().horizontalHeader();
    // Section 0 is clicked twice, so both sort directions on that column would have been tried had
    // sorting been on.
    for (int section : {0, 1, 0}) {
        QTest::mouseClick(header.viewport(), Qt::LeftButton, {},
                          QPoint(header.sectionViewportPosition(section) + 5, header.height() / 2));
    }
    QStringList after;
    for (int row = 0; row < results().rowCount(); ++row)
        after << results().item(row, 1)->text();
    EXPECT_EQ(after, before);
    EXPECT_EQ(results().selected_row(), 1);
}

TEST_F(MainWindowTest, DoubleClickWithNoRowSelectedDoesNothing) {
    start();
    search(utf8(u8"帝霸"));
    ASSERT_GE(results().rowCount(), 1);
    // Boxes from start-up are cleared so that only a box caused by the double-click would count.
    boxes_.clear();
    double_click_row(results(), -1);
    settle();
    EXPECT_EQ(download_window(), nullptr);
    EXPECT_TRUE(download_page_box().text().isEmpty());
    EXPECT_TRUE(boxes_.boxes().empty());
}

}  // namespace
}  // namespace orvu::app::test

#include "main_window_test.moc"

namespace orvu::app::test {
namespace {

// Tab walks the controls as they are laid out, the hidden edit box never among
// them; the keyword box has the focus at start, its text selected. In both
// lists the focus arriving selects nothing and Enter then opens nothing; Down
// selects, and Enter opens the selected row as a double-click does.
TEST_F(MainWindowTest, TheKeyboardReachesEveryControlAndOpensRows) {
    start();
    // Made active explicitly so that focus changes and key clicks reach the window in the test
    // environment.
    QApplication::setActiveWindow(&main());
    ASSERT_TRUE(wait_until([this] { return QApplication::focusWidget() == &keyword_box(); }));
    EXPECT_EQ(keyword_box().selectedText(), utf8(u8"帝霸"));

    std::vector<QWidget*> reached;
    // Four Tabs go from the keyword box through the other three reachable controls and back to it.
    for (int i = 0; i < 4; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        reached.push_back(QApplication::focusWidget());
    }
    const std::vector<QWidget*> layout_order = {&search_button(), &results(), &site_box(),
                                                &keyword_box()};
    EXPECT_EQ(reached, layout_order);
    EXPECT_EQ(download_page_box().focusPolicy(), Qt::NoFocus);
    EXPECT_FALSE(search_button().isDefault());

    // The button, Space to search every book, Tab into the results.
    keyword_box().clear();
    QTest::keyClick(&keyword_box(), Qt::Key_Tab);
    QTest::keyClick(&search_button(), Qt::Key_Space);
    ASSERT_TRUE(wait_until([this] { return results().rowCount() > 1; }));
    QTest::keyClick(&search_button(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), &results());
    EXPECT_EQ(results().selected_row(), -1);
    // Return is sent to the list while no row is selected.
    QTest::keyClick(&results(), Qt::Key_Return);
    settle();
    EXPECT_EQ(download_window(), nullptr);
    EXPECT_EQ(results().selected_row(), -1);

    QTest::keyClick(&results(), Qt::Key_Down);
    EXPECT_NE(results().selected_row(), -1);
    QTest::keyClick(&results(), Qt::Key_Return);
    ASSERT_TRUE(wait_until([this] { return download_window() && download_window()->isVisible(); }));
    ASSERT_GE(links().rowCount(), 2);
    EXPECT_EQ(download_window()->focusWidget(), &links()) << "the list has the focus in its window";
    EXPECT_EQ(links().selected_row(), -1);

    // Key_Enter is used here, where the results list got Key_Return.
    QTest::keyClick(&links(), Qt::Key_Enter);
    settle();
    EXPECT_TRUE(program_->downloads().transfers().empty());
    QTest::keyClick(&links(), Qt::Key_Down);
    EXPECT_NE(links().selected_row(), -1);
    QTest::keyClick(&links(), Qt::Key_Enter);
    // A transfer appearing shows that Enter opened the selected link.
    EXPECT_TRUE(wait_until([this] { return !program_->downloads().transfers().empty(); }));
}

// Tab leaves a list that has rows, one selected or none, for the next control,
// the selection as it was: it walks controls, not cells.
TEST_F(MainWindowTest, TabLeavesAFilledListAsItWas) {
    start();
    QApplication::setActiveWindow(&main());
    search(QString());
    ASSERT_GE(results().rowCount(), 2);
    // The loop runs once with no row selected and once with row 1 selected, each time checking
    // that Tab leaves the selection as it was.
    for (const int selected : {-1, 1}) {
        SCOPED_TRACE(selected);
        results().clearSelection();
        if (selected != -1) results().selectRow(selected);
        // The Tab reason makes the focus arrive as if it came by the Tab key.
        results().setFocus(Qt::TabFocusReason);
        ASSERT_EQ(QApplication::focusWidget(), &results());
        QTest::keyClick(&results(), Qt::Key_Tab);
        // The site box follows the results in the Tab order checked above.
        EXPECT_EQ(QApplication::focusWidget(), &site_box());
        EXPECT_EQ(results().selected_row(), selected);
    }
}

}  // namespace
}  // namespace orvu::app::test

namespace orvu::app::test {
namespace {

// Qt's own buttons and dialogs speak Chinese too (the tests' main loads the
// translations as the program's does).
TEST(ChineseTexts, QtsOwnButtonsAndDialogsSpeakChinese) {
    QMessageBox box;
    box.setStandardButtons(QMessageBox::Ok | QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(box.button(QMessageBox::Ok)->text(), utf8(u8"确定"));
    // Only the first character is compared, so any accelerator or suffix after it does not matter.
    EXPECT_EQ(box.button(QMessageBox::Yes)->text().left(1), utf8(u8"是"));
    QFileDialog dialog;
    // Qt's own dialog is used rather than the platform's, so its labels come from Qt's
    // translations.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    EXPECT_TRUE(dialog.labelText(QFileDialog::Accept).contains(utf8(u8"保存")))
        << dialog.labelText(QFileDialog::Accept).toStdString();
    EXPECT_TRUE(dialog.labelText(QFileDialog::Reject).contains(utf8(u8"取消")))
        << dialog.labelText(QFileDialog::Reject).toStdString();
    // The question the dialog puts before a file is replaced.
    const QString replace = QCoreApplication::translate(
        "QFileDialog", "%1 already exists.\nDo you want to replace it?");
    EXPECT_TRUE(replace.contains(utf8(u8"替换"))) << replace.toStdString();
}

}  // namespace
}  // namespace orvu::app::test
