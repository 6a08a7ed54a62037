#include "app/desktop_opener.hpp"

#include <QDBusConnection>
#include <QDBusPendingCallWatcher>
#include <QDBusUnixFileDescriptor>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>

#include "app/widgets.hpp"

namespace orvu::app {

namespace {

// Long enough for the bus to start a file manager that is not running yet.
constexpr int answer_timeout_ms = 10000;

const QString portal_service = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portal_path = QStringLiteral("/org/freedesktop/portal/desktop");
const QString portal_interface = QStringLiteral("org.freedesktop.portal.OpenURI");

QDBusMessage show_items_call(const QString& path) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded)} << QString();
    return call;
}

// The portal's OpenFile and OpenDirectory are given the file itself, open, as
// a sandbox would have to; none when it cannot be opened.
std::optional<QDBusMessage> portal_file_call(const QString& method, const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    QDBusMessage call =
        QDBusMessage::createMethodCall(portal_service, portal_path, portal_interface, method);
    call << QString() << QVariant::fromValue(QDBusUnixFileDescriptor(file.handle()))
         << QVariantMap();
    return call;
}

QDBusMessage portal_uri_call(const QUrl& address) {
    QDBusMessage call = QDBusMessage::createMethodCall(portal_service, portal_path,
                                                       portal_interface, QStringLiteral("OpenURI"));
    call << QString() << address.toString(QUrl::FullyEncoded) << QVariantMap();
    return call;
}

}  // namespace

DesktopOpener::DesktopOpener(QObject* parent) : QObject(parent) {}

DesktopOpener::~DesktopOpener() = default;

void DesktopOpener::show_in_folder(const QString& path) {
    std::vector<Attempt> attempts{{show_items_call(path), {}}};
    if (auto portal = portal_file_call(QStringLiteral("OpenDirectory"), path))
        attempts.push_back({std::move(portal), {}});
    attempts.push_back({std::nullopt, QUrl::fromLocalFile(QFileInfo(path).absolutePath())});
    start(std::move(attempts),
          window_text(u8"打不开所在文件夹：这台电脑上没有能打开文件夹的程序。文件在：\n") + path);
}

void DesktopOpener::open_file(const QString& path) {
    std::vector<Attempt> attempts;
    if (auto portal = portal_file_call(QStringLiteral("OpenFile"), path))
        attempts.push_back({std::move(portal), {}});
    attempts.push_back({std::nullopt, QUrl::fromLocalFile(path)});
    start(std::move(attempts),
          window_text(u8"打不开文件：这台电脑上没有能打开它的程序。文件在：\n") + path);
}

void DesktopOpener::open_address(const QUrl& address) {
    start({{portal_uri_call(address), {}}, {std::nullopt, address}},
          window_text(u8"打不开网页：这台电脑上没有能打开网页的浏览器。网址是：\n") +
              address.toString());
}

// A new request replaces one still waiting for an answer.
void DesktopOpener::start(std::vector<Attempt> attempts, QString failure) {
    if (pending_) {
        disconnect(pending_.get(), nullptr, this, nullptr);  // its answer is no longer awaited
        pending_.release()->deleteLater();
    }
    attempts_ = std::move(attempts);
    next_ = 0;
    failure_ = std::move(failure);
    try_next();
}

void DesktopOpener::try_next() {
    if (next_ == attempts_.size()) {
        tell_failure();
        return;
    }
    const Attempt attempt = attempts_[next_++];
    if (attempt.call) {
        ask(*attempt.call);
    } else if (QDesktopServices::openUrl(attempt.url)) {
        emit done(true);
    } else {
        try_next();
    }
}

void DesktopOpener::ask(const QDBusMessage& call) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {  // no session bus at all: nothing to wait for
        try_next();
        return;
    }
    pending_ = std::make_unique<QDBusPendingCallWatcher>(bus.asyncCall(call, answer_timeout_ms));
    connect(pending_.get(), &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher* watcher) { answered(*watcher); });
}

// A service that answers without an error has taken it; the portal's own
// answer comes later as a signal and is not waited for.
void DesktopOpener::answered(QDBusPendingCallWatcher& watcher) {
    const bool taken = !watcher.isError();
    pending_.release()->deleteLater();  // it is the sender of this very signal
    if (taken) {
        emit done(true);
    } else {
        try_next();
    }
}

// From the event loop, not from within the click that asked: the box runs its
// own loop until the user closes it, and this may be gone by then.
void DesktopOpener::tell_failure() {
    QTimer::singleShot(0, this, [this, failure = failure_] {
        const QPointer<DesktopOpener> alive(this);
        show_copyable_box(failure, MessageIcon::stop);
        if (alive) emit done(false);
    });
}

}  // namespace orvu::app
