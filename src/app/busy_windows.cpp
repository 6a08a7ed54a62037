#include "app/busy_windows.hpp"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QWidget>
#include <QWindow>

namespace orvu::app {

namespace {

BusyWindows* live = nullptr;

bool is_user_input(QEvent::Type type) {
    switch (type) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::Wheel:
        case QEvent::ContextMenu:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TabletPress:
        case QEvent::TabletRelease:
        case QEvent::InputMethod: return true;
        default: return false;
    }
}

// A box that something opened during the wait is the user's to answer.
bool belongs_to_open_box(const QObject* receiver) {
    const QWidget* box = QApplication::activeModalWidget();
    if (!box) return false;
    if (const auto* widget = qobject_cast<const QWidget*>(receiver)) return widget->window() == box;
    if (const auto* window = qobject_cast<const QWindow*>(receiver)) {
        return window == box->windowHandle();
    }
    return false;
}

// Each box that is up returns from its own loop, as when the user closes it.
void close_boxes() {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<QDialog*>(window); box && box->isVisible()) box->reject();
    }
}

}  // namespace

BusyWindows::BusyWindows() {
    live = this;
    set_fetch_waiter(this);
}

BusyWindows::~BusyWindows() {
    set_fetch_waiter(nullptr);
    if (live == this) live = nullptr;
    if (fetching()) QApplication::restoreOverrideCursor();
}

void BusyWindows::end_program() {
    ending_ = true;
    close_boxes();
}

void BusyWindows::started() {
    if (fetches_++ > 0) return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    qApp->installEventFilter(this);
}

bool BusyWindows::keep_waiting() {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    return !ending_;
}

void BusyWindows::ended() {
    if (fetches_ > 1) {
        --fetches_;
        return;
    }
    // What reached the window system during the last slice is dropped too.
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    fetches_ = 0;
    qApp->removeEventFilter(this);
    QApplication::restoreOverrideCursor();
    emit fetch_finished();
}

bool BusyWindows::eventFilter(QObject* receiver, QEvent* event) {
    if (is_user_input(event->type())) return !belongs_to_open_box(receiver);
    // The window manager's close button: only the main window's ends anything.
    if (event->type() == QEvent::Close && event->spontaneous() && receiver->isWidgetType() &&
        receiver != closable_) {
        event->ignore();
        return true;
    }
    return false;
}

BusyWindows* busy_windows() {
    return live;
}

bool program_ending() {
    return live && live->ending();
}

}  // namespace orvu::app
