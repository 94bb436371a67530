#include "app/brain/bot.h"

#include <utility>

#include "app/brain/brain_file.h"
#include "app/brain/explain.h"
#include "app/brain/line_kind.h"
#include "app/core/bot_error.h"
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
}

void Bot::ForgetLastAnswer() {
  // Back to the start values: a selection that finds no question above 0 then
  // answers from the new brain's first line, as after start-up.
  state_.QuestionIndex = 0;
  state_.AnswerCount = 0;
  state_.AnswerIndex = 0;
  hasLastAnswer_ = false;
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
  state_.ReplyText = RemoveMarker(state_.ReplyText);
  view_.AppendLog(state_.InText);
  view_.SetAnswerEdit(state_.ReplyText);
  view_.AppendLog(state_.ReplyText);
  ExplainLast();
}

void Bot::AnswerMessage(const std::string& msg, const std::string& uin, bool offline) {
  StrToInt(uin);
  if (!CanAnswer()) throw BotError(EmptyBrainText());
  state_.InText = msg;
  SelectReply(state_.InText);
  view_.AppendLog(uin + (offline ? "offline " : " ") + state_.InText);
  view_.AppendLog(state_.ReplyText);
  state_.ReplyText = RemoveMarker(state_.ReplyText);
  view_.SetQuestionEdit(state_.InText);
  view_.SetAnswerEdit(state_.ReplyText);
}

void Bot::FixAnswer() {
  RequireLastAnswer();
  brain_.Put(state_.AnswerIndex, "A " + view_.AnswerEdit());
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
  brain_.Delete(state_.AnswerIndex);
  view_.ShowLineCount(brain_.Count());
}

void Bot::DeleteQuestion() {
  RequireLastAnswer();
  view_.AppendOwnLog(icq::codepage::fromUtf8("Удалено...{"));
  const int32_t at = state_.QuestionIndex;
  for (int64_t k = 1; k <= int64_t{state_.AnswerCount} + 1 && at >= 0 && at < brain_.Count(); ++k) {
    view_.AppendLog(brain_.Get(at));
    brain_.Delete(at);
  }
  view_.ShowLineCount(brain_.Count());
  view_.AppendOwnLog(icq::codepage::fromUtf8("}Удалено все..."));
}

void Bot::LoadBrain(const std::string& path, const std::function<bool()>& takeWithoutQuestions) {
  Brain fresh;
  try {
    LoadBrainFile(path, fresh);
    const bool onlyNoQuestions = fresh.Count() > 0 && fresh.QuestionLines().empty();
    if (!(onlyNoQuestions && takeWithoutQuestions && takeWithoutQuestions()))
      RequireQuestions(fresh, path);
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
