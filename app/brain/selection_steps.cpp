#include "app/brain/selection_steps.h"

#include "app/brain/brain_error.h"
#include "app/brain/line_kind.h"

namespace pelnor {
namespace {

const std::string& LineAt(const std::vector<std::string>& lines, int64_t i) {
  if (i < 0 || i >= static_cast<int64_t>(lines.size())) throw ListIndexError(static_cast<int>(i));
  return lines[static_cast<std::size_t>(i)];
}

}  // namespace

std::string CompleteSelection(const std::vector<std::string>& lines, const QuestionScan& scan,
                              SelectionState& state, ReplyGenerator& generator) {
  state.AnswerCount = 0;
  if (scan.bestIndex >= 0) state.QuestionIndex = scan.bestIndex;
  std::string chosen = LineAt(lines, state.QuestionIndex);

  const auto count = static_cast<int64_t>(lines.size());
  for (int64_t j = int64_t{state.QuestionIndex} + 1; j < count; ++j) {
    const std::string& line = lines[static_cast<std::size_t>(j)];
    if (IsQuestionLine(line)) break;
    if (IsAnswerLine(line)) ++state.AnswerCount;
  }

  // The pick is an offset from the question line, not a rank among answers.
  int32_t pick = 1;
  if (state.AnswerCount > 1) pick = generator.RandomBelow(state.AnswerCount) + 1;
  const int64_t replyIndex = int64_t{state.QuestionIndex} + pick;
  // A question on the last line has no line to pick: no reply, which the caller
  // tells apart from an answer as it does a picked line of another kind.
  state.ReplyText =
      replyIndex < count ? lines[static_cast<std::size_t>(replyIndex)] : std::string();
  state.AnswerIndex = static_cast<int32_t>(replyIndex);
  return chosen;
}

bool PickedAnAnswer(const std::vector<std::string>& lines, const SelectionState& state) {
  const int64_t at = state.AnswerIndex;
  return at > state.QuestionIndex && at < static_cast<int64_t>(lines.size()) &&
         IsAnswerLine(lines[static_cast<std::size_t>(at)]);
}

}  // namespace pelnor
