#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

namespace orvu::app {

// A file name to propose for a download, taken from what the server or the
// address suggests, that cannot leave the folder it is saved in: no path
// separators, no "." or ".." of its own, no control characters, none of the
// characters other systems forbid, no leading dot (no hidden file), at most
// max_file_name_bytes of UTF-8 with the extension kept. Nothing usable gives
// fallback_file_name.
QString safe_file_name(const QString& suggested);
// The same, or nothing when nothing usable is left: no name at all, "." or
// "..", only blanks, dots and forbidden characters, or a name that could not be
// read (a zero character, or one that stood for bytes no code page gave).
std::optional<QString> usable_file_name(const QString& suggested);

// The name to propose for a download: the one the server sent, as the engine
// read it from the response's header, else the last part of the address, else
// fallback_file_name. Safe as safe_file_name, never a partial file's name, and
// always the same for the same input. A header name the engine could only
// read byte for byte (Latin-1), as it reads GBK, is read again as GBK.
QString proposed_file_name(const QUrl& address, const QString& engine_name);

// Bytes of a name as a site sends them: UTF-8 when they are, else GBK, as the
// Chinese sites send their names; nothing when they are neither.
std::optional<QString> name_from_bytes(const QByteArray& bytes);

// The name itself when it is free, else the first free one of "name (1).ext",
// "name (2).ext"...: a download never takes the name of a file on disk or of
// another running download. A name numbered already counts on: "name (1).ext"
// taken gives "name (2).ext". The numbered name stays within
// max_file_name_bytes, its base cut if need be. taken says whether a name is
// in use.
QString free_file_name(const QString& name, const std::function<bool(const QString&)>& taken);

// The hidden name a download's bytes are written under until they are whole, in
// the folder it is saved in: random, so that no one else's file has it, and
// starting with a dot, which no proposed name does. The engine writes its own
// file beside it, with ".download" added.
QString partial_file_name(quint64 random);
// Whether a name is of that shape (the engine's ".download" included): no
// download may be saved under it.
bool is_partial_name(const QString& name);

inline constexpr int max_file_name_bytes = 200;
inline const QString fallback_file_name = QStringLiteral("download.txt");

}  // namespace orvu::app
