#include "app/ending_signals.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iterator>

namespace orvu::app {

namespace {

constexpr int ending_signals[] = {SIGTERM, SIGINT};

// The write end, for the handler; -1 while no EndingSignals lives.
volatile std::sig_atomic_t wake_socket = -1;

// Only what is safe in a handler: one write, and the default handling back
// for a second signal.
extern "C" void on_ending_signal(int number) {
    const int socket = wake_socket;
    if (socket >= 0) {
        const char byte = static_cast<char>(number);
        [[maybe_unused]] const auto written = ::write(socket, &byte, 1);
    }
    std::signal(number, SIG_DFL);
}

// How the signals were handled before, to be put back; and whether they were
// replaced at all, so that only handling that was replaced is put back.
struct sigaction former[std::size(ending_signals)];
bool replaced[std::size(ending_signals)] = {};

// A signal whose handling could not be changed keeps its default (the process
// just ends); the system's reason goes to standard error.
void say_why(const char* doing, int number) {
    std::fprintf(stderr, "orvu: could not %s %s: sigaction: %s\n", doing, strsignal(number),
                 std::strerror(errno));
}

void handle_ending_signals() {
    struct sigaction action {};
    action.sa_handler = &on_ending_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < std::size(ending_signals); ++i) {
        replaced[i] = sigaction(ending_signals[i], &action, &former[i]) == 0;
        if (!replaced[i]) say_why("handle", ending_signals[i]);
    }
}

void restore_former_handling() {
    for (std::size_t i = 0; i < std::size(ending_signals); ++i) {
        if (!replaced[i]) continue;
        if (sigaction(ending_signals[i], &former[i], nullptr) != 0) {
            say_why("restore the former handling of", ending_signals[i]);
        }
        replaced[i] = false;
    }
}

}  // namespace

EndingSignals::EndingSignals(std::function<void()> end) : end_(std::move(end)) {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, sockets_) != 0) {
        // The signals keep their default handling: the process just ends.
        std::fprintf(stderr,
                     "orvu: the ending signals keep their default handling: socketpair: %s\n",
                     std::strerror(errno));
        return;
    }
    notifier_ = std::make_unique<QSocketNotifier>(sockets_[1], QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &EndingSignals::heard);
    wake_socket = sockets_[0];
    handle_ending_signals();
}

EndingSignals::~EndingSignals() {
    if (notifier_) restore_former_handling();
    wake_socket = -1;
    notifier_.reset();
    for (const int socket : sockets_) {
        if (socket >= 0) ::close(socket);
    }
}

void EndingSignals::heard() {
    char bytes[16];
    while (::read(sockets_[1], bytes, sizeof bytes) > 0) {
    }
    if (end_) end_();
}

}  // namespace orvu::app
