#pragma once
// The settings file as the headless mode reads it. Without a window there are no
// fields to fall back on, so a file that leaves any of its ten values unset, or
// whose account or ports could never log in, is refused at start instead of
// failing at every reconnect.

#include <optional>
#include <stdexcept>
#include <string>

#include "app/settings/settings_file.h"

namespace pelnor {

// what() is UTF-8, ready for standard error.
class SettingsFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reads `path` (a native file name) and applies `server` over its host and port.
// Throws SettingsFileError when the file cannot be read, or is malformed: one of
// the ten values is missing, the proxy type (-1 to 4) or "Secured" is not a
// number, or the UIN, the ICQ port or, with a proxy, the proxy port is not a
// number in its range (CheckConnectionFields); the message names the line.
ConnectionSettings LoadHeadlessSettings(const std::string& path,
                                        const std::optional<ServerAddress>& server);

}  // namespace pelnor
