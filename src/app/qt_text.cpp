/*
 * Converts between the program's GBK Text, UTF-16 bytes and QString, with each conversion passing
 * through UTF-16 code units.
 */
#include "app/qt_text.hpp"

#include <string_view>

#include "text/codepage.hpp"

namespace orvu::app {

QString utf16_to_qstring(const Bytes& utf16) {
    return QString::fromStdU16String(utf16_value_units(utf16));
}

QString to_qstring(const Text& text) {
    return QString::fromStdU16String(gbk_to_utf16(text));
}

Text to_text(const QString& text) {
    // The QString's UTF-16 buffer is viewed in place and turned into GBK, its size giving the
    // number of code units.
    return utf16_to_gbk(std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()),
                                            static_cast<std::size_t>(text.size())));
}

}  // namespace orvu::app
