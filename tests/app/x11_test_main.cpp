// The window tests that need a real window system: an X server (Xvfb) of their
// own, started here on a free display and stopped at the end, with Qt's xcb
// platform on it.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QByteArray>
#include <cstdio>
#include <string>

#include "window_test_run.hpp"

namespace {

// Xvfb on the first free display; it says which on a pipe (-displayfd).
class XServer {
  public:
    XServer() {
        int pipe_ends[2];
        if (::pipe(pipe_ends) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(pipe_ends[0]);
            ::freopen("/dev/null", "w", stderr);
            const std::string fd = std::to_string(pipe_ends[1]);
            ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24",
                     "-nolisten", "tcp", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(pipe_ends[1]);
        char c;
        while (pid_ > 0 && ::read(pipe_ends[0], &c, 1) == 1 && c != '\n')
            display_ += c;
        ::close(pipe_ends[0]);
    }
    ~XServer() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    bool running() const { return !display_.empty(); }
    std::string display() const { return ":" + display_; }

  private:
    pid_t pid_ = -1;
    std::string display_;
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
    return orvu::app::test::run_window_tests(argc, argv);
}
