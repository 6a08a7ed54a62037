#pragma once

#include <QString>
#include <functional>

namespace orvu::app {

// A file name to propose for a download, taken from what the server or the
// address suggests, that cannot leave the folder it is saved in: no path
// separators, no "." or ".." of its own, no control characters, none of the
// characters other systems forbid, no leading dot (no hidden file), at most
// max_file_name_bytes of UTF-8 with the extension kept. Nothing usable gives
// fallback_file_name.
QString safe_file_name(const QString& suggested);

// The name itself when it is free, else the first free one of "name (1).ext",
// "name (2).ext"...: a download never takes the name of a file on disk or of
// another running download. A name numbered already counts on: "name (1).ext"
// taken gives "name (2).ext". The numbered name stays within
// max_file_name_bytes, its base cut if need be. taken says whether a name is
// in use.
QString free_file_name(const QString& name, const std::function<bool(const QString&)>& taken);

inline constexpr int max_file_name_bytes = 200;
inline const QString fallback_file_name = QStringLiteral("download.txt");

}  // namespace orvu::app
