#pragma once

// What the window tests, the screenshot tool and the start-up benchmark share:
// a watcher that reads and closes every message box the program shows, a save
// location in a folder, a user's double-click, and waiting on the event loop.

#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <ostream>
#include <vector>

#include "app/download_window.hpp"
#include "app/downloads.hpp"
#include "app/widgets.hpp"

// Failure messages show a QString as its text.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace orvu::app::test {

// Serves the event loop until the condition holds or the time is up (a bound,
// not a measurement); gives the condition's last value.
bool wait_until(const std::function<bool()>& condition, int timeout_ms = 30000);

// Serves the event loop until what is queued now has been handled, and what
// that queued in turn, a few rounds deep: the positive sign that an event that
// must have no effect has gone through. A box that came up meanwhile runs its
// own loop, which a BoxWatcher reads and closes before this returns.
void settle(int rounds = 3);

// Serves the event loop for a while: only where time itself is the point (a
// picture of a window manager's frame, a speed to show).
void serve_events(int ms);

// A text of the source (UTF-8) as Qt's string.
QString utf8(const char8_t* text);

struct SeenBox {
    QString title;
    QString text;
    QMessageBox::Icon icon;
    bool main_window_visible;      // at the moment the box was up
    bool download_window_visible;  // idem, false when there is none
    bool copyable;                 // its text can be selected with the mouse
};

// Reads every message box that comes up and presses its OK button, as a user
// would; a given step sees each box first. Boxes run their own modal loop, so
// it polls on a timer.
class BoxWatcher {
  public:
    using Step = std::function<void(QMessageBox&)>;
    explicit BoxWatcher(Step before_closing = {}, int poll_ms = 15);
    ~BoxWatcher();
    const std::vector<SeenBox>& boxes() const { return boxes_; }
    QStringList texts() const;
    void clear() { boxes_.clear(); }

  private:
    void look();
    Step before_closing_;
    QTimer timer_;
    std::vector<SeenBox> boxes_;
};

// Saves each download in a given folder, as the proposed name unless told
// otherwise; remembers the file names proposed.
class FolderSaveLocation : public SaveLocation {
  public:
    explicit FolderSaveLocation(QString folder) : folder_(std::move(folder)) {}
    QString choose(const QString& proposed_path) override;
    const QStringList& proposed() const { return proposed_; }
    const QStringList& proposed_paths() const { return proposed_paths_; }
    bool decline = false;
    QStringList picks;  // names (or whole paths) picked in place of the proposed ones, in turn
    std::function<void()> while_open;  // run before the answer, as while a dialog is open

  private:
    QString folder_;
    QStringList proposed_;
    QStringList proposed_paths_;
};

// An engine and a download prompt made already, for a hidden browser on its own.
class MadeBrowser : public BrowserAccess {
  public:
    MadeBrowser(BrowserEngine& engine, Downloads& downloads)
        : engine_(engine), downloads_(downloads) {}
    BrowserEngine& engine() override { return engine_; }
    Downloads& downloads() override { return downloads_; }

  private:
    BrowserEngine& engine_;
    Downloads& downloads_;
};

// The names of the files in a folder, sorted.
QStringList files_in(const QString& folder);
QByteArray file_bytes(const QString& path);
void write_file(const QString& path, const QByteArray& bytes);

// Takes the place of the desktop's handler of local files (or of the schemes
// given) while it lives, and keeps what it was asked to open.
class UrlCatcher : public QObject {
    Q_OBJECT
  public:
    explicit UrlCatcher(QStringList schemes = {QStringLiteral("file")});
    ~UrlCatcher() override;
    QList<QUrl> urls;

  public slots:
    void open(const QUrl& url) { urls << url; }

  private:
    QStringList schemes_;
};

// Top-level windows that are on the screen, the ones named in except left out.
QStringList visible_windows(const QStringList& except = {});

template <typename Widget>
Widget& control(QWidget& window, const char8_t* name) {
    auto* found = window.findChild<Widget*>(utf8(name));
    if (!found) throw std::runtime_error("no control " + utf8(name).toStdString());
    return *found;
}

// A click on the row, then a double-click on it; -1: on an empty part below the rows.
void double_click_row(ReportList& list, int row);

}  // namespace orvu::app::test
