#pragma once

// Opening a saved file, its folder or a web address with the desktop's own
// services, each tried in turn until one takes it: for a folder the file
// manager (org.freedesktop.FileManager1 on the session bus, which also selects
// the file), then the desktop portal, then the default handler; for a file or
// an address the portal, then the default handler. When none takes it, a box
// says so and shows the path, so that the user can copy it and open it some
// other way: a click must never end in silence.

#include <QDBusMessage>
#include <QObject>
#include <QString>
#include <QUrl>
#include <memory>
#include <optional>
#include <vector>

class QDBusPendingCallWatcher;

namespace orvu::app {

class DesktopOpener : public QObject {
    Q_OBJECT
  public:
    explicit DesktopOpener(QObject* parent = nullptr);
    ~DesktopOpener() override;

    void show_in_folder(const QString& path);
    void open_file(const QString& path);
    void open_address(const QUrl& address);

  signals:
    // The chain has ended: true when a service took it, false after the box.
    void done(bool opened);

  private:
    // A call on the session bus, or else the default handler on an address.
    struct Attempt {
        std::optional<QDBusMessage> call;
        QUrl url;
    };

    void start(std::vector<Attempt> attempts, QString failure);
    void try_next();
    void ask(const QDBusMessage& call);
    void answered(QDBusPendingCallWatcher& watcher);
    void tell_failure();

    std::vector<Attempt> attempts_;
    std::size_t next_ = 0;
    QString failure_;  // the box's text when nothing takes it
    std::unique_ptr<QDBusPendingCallWatcher> pending_;
};

}  // namespace orvu::app
