#pragma once

// The system's request to end (SIGTERM at shut-down or from a process manager,
// SIGINT from a terminal's Ctrl+C) ends the program the way closing its main
// window does, at any moment: during a fetch, under a box, or idle. A second
// such signal, while the first is being handled, ends the process at once.

#include <QObject>
#include <QSocketNotifier>
#include <functional>
#include <memory>

namespace orvu::app {

class EndingSignals : public QObject {
    Q_OBJECT
  public:
    // Calls end on the window thread, from its event processing, for the first
    // signal; a program that is busy fetching hears it within a few milliseconds.
    explicit EndingSignals(std::function<void()> end);
    ~EndingSignals() override;  // the signals' former handling comes back
    EndingSignals(const EndingSignals&) = delete;
    EndingSignals& operator=(const EndingSignals&) = delete;

  private:
    void heard();

    std::function<void()> end_;
    int sockets_[2] = {-1, -1};
    std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace orvu::app
