#pragma once
// Kinds of knowledge-base lines, decided by their first two bytes exactly.

#include <string>
#include <string_view>

namespace pelnor {

inline bool IsQuestionLine(std::string_view line) {
  return line.size() >= 2 && line[0] == 'Q' && line[1] == ' ';
}
inline bool IsAnswerLine(std::string_view line) {
  return line.size() >= 2 && line[0] == 'A' && line[1] == ' ';
}
// Lines the editor leaves unmarked when it marks the rest as answers.
inline bool IsNoteLine(std::string_view line) {
  return line.size() >= 2 && line[0] == 'S' && line[1] == ' ';
}

// The reply or question text without its marker: the first two bytes go,
// whatever they are.
inline std::string_view WithoutMarker(std::string_view line) {
  return line.size() < 2 ? std::string_view{} : line.substr(2);
}

// A text as it may stand on one brain line: CR, LF and a zero byte would split
// the line or end the file when it is saved and read again, so they become
// blanks.
inline std::string BrainLine(std::string text) {
  for (char& c : text) {
    if (c == '\r' || c == '\n' || c == '\0') c = ' ';
  }
  return text;
}

}  // namespace pelnor
