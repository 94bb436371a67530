#pragma once
// The command line of the headless mode:
//   pelnor --headless --settings FILE [--brain FILE] [--server HOST[:PORT]]
//                     [--reconnect-tick-ms N]
// The last option shortens the reconnect countdown's tick (2000 ms) for tests.

#include <chrono>
#include <optional>
#include <span>
#include <string>

namespace pelnor {

struct ServerAddress {
  std::string host;
  std::optional<std::string> port;  // decimal, 1-65535
};

struct HeadlessOptions {
  std::string settingsPath;
  std::string brainPath;
  // False: brainPath is the default brain, which may be missing.
  bool brainGiven = false;
  std::optional<ServerAddress> server;
  std::chrono::milliseconds connTick{2000};
};

// "host", "host:port", "[v6 address]" or "[v6 address]:port"; an address with
// more than one colon and no brackets is taken as a host without a port. Nothing
// when the host is empty or the port is not a number from 1 to 65535.
std::optional<ServerAddress> ParseServerAddress(const std::string& text);

// Parses the arguments after "--headless"; `defaultBrain` is used unless --brain
// is given. On bad usage returns nothing and says why in `error` (English).
std::optional<HeadlessOptions> ParseHeadlessArgs(std::span<char* const> args,
                                                 const std::string& defaultBrain,
                                                 std::string& error);

}  // namespace pelnor
