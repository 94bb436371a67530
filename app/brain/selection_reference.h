#pragma once
// The literal reply selection: every question line compared with MatchScore,
// one after another. Kept as the yardstick for the fast selection in tests and
// benchmarks; the bot does not use it.

#include <string>
#include <vector>

#include "app/brain/bot_view.h"
#include "app/brain/selection.h"

namespace pelnor {

// Sets state.AnswerCount, QuestionIndex, ReplyText (with its marker) and
// AnswerIndex, logs the chosen question line and shows each score. Throws
// ListIndexError when the stored position is not a line of `lines`.
void SelectReplyReference(const std::vector<std::string>& lines, const std::string& input,
                          SelectionState& state, ReplyGenerator& generator, BotView& view);

}  // namespace pelnor
