#pragma once

// A saved book in GBK, which most Linux editors and readers show as nonsense,
// copied beside it as UTF-8. The book itself is never changed.

#include <QString>
#include <cstddef>

namespace orvu::app {

// Whether the file is GBK text (see is_gbk_text); false when it cannot be read.
bool is_gbk_file(const QString& path);

// "名.txt" gives "名.utf8.txt" in its folder, or the next free name after it
// (see free_file_name): no file is ever replaced. The copy is written under a
// name of its own and renamed into place once complete, so that a failure
// leaves nothing half-written.
struct Utf8Copy {
    QString path;  // empty when it failed
    std::size_t unconverted_bytes = 0;
    QString error;  // why it failed, in Chinese
};
Utf8Copy write_utf8_copy(const QString& gbk_path);

}  // namespace orvu::app
