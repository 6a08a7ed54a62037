/*
 * Re-runs the current googletest test alone as a child of unshare in a private mount namespace,
 * marking the child with an environment variable so that the same call there returns inside at
 * once. The parent judges the child by its merged output and exit status: a failed unshare or a
 * skipped test becomes a skip reason, anything else short of a clean pass becomes a failure of
 * this test, and every other outcome returns an empty result that makes the macro return.
 * SmallDisk mounts a tmpfs over its temporary folder and detaches it when destroyed.
 */
#include "private_mounts.hpp"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <cerrno>
#include <cstring>
#include <unistd.h>
#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

namespace orvu::app::test {

namespace {

constexpr char inside_variable[] = "ORVU_TEST_IN_PRIVATE_MOUNTS";
// Bounds the whole child run; past it the child is killed and its output reported as a failure.
constexpr int child_deadline_ms = 100000;

QString current_test() {
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    // Gives the Suite.Name form that --gtest_filter matches, so the child runs only this test; it
    // must be called while a test runs, as info is used without a check.
    return QString::fromUtf8(info->test_suite_name()) + u'.' + QString::fromUtf8(info->name());
}

}  // namespace

PrivateMounts run_in_private_mounts() {
    // In the child the variable is set, so it carries on with the test body.
    if (qEnvironmentVariableIsSet(inside_variable)) return {true, {}};
    if (::geteuid() != 0) return {false, QStringLiteral("mounting a file system needs root")};
    const QString unshare = QStandardPaths::findExecutable(QStringLiteral("unshare"));
    if (unshare.isEmpty()) return {false, QStringLiteral("no unshare (util-linux)")};

    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(inside_variable), QStringLiteral("1"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    // Private propagation keeps the child's mounts from reaching the parent's namespace and the
    // parent's later mounts from reaching the child.
    child.start(unshare, {QStringLiteral("--mount"), QStringLiteral("--propagation"),
                          QStringLiteral("private"), QCoreApplication::applicationFilePath(),
                          QStringLiteral("--gtest_filter=") + current_test()});
    if (!child.waitForFinished(child_deadline_ms)) {
        child.kill();
        child.waitForFinished();
        ADD_FAILURE() << "the test in its own mount namespace did not end:\n"
                      << child.readAll().toStdString();
        // The failure is already recorded; an empty result still makes the macro return.
        return {};
    }
    const QString output = QString::fromLocal8Bit(child.readAll());
    // Checked before the exit status, so a namespace that cannot be made here turns into a skip,
    // not a failure.
    if (output.contains(QStringLiteral("unshare failed"))) {
        return {false, QStringLiteral("no mount namespace here: ") + output.trimmed()};
    }
    const bool ended_well = child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
    if (ended_well && output.contains(QStringLiteral("[  SKIPPED ] 1 test"))) {
        return {false, QStringLiteral("skipped in its own mount namespace:\n") + output};
    }
    // A pass needs both a clean exit and googletest's summary for exactly one passed test; a
    // filter that matched nothing would lack it.
    if (!ended_well || !output.contains(QStringLiteral("[  PASSED  ] 1 test."))) {
        ADD_FAILURE() << "in its own mount namespace:\n" << output.toStdString();
    }
    return {};
}

SmallDisk::SmallDisk(const QString& size) {
    // The size goes straight into the tmpfs options, e.g. "1M" gives "size=1M,mode=0755".
    const QByteArray options = "size=" + size.toLatin1() + ",mode=0755";
    mounted_ =
        folder_.isValid() && ::mount("tmpfs", QFile::encodeName(folder_.path()).constData(),
                                     "tmpfs", MS_NOSUID | MS_NODEV, options.constData()) == 0;
    if (!mounted_) failure_ = std::strerror(errno);
}

SmallDisk::~SmallDisk() {
    // A lazy detach succeeds even while files on it are still open; the folder itself is removed
    // afterwards, when folder_ is destroyed.
    if (mounted_) ::umount2(QFile::encodeName(folder_.path()).constData(), MNT_DETACH);
}

}  // namespace orvu::app::test
