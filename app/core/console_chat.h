#pragma once
// `pelnor --chat [--brain FILE] [--explain]`: the local chat on a terminal.

#include <iosfwd>
#include <string>

namespace pelnor {

// Loads the brain (an error goes to `err`, the chat goes on with an empty
// brain), then answers each input line as the window's input line does,
// printing every log line. The terminal side is UTF-8. With `explain`, each
// exchange ends with a line saying why the answer was chosen. Returns 0 at the
// end of input.
int RunConsoleChat(std::istream& in, std::ostream& out, std::ostream& err,
                   const std::string& brainPath, bool explain = false);

}  // namespace pelnor
