#pragma once
// What every reply selection does after comparing the questions: log the
// chosen question, count its answers and draw the reply line.

#include <cstdint>
#include <string>
#include <vector>

#include "app/brain/bot_view.h"
#include "app/brain/selection.h"

namespace pelnor {

struct QuestionScan {
  int32_t bestIndex = -1;  // earliest question with the highest score above 0, or -1
  int bestScore = 0;
  int lastScore = -1;  // score of the last question compared, -1 when none was
};

// Sets AnswerCount, QuestionIndex (kept when no question scored above 0),
// logs that line, then sets ReplyText and AnswerIndex. Throws ListIndexError
// for a stored question position outside the list. The picked line need not be
// an answer (PickedAnAnswer tells); past the end ReplyText is empty.
void CompleteSelection(const std::vector<std::string>& lines, const QuestionScan& scan,
                       SelectionState& state, ReplyGenerator& generator, BotView& view);

// True when the selection left in `state` picked an answer line, which is then
// an answer of its question: the pick never passes the next question.
bool PickedAnAnswer(const std::vector<std::string>& lines, const SelectionState& state);

}  // namespace pelnor
