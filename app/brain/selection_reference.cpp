#include "app/brain/selection_reference.h"

#include "app/brain/line_kind.h"
#include "app/brain/selection_steps.h"

namespace pelnor {

void SelectReplyReference(const std::vector<std::string>& lines, const std::string& input,
                          SelectionState& state, ReplyGenerator& generator, BotView& view) {
  state.AnswerCount = 0;
  QuestionScan scan;
  // The last line is never compared.
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    if (!IsQuestionLine(lines[i])) continue;
    const int score = MatchScore(kSelectionMaxGram, input, lines[i]);
    view.ShowScore(score);
    scan.lastScore = score;
    if (score > scan.bestScore) {
      scan.bestScore = score;
      scan.bestIndex = static_cast<int32_t>(i);
    }
  }
  CompleteSelection(lines, scan, state, generator, view);
}

}  // namespace pelnor
