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
// for a stored position outside the list.
void CompleteSelection(const std::vector<std::string>& lines, const QuestionScan& scan,
                       SelectionState& state, ReplyGenerator& generator, BotView& view);

}  // namespace pelnor
