/*
 * Starts a dbus-daemon of the tests' own from a configuration written into a temporary folder,
 * reads the address it prints on a pipe, and stops and reaps it when the PrivateBus goes.
 * FakeFileManager and FakePortal each open a connection of their own name to the session bus,
 * export their public slots at a fixed object path and then take a well-known name; their
 * destructors give both up and drop that connection. The slots only record what they were asked,
 * the portal turning each passed descriptor into the path it leads to. Both connect to whatever
 * session bus Qt finds, so the private bus's address has to be the session bus's before they are
 * made.
 */
#include "private_bus.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <csignal>
#include <string>

namespace orvu::app::test {

namespace {

// A session bus that lets everyone talk and own names, with no service folders.
QByteArray configuration(const QString& folder) {
    // The daemon makes its socket inside the given folder and names it itself, so the socket goes
    // with the temporary folder and the printed address is the only way to learn it.
    return R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=)" +
           folder.toUtf8() + R"(</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";
}

// Each fake has its own named connection, and its destructor disconnects by the same name, so
// these names must differ from each other and from any other connection the tests open.
const QString file_manager_connection = QStringLiteral("fake file manager");
const QString portal_connection = QStringLiteral("fake portal");
const QString portal_path = QStringLiteral("/org/freedesktop/portal/desktop");

// Where a descriptor that was passed over the bus leads.
QString path_of(const QDBusUnixFileDescriptor& file) {
    // The /proc/self/fd link names the file the received descriptor was opened on, so a test can
    // compare it with the file it had the program open.
    return QFileInfo(QStringLiteral("/proc/self/fd/%1").arg(file.fileDescriptor())).symLinkTarget();
}

// Every call answers with this one request path; nothing is exported at it here, so it only fills
// the method's return value.
QDBusObjectPath request_handle() {
    return QDBusObjectPath(QStringLiteral("/org/freedesktop/portal/desktop/request/1_1/t"));
}

// The daemon, its standard output on a pipe; it is killed when this process
// ends, however it ends.
int start_daemon(const QString& config_path, int& output) {
    const std::string config_option = "--config-file=" + config_path.toStdString();
    int pipe_ends[2];
    // With O_CLOEXEC the pipe's own ends close at exec; only the copy made on standard output
    // reaches the daemon, and other children of this process do not inherit the pipe.
    if (pipe2(pipe_ends, O_CLOEXEC) != 0) return -1;
    const pid_t child = fork();
    if (child == 0) {
        // The kernel sends SIGKILL to the daemon when the thread that forked it dies, even if the
        // destructor never runs.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        dup2(pipe_ends[1], STDOUT_FILENO);
        // --nofork keeps the daemon as this very child, so its pid is the one killed and waited
        // for; --print-address=1 writes the address to the pipe.
        execlp("dbus-daemon", "dbus-daemon", config_option.c_str(), "--nofork", "--print-address=1",
               static_cast<char*>(nullptr));
        // Reached only when exec failed; the pipe then closes with nothing on it, and first_line
        // returns empty.
        _exit(127);
    }
    // With the parent's write end closed, the reader gets end of file once the daemon exits
    // instead of waiting for the timeout.
    close(pipe_ends[1]);
    output = pipe_ends[0];
    return child;
}

// Its first line, written once it listens; empty when none came in time.
QString first_line(int output) {
    std::string line;
    pollfd ready{output, POLLIN, 0};
    char byte = 0;
    // One byte at a time so nothing past the first line is taken; each byte waits up to 10 s, and
    // on timeout, end of file or a read error the last byte is not a newline, so the result is
    // empty.
    while (poll(&ready, 1, 10000) == 1 && read(output, &byte, 1) == 1 && byte != '\n')
        line += byte;
    return byte == '\n' ? QString::fromStdString(line) : QString();
}

}  // namespace

PrivateBus::PrivateBus() {
    const QString config_path = QDir(folder_.path()).filePath(QStringLiteral("bus.conf"));
    QFile config(config_path);
    // Without a configuration no daemon is started and the address stays empty.
    if (!config.open(QIODevice::WriteOnly) || config.write(configuration(folder_.path())) < 0)
        return;
    config.close();
    daemon_ = start_daemon(config_path, output_);
    // Fork failure returns -1 and skips the read, but output_ was still set and is closed by the
    // destructor.
    if (daemon_ > 0) address_ = first_line(output_);
}

PrivateBus::~PrivateBus() {
    if (daemon_ > 0) {
        kill(daemon_, SIGTERM);
        waitpid(daemon_, nullptr, 0);
    }
    if (output_ >= 0) close(output_);
}

FakeFileManager::FakeFileManager()
    : bus_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, file_manager_connection)) {
    // registered_ is true only when both the object and the name were taken, so tests can check it
    // before relying on the fake being reachable.
    registered_ = bus_.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), this,
                                      QDBusConnection::ExportAllSlots) &&
                  bus_.registerService(QStringLiteral("org.freedesktop.FileManager1"));
}

FakeFileManager::~FakeFileManager() {
    // Released in the reverse order of registration, the name first, then the object, then the
    // connection.
    bus_.unregisterService(QStringLiteral("org.freedesktop.FileManager1"));
    bus_.unregisterObject(QStringLiteral("/org/freedesktop/FileManager1"));
    QDBusConnection::disconnectFromBus(file_manager_connection);
}

void FakeFileManager::ShowItems(const QStringList& uris, const QString&) {
    // One entry per call, holding all URIs of that call; the startup id is ignored.
    shown << uris;
}

FakePortal::FakePortal()
    : bus_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, portal_connection)) {
    registered_ = bus_.registerObject(portal_path, this, QDBusConnection::ExportAllSlots) &&
                  bus_.registerService(QStringLiteral("org.freedesktop.portal.Desktop"));
}

FakePortal::~FakePortal() {
    bus_.unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));
    bus_.unregisterObject(portal_path);
    QDBusConnection::disconnectFromBus(portal_connection);
}

QDBusObjectPath FakePortal::OpenURI(const QString&, const QString& uri, const QVariantMap&) {
    // Records the method and the address as given; the descriptor methods below record the
    // resolved path instead.
    asked.append({QStringLiteral("OpenURI"), uri});
    return request_handle();
}

QDBusObjectPath FakePortal::OpenFile(const QString&, const QDBusUnixFileDescriptor& file,
                                     const QVariantMap&) {
    asked.append({QStringLiteral("OpenFile"), path_of(file)});
    return request_handle();
}

QDBusObjectPath FakePortal::OpenDirectory(const QString&, const QDBusUnixFileDescriptor& file,
                                          const QVariantMap&) {
    asked.append({QStringLiteral("OpenDirectory"), path_of(file)});
    return request_handle();
}

}  // namespace orvu::app::test
