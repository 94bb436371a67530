#pragma once
// Reading the brain file again while the bot runs (SIGHUP). The new brain is
// read aside and replaces the old one only when it loads as at start
// (BrainInUse::Load: at least one question line); otherwise the old brain
// stays and keeps answering. A new brain starts with the positions of the
// last answer forgotten, as at start-up. The caller
// runs this from the event loop, so it falls between two messages: a selection
// never yields to the loop.
//
// Says the outcome after the time, as log records of `events`: the new line
// count, or a refusal (with what to fix) as an error. Never throws but for
// lack of memory.
// Threading: the main thread, as the bot.

#include <string>

#include "app/bot/bot_events.h"
#include "app/brain/brain_in_use.h"

namespace pelnor {

// True when the file's brain is now the bot's.
bool ReloadBrain(BrainInUse& brain, const std::string& path, BotEvents& events);

}  // namespace pelnor
