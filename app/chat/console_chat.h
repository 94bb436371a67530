#pragma once
// `pelnor --chat [--brain FILE] [--explain]`: the local chat on a terminal, a
// front end of its own on the brain in use, answering each line through the
// same call as the window and the network's messages.

#include <cstddef>
#include <functional>
#include <iosfwd>
#include <string>

#include "app/brain/brain_in_use.h"

namespace pelnor {

// A longer input line is cut here, to what the bot takes of one input.
inline constexpr std::size_t kMaxChatLineBytes = kMaxInputBytes;

// Loads the brain as every door takes it (BrainInUse::Load), then answers each input line
// as the window's input line does, printing every log line, and returns 0 at
// the end of input. A brain that is refused is said on `err` and ends the chat
// at once with kExitBrainRefused. An empty `brainPath` (no brain found) loads
// nothing: the chat goes on and says at every line that it cannot answer. The
// terminal side is UTF-8. With `explain`, each exchange ends with a line
// saying why the answer was chosen. `origin`, where the brain came from, goes
// to `err` after the time once that brain has loaded.
int RunConsoleChat(std::istream& in, std::ostream& out, std::ostream& err,
                   const std::string& brainPath, bool explain = false,
                   const std::string& origin = {});

// The chat's loop: hands each line of `in` (without its CR LF or LF, cut at
// kMaxChatLineBytes, which `err` is told) to `answer`. An error of any kind
// while answering one line is said on `err` and the next line is answered;
// memory held per line never exceeds the bound.
void AnswerChatLines(std::istream& in, std::ostream& out, std::ostream& err,
                     const std::function<void(const std::string& line)>& answer);

}  // namespace pelnor
