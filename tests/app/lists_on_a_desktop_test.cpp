// The two result lists on a desktop: a window manager activates the windows,
// the keys come from the X server. The lists open with no row selected; the
// focus arriving shows where it is and selects nothing; Enter opens only a
// selected row, and the arrow keys select.

#include <gtest/gtest.h>
#include <QApplication>
#include <QKeyEvent>
#include <QSignalSpy>
#include <functional>

#include "program_fixture.hpp"
#include "x11_server.hpp"

namespace orvu::app::test {
namespace {

// Counts the presses of a key that reach a widget: the sign that a key which
// must change nothing has been handled.
class KeyPresses : public QObject {
  public:
    KeyPresses(QWidget& widget, Qt::Key key) : key_(key) { widget.installEventFilter(this); }
    int count() const { return count_; }

  protected:
    bool eventFilter(QObject* /*watched*/, QEvent* event) override {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == key_) {
            ++count_;
        }
        return false;
    }

  private:
    Qt::Key key_;
    int count_ = 0;
};

class ListsOnADesktop : public ProgramTest {
  protected:
    void SetUp() override {
        if (!x11_window_manager_running()) {
            GTEST_SKIP() << "no window manager on the tests' X server: openbox is not installed "
                            "(scripts/install-deps.sh installs it)";
        }
    }

    // The main window active, every book of the first site listed.
    void start_with_results() {
        start();
        ASSERT_TRUE(wait_until([this] { return is_active(main()); }));
        choose_site(0);
        search(QString());
        ASSERT_GE(results().rowCount(), 2);
        ASSERT_EQ(results().selected_row(), -1);
    }

    static void type(X11Key key, bool with_shift = false) {
        ASSERT_TRUE(x11_type_key(key, with_shift)) << "the X server takes the key";
    }

    // The server sends keys to the window, and Qt has it as the active one.
    static bool is_active(QWidget& window) {
        return x11_input_focus() == window.winId() && QApplication::activeWindow() == &window;
    }

    // Keys go to the widget: to its window, and within it to the widget.
    static bool has_focus(QWidget& widget) {
        return is_active(*widget.window()) && QApplication::focusWidget() == &widget;
    }

    // Enter with no row selected does nothing at all; Down selects the row it
    // moves to, and Enter then opens that row, once.
    static void enter_opens_only_a_selected_row(ReportList& list,
                                                const std::function<bool()>& opened) {
        QSignalSpy opens(&list, &ReportList::double_clicked);
        const KeyPresses enters(list, Qt::Key_Return);
        type(X11Key::enter);
        ASSERT_TRUE(wait_until([&enters] { return enters.count() == 1; })) << "Enter reaches it";
        settle();
        EXPECT_EQ(list.selected_row(), -1);
        EXPECT_EQ(opens.count(), 0);
        EXPECT_FALSE(opened());

        type(X11Key::down);
        ASSERT_TRUE(wait_until([&list] { return list.selected_row() != -1; }));
        EXPECT_EQ(list.selected_row(), list.currentRow()) << "the row the focus moved to";
        type(X11Key::enter);
        EXPECT_TRUE(wait_until(opened));
        EXPECT_EQ(opens.count(), 1);
    }
};

TEST_F(ListsOnADesktop, FocusArrivingInTheResultsShowsWhereAndSelectsNothing) {
    ASSERT_NO_FATAL_FAILURE(start_with_results());
    QWidget other;  // a window of its own, to take the activation away
    other.setWindowTitle(QStringLiteral("other"));
    other.resize(200, 100);

    struct Arrival {
        const char* how;
        std::function<void()> before;  // the focus elsewhere
        std::function<void()> arrive;
    };
    const Arrival arrivals[] = {
        {"Tab from the search button", [this] { search_button().setFocus(); },
         [] { type(X11Key::tab); }},
        {"Shift+Tab from the site box", [this] { site_box().setFocus(); },
         [] { type(X11Key::tab, true); }},
        {"the program's setFocus", [this] { keyword_box().setFocus(); },
         [this] { results().setFocus(); }},
        {"its window activated again, the window above it gone",
         [this, &other] {
             results().setFocus();
             other.show();
             ASSERT_TRUE(wait_until([&other] { return is_active(other); }));
         },
         [&other] { other.hide(); }},
        {"Tab, once the rows chosen from by keyboard were replaced",
         [this] {
             results().setFocus();
             type(X11Key::down);
             ASSERT_TRUE(wait_until([this] { return results().selected_row() != -1; }));
             search(QString());
             search_button().setFocus();
         },
         [] { type(X11Key::tab); }},
    };
    for (const Arrival& arrival : arrivals) {
        SCOPED_TRACE(arrival.how);
        results().clearSelection();
        ASSERT_NO_FATAL_FAILURE(arrival.before());
        ASSERT_TRUE(wait_until([this] { return QApplication::focusWidget() != &results(); }));
        ASSERT_NO_FATAL_FAILURE(arrival.arrive());
        ASSERT_TRUE(wait_until([this] { return has_focus(results()); }));
        settle();
        EXPECT_EQ(results().selected_row(), -1);
        EXPECT_TRUE(results().currentIndex().isValid()) << "the focus frame is on a row";
    }
}

// The results, reached with Tab, open the download window; it comes up active
// with the focus in its list of links, none selected, and the same keys apply.
TEST_F(ListsOnADesktop, EnterOpensOnlyASelectedRowInEitherList) {
    ASSERT_NO_FATAL_FAILURE(start_with_results());
    search_button().setFocus();
    type(X11Key::tab);
    ASSERT_TRUE(wait_until([this] { return has_focus(results()); }));
    EXPECT_EQ(results().selected_row(), -1);
    ASSERT_NO_FATAL_FAILURE(enter_opens_only_a_selected_row(
        results(), [this] { return download_window() != nullptr; }));

    ASSERT_TRUE(wait_until([this] { return download_window() && has_focus(links()); }))
        << "its window, activated, puts the focus in the list";
    EXPECT_EQ(links().selected_row(), -1);
    ASSERT_GE(links().rowCount(), 2);
    const auto& transfers = program_->downloads().transfers();
    ASSERT_NO_FATAL_FAILURE(
        enter_opens_only_a_selected_row(links(), [&transfers] { return !transfers.empty(); }));
}

}  // namespace
}  // namespace orvu::app::test
