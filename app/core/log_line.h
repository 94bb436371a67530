#pragma once
// What every log line goes through on its way to the operator: the window's log,
// the headless log on standard output and standard error (and so the journal),
// and the terminal chat. Texts are Windows-1251.
//
// A line of the log is one line whatever it quotes: a message, a sender's name
// or a server's text may hold line breaks and other control characters, and
// none of them may start a line of its own or steer a terminal. Each line break
// (CR LF, CR or LF) shows as "¶", and every other control character (bytes 0 to
// 31 and 127, and 0x98, the one byte Windows-1251 leaves undefined, which
// becomes a control character in Unicode) as "¤".

#include <chrono>
#include <string>
#include <string_view>

namespace pelnor {

inline constexpr char kLineBreakMark = '\xB6';  // ¶ in Windows-1251
inline constexpr char kControlMark = '\xA4';    // ¤ in Windows-1251

// `line` as one line with its control characters shown by their marks.
std::string OneLogLine(std::string_view line);

// "dd.mm.yyyy hh:mm:ss " in local time, which starts every line the bot writes
// of its own (not the lines of an exchange: the question matched, the sender's
// line and the answer).
std::string LogStamp(std::chrono::system_clock::time_point when);

}  // namespace pelnor
