/*
 * Compares every question line but the last with MatchScore, in order, and then passes the result
 * to the common selection steps.
 */
#include "app/brain/selection_reference.h"

#include "app/brain/line_kind.h"
#include "app/brain/selection_steps.h"

namespace pelnor {

QuestionScan ScanReference(const std::vector<std::string>& lines, std::string_view input) {
  QuestionScan scan;
  // The last line is never compared.
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    if (!IsQuestionLine(lines[i])) continue;
    const int score = MatchScore(kSelectionMaxGram, input, lines[i]);
    scan.lastScore = score;
    // The comparison is strictly greater, so a later question with an equal score never replaces
    // the best, and the earliest one wins.
    if (score > scan.bestScore) {
      scan.bestScore = score;
      scan.bestIndex = static_cast<int32_t>(i);
    }
  }
  return scan;
}

SelectionReport SelectReplyReference(const std::vector<std::string>& lines,
                                     const std::string& input, SelectionState& state,
                                     ReplyGenerator& generator) {
  // Cleared before the scan, whatever the previous selection left.
  state.AnswerCount = 0;
  SelectionReport report;
  report.scan = ScanReference(lines, input);
  report.questionLine = CompleteSelection(lines, report.scan, state, generator);
  return report;
}

}  // namespace pelnor
