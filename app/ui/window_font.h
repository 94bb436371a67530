#pragma once

#include <QFont>

namespace pelnor::ui {

// Both windows draw in an 8-point sans-serif; a window does not pass its font on to
// the windows it owns, so each sets it.
inline QFont WindowFont() {
  QFont font(QStringLiteral("Sans Serif"));
  font.setStyleHint(QFont::SansSerif);
  font.setPointSize(8);
  return font;
}

}  // namespace pelnor::ui
