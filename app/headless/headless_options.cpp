#include "app/headless/headless_options.h"

#include <charconv>
#include <string_view>

namespace pelnor {
namespace {

// A whole decimal number from `low` to `high`, nothing before or after it.
std::optional<long long> ParseBounded(std::string_view text, long long low, long long high) {
  long long value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  if (value < low || value > high) return std::nullopt;
  return value;
}

}  // namespace

std::optional<ServerAddress> ParseServerAddress(const std::string& text) {
  ServerAddress address;
  std::string_view rest;
  if (!text.empty() && text.front() == '[') {
    const std::size_t close = text.find(']');
    if (close == std::string::npos) return std::nullopt;
    address.host = text.substr(1, close - 1);
    rest = std::string_view(text).substr(close + 1);
    if (!rest.empty() && rest.front() != ':') return std::nullopt;
  } else if (const std::size_t colon = text.find(':');
             colon != std::string::npos && text.find(':', colon + 1) == std::string::npos) {
    address.host = text.substr(0, colon);
    rest = std::string_view(text).substr(colon);
  } else {
    address.host = text;
  }
  if (address.host.empty()) return std::nullopt;
  if (!rest.empty()) {
    rest.remove_prefix(1);
    if (!ParseBounded(rest, 1, 65535)) return std::nullopt;
    address.port = std::string(rest);
  }
  return address;
}

std::optional<HeadlessOptions> ParseHeadlessArgs(std::span<char* const> args,
                                                 const std::string& defaultBrain,
                                                 std::string& error) {
  HeadlessOptions options;
  options.brainPath = defaultBrain;
  bool settingsGiven = false;
  bool tickGiven = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view option = args[i];
    const bool known = option == "--settings" || option == "--brain" || option == "--server" ||
                       option == "--reconnect-tick-ms";
    if (!known) {
      error = "unknown option '" + std::string(option) + "'";
      return std::nullopt;
    }
    if (i + 1 >= args.size()) {
      error = std::string(option) + " needs a value";
      return std::nullopt;
    }
    const std::string value = args[++i];
    const bool again =
        (option == "--settings" && settingsGiven) || (option == "--brain" && options.brainGiven) ||
        (option == "--server" && options.server) || (option == "--reconnect-tick-ms" && tickGiven);
    if (again) {
      error = std::string(option) + " is given twice";
      return std::nullopt;
    }
    if (option == "--settings") {
      options.settingsPath = value;
      settingsGiven = true;
    } else if (option == "--brain") {
      options.brainPath = value;
      options.brainGiven = true;
    } else if (option == "--server") {
      options.server = ParseServerAddress(value);
      if (!options.server) {
        error = "--server '" + value + "' is not HOST or HOST:PORT with a port from 1 to 65535";
        return std::nullopt;
      }
    } else {
      const auto tick = ParseBounded(value, 1, 3600000);
      if (!tick) {
        error = "--reconnect-tick-ms '" + value + "' is not a number from 1 to 3600000";
        return std::nullopt;
      }
      options.connTick = std::chrono::milliseconds(*tick);
      tickGiven = true;
    }
  }
  if (!settingsGiven) {
    error = "--headless needs --settings FILE";
    return std::nullopt;
  }
  return options;
}

}  // namespace pelnor
