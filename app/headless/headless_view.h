#pragma once
// The driver's view without a window: the log goes to standard output, one
// UTF-8 line per log line; the errors the window shows in message boxes, and
// each change of the connection state (the captions), go to standard error.
// The settings are the file's, read once at start.
//
// Threading: main thread only, as every DriverView.

#include <functional>
#include <ostream>
#include <string>

#include "app/bot/bot_events.h"
#include "app/bot/driver_view.h"

namespace pelnor {

// A log line for a terminal or a pipe: one line (OneLogLine: a line break in
// it shows as "¶", another control character, which a stranger's message could
// use to steer a terminal, as "¤"), Windows-1251 to UTF-8, ending with a line
// feed.
std::string LogLineUtf8(const std::string& line);

class HeadlessView final : public DriverView {
 public:
  HeadlessView(std::ostream& out, std::ostream& err, ConnectionSettings settings);

  // Captions are reported from now on; the driver's start captions are not news.
  void ReportStates() { reporting_ = true; }

  void AppendLog(const std::string& line) override;
  // After the time, as the driver's own lines.
  void AppendOwnLog(const std::string& line) override;
  void ShowScore(int) override {}
  void ShowLineCount(int32_t) override {}
  std::string QuestionEdit() const override { return question_; }
  void SetQuestionEdit(const std::string& text) override { question_ = text; }
  std::string AnswerEdit() const override { return answer_; }
  void SetAnswerEdit(const std::string& text) override { answer_ = text; }
  // A log line of its own, after the exchange it explains.
  void ShowExplanation(const std::string& text) override { AppendLog(text); }

  // "pelnor: state: <caption>": the window caption when it changes (the
  // countdown sets it at every tick), Button1's at every event.
  void SetCaption(const std::string& text) override;
  void SetButton1Caption(const std::string& text) override;
  // "pelnor: <text>"
  void ShowError(const std::string& text) override;
  ConnectionSettings ConnectionFields() const override { return settings_; }
  // "pelnor: <line>": the reasons go with the other errors.
  void AppendErrorLog(const std::string& line) override;
  // "pelnor: <text>", then `onRefused` (set it before connecting): the bot
  // cannot go on without a new settings file.
  void LoginRefused(const std::string& text) override;
  std::function<void()> onRefused;
  // "pelnor: <text>", then `onAccountInUse`: another bot or login has the
  // account, and only the operator can say which one works.
  void AccountInUse(const std::string& text) override;
  std::function<void()> onAccountInUse;
  // Calls `onLoginSettled`, when set.
  void LoginSettled() override {
    if (onLoginSettled) onLoginSettled();
  }
  std::function<void()> onLoginSettled;

  // Temporary, until the driver reports through BotEvents itself: what this
  // view is told, passed on to a listener (the console).
  BotEvents* events = nullptr;

 private:
  void State(const std::string& text);
  void NoteUnanswered(const std::string& line);

  std::ostream& out_;
  std::ostream& err_;
  const ConnectionSettings settings_;
  bool reporting_ = false;
  std::string caption_;
  std::string lastError_, lastExchange_;
  std::string question_, answer_;
};

}  // namespace pelnor
