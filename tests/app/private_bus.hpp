#pragma once

// A D-Bus session bus of the tests' own: a dbus-daemon that offers no service
// and starts none, so that nothing the tests do reaches the desktop they run
// on, and what the program finds on its bus is what a test put there. It goes
// with the process that started it, even one that crashed. It needs no Qt
// application, so that it can be there before anything looks for a bus.

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariantMap>

namespace orvu::app::test {

class PrivateBus {
  public:
    PrivateBus();  // an empty address when dbus-daemon could not be started
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    QString address() const { return address_; }

  private:
    QTemporaryDir folder_;  // its configuration and its socket
    int daemon_ = -1;       // its process id
    int output_ = -1;       // the read end of its standard output
    QString address_;
};

// A file manager on the session bus while it lives (its own connection, as a
// file manager would have), keeping the items it was asked to show.
class FakeFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
  public:
    FakeFileManager();
    ~FakeFileManager() override;
    bool registered() const { return registered_; }
    QList<QStringList> shown;

  public slots:
    void ShowItems(const QStringList& uris, const QString& startup_id);

  private:
    QDBusConnection bus_;
    bool registered_ = false;
};

// The desktop portal's opening of files, folders and addresses, likewise: it
// keeps, by method, the path of the file it was given or the address.
class FakePortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.OpenURI")
  public:
    FakePortal();
    ~FakePortal() override;
    bool registered() const { return registered_; }
    QList<std::pair<QString, QString>> asked;  // method, path or address

  public slots:
    QDBusObjectPath OpenURI(const QString& parent_window, const QString& uri,
                            const QVariantMap& options);
    QDBusObjectPath OpenFile(const QString& parent_window, const QDBusUnixFileDescriptor& file,
                             const QVariantMap& options);
    QDBusObjectPath OpenDirectory(const QString& parent_window, const QDBusUnixFileDescriptor& file,
                                  const QVariantMap& options);

  private:
    QDBusConnection bus_;
    bool registered_ = false;
};

}  // namespace orvu::app::test
