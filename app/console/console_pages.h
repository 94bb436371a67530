#pragma once
// The console's pages as HTML (UTF-8), in Russian, small enough for a phone and
// with nothing loaded from elsewhere: one style sheet and one script, both
// served by the console itself. Every text that comes from the bot, the network
// or the brain goes through HtmlEscape here; the script sets texts only as text.

#include <string>

#include "app/console/console_state.h"

namespace pelnor::console {

// `error`: a refusal to show above the form (UTF-8), or empty.
std::string LoginPage(const std::string& error);
std::string StatusPage(const ConsoleState& state, const Figures& figures, const std::string& csrf);
std::string LogPage(const ConsoleState& state, const std::string& csrf);
// A page of the console's frame around `body` (already HTML); `active` is the
// menu entry's path.
std::string Frame(const std::string& title, const std::string& active, const std::string& body,
                  const std::string& csrf);

const std::string& StyleSheet();
const std::string& Script();

// "В сети", "Подключается", ... (UTF-8)
std::string PhaseText(ConnectionPhase phase);
// "14.12.2026 03:05:07" in local time (UTF-8); "—" for the epoch.
std::string TimeText(std::chrono::system_clock::time_point when);
// The server's rate notices as the status shows them: "без замечаний", or the
// counts and the last notice with its class and time.
std::string RateText(const ConsoleState& state);

}  // namespace pelnor::console
