#pragma once

#include <string>

// A test that mounts file systems of its own (a small tmpfs for a full disk, a
// second file system for a move) runs again in a process of its own, in a
// private mount namespace made by util-linux's unshare: what it mounts is seen
// by it and the browser engine it starts, by nothing else, and goes with it.
// That needs root; elsewhere the test is skipped.

#include <QString>
#include <QTemporaryDir>

namespace orvu::app::test {

struct PrivateMounts {
    bool inside = false;  // this process is the one in the namespace: the test goes on
    QString skip_reason;  // not empty: the test cannot run here
};

// In the test's process: runs the current test in the namespace and reports
// its outcome as this test's (inside false). In the namespace: inside true.
PrivateMounts run_in_private_mounts();

// A tmpfs of the given size on a new folder, unmounted when it goes.
class SmallDisk {
  public:
    explicit SmallDisk(const QString& size);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    bool mounted() const { return mounted_; }
    // Why the mount failed: the system's words.
    std::string failure() const { return failure_; }
    QString path() const { return folder_.path(); }
    QString filePath(const QString& name) const { return folder_.filePath(name); }

  private:
    QTemporaryDir folder_;
    bool mounted_ = false;
    std::string failure_;
};

}  // namespace orvu::app::test

// Runs the rest of the test in a private mount namespace, or skips it.
#define ORVU_IN_PRIVATE_MOUNTS()                                                               \
    do {                                                                                       \
        const ::orvu::app::test::PrivateMounts mounts_ =                                       \
            ::orvu::app::test::run_in_private_mounts();                                        \
        if (!mounts_.skip_reason.isEmpty()) GTEST_SKIP() << mounts_.skip_reason.toStdString(); \
        if (!mounts_.inside) return;                                                           \
    } while (false)
