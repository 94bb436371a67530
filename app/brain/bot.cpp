#include "app/brain/bot.h"

#include <utility>

#include "app/brain/brain_error.h"
#include "app/brain/brain_file.h"
#include "app/brain/explain.h"
#include "app/brain/line_kind.h"
#include "app/brain/selection_steps.h"
#include "app/core/network_uin.h"
#include "icq/codec/codepage.h"

namespace pelnor {
namespace {

std::string RemoveMarker(const std::string& text) {
  return std::string(WithoutMarker(text));
}

}  // namespace

Bot::Bot(BotView& view)
    : view_(view),
      emptyBrainHint_(icq::codepage::fromUtf8("загрузите мозги кнопкой «Мозги из текста»")) {}

std::string Bot::EmptyBrainText() const {
  return icq::codepage::fromUtf8("в мозгах нет вопросов — ") + emptyBrainHint_;
}

void Bot::SelectReply(const std::string& input) {
  lastBestScore_ = 0;
  lastKept_ = true;
  const QuestionScan scan = selector_.Select(brain_, input, state_, generator_, view_);
  lastBestScore_ = scan.bestScore;
  lastKept_ = scan.bestIndex < 0;
  hasLastAnswer_ = true;
  lastAnswered_ = PickedAnAnswer(brain_.Lines(), state_);
}

void Bot::ForgetLastAnswer() {
  // Back to the start values: a selection that finds no question above 0 then
  // answers from the new brain's first line, as after start-up.
  state_.QuestionIndex = 0;
  state_.AnswerCount = 0;
  state_.AnswerIndex = 0;
  hasLastAnswer_ = false;
  lastAnswered_ = false;
}

void Bot::RequireLastAnswer() const {
  if (!hasLastAnswer_) throw NoLastAnswer();
}

void Bot::ExplainLast() {
  if (!explain_) return;
  // The selection's own bounds, now counting until the best few are known.
  selector_.RankLast(brain_, ranking_, kRunnersUp + 1);
  Explanation e;
  e.chosenLine = brain_.Get(state_.QuestionIndex);
  e.kept = lastKept_;
  e.chosenScore = lastKept_ ? 0 : lastBestScore_;
  if (!lastKept_) {
    for (std::size_t i = 1; i < ranking_.size(); ++i) {
      if (ranking_[i].line < brain_.Count())
        e.runnersUp.emplace_back(brain_.Get(ranking_[i].line), ranking_[i].score);
    }
  }
  view_.ShowExplanation(ExplanationText(e));
}

void Bot::Startup(const std::string& brainPath) {
  try {
    LoadAnsweringBrain(brainPath, brain_);
  } catch (const BotError&) {
    // The window opens all the same, saying what it holds.
    StartEmpty();
    throw;
  }
  ForgetLastAnswer();
  view_.ShowLineCount(brain_.Count());
  view_.ClearLog();
}

void Bot::StartEmpty() {
  ForgetLastAnswer();
  view_.ShowLineCount(brain_.Count());
  view_.ClearLog();
}

void Bot::LocalChat(const std::string& whole) {
  const std::string text = whole.substr(0, kMaxInputBytes);
  view_.AppendLog(text);
  view_.SetQuestionEdit(text);
  state_.InText = text;
  if (!CanAnswer()) {
    // Said in the log, where the answer would have been: a message box per
    // line would stop the operator at every line.
    view_.AppendOwnLog(icq::codepage::fromUtf8("Без ответа: ") + EmptyBrainText());
    return;
  }
  SelectReply(state_.InText);
  view_.AppendLog(state_.InText);
  if (!lastAnswered_) {
    // No other line stands in for the answer: the operator gives one with
    // "Исправить ответ", which then adds it under the question.
    state_.ReplyText.clear();
    view_.SetAnswerEdit(state_.ReplyText);
    view_.AppendOwnLog(icq::codepage::fromUtf8("Без ответа: ") + NoAnswerText());
    ExplainLast();
    return;
  }
  state_.ReplyText = RemoveMarker(state_.ReplyText);
  view_.SetAnswerEdit(state_.ReplyText);
  view_.AppendLog(state_.ReplyText);
  ExplainLast();
}

std::string Bot::NoAnswerText() const {
  return QuestionWithoutAnswer(brain_.Get(state_.QuestionIndex)).what();
}

void Bot::AnswerMessage(const std::string& msg, const std::string& uin, bool offline) {
  NetworkUin(uin);
  if (!CanAnswer()) throw BotError(EmptyBrainText());
  state_.InText = msg;
  SelectReply(state_.InText);
  view_.AppendLog(uin + (offline ? "offline " : " ") + state_.InText);
  if (!lastAnswered_) {
    state_.ReplyText.clear();
    view_.SetQuestionEdit(state_.InText);
    view_.SetAnswerEdit(state_.ReplyText);
    throw QuestionWithoutAnswer(brain_.Get(state_.QuestionIndex));
  }
  view_.AppendLog(state_.ReplyText);
  state_.ReplyText = RemoveMarker(state_.ReplyText);
  view_.SetQuestionEdit(state_.InText);
  view_.SetAnswerEdit(state_.ReplyText);
}

void Bot::FixAnswer() {
  RequireLastAnswer();
  if (lastAnswered_) {
    brain_.Put(state_.AnswerIndex, "A " + view_.AnswerEdit());
  } else {
    // The question had no answer to replace: the new one goes right under it,
    // and is the last answer from now on.
    const int32_t at = state_.QuestionIndex + 1;
    brain_.Insert(at, "A " + view_.AnswerEdit());
    state_.AnswerIndex = at;
    ++state_.AnswerCount;
    lastAnswered_ = true;
  }
  view_.ShowLineCount(brain_.Count());
}

void Bot::AddAnswer() {
  brain_.Add("A " + view_.AnswerEdit());
  view_.ShowLineCount(brain_.Count());
}

void Bot::AddQuestionAndAnswer() {
  brain_.Add("Q " + view_.QuestionEdit());
  brain_.Add("A " + view_.AnswerEdit());
  view_.ShowLineCount(brain_.Count());
}

void Bot::DeleteAnswer() {
  RequireLastAnswer();
  if (!lastAnswered_) throw QuestionWithoutAnswer(brain_.Get(state_.QuestionIndex));
  brain_.Delete(state_.AnswerIndex);
  // The lines after it moved up: the positions name other lines now.
  ForgetLastAnswer();
  view_.ShowLineCount(brain_.Count());
}

void Bot::DeleteQuestion() {
  RequireLastAnswer();
  view_.AppendOwnLog(icq::codepage::fromUtf8("Удалено...{"));
  const int32_t at = state_.QuestionIndex;
  if (at >= 0 && at < brain_.Count()) {
    // The question and the answer lines up to the next question; a line of
    // another kind among them stays, so no answer is left behind to join the
    // question before.
    std::vector<int32_t> gone = {at};
    for (int32_t j = at + 1; j < brain_.Count() && !IsQuestionLine(brain_.Get(j)); ++j) {
      if (IsAnswerLine(brain_.Get(j))) gone.push_back(j);
    }
    for (const int32_t j : gone) view_.AppendLog(brain_.Get(j));
    for (auto j = gone.rbegin(); j != gone.rend(); ++j) brain_.Delete(*j);
  }
  ForgetLastAnswer();
  view_.ShowLineCount(brain_.Count());
  view_.AppendOwnLog(icq::codepage::fromUtf8("}Удалено все..."));
}

void Bot::LoadBrain(const std::string& path,
                    const std::function<bool(const std::string& reason)>& takeForEditing) {
  Brain fresh;
  try {
    LoadBrainFile(path, fresh);
    try {
      RequireAnswers(fresh, path);
    } catch (const BrainFileError& e) {
      if (!(fresh.Count() > 0 && takeForEditing && takeForEditing(e.Reason()))) throw;
    }
  } catch (const BotError& e) {
    throw BotError(std::string(e.what()) + "\n" +
                   icq::codepage::fromUtf8("Мозги остались прежними, строк: ") +
                   std::to_string(brain_.Count()));
  }
  brain_ = std::move(fresh);
  ForgetLastAnswer();
  view_.ShowLineCount(brain_.Count());
}

void Bot::ApplyEdit(std::vector<std::string> lines) {
  brain_.Assign(std::move(lines));
  ForgetLastAnswer();
  view_.ShowLineCount(brain_.Count());
}

void Bot::SaveBrain(const std::string& path) {
  WriteBrainFile(path, brain_.Lines(), brain_.Encoding(), brain_.LineEnds());
  brain_.MarkSaved();
}

void Bot::PageChanged() {
  view_.ShowLineCount(brain_.Count());
}

}  // namespace pelnor
