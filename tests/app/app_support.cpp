/*
 * Test helpers that drive the Qt event loop and stand in for the user and the desktop. The waits
 * serve events until a condition holds, a queue round passes or a time span ends. BoxWatcher
 * answers message boxes from a timer that fires inside their modal loops, and FolderSaveLocation
 * answers save prompts from a folder and a list of picks. UrlCatcher keeps the URLs the program
 * asks the desktop to open, and the file and widget helpers read state for assertions.
 */
#include "app_support.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <stdexcept>

namespace orvu::app::test {

bool wait_until(const std::function<bool()>& condition, int timeout_ms) {
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        // At the deadline the condition is asked once more, so one that became true during the
        // last slice of events still counts.
        if (clock.elapsed() > timeout_ms) return condition();
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        // Delivers deleteLater requests that processEvents alone can leave pending, so objects due
        // to go are gone before the condition is checked again.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

void settle(int rounds) {
    for (int round = 0; round < rounds; ++round) {
        bool through = false;
        // A zero-delay timer fires after the events posted before it; each further round catches
        // what those handlers posted in turn.
        QTimer::singleShot(0, [&through] { through = true; });  // queued behind the rest
        wait_until([&through] { return through; });
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

void serve_events(int ms) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
}

QString utf8(const char8_t* text) {
    return QString::fromUtf8(reinterpret_cast<const char*>(text));
}

namespace {

// Owned windows (the download window) count too: Qt lists them as top-level.
bool visible_named(const char* name) {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == QLatin1String(name) && widget->isVisible()) return true;
    }
    return false;
}

}  // namespace

BoxWatcher::BoxWatcher(Step before_closing, int poll_ms)
    : before_closing_(std::move(before_closing)) {
    timer_.setInterval(poll_ms);
    QObject::connect(&timer_, &QTimer::timeout, [this] { look(); });
    timer_.start();
}

BoxWatcher::~BoxWatcher() = default;

void BoxWatcher::look() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(widget);
        // The seen mark keeps a box that stays up across several polls from being recorded and
        // stepped twice.
        if (!box || !box->isVisible() || box->property("seen").toBool()) continue;
        box->setProperty("seen", true);
        boxes_.push_back({box->windowTitle(), box->text(), box->icon(), visible_named("MainWindow"),
                          visible_named("DownloadWindow"),
                          box->textInteractionFlags().testFlag(Qt::TextSelectableByMouse)});
        if (before_closing_) before_closing_(*box);
        // Only the OK button is pressed: a box without one is recorded but stays open.
        if (QAbstractButton* ok = box->button(QMessageBox::Ok)) ok->click();
    }
}

QStringList BoxWatcher::texts() const {
    QStringList texts;
    for (const SeenBox& box : boxes_)
        texts << box.text;
    return texts;
}

QString FolderSaveLocation::choose(const QString& proposed_path) {
    const QString proposed_name = QFileInfo(proposed_path).fileName();
    proposed_ << proposed_name;
    proposed_paths_ << proposed_path;
    // Runs before decline and picks are read, so it can change either one for this very answer.
    if (while_open) while_open();
    if (decline) return {};
    // QDir::filePath returns an absolute pick unchanged and otherwise joins the name to the
    // folder: folder /tmp/d with proposal /x/a.pdf and no picks gives /tmp/d/a.pdf.
    return QDir(folder_).filePath(picks.isEmpty() ? proposed_name : picks.takeFirst());
}

QStringList files_in(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

void write_file(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    // A short write is treated like a refused open and throws.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        throw std::runtime_error("could not write " + path.toStdString());
    }
}

UrlCatcher::UrlCatcher(QStringList schemes) : schemes_(std::move(schemes)) {
    for (const QString& scheme : schemes_)
        QDesktopServices::setUrlHandler(scheme, this, "open");
}

UrlCatcher::~UrlCatcher() {
    for (const QString& scheme : schemes_)
        QDesktopServices::unsetUrlHandler(scheme);
}

QByteArray file_bytes(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

void double_click_row(ReportList& list, int row) {
    QWidget* viewport = list.viewport();
    QPoint at;
    if (row >= 0) {
        // Scrolling first keeps the row's rectangle inside the viewport, where the clicks land;
        // the target cell is column 1.
        list.scrollToItem(list.item(row, 1));
        at = list.visualRect(list.model()->index(row, 1)).center();
    } else {
        // Mid-width and 3 pixels above the viewport's bottom edge.
        at = QPoint(viewport->width() / 2, viewport->height() - 3);
    }
    QTest::mouseClick(viewport, Qt::LeftButton, {}, at);
    QTest::mouseDClick(viewport, Qt::LeftButton, {}, at);
}

QStringList visible_windows(const QStringList& except) {
    QStringList names;
    // Windows that have no object name are listed by class name, and the sort keeps the order
    // stable for comparisons.
    for (QWidget* widget : QApplication::allWidgets()) {
        if (widget->isWindow() && widget->isVisible() && !except.contains(widget->objectName())) {
            names << (widget->objectName().isEmpty()
                          ? QString::fromLatin1(widget->metaObject()->className())
                          : widget->objectName());
        }
    }
    names.sort();
    return names;
}

}  // namespace orvu::app::test
