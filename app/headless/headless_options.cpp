/*
 * Turns the headless mode's arguments into HeadlessOptions, stopping at the first misuse with a
 * Russian message in `error`. ParseHeadlessArgs walks the words once, offering each to
 * ParseOperatorArg before trying its own options, each of which takes the next word as its value.
 * After the loop it applies the rules between options: --settings is required, --console-password
 * needs --console, and CheckOperatorOptions pairs --missed with --threshold and --loop-pause with
 * --loop-guard. ParseSeconds and ParseServerAddress turn values into milliseconds and host-port
 * pairs.
 */
#include "app/headless/headless_options.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "app/console/console_server.h"
#include "app/core/number_text.h"

namespace pelnor {
namespace {

// Seconds with up to three decimals, from `low` ms to `high` ms.
std::optional<std::chrono::milliseconds> ParseSeconds(std::string_view text, long long low,
                                                      long long high) {
  const std::size_t dot = text.find('.');
  const std::string_view whole = text.substr(0, dot);
  std::string_view fraction = dot == std::string_view::npos ? "" : text.substr(dot + 1);
  // A dot needs one to three digits after it, so "2." and "0.0005" are refused.
  if (dot != std::string_view::npos && (fraction.empty() || fraction.size() > 3)) return {};
  // The whole seconds are bounded only loosely here and the exact millisecond range is checked at
  // the end, so with high 86400000 the text "86400.5" passes this step and fails there.
  const auto seconds = ParseDecimal(whole, 0, high / 1000 + 1);
  if (!seconds) return std::nullopt;
  long long ms = *seconds * 1000;
  if (!fraction.empty()) {
    const auto part = ParseDecimal(fraction, 0, 999);
    if (!part || fraction.front() == '-' || fraction.front() == '+') return std::nullopt;
    long long scaled = *part;
    // Pads the fraction to milliseconds: "1.5" gives 5 × 10 × 10 = 500, so 1500 ms in all; "0.05"
    // gives 50 ms.
    for (std::size_t n = fraction.size(); n < 3; ++n) scaled *= 10;
    ms += scaled;
  }
  if (ms < low || ms > high) return std::nullopt;
  return std::chrono::milliseconds(ms);
}

}  // namespace

int ParseOperatorArg(std::span<char* const> args, std::size_t& i, OperatorOptions& options,
                     std::string& error) {
  const std::string_view option = args[i];
  if (option == "--explain") {
    options.explain = true;
    return 1;
  }
  if (option == "--reply-in-sender-form") {
    options.replyInSenderForm = true;
    return 1;
  }
  // Only these options take a value; any other word returns 0 with `i` unchanged, leaving it to
  // the caller.
  const bool valued = option == "--missed" || option == "--threshold" ||
                      option == "--replies-per-minute" || option == "--loop-guard" ||
                      option == "--loop-pause";
  if (!valued) return 0;
  if (i + 1 >= args.size()) {
    error = "после " + std::string(option) + " нужно значение";
    return -1;
  }
  // Advancing `i` here consumes the value, so the caller's own loop step then moves past it.
  const std::string value = args[++i];
  if (option == "--missed") {
    if (value.empty()) {
      error = "после --missed нужно имя файла";
      return -1;
    }
    options.missedPath = value;
  } else if (option == "--threshold") {
    const auto n = ParseDecimal(value, 1, 100);
    if (!n) {
      error = "--threshold «" + value + "»: нужна оценка от 1 до 100";
      return -1;
    }
    options.missedThreshold = static_cast<int>(*n);
  } else if (option == "--replies-per-minute") {
    const auto n = ParseDecimal(value, 1, 100000);
    if (!n) {
      error = "--replies-per-minute «" + value + "»: нужно число от 1 до 100000";
      return -1;
    }
    options.limits.repliesPerMinute = static_cast<int>(*n);
  } else {
    // Both --loop-guard and --loop-pause take seconds from 1 ms to 86400000 ms, one day.
    const auto d = ParseSeconds(value, 1, 86400000);
    if (!d) {
      error = std::string(option) + " «" + value + "»: нужно число секунд от 0.001 до 86400";
      return -1;
    }
    (option == "--loop-guard" ? options.limits.loopGuard : options.limits.loopPause) = *d;
  }
  return 1;
}

bool CheckOperatorOptions(const OperatorOptions& options, bool thresholdGiven, bool pauseGiven,
                          std::string& error) {
  if (!options.missedPath.empty() && !thresholdGiven) {
    error = "--missed нужен вместе с --threshold N";
    return false;
  }
  if (options.missedPath.empty() && thresholdGiven) {
    error = "--threshold нужен вместе с --missed ФАЙЛ";
    return false;
  }
  // A guard given on the command line is at least 1 ms, so a zero guard here means --loop-guard
  // was not given.
  if (pauseGiven && options.limits.loopGuard.count() == 0) {
    error = "--loop-pause нужен вместе с --loop-guard СЕКУНДЫ";
    return false;
  }
  return true;
}

std::optional<ServerAddress> ParseServerAddress(const std::string& text) {
  ServerAddress address;
  std::string_view rest;
  // Bracketed form: "[::1]:5190" gives host "::1" and rest ":5190"; a "[" with no "]" is refused.
  if (!text.empty() && text.front() == '[') {
    const std::size_t close = text.find(']');
    if (close == std::string::npos) return std::nullopt;
    address.host = text.substr(1, close - 1);
    rest = std::string_view(text).substr(close + 1);
    // Only a colon may follow the closing bracket, so "[::1]x" is refused.
    if (!rest.empty() && rest.front() != ':') return std::nullopt;
  } else if (const std::size_t colon = text.find(':');
             colon != std::string::npos && text.find(':', colon + 1) == std::string::npos) {
    address.host = text.substr(0, colon);
    rest = std::string_view(text).substr(colon);
  } else {
    // No colon, or several without brackets as in "::1": the whole text is the host and no port is
    // set.
    address.host = text;
  }
  // Refuses ":5190" and "[]:5190", whose host is empty.
  if (address.host.empty()) return std::nullopt;
  if (!rest.empty()) {
    // Drops the colon; the port is checked as a number from 1 to 65535 but kept as the text given.
    rest.remove_prefix(1);
    if (!ParseDecimal(rest, 1, 65535)) return std::nullopt;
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
  std::vector<std::string> seen;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view option = args[i];
    // Only words taken as options reach `seen`, since values are consumed by advancing `i`; a
    // second occurrence of any word starting with "--" is refused.
    if (std::find(seen.begin(), seen.end(), option) != seen.end() && option.substr(0, 2) == "--") {
      error = std::string(option) + " указан дважды";
      return std::nullopt;
    }
    seen.emplace_back(option);
    // The operator's options are tried first; a negative result has already set `error`, a
    // positive one has consumed the option and its value.
    const int operatorArg = ParseOperatorArg(args, i, options.operatorOptions, error);
    if (operatorArg < 0) return std::nullopt;
    if (operatorArg > 0) continue;
    const bool known = option == "--settings" || option == "--brain" || option == "--server" ||
                       option == "--reconnect-tick-ms" || option == "--console" ||
                       option == "--console-password";
    if (!known) {
      error = "неизвестный параметр «" + std::string(option) + "»";
      return std::nullopt;
    }
    if (i + 1 >= args.size()) {
      error = "после " + std::string(option) + " нужно значение";
      return std::nullopt;
    }
    const std::string value = args[++i];
    const bool again =
        (option == "--settings" && settingsGiven) || (option == "--brain" && options.brainGiven) ||
        (option == "--server" && options.server) || (option == "--reconnect-tick-ms" && tickGiven);
    if (again) {
      error = std::string(option) + " указан дважды";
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
        error = "--server «" + value + "»: нужно ХОСТ или ХОСТ:ПОРТ с портом от 1 до 65535";
        return std::nullopt;
      }
    } else if (option == "--console") {
      // The address is only checked here; the text itself, as written, is what is stored.
      if (!console::ParseListenAddress(value, error)) return std::nullopt;
      options.console = value;
    } else if (option == "--console-password") {
      // The password file is not read here; that it comes with --console is checked after the
      // loop.
      options.consolePasswordFile = value;
    } else {
      const auto tick = ParseDecimal(value, 1, 3600000);
      if (!tick) {
        error = "--reconnect-tick-ms «" + value + "»: нужно число от 1 до 3600000";
        return std::nullopt;
      }
      options.connTick = std::chrono::milliseconds(*tick);
      tickGiven = true;
    }
  }
  if (!settingsGiven) {
    error = "для --headless нужен --settings ФАЙЛ";
    return std::nullopt;
  }
  // Tells whether an option word appeared anywhere in the arguments, whatever its order.
  const auto given = [&](std::string_view name) {
    return std::find(seen.begin(), seen.end(), name) != seen.end();
  };
  if (given("--console-password") && !options.console) {
    error = "--console-password нужен вместе с --console АДРЕС:ПОРТ";
    return std::nullopt;
  }
  if (!CheckOperatorOptions(options.operatorOptions, given("--threshold"), given("--loop-pause"),
                            error))
    return std::nullopt;
  return options;
}

}  // namespace pelnor
