/*
 * Keeps log text on one line: OneLogLine replaces breaks and control bytes with their marks, and
 * LogStamp adds a space after the time stamp.
 */
#include "app/core/log_line.h"

#include "app/core/time_stamp.h"

namespace pelnor {

std::string OneLogLine(std::string_view line) {
  std::string out;
  out.reserve(line.size());
  for (std::size_t i = 0; i < line.size(); ++i) {
    const auto c = static_cast<unsigned char>(line[i]);
    if (c == '\r' || c == '\n') {
      // A CR LF pair counts as one break and gives one mark: "a\r\nb" becomes "a¶b", but "a\n\rb"
      // gets two marks.
      if (c == '\r' && i + 1 < line.size() && line[i + 1] == '\n') ++i;
      out += kLineBreakMark;
    } else if (c < 0x20 || c == 0x7F || c == 0x98) {
      out += kControlMark;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string LogStamp(std::chrono::system_clock::time_point when) {
  return TimeStamp(when) + " ";
}

}  // namespace pelnor
