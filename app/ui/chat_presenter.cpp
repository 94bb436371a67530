/*
 * Drives the main window's chat and training steps. Each handler calls BrainInUse, copies the
 * resulting positions into last_ and, through Mirror, into state_, then shows the outcome on the
 * ChatView. last_ is what the training calls act on, and answer_ keeps the whole last Answer for
 * explaining. Steps that replace the brain or delete lines end with ForgetLastAnswer, so older
 * positions are not reused, and then refresh the line count.
 */
#include "app/ui/chat_presenter.h"

#include <utility>

#include "app/brain/brain_error.h"
#include "app/brain/brain_file.h"
#include "app/brain/explain.h"
#include "app/brain/line_kind.h"
#include "app/brain/selection_steps.h"
#include "app/core/bot_error.h"
#include "icq/codec/codepage.h"

namespace pelnor {
ChatPresenter::ChatPresenter(ChatView& view) : view_(view) {}

void ChatPresenter::Mirror(const AnswerPositions& at) {
  state_.QuestionIndex = at.question;
  state_.AnswerCount = at.count;
  state_.AnswerIndex = at.answer;
}

void ChatPresenter::SelectReply(const std::string& input) {
  // A selection that fails has counted no answers yet.
  state_.AnswerCount = 0;
  try {
    answer_ = inUse_.Respond(input);
  } catch (...) {
    if (inUse_.LastScore() >= 0) view_.ShowScore(inUse_.LastScore());
    throw;
  }
  if (answer_.lastScore >= 0) view_.ShowScore(answer_.lastScore);
  view_.AppendLog(answer_.questionLine);
  last_ = answer_.at;
  Mirror(last_);
  const Brain& b = inUse_.brain();
  // The reply is read only when its index lies inside the brain, so an answer index equal to
  // Count() gives an empty ReplyText.
  state_.ReplyText = last_.answer < b.Count() ? b.Get(last_.answer) : std::string();
}

void ChatPresenter::ForgetLastAnswer() {
  // Back to the start values: a selection that finds no question above 0 then
  // answers from the new brain's first line, as after start-up.
  inUse_.Forget();
  // Mirror keeps state_'s three positions equal to last_'s, which are reset here to a default
  // AnswerPositions.
  last_ = AnswerPositions{};
  Mirror(last_);
}

void ChatPresenter::ExplainLast() {
  if (!explain_) return;
  view_.ShowExplanation(inUse_.Explain(answer_));
}

void ChatPresenter::Startup(const std::string& brainPath) {
  try {
    inUse_.Load(brainPath);
  } catch (const BotError&) {
    // The window opens all the same, saying what it holds.
    StartEmpty();
    // StartEmpty has already shown the count and cleared the log, and the BotError still reaches
    // the caller to be reported.
    throw;
  }
  ForgetLastAnswer();
  view_.ShowLineCount(brain().Count());
  view_.ClearLog();
}

void ChatPresenter::StartEmpty() {
  ForgetLastAnswer();
  view_.ShowLineCount(brain().Count());
  view_.ClearLog();
}

void ChatPresenter::LocalChat(const std::string& whole) {
  // substr keeps a short text whole and cuts a longer one, so a text one byte over the limit loses
  // only its last byte.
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
  if (!answer_.reply) {
    // No other line stands in for the answer: the operator gives one with
    // "Исправить ответ", which then adds it under the question.
    state_.ReplyText.clear();
    view_.SetAnswerEdit(state_.ReplyText);
    view_.AppendOwnLog(icq::codepage::fromUtf8("Без ответа: ") + NoAnswerText());
    ExplainLast();
    return;
  }
  state_.ReplyText = *answer_.reply;
  view_.SetAnswerEdit(state_.ReplyText);
  view_.AppendLog(state_.ReplyText);
  ExplainLast();
}

std::string ChatPresenter::NoAnswerText() const {
  // Uses the question index the last selection left in state_ and takes the text from a
  // QuestionWithoutAnswer that is built but not thrown.
  return QuestionWithoutAnswer(brain().Get(state_.QuestionIndex)).what();
}

void ChatPresenter::ShowMessageAnswer(const std::string& msg, const Answer& answer,
                            const std::string& explanation) {
  answer_ = answer;
  last_ = answer.at;
  Mirror(last_);
  state_.InText = msg;
  state_.ReplyText = answer.reply.value_or(std::string());
  if (answer.lastScore >= 0) view_.ShowScore(answer.lastScore);
  view_.SetQuestionEdit(state_.InText);
  view_.SetAnswerEdit(state_.ReplyText);
  if (!explanation.empty()) view_.ShowExplanation(explanation);
}

void ChatPresenter::FixAnswer() {
  // The positions BrainInUse returns replace last_, so a second fix acts on the positions the
  // first one returned.
  last_ = inUse_.FixAnswer(last_, view_.AnswerEdit());
  Mirror(last_);
  view_.ShowLineCount(brain().Count());
}

void ChatPresenter::AddAnswer() {
  last_ = inUse_.AddAnswer(last_, view_.AnswerEdit());
  // last_ takes the returned positions, but state_ keeps those of the last selection, as no Mirror
  // follows.
  view_.ShowLineCount(brain().Count());
}

void ChatPresenter::AddQuestionAndAnswer() {
  last_ = inUse_.AddQuestionAndAnswer(last_, view_.QuestionEdit(), view_.AnswerEdit());
  view_.ShowLineCount(brain().Count());
}

void ChatPresenter::DeleteAnswer() {
  inUse_.DeleteAnswer(last_);
  ForgetLastAnswer();
  view_.ShowLineCount(brain().Count());
}

void ChatPresenter::DeleteQuestion() {
  // The check comes before anything is logged, so forgotten positions leave the log as it was.
  if (!HasLastAnswer()) throw NoLastAnswer();
  view_.AppendOwnLog(icq::codepage::fromUtf8("Удалено...{"));
  for (const std::string& line : inUse_.DeleteQuestion(last_)) view_.AppendLog(line);
  ForgetLastAnswer();
  view_.ShowLineCount(brain().Count());
  view_.AppendOwnLog(icq::codepage::fromUtf8("}Удалено все..."));
}

void ChatPresenter::LoadBrain(const std::string& path,
                    const std::function<bool(const std::string& reason)>& takeForEditing) {
  try {
    inUse_.Load(path, takeForEditing);
  } catch (const BotError& e) {
    // Load's message is kept and followed by the count of the brain still in use, which Load left
    // unchanged.
    throw BotError(std::string(e.what()) + "\n" +
                   icq::codepage::fromUtf8("Мозги остались прежними, строк: ") +
                   std::to_string(brain().Count()));
  }
  ForgetLastAnswer();
  view_.ShowLineCount(brain().Count());
}

void ChatPresenter::ApplyEdit(std::vector<std::string> lines) {
  inUse_.ApplyEdit(std::move(lines));
  ForgetLastAnswer();
  view_.ShowLineCount(brain().Count());
}

void ChatPresenter::SaveBrain(const std::string& path) {
  // Only writes the file: the positions and the count stay, since the brain does not change.
  inUse_.Save(path);
}

void ChatPresenter::PageChanged() {
  view_.ShowLineCount(brain().Count());
}

}  // namespace pelnor
