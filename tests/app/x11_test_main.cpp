// The window tests that need a real window system: an X server (Xvfb) of their
// own, started here on a free display and stopped at the end, with a window
// manager (openbox) on it when installed, and Qt's xcb platform.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QByteArray>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "window_test_run.hpp"
#include "x11_server.hpp"

// The screen's size and depth; a test program may ask for another.
#ifndef ORVU_X11_TEST_SCREEN
#define ORVU_X11_TEST_SCREEN "1280x1024x24"
#endif

namespace {

// Runs the program with its output dropped, open descriptors inherited; gives
// the child's id, -1 when there is none.
pid_t spawn_quietly(const char* program, std::initializer_list<const char*> arguments) {
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    if (std::freopen("/dev/null", "w", stdout) == nullptr ||
        std::freopen("/dev/null", "w", stderr) == nullptr) {
        ::_exit(126);
    }
    std::vector<char*> argv{const_cast<char*>(program)};
    for (const char* argument : arguments)
        argv.push_back(const_cast<char*>(argument));
    argv.push_back(nullptr);
    ::execvp(program, argv.data());
    ::_exit(127);
}

void stop(pid_t pid) {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
}

// Xvfb on the first free display; it says which on a pipe (-displayfd).
class XServer {
  public:
    XServer() {
        int pipe_ends[2];
        if (::pipe(pipe_ends) != 0) return;
        const std::string fd = std::to_string(pipe_ends[1]);
        pid_ = spawn_quietly("Xvfb", {"-displayfd", fd.c_str(), "-screen", "0",
                                      ORVU_X11_TEST_SCREEN, "-nolisten", "tcp"});
        ::close(pipe_ends[1]);
        char c;
        while (pid_ > 0 && ::read(pipe_ends[0], &c, 1) == 1 && c != '\n')
            display_ += c;
        ::close(pipe_ends[0]);
    }
    ~XServer() { stop(pid_); }
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    bool running() const { return !display_.empty(); }
    std::string display() const { return ":" + display_; }

  private:
    pid_t pid_ = -1;
    std::string display_;
};

bool installed(std::string_view program) {
    const char* path = std::getenv("PATH");
    std::string_view folders = path ? path : "/usr/bin:/bin";
    while (!folders.empty()) {
        const std::size_t end = std::min(folders.find(':'), folders.size());
        const std::string file = std::string(folders.substr(0, end)) + "/" + std::string(program);
        if (::access(file.c_str(), X_OK) == 0) return true;
        folders.remove_prefix(std::min(end + 1, folders.size()));
    }
    return false;
}

// openbox on $DISPLAY, once it holds the screen: windows are framed, placed and
// activated by it as on a desktop. Qt reads what the manager supports when it
// connects, so this comes before the application.
class WindowManager {
  public:
    WindowManager() {
        if (!installed("openbox")) return;
        pid_ = spawn_quietly("openbox", {"--sm-disable"});
        holds_screen_ = pid_ > 0 && orvu::app::test::x11_wait_for_window_manager(
                                        [this] { return ended(); }, 20000);
    }
    ~WindowManager() { stop(pid_); }
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;

    bool installed_but_failed() const { return pid_ != -1 && !holds_screen_; }

  private:
    bool ended() {
        if (pid_ <= 0 || ::waitpid(pid_, nullptr, WNOHANG) != pid_) return false;
        pid_ = 0;  // gone, and reaped
        return true;
    }

    pid_t pid_ = -1;
    bool holds_screen_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();  // listing needs no server
    const XServer server;
    if (!server.running()) {
        std::fprintf(stderr, "no X server could be started (Xvfb, of the package xvfb)\n");
        return 1;
    }
    qputenv("DISPLAY", QByteArray::fromStdString(server.display()));
    qputenv("QT_QPA_PLATFORM", "xcb");
    const WindowManager manager;
    if (manager.installed_but_failed()) {
        std::fprintf(stderr, "openbox is installed but did not take the X server's screen\n");
        return 1;
    }
    return orvu::app::test::run_window_tests(argc, argv);
}
