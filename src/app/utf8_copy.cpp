/*
 * Reads a GBK book whole, converts it to UTF-8 and writes the result beside it. The result goes
 * first into a hidden temporary file created exclusively, then moves into place under the first
 * free ".utf8.txt" name. Errors travel as errno values and become Chinese texts only at the end.
 */
#include "app/utf8_copy.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <string>
#include <string_view>

#include "app/file_moves.hpp"
#include "app/file_names.hpp"
#include "app/widgets.hpp"
#include "text/codepage.hpp"

namespace orvu::app {

namespace {

// 0, or the errno of the step that failed.
int read_whole(const QString& path, std::string& bytes) {
    FileDescriptor file(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) return errno;
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t got = ::read(file.get(), buffer, sizeof buffer);
        // A read of 0 bytes is the end of the file; an interrupted read is tried again rather than
        // reported.
        if (got == 0) return 0;
        if (got < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
}

// Under a hidden name of its own beside the target; 0 and the name, or the errno.
int write_temporary(const QDir& folder, const QString& target_name, std::string_view bytes,
                    QString& written) {
    // The names run ".book.utf8.txt.0.converting", then ".1.", and so on. O_EXCL makes a name that
    // is already there fail with EEXIST, which moves on to the next. Past attempt 100 that EEXIST
    // is returned.
    for (int attempt = 0;; ++attempt) {
        written = folder.filePath(
            QStringLiteral(".%1.%2.converting").arg(target_name, QString::number(attempt)));
        FileDescriptor file(::open(QFile::encodeName(written).constData(),
                                   O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        if (file.get() < 0) {
            if (errno == EEXIST && attempt < 100) continue;
            return errno;
        }
        int error = write_whole(file.get(), bytes);
        // The first error of the write, the fsync or the close is the one kept, and on any error
        // the partial file is removed.
        if (error == 0 && ::fsync(file.get()) != 0) error = errno;
        if (const int closing = file.close(); error == 0) error = closing;
        if (error != 0) QFile::remove(written);
        return error;
    }
}

Utf8Copy failure(int error) {
    return {{}, 0, file_error_text(error)};
}

}  // namespace

bool is_gbk_file(const QString& path) {
    std::string bytes;
    return read_whole(path, bytes) == 0 && is_gbk_text(bytes);
}

Utf8Copy write_utf8_copy(const QString& gbk_path) {
    std::string gbk;
    if (const int error = read_whole(gbk_path, gbk); error != 0) {
        // Not "the folder is missing": the book itself was moved or deleted.
        if (error == ENOENT) return {{}, 0, window_text(u8"原文件已不在")};
        return failure(error);
    }
    const Utf8FromGbk converted = gbk_file_to_utf8(gbk);
    const QFileInfo original(gbk_path);
    const QDir folder = original.absoluteDir();
    const QString wanted = original.completeBaseName() + QStringLiteral(".utf8.txt");
    QString written;
    if (const int error = write_temporary(folder, wanted, converted.utf8, written); error != 0)
        return failure(error);
    // A file may take the chosen name meanwhile: then the next free one.
    for (int attempt = 0;; ++attempt) {
        const QString target = folder.filePath(free_file_name(wanted, [&folder](const QString& n) {
            const QFileInfo there(folder.filePath(n));
            // A dangling symbolic link also counts as taken, since exists() follows the link and
            // would report it missing.
            return there.exists() || there.isSymLink();
        }));
        const int error = move_into_place(written, target, false);
        if (error == 0) return {target, converted.unconverted_bytes, {}};
        // Only a clash with a file that took the name since it was picked is tried again, 11 moves
        // at most, before the temporary file is dropped.
        if (error != EEXIST || attempt == 10) {
            QFile::remove(written);
            return failure(error);
        }
    }
}

}  // namespace orvu::app
