#include "app/brain/brain_in_use.h"

#include <utility>

#include "app/brain/brain_error.h"
#include "app/brain/brain_file.h"
#include "app/brain/explain.h"
#include "app/brain/line_kind.h"
#include "app/brain/selection_steps.h"
#include "icq/codec/codepage.h"

namespace pelnor {
BrainInUse::BrainInUse()
    : emptyBrainHint_(icq::codepage::fromUtf8("загрузите мозги кнопкой «Мозги из текста»")) {}

std::string BrainInUse::EmptyBrainText() const {
  return icq::codepage::fromUtf8("в мозгах нет вопросов — ") + emptyBrainHint_;
}

Answer BrainInUse::Respond(const std::string& whole) {
  Answer answer;
  answer.input = whole.substr(0, kMaxInputBytes);
  SelectionState state;
  state.QuestionIndex = carried_;
  lastGeneration_ = 0;  // a selection that throws leaves nothing to explain
  // Scanned apart from the steps after it, so that the score of the last
  // question compared is kept when the carried line turns out to be gone.
  const QuestionScan scan = selector_.Scan(brain_, answer.input);
  lastScore_ = scan.lastScore;
  answer.questionLine = CompleteSelection(brain_.Lines(), scan, state, generator_);
  carried_ = state.QuestionIndex;
  answer.lastScore = scan.lastScore;
  answer.score = scan.bestScore;
  answer.kept = scan.bestIndex < 0;
  answer.at.question = state.QuestionIndex;
  answer.at.answer = state.AnswerIndex;
  answer.at.count = state.AnswerCount;
  answer.at.answered = PickedAnAnswer(brain_.Lines(), state);
  answer.at.generation = brain_.Generation();
  if (answer.at.answered) answer.reply = std::string(WithoutMarker(state.ReplyText));
  lastInput_ = answer.input;
  lastGeneration_ = answer.at.generation;
  lastKept_ = answer.kept;
  lastBestScore_ = answer.score;
  lastQuestion_ = answer.at.question;
  return answer;
}

std::string BrainInUse::NoAnswerText(const Answer& answer) const {
  return QuestionWithoutAnswer(answer.questionLine).what();
}

std::string BrainInUse::Explain(const Answer& answer) {
  if (lastGeneration_ == 0 || answer.at.generation != lastGeneration_ ||
      brain_.Generation() != lastGeneration_ || answer.input != lastInput_ ||
      answer.at.question != lastQuestion_)
    return {};
  // The selection's own bounds, now counting until the best few are known.
  selector_.RankLast(brain_, ranking_, kRunnersUp + 1);
  Explanation e;
  e.chosenLine = brain_.Get(lastQuestion_);
  e.kept = lastKept_;
  e.chosenScore = lastKept_ ? 0 : lastBestScore_;
  if (!lastKept_) {
    for (std::size_t i = 1; i < ranking_.size(); ++i) {
      if (ranking_[i].line < brain_.Count())
        e.runnersUp.emplace_back(brain_.Get(ranking_[i].line), ranking_[i].score);
    }
  }
  return ExplanationText(e);
}

AnswerPositions BrainInUse::Current(AnswerPositions at) const {
  at.generation = brain_.Generation();
  return at;
}

void BrainInUse::RequireCurrent(const AnswerPositions& at) const {
  if (at.generation != brain_.Generation()) throw NoLastAnswer();
}

AnswerPositions BrainInUse::FixAnswer(const AnswerPositions& at, const std::string& answerText) {
  RequireCurrent(at);
  AnswerPositions fixed = at;
  if (at.answered) {
    brain_.Put(at.answer, "A " + answerText);
  } else {
    // The question had no answer to replace: the new one goes right under it,
    // and is the answer from now on.
    fixed.answer = at.question + 1;
    brain_.Insert(fixed.answer, "A " + answerText);
    ++fixed.count;
    fixed.answered = true;
  }
  return Current(fixed);
}

AnswerPositions BrainInUse::AddAnswer(const AnswerPositions& keep, const std::string& answerText) {
  const bool current = keep.generation == brain_.Generation();
  brain_.Add("A " + answerText);
  return current ? Current(keep) : keep;
}

AnswerPositions BrainInUse::AddQuestionAndAnswer(const AnswerPositions& keep,
                                                 const std::string& questionText,
                                                 const std::string& answerText) {
  const bool current = keep.generation == brain_.Generation();
  brain_.Add("Q " + questionText);
  brain_.Add("A " + answerText);
  return current ? Current(keep) : keep;
}

void BrainInUse::DeleteAnswer(const AnswerPositions& at) {
  RequireCurrent(at);
  if (!at.answered) throw QuestionWithoutAnswer(brain_.Get(at.question));
  brain_.Delete(at.answer);
  // The lines after it moved up: the carried question may name another line now.
  Forget();
}

std::vector<std::string> BrainInUse::DeleteQuestion(const AnswerPositions& at) {
  RequireCurrent(at);
  std::vector<std::string> deleted;
  if (at.question >= 0 && at.question < brain_.Count()) {
    // The question and the answer lines up to the next question; a line of
    // another kind among them stays, so no answer is left behind to join the
    // question before.
    std::vector<int32_t> gone = {at.question};
    for (int32_t j = at.question + 1; j < brain_.Count() && !IsQuestionLine(brain_.Get(j)); ++j) {
      if (IsAnswerLine(brain_.Get(j))) gone.push_back(j);
    }
    for (const int32_t j : gone) deleted.push_back(brain_.Get(j));
    for (auto j = gone.rbegin(); j != gone.rend(); ++j) brain_.Delete(*j);
  }
  Forget();
  return deleted;
}

void BrainInUse::Load(const std::string& path,
                      const std::function<bool(const std::string& reason)>& takeForEditing) {
  Brain fresh;
  LoadBrainFile(path, fresh);
  try {
    RequireAnswers(fresh, path);
  } catch (const BrainFileError& e) {
    if (!(fresh.Count() > 0 && takeForEditing && takeForEditing(e.Reason()))) throw;
  }
  brain_ = std::move(fresh);
  Forget();
}

void BrainInUse::ApplyEdit(std::vector<std::string> lines) {
  brain_.Assign(std::move(lines));
  Forget();
}

void BrainInUse::Save(const std::string& path) {
  WriteBrainFile(path, brain_.Lines(), brain_.Encoding(), brain_.LineEnds());
  brain_.MarkSaved();
}

}  // namespace pelnor
