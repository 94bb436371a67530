#pragma once
// What every reply selection does after comparing the questions: take the
// chosen question, count its answers and draw the reply line. What a selection
// reports (the chosen line, the score of the last question compared) it
// returns; nothing is shown along the way.

#include <cstdint>
#include <string>
#include <vector>

#include "app/brain/selection.h"

namespace pelnor {

struct QuestionScan {
  int32_t bestIndex = -1;  // earliest question with the highest score above 0, or -1
  int bestScore = 0;
  int lastScore = -1;  // score of the last question compared, -1 when none was
};

// What a whole selection reports: its scan (with the score of the last
// question compared) and the chosen question line.
struct SelectionReport {
  QuestionScan scan;
  std::string questionLine;
};

// Sets AnswerCount, QuestionIndex (kept when no question scored above 0),
// then ReplyText and AnswerIndex, and returns the chosen question line. Throws
// ListIndexError for a stored question position outside the list, with the
// state's other fields unchanged. The picked line need not be an answer
// (PickedAnAnswer tells); past the end ReplyText is empty.
std::string CompleteSelection(const std::vector<std::string>& lines, const QuestionScan& scan,
                              SelectionState& state, ReplyGenerator& generator);

// True when the selection left in `state` picked an answer line, which is then
// an answer of its question: the pick never passes the next question.
bool PickedAnAnswer(const std::vector<std::string>& lines, const SelectionState& state);

}  // namespace pelnor
