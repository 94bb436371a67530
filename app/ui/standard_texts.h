#pragma once
// Qt's own texts (file dialogs, message boxes, standard buttons) in Russian, from
// the translation that Qt ships, so they match the windows' language. The
// system's own texts are not touched.

#include <QTranslator>

namespace pelnor::ui {

// Installs the translation for as long as it lives; needs the application object
// and the main thread. Without the translation files the standard texts stay in
// English: that is no error.
class RussianStandardTexts final {
 public:
  RussianStandardTexts();
  RussianStandardTexts(const RussianStandardTexts&) = delete;
  RussianStandardTexts& operator=(const RussianStandardTexts&) = delete;

  bool Installed() const { return installed_; }

 private:
  QTranslator translator_;  // leaves the application when destroyed
  bool installed_ = false;
};

}  // namespace pelnor::ui
