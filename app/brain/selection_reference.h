#pragma once
// The literal reply selection: every question line compared with MatchScore,
// one after another. Kept as the yardstick for the fast selection in tests and
// benchmarks; the bot does not use it.

#include <string>
#include <string_view>
#include <vector>

#include "app/brain/selection.h"
#include "app/brain/selection_steps.h"

namespace pelnor {

// The literal comparison alone: every question line but the last, in order.
QuestionScan ScanReference(const std::vector<std::string>& lines, std::string_view input);

// Sets state.AnswerCount, QuestionIndex, ReplyText (with its marker) and
// AnswerIndex. Throws ListIndexError when the stored position is not a line of
// `lines`.
SelectionReport SelectReplyReference(const std::vector<std::string>& lines,
                                     const std::string& input, SelectionState& state,
                                     ReplyGenerator& generator);

}  // namespace pelnor
