#pragma once

#include <QString>

namespace orvu::app {

// Gives a finished file its final name in one step: a file replaced is never
// gone before the new one is there, and a failure leaves it as it was. replace
// false: a file that is there already stays, and the move fails with EEXIST.
// Across file systems the file is copied beside the target first, then
// renamed. Gives 0, or the errno of the step that failed.
int move_into_place(const QString& from, const QString& to, bool replace);

// Why a file could not be written or moved, in Chinese where the user can do
// something about it, else the system's own text.
QString file_error_text(int error_number);

}  // namespace orvu::app
