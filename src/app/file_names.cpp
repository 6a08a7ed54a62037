#include "app/file_names.hpp"

#include <QRegularExpression>
#include <QStringView>
#include <algorithm>

#include "app/qt_text.hpp"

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

// A zero character, or the mark a decoder leaves where bytes made no sense.
bool is_unreadable(const QString& name) {
    return name.contains(QChar(u'\0')) || name.contains(QChar(QChar::ReplacementCharacter));
}

// The engine reads header bytes that are not UTF-8 one byte a character: such
// a name is its bytes again, which a Chinese site sends as GBK.
QString reread(const QString& engine_name) {
    bool high = false;
    for (const QChar c : engine_name) {
        if (c.unicode() > 0xff) return engine_name;
        high = high || c.unicode() >= 0x80;
    }
    if (!high) return engine_name;
    return name_from_bytes(engine_name.toLatin1()).value_or(engine_name);
}

// The last part of the address's path, its escapes undone.
QString address_name(const QUrl& address) {
    const QByteArray path = address.path(QUrl::FullyEncoded).toLatin1();
    const QByteArray last = path.mid(path.lastIndexOf('/') + 1);
    return name_from_bytes(QByteArray::fromPercentEncoding(last)).value_or(QString());
}

constexpr QStringView partial_prefix = u".orvu-";

}  // namespace

std::optional<QString> name_from_bytes(const QByteArray& bytes) {
    const QString utf8 = QString::fromUtf8(bytes);
    if (utf8.toUtf8() == bytes) return utf8;
    if (bytes.contains('\0')) return std::nullopt;
    const Text gbk(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    const QString read = to_qstring(gbk);
    if (is_unreadable(read) || to_text(read) != gbk) return std::nullopt;
    return read;
}

QString safe_file_name(const QString& suggested) {
    return usable_file_name(suggested).value_or(fallback_file_name);
}

QString proposed_file_name(const QUrl& address, const QString& engine_name) {
    if (std::optional<QString> sent = usable_file_name(reread(engine_name))) return *sent;
    if (std::optional<QString> named = usable_file_name(address_name(address))) return *named;
    return fallback_file_name;
}

QString partial_file_name(quint64 random) {
    return partial_prefix.toString() + QStringLiteral("%1.part").arg(random, 16, 16, QChar(u'0'));
}

bool is_partial_name(const QString& name) {
    return name.startsWith(partial_prefix);
}

std::optional<QString> usable_file_name(const QString& suggested) {
    if (is_unreadable(suggested)) return std::nullopt;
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
    if (cleaned.isEmpty() || cleaned.count(u'_') == cleaned.size()) return std::nullopt;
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
