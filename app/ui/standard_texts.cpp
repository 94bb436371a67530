/*
 * Loads and installs Qt's Russian base translation. installed_ is true only if both steps succeed,
 * and a failed load skips installation.
 */
#include "app/ui/standard_texts.h"

#include <QCoreApplication>
#include <QLibraryInfo>

namespace pelnor::ui {

RussianStandardTexts::RussianStandardTexts() {
  installed_ = translator_.load(QStringLiteral("qtbase_ru"),
                                QLibraryInfo::path(QLibraryInfo::TranslationsPath)) &&
               QCoreApplication::installTranslator(&translator_);
}

}  // namespace pelnor::ui
