#pragma once
// What the brain answers an input with: a value, not a state left behind. The
// positions in it are what the training operations act on; they name lines of
// the brain as it was when the answer was chosen, and any change of the lines
// (training, a load, an edit applied) makes them unusable: an operation given
// stale positions refuses and changes nothing.

#include <cstdint>
#include <optional>
#include <string>

namespace pelnor {

struct AnswerPositions {
  std::int32_t question = 0;  // the chosen question line
  std::int32_t answer = 0;    // the answer line picked (or the line after the question)
  std::int32_t count = 0;     // the question's answer lines
  // The answer line is one of the question's answer lines; without, a fixed
  // answer goes right under the question.
  bool answered = false;
  // The brain's generation the positions were taken in.
  std::uint64_t generation = 0;
};

struct Answer {
  std::string input;         // as answered (cut to the longest input taken)
  std::string questionLine;  // the chosen question line, "Q ..."
  // The reply without its marker; none when the question has no answer line.
  std::optional<std::string> reply;
  // The highest score of the selection; 0 when no question scored above 0 and
  // the question chosen before was kept.
  int score = 0;
  bool kept = false;
  // The score of the last question compared, which the window shows; -1 when
  // none was compared.
  int lastScore = -1;
  AnswerPositions at;
};

}  // namespace pelnor
