#pragma once

#include <QString>
#include <string_view>

namespace orvu::app {

// A file descriptor, closed when it goes.
class FileDescriptor {
  public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor();
    int get() const { return fd_; }
    // Closing is the last write's chance to fail (a full disk over NFS): 0 or the errno.
    int close();
    int release();  // the descriptor, no longer closed here

  private:
    int fd_;
};

// A new empty file under a partial file's name (see partial_file_name) in the
// folder, made exclusively and never through a link: the path, or the errno
// when it could not be made.
struct PartialFile {
    QString path;
    int error = 0;
};
PartialFile make_partial_file(const QString& folder);

// Gives a finished file its final name in one rename, once its bytes are on
// the disk: a file replaced is never gone before the new one is there, and a
// failure leaves it as it was. replace false: a file that is there already (a
// link too) stays, and the move fails with EEXIST; replace true: what is there
// is replaced, a link itself and never what it leads to. Across file systems
// the bytes are copied into a new partial file beside the target, every write
// checked, then renamed; a failed copy removes only itself. Gives 0, or the
// errno of the step that failed.
int move_into_place(const QString& from, const QString& to, bool replace);

// Writes all the bytes, again after an interrupted or short write: 0, or the
// errno of the write that failed.
int write_whole(int fd, std::string_view bytes);

// Whether anything is at the path, a dangling link too.
bool is_on_disk(const QString& path);

// Why a file could not be written or moved, in Chinese where the user can do
// something about it, else the system's own text.
QString file_error_text(int error_number);

}  // namespace orvu::app
