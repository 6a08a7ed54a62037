/*
 * Moves a finished partial file to its final name. The partial file is first synced through no
 * link, then renamed with renameat2, using RENAME_NOREPLACE unless the user chose to replace.
 * Where the file system refuses that flag with EINVAL, a hard link is made instead; across file
 * systems (EXDEV) the bytes are copied into a fresh partial file beside the target, which is then
 * renamed the same way. Partial files are made exclusively under random names by create_partial.
 * Each step returns an errno value, 0 on success, which file_error_text turns into a short window
 * text.
 */
#include "app/file_moves.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "app/file_names.hpp"
#include "app/widgets.hpp"

namespace orvu::app {

namespace {

QByteArray native(const QString& path) {
    return QFile::encodeName(path);
}

// Where the file system cannot refuse to replace in the rename itself, a hard
// link can: it never replaces.
int link_without_replacing(const QByteArray& from, const QByteArray& to) {
    // link fails with EEXIST when the target name exists, so a taken name is never replaced; the
    // source name goes only once the new name is there.
    if (::link(from.constData(), to.constData()) != 0) return errno;
    ::unlink(from.constData());
    return 0;
}

int rename_file(const QString& from, const QString& to, bool replace) {
    const QByteArray source = native(from);
    const QByteArray target = native(to);
    // When replacing, flags are 0: a plain rename that takes over whatever is at the target.
    const unsigned flags = replace ? 0 : RENAME_NOREPLACE;
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), flags) == 0) {
        return 0;
    }
    const int error = errno;
    // EINVAL with RENAME_NOREPLACE means the file system cannot do the flag; a replacing rename
    // has no fallback.
    if (!replace && error == EINVAL) return link_without_replacing(source, target);
    return error;
}

int open_partial(const QString& path) {
    // O_CREAT with O_EXCL makes the name ours alone: any existing entry, a dangling link too,
    // fails with EEXIST.
    return ::open(native(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                  0666);
}

// A random name is taken only by a leftover of an earlier run, if ever.
FileDescriptor create_partial(const QString& folder, QString& path, int& error) {
    // Up to 16 random names. Only EEXIST tries another; success or any other failure returns at
    // once with error set. After 16 clashes the result is -1, error is EEXIST and path holds the
    // last name tried.
    for (int attempt = 0; attempt < 16; ++attempt) {
        path = QDir(folder).filePath(partial_file_name(QRandomGenerator::system()->generate64()));
        FileDescriptor file(open_partial(path));
        error = file.get() < 0 ? errno : 0;
        if (error != EEXIST) return FileDescriptor(file.release());
    }
    return FileDescriptor(-1);
}

// The bytes of the file on the disk, read through no link.
int sync_file(const QString& path) {
    FileDescriptor file(::open(native(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (file.get() < 0) return errno;
    struct stat status {};
    if (::fstat(file.get(), &status) != 0) return errno;
    // A folder or other non-regular file at the path is refused with EINVAL rather than synced.
    if (!S_ISREG(status.st_mode)) return EINVAL;
    return ::fsync(file.get()) == 0 ? 0 : errno;
}

// The rename itself on the disk; a folder that cannot say so has done what it can.
void sync_folder(const QString& path) {
    FileDescriptor folder(
        ::open(native(QFileInfo(path).absolutePath()).constData(), O_RDONLY | O_DIRECTORY));
    // A folder that cannot be opened or synced is passed over without error.
    if (folder.get() >= 0) ::fsync(folder.get());
}

int copy_bytes(int from, int to) {
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t got = ::read(from, buffer, sizeof buffer);
        // 0 bytes means end of file; a read cut short by a signal is retried.
        if (got == 0) return 0;
        if (got < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (const int error = write_whole(to, std::string_view(buffer, std::size_t(got))))
            return error;
    }
}

// Into a partial file of its own beside the target, then renamed.
int copy_into_place(const QString& from, const QString& to, bool replace) {
    FileDescriptor source(::open(native(from).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (source.get() < 0) return errno;
    QString copy;
    int error = 0;
    // The copy is made in the target's folder, so the final rename stays within one file system.
    FileDescriptor target = create_partial(QFileInfo(to).absolutePath(), copy, error);
    if (target.get() < 0) return error;
    error = copy_bytes(source.get(), target.get());
    if (error == 0 && ::fsync(target.get()) != 0) error = errno;
    // The close error counts only when nothing failed before it.
    if (const int closing = target.close(); error == 0) error = closing;
    if (error == 0) error = rename_file(copy, to, replace);
    if (error != 0) {
        ::unlink(native(copy).constData());
        return error;
    }
    sync_folder(to);
    ::unlink(native(from).constData());
    return 0;
}

}  // namespace

int write_whole(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t put = ::write(fd, bytes.data(), bytes.size());
        if (put < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        // A short write skips the bytes already written and writes the rest.
        bytes.remove_prefix(static_cast<std::size_t>(put));
    }
    return 0;
}

FileDescriptor::~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
}

int FileDescriptor::close() {
    const int fd = release();
    // Releasing first keeps the destructor from closing the same descriptor a second time.
    return ::close(fd) == 0 ? 0 : errno;
}

int FileDescriptor::release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

PartialFile make_partial_file(const QString& folder) {
    PartialFile made;
    FileDescriptor file = create_partial(folder, made.path, made.error);
    if (file.get() < 0) {
        made.path.clear();
        return made;
    }
    // A close error removes the new file, leaving path empty and error set.
    made.error = file.close();
    if (made.error != 0) {
        ::unlink(native(made.path).constData());
        made.path.clear();
    }
    return made;
}

int move_into_place(const QString& from, const QString& to, bool replace) {
    // The final name is given only to bytes already synced to the disk.
    if (const int error = sync_file(from); error != 0) return error;
    const int error = rename_file(from, to, replace);
    if (error == EXDEV) return copy_into_place(from, to, replace);
    if (error == 0) sync_folder(to);
    return error;
}

bool is_on_disk(const QString& path) {
    struct stat status {};
    // lstat counts a link as present even when its target is missing.
    return ::lstat(native(path).constData(), &status) == 0;
}

QString file_error_text(int error_number) {
    switch (error_number) {
        case ENOSPC:
        case EDQUOT: return window_text(u8"磁盘空间不足");
        case EACCES:
        case EPERM: return window_text(u8"没有写入权限");
        case ENOENT: return window_text(u8"文件夹已不存在");
        case EROFS: return window_text(u8"磁盘是只读的");
        case EISDIR:
        case ENOTEMPTY: return window_text(u8"那里有一个同名的文件夹");
        case EEXIST: return window_text(u8"文件已存在");
        case ENAMETOOLONG: return window_text(u8"文件名太长");
        case ELOOP: return window_text(u8"那里是一个链接");
        // Any other error falls back to the system's own message in the local encoding.
        default: return QString::fromLocal8Bit(std::strerror(error_number));
    }
}

}  // namespace orvu::app
