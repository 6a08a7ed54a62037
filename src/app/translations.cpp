/*
 * Makes Chinese (China) the default locale and installs Qt's qtbase translation for it from Qt's
 * translations folder.
 */
#include "app/translations.hpp"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>

namespace orvu::app {

ChineseTexts::ChineseTexts() {
    const QLocale chinese(QLocale::Chinese, QLocale::China);
    QLocale::setDefault(chinese);
    // loaded_ is true only when the file both loaded and was installed, so the destructor removes
    // only a translator that was added.
    loaded_ = qtbase_.load(chinese, QStringLiteral("qtbase"), QStringLiteral("_"),
                           QLibraryInfo::path(QLibraryInfo::TranslationsPath)) &&
              QCoreApplication::installTranslator(&qtbase_);
}

ChineseTexts::~ChineseTexts() {
    if (loaded_) QCoreApplication::removeTranslator(&qtbase_);
}

}  // namespace orvu::app
