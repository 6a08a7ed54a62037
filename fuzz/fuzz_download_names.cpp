// Naming a download from its address and the name the engine read from the
// response's header, then finding a free name beside files already there: a
// name never leaves its folder, is never empty, "." or "..", never a partial
// file's name, and the same input always gives the same names.
//
// Input: a byte of switches (bit 0: the header name as bytes the engine read
// one a character, as it reads bytes that are not UTF-8, else as UTF-8; bit 1:
// its bytes 0x01 stand for a zero character), the address, the header name,
// then names of files already in the folder.

#include <QDir>
#include <QSet>
#include <QString>
#include <QUrl>

#include "app/file_names.hpp"
#include "fuzz_support.hpp"

namespace {

using namespace orvu;
using orvu::app::free_file_name;
using orvu::app::is_partial_name;
using orvu::app::max_file_name_bytes;
using orvu::app::proposed_file_name;

QString from(std::string_view bytes, bool latin1) {
    const auto size = static_cast<qsizetype>(bytes.size());
    return latin1 ? QString::fromLatin1(bytes.data(), size) : QString::fromUtf8(bytes.data(), size);
}

// A name that stays in the folder it is put in, whatever the folder.
void check_name(const QString& name) {
    FUZZ_CHECK(!name.isEmpty());
    FUZZ_CHECK(name != QStringLiteral(".") && name != QStringLiteral(".."));
    FUZZ_CHECK(!name.contains(u'/') && !name.contains(u'\\') && !name.contains(QChar(u'\0')));
    FUZZ_CHECK(!name.startsWith(u'.'));
    FUZZ_CHECK(!is_partial_name(name));
    FUZZ_CHECK(name.toUtf8().size() <= max_file_name_bytes);
    const QString folder = QStringLiteral("/folder");
    const QString path = QDir::cleanPath(QDir(folder).filePath(name));
    FUZZ_CHECK(path == folder + u'/' + name);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input input(data, size);
    const uint8_t switches = input.byte();
    const QUrl address(QString::fromUtf8(input.field()));
    QString engine_name = from(input.field(), (switches & 1) != 0);
    if ((switches & 2) != 0) engine_name.replace(QChar(u'\x01'), QChar(u'\0'));
    QSet<QString> taken;
    for (int i = 0; i < 8 && !input.rest().empty(); ++i)
        taken.insert(QString::fromUtf8(input.field()));

    const QString proposed = proposed_file_name(address, engine_name);
    check_name(proposed);
    FUZZ_CHECK(proposed_file_name(address, engine_name) == proposed);

    const auto is_taken = [&taken](const QString& name) { return taken.contains(name); };
    const QString free = free_file_name(proposed, is_taken);
    check_name(free);
    FUZZ_CHECK(!taken.contains(free));
    FUZZ_CHECK(free_file_name(proposed, is_taken) == free);
    return 0;
}
