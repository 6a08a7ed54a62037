#include "app/file_names.hpp"

#include <QRegularExpression>
#include <algorithm>

namespace orvu::app {

namespace {

bool is_forbidden(QChar c) {
    const char16_t unit = c.unicode();
    if (unit < 0x20 || unit == 0x7f || (unit >= 0x80 && unit < 0xa0)) return true;
    if (c.category() == QChar::Other_Format || c.category() == QChar::Other_Surrogate) {
        return !c.isSurrogate();  // bidi and zero-width controls; surrogate pairs stay
    }
    return QStringView(u"/\\:*?\"<>|").contains(c);
}

// Names that some systems keep for devices, whatever the extension.
bool is_device_name(const QString& name) {
    static const QRegularExpression device(
        QStringLiteral("^(con|prn|aux|nul|com[0-9]|lpt[0-9])(\\..*)?$"),
        QRegularExpression::CaseInsensitiveOption);
    return device.match(name).hasMatch();
}

// Cuts the stem so that the whole name fits, keeping a short extension and
// never splitting a surrogate pair.
QString shortened(const QString& name) {
    if (name.toUtf8().size() <= max_file_name_bytes) return name;
    const int dot = name.lastIndexOf(u'.');
    const QString extension = dot > 0 && name.size() - dot <= 16 ? name.mid(dot) : QString();
    QString stem = name.left(name.size() - extension.size());
    const int room = max_file_name_bytes - extension.toUtf8().size();
    while (!stem.isEmpty() && stem.toUtf8().size() > room) {
        stem.chop(stem.size() >= 2 && stem.back().isLowSurrogate() ? 2 : 1);
    }
    return stem + extension;
}

// "名 (3)" is "名" counted to 3: the next name goes on from 4.
struct Counted {
    QString base;
    int last = 0;
};

Counted counted(const QString& stem) {
    static const QRegularExpression number(QStringLiteral("^(.*\\S) \\(([0-9]{1,9})\\)$"));
    const QRegularExpressionMatch match = number.match(stem);
    if (!match.hasMatch()) return {stem, 0};
    return {match.captured(1), match.captured(2).toInt()};
}

// The base is cut, in whole characters, so that the numbered name still fits.
QString numbered(QString base, int n, const QString& extension) {
    const QString suffix = QStringLiteral(" (") + QString::number(n) + QStringLiteral(")");
    const qsizetype room = max_file_name_bytes - (suffix + extension).toUtf8().size();
    while (base.toUtf8().size() > room) {
        const int cut = base.back().isLowSurrogate() ? 2 : 1;
        if (base.size() <= cut) break;
        base.chop(cut);
    }
    return base + suffix + extension;
}

}  // namespace

QString safe_file_name(const QString& suggested) {
    // Only the last part of a path counts, whichever separator it uses.
    QString name = suggested;
    const int last_separator = std::max(name.lastIndexOf(u'/'), name.lastIndexOf(u'\\'));
    name = name.mid(last_separator + 1);

    QString cleaned;
    cleaned.reserve(name.size());
    for (const QChar c : name)
        cleaned.append(is_forbidden(c) ? QChar(u'_') : c);

    // Leading dots and blanks would hide the file or make "." and "..";
    // trailing ones are dropped by other systems.
    static const QRegularExpression leading(QStringLiteral("^[.\\s]+"));
    static const QRegularExpression trailing(QStringLiteral("[.\\s]+$"));
    cleaned.remove(leading);
    cleaned.remove(trailing);
    if (cleaned.isEmpty() || cleaned.count(u'_') == cleaned.size()) return fallback_file_name;
    if (is_device_name(cleaned)) cleaned.prepend(u'_');
    return shortened(cleaned);
}

QString free_file_name(const QString& name, const std::function<bool(const QString&)>& taken) {
    if (!taken(name)) return name;
    // The extension stays at the end: "帝霸 (1).txt", not "帝霸.txt (1)".
    const int dot = name.lastIndexOf(u'.');
    const QString stem = dot > 0 ? name.left(dot) : name;
    const QString extension = dot > 0 ? name.mid(dot) : QString();
    const Counted from = counted(stem);
    for (int n = from.last + 1;; ++n) {
        const QString candidate = numbered(from.base, n, extension);
        if (!taken(candidate)) return candidate;
    }
}

}  // namespace orvu::app
