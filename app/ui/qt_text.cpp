/*
 * Converts between the 8-bit codepage and QString through UTF-8, and converts file names through
 * QFile's file-name encoding.
 */
#include "app/ui/qt_text.h"

#include <QFile>

#include "icq/codec/codepage.h"

namespace pelnor::ui {

QString ToQt(const std::string& text) {
  return QString::fromStdString(icq::codepage::toUtf8(text));
}

std::string FromQt(const QString& text) {
  return icq::codepage::fromUtf8(text.toStdString());
}

std::string NativePath(const QString& path) {
  return QFile::encodeName(path).toStdString();
}

}  // namespace pelnor::ui
