#pragma once
// The connection settings file: ten values, each followed by CR LF.

#include <string>

namespace pelnor {

struct ConnectionSettings {
  std::string name, password, uin, icqPort;
  int proxyIndex = 0;  // ComboBox1: -1 none, 0 NONE .. 4 HTTP
  std::string proxyHost, proxyPort, proxyUser, proxyPass;
  bool secured = false;
};

// Replaces the file through a temporary file beside it; throws
// CannotCreateFile(path) and leaves any old file intact on failure.
void SaveSettings(const std::string& path, const ConnectionSettings& settings);

// Fills `inout` from the file. A file of ten lines (blank lines after them
// aside) gives one value per line, exactly; any other is read as
// whitespace-separated items. Values
// missing from the file, and numbers that do not parse, keep their old value.
// Returns false, changing nothing, when the file cannot be opened.
bool LoadSettings(const std::string& path, ConnectionSettings& inout);

}  // namespace pelnor
