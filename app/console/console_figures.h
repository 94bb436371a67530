#pragma once
// The status for monitoring: JSON for the page's script and for scripts, and
// the same figures in Prometheus' text format. Read-only.

#include <string>

#include "app/console/console_state.h"

namespace pelnor::console {

// {"online":bool,"answersSent":n,"waiting":n,"unanswered":n,"sessions":n,
//  "brainLines":n,"reloads":n,"dropped":{"reason":n,...},
//  "text":{"online":"В сети",...}}: "text" holds what the status page shows,
// by the ids of its cells. UTF-8.
std::string StatusJson(const ConsoleState& state, const Figures& figures);

// The log lines numbered above `after`: {"lines":[{"number":n,"text":"..."}]}
std::string LogJson(const ConsoleState& state, std::uint64_t after);

std::string PrometheusText(const ConsoleState& state, const Figures& figures);

}  // namespace pelnor::console
