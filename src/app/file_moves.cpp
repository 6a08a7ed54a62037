#include "app/file_moves.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "app/widgets.hpp"

namespace orvu::app {

namespace {

std::filesystem::path native(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

// Where the file system cannot refuse to replace in the rename itself, a hard
// link can: it never replaces.
int link_without_replacing(const QByteArray& from, const QByteArray& to) {
    if (::link(from.constData(), to.constData()) != 0) return errno;
    ::unlink(from.constData());
    return 0;
}

int rename_file(const QString& from, const QString& to, bool replace) {
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    const unsigned flags = replace ? 0 : RENAME_NOREPLACE;
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), flags) == 0) {
        return 0;
    }
    const int error = errno;
    if (!replace && error == EINVAL) return link_without_replacing(source, target);
    return error;
}

// The copy is made beside the target under a name of its own, so that the
// target is only ever replaced by a rename.
int copy_into_place(const QString& from, const QString& to, bool replace) {
    const QString copy = QFileInfo(to).absoluteDir().filePath(
        QStringLiteral(".") + QFileInfo(to).fileName() + QStringLiteral(".copy"));
    std::error_code error;
    std::filesystem::copy_file(native(from), native(copy),
                               std::filesystem::copy_options::overwrite_existing, error);
    if (error) {
        QFile::remove(copy);
        return error.value();
    }
    if (const int failed = rename_file(copy, to, replace); failed != 0) {
        QFile::remove(copy);
        return failed;
    }
    QFile::remove(from);
    return 0;
}

}  // namespace

int move_into_place(const QString& from, const QString& to, bool replace) {
    const int error = rename_file(from, to, replace);
    return error == EXDEV ? copy_into_place(from, to, replace) : error;
}

QString file_error_text(int error_number) {
    switch (error_number) {
        case ENOSPC:
        case EDQUOT: return window_text(u8"磁盘空间不足");
        case EACCES:
        case EPERM: return window_text(u8"没有权限");
        case ENOENT: return window_text(u8"文件夹不存在");
        case EROFS: return window_text(u8"磁盘是只读的");
        case EISDIR:
        case ENOTEMPTY: return window_text(u8"那里有一个同名的文件夹");
        case EEXIST: return window_text(u8"文件已存在");
        case ENAMETOOLONG: return window_text(u8"文件名太长");
        default: return QString::fromLocal8Bit(std::strerror(error_number));
    }
}

}  // namespace orvu::app
