#pragma once
// The pages that train the bot: the missed questions, the brain's lines and
// "why this answer". `notice` is the last action's outcome (UTF-8; empty for
// none), `failed` whether it was a refusal.

#include <string>

#include "app/console/console_brain.h"
#include "app/console/console_state.h"

namespace pelnor::console {

struct Notice {
  std::string text;
  bool failed = false;
};

std::string MissedPage(const ConsoleState& state, const std::string& csrf, const Notice& notice);
std::string BrainPage(const ConsoleBrain& brain, const std::string& search, const std::string& csrf,
                      const Notice& notice);
std::string ExplainPage(const ConsoleBrain& brain, const std::string& question,
                        const std::string& csrf);

}  // namespace pelnor::console
