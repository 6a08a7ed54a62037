#pragma once

// How the windows wait for a page. The flows fetch on the window thread and
// wait for the answer; meanwhile both windows keep painting and answering the
// window manager, a busy cursor says why nothing reacts, and what the user
// clicks or types is dropped, not kept for afterwards: four impatient clicks on
// "搜索" are one search. The program's end is known here too: once it is
// ending, a fetch under way is given up, so the flow on the stack unwinds at
// once, showing no box and opening no window.

#include <QObject>

#include "web/fetch.hpp"

class QWidget;

namespace orvu::app {

class BusyWindows : public QObject, public FetchWaiter {
    Q_OBJECT
  public:
    BusyWindows();            // waits for every fetch of the process from now on
    ~BusyWindows() override;  // and no more
    BusyWindows(const BusyWindows&) = delete;
    BusyWindows& operator=(const BusyWindows&) = delete;

    // The one window whose close button still works while a page is awaited:
    // closing it ends the program.
    void let_close(const QWidget& window) { closable_ = &window; }

    bool fetching() const { return fetches_ > 0; }

    // From now on every fetch is given up (the one under way at its next
    // question, within a few milliseconds), and the boxes that are up are closed.
    void end_program();
    bool ending() const { return ending_; }

    void started() override;
    bool keep_waiting() override;
    void ended() override;

  signals:
    void fetch_finished();  // no fetch runs any more: what waited for one may go on

  protected:
    bool eventFilter(QObject* receiver, QEvent* event) override;

  private:
    int fetches_ = 0;
    bool ending_ = false;
    const QWidget* closable_ = nullptr;
};

// The program's busy state, for the parts that cannot be handed it: nullptr
// when no BusyWindows lives.
BusyWindows* busy_windows();

// Whether the program is ending: boxes are not shown any more.
bool program_ending();

}  // namespace orvu::app
