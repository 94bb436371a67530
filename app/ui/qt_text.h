#pragma once
// The one boundary between the system's 8-bit texts (Windows-1251) and Qt's strings.

#include <QString>

#include <string>

namespace pelnor::ui {

QString ToQt(const std::string& text);
std::string FromQt(const QString& text);

// A file name as the operating system spells it, for the core's file routines.
std::string NativePath(const QString& path);

}  // namespace pelnor::ui
