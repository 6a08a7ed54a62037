// A download's window on a desktop, as the window manager holds it: closed
// while the download runs, it goes to the task bar, from where it comes back.

#include <gtest/gtest.h>

#include "app/download_progress.hpp"
#include "app_support.hpp"
#include "x11_server.hpp"

namespace orvu::app::test {
namespace {

// The X server holds the state first; Qt learns it from the window manager's
// notice a moment later, so both are waited for.
bool comes_to(QWidget& window, X11WindowState state) {
    return wait_until(
        [&] {
            const bool minimised = state == X11WindowState::iconic;
            return x11_window_state(window.winId()) == state &&
                   (state == X11WindowState::none || window.isMinimized() == minimised);
        },
        5000);
}

TEST(ProgressOnADesktop, ClosingARunningDownloadsWindowMinimisesIt) {
    if (!x11_window_manager_running()) {
        GTEST_SKIP() << "no window manager on the tests' X server: openbox is not installed "
                        "(scripts/install-deps.sh installs it)";
    }
    DownloadProgressWindow window(utf8(u8"三国演义.txt"));
    window.show_running(1000, 4000, 0);
    window.show();
    ASSERT_TRUE(comes_to(window, X11WindowState::normal));

    window.close();
    EXPECT_TRUE(comes_to(window, X11WindowState::iconic));
    EXPECT_TRUE(window.isMinimized());
    EXPECT_TRUE(window.isVisible());

    window.showNormal();
    EXPECT_TRUE(comes_to(window, X11WindowState::normal));
    EXPECT_FALSE(window.isMinimized());

    // Once the download has ended, closing its window closes it.
    window.show_failed(utf8(u8"连接中断，文件不完整"));
    window.close();
    EXPECT_TRUE(comes_to(window, X11WindowState::none));
    EXPECT_FALSE(window.isVisible());
}

}  // namespace
}  // namespace orvu::app::test
