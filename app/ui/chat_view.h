#pragma once
// What the chat presenter (chat_presenter.h) needs from the main window: its
// log, its score and line count labels and its two training edits. The Qt
// window implements it, the presenter's tests have their own. Texts are
// Windows-1251; called on the GUI thread only.

#include <cstdint>
#include <string>

namespace pelnor {

class ChatView {
 public:
  virtual ~ChatView() = default;
  virtual void AppendLog(const std::string& line) = 0;  // OutWin
  // A line the bot writes of its own (not a line of an exchange): the views
  // the operator reads put its time before it.
  virtual void AppendOwnLog(const std::string& line) { AppendLog(line); }
  virtual void ShowScore(int score) = 0;                // Label9
  virtual void ShowLineCount(int32_t count) = 0;        // Label7
  virtual std::string QuestionEdit() const = 0;         // Edit4
  virtual void SetQuestionEdit(const std::string& text) = 0;
  virtual std::string AnswerEdit() const = 0;  // Edit2
  virtual void SetAnswerEdit(const std::string& text) = 0;
  // Start-up clears the log; a view without a persistent log may ignore it.
  virtual void ClearLog() {}
  // Why the last answer was chosen (ExplanationText), after each exchange while
  // the operator asked for it; a view without a place for it ignores it.
  virtual void ShowExplanation(const std::string& /*text*/) {}
};

}  // namespace pelnor
