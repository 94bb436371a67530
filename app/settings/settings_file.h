#pragma once
// The connection settings file: ten values, each followed by CR LF, and an
// optional eleventh, the login server host.

#include <optional>
#include <string>

namespace pelnor {

struct ConnectionSettings {
  std::string name, password, uin, icqPort;
  int proxyIndex = 0;  // ComboBox1: -1 none, 0 NONE .. 4 HTTP
  // What was typed into ComboBox1 when it is none of its items (proxyIndex is
  // -1 then); empty otherwise. Not stored in the file.
  std::string proxyTypeText;
  std::string proxyHost, proxyPort, proxyUser, proxyPass;
  bool secured = false;
  // Login server host; empty means the client's own default.
  std::string server;
};

// A login server given over the file's (the command line's --server): its
// host, and its port when given.
struct ServerAddress {
  std::string host;
  std::optional<std::string> port;  // decimal, 1-65535
};

// Writes eleven lines, the host last (an empty line for the default). Replaces
// the file through a temporary file beside it, readable and writable by its
// owner only (an old file's stricter mode stays); throws CannotCreateFile(path)
// and leaves any old file intact on failure.
void SaveSettings(const std::string& path, const ConnectionSettings& settings);

// Fills `inout` from the file. A file of ten or eleven lines (blank lines after
// them aside) gives one value per line, exactly; any other is read as
// whitespace-separated items. A file with all ten values sets the host too: to
// its eleventh value, or to the default (empty) when it has none, as files
// written before the host existed mean. The UIN and the ports lose the blanks
// and tabs around them. Values missing from a shorter file, and
// numbers that do not parse, keep their old value. Returns false, changing
// nothing, when the file cannot be opened.
bool LoadSettings(const std::string& path, ConnectionSettings& inout);

}  // namespace pelnor
