/*
 * Readies the process for the window tests in a fixed order: environment settings and a private
 * session bus before the QApplication exists, then the application, translations and test CA, then
 * every test.
 */
#include "window_test_run.hpp"

#include <gtest/gtest.h>
#include <unistd.h>
#include <QApplication>

#include "app/browser_engine.hpp"
#include "app/translations.hpp"
#include "loopback/test_server.hpp"
#include "private_bus.hpp"
#include "web/fetch.hpp"

namespace orvu::app::test {

int run_window_tests(int argc, char** argv) {
    if (geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");  // its sandbox refuses root
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    // Before anything looks for a session bus: the tests' own, empty one.
    const PrivateBus bus;
    if (bus.address().isEmpty()) {
        qWarning("no dbus-daemon: the tests would reach the desktop's own session bus");
        return 1;
    }
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address().toUtf8());
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    // Tests close windows freely; without this the event loop would quit once the last window
    // closed.
    QApplication::setQuitOnLastWindowClosed(false);
    const ChineseTexts chinese;
    // One CA file serves both the program's own fetches and the browser engine.
    const std::string ca_file = orvu::test::test_ca_file();
    set_extra_ca_file(ca_file);
    prepare_browser_engine(QString::fromStdString(ca_file));
    return RUN_ALL_TESTS();
}

}  // namespace orvu::app::test
