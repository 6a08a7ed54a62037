#include "app/ending_signals.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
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

// How the signals were handled before, to be put back.
struct sigaction former[std::size(ending_signals)];

void handle_ending_signals() {
    struct sigaction action {};
    action.sa_handler = &on_ending_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < std::size(ending_signals); ++i) {
        sigaction(ending_signals[i], &action, &former[i]);
    }
}

void restore_former_handling() {
    for (std::size_t i = 0; i < std::size(ending_signals); ++i) {
        sigaction(ending_signals[i], &former[i], nullptr);
    }
}

}  // namespace

EndingSignals::EndingSignals(std::function<void()> end) : end_(std::move(end)) {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, sockets_) != 0) {
        return;  // the signals keep their default handling: the process just ends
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
