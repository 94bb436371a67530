#pragma once
// The command line of the headless mode:
//   pelnor --headless --settings FILE [--brain FILE] [--server HOST[:PORT]]
//                     [--reconnect-tick-ms N]
//                     [--explain] [--missed FILE --threshold N]
//                     [--replies-per-minute N] [--loop-guard SECONDS [--loop-pause SECONDS]]
//                     [--reply-in-sender-form]
//                     [--console ADDRESS:PORT [--console-password FILE]]
// --reconnect-tick-ms shortens the reconnect countdown's tick (2000 ms) for
// tests; the others are the operator's options (OperatorOptions), all off unless
// given. Seconds may have a fraction (0.5). --console starts the web console
// (app/console) there; its password's hash is in the --console-password file,
// and without one a random key in the state folder opens it (loopback only).

#include <chrono>
#include <optional>
#include <span>
#include <string>

#include "app/bot/operator_options.h"
#include "app/settings/settings_file.h"

namespace pelnor {

struct HeadlessOptions {
  std::string settingsPath;
  std::string brainPath;
  // False: brainPath is the default brain (the working folder's file).
  bool brainGiven = false;
  std::optional<ServerAddress> server;
  std::chrono::milliseconds connTick{2000};
  OperatorOptions operatorOptions;
  // --console as given, checked (console_server.h's ParseListenAddress).
  std::optional<std::string> console;
  std::string consolePasswordFile;
};

// The operator's options among `args`: each one recognised is applied to
// `options` and its value consumed (`i` moves past it). Returns 1 when args[i]
// was one of them, 0 when it is none, -1 on bad usage (said in `error`).
// Shared by every mode that answers.
int ParseOperatorArg(std::span<char* const> args, std::size_t& i, OperatorOptions& options,
                     std::string& error);
// Checks the options together (a file needs a threshold and the reverse, a
// pause needs the guard); false with `error` otherwise.
bool CheckOperatorOptions(const OperatorOptions& options, bool thresholdGiven, bool pauseGiven,
                          std::string& error);

// "host", "host:port", "[v6 address]" or "[v6 address]:port"; an address with
// more than one colon and no brackets is taken as a host without a port. Nothing
// when the host is empty or the port is not a number from 1 to 65535.
std::optional<ServerAddress> ParseServerAddress(const std::string& text);

// Parses the arguments after "--headless"; `defaultBrain` is used unless --brain
// is given. On bad usage returns nothing and says why in `error` (Russian, UTF-8).
std::optional<HeadlessOptions> ParseHeadlessArgs(std::span<char* const> args,
                                                 const std::string& defaultBrain,
                                                 std::string& error);

}  // namespace pelnor
