#pragma once
// The bot's view without a window: the log goes to standard output, one UTF-8
// line per log line; the reasons of failures, the errors the window shows in
// message boxes, and each change of the connection state, in the window's
// words, go to standard error.
//
// Threading: main thread only, as the bot's events.

#include <functional>
#include <ostream>
#include <string>

#include "app/bot/bot_events.h"

namespace pelnor {

// A log line for a terminal or a pipe: one line (OneLogLine: a line break in
// it shows as "¶", another control character, which a stranger's message could
// use to steer a terminal, as "¤"), Windows-1251 to UTF-8, ending with a line
// feed.
std::string LogLineUtf8(const std::string& line);

class HeadlessView final : public BotEvents {
 public:
  HeadlessView(std::ostream& out, std::ostream& err);

  // States are reported from now on; the driver's start is not news.
  void ReportStates() { reporting_ = true; }
  // Logged in now (the service manager's status).
  bool Online() const { return online_; }

  // One line to standard output.
  void AppendLog(const std::string& line);
  // The explanation is a log line of its own, after the exchange it explains.
  void MessageHandled(const MessageOutcome& outcome) override {
    if (!outcome.explanation.empty()) AppendLog(outcome.explanation);
  }

  // "pelnor: state: <caption>" for the window's captions: its title when it
  // changes (the countdown's ticks leave it as it is), Button1's whenever the
  // window sets it.
  void ConnectionChanged(const ConnectionState& state) override;
  // The reasons as "pelnor: <line>", with the other errors; the rest as log
  // lines.
  void Logged(const LogRecord& record) override;
  // "pelnor: <text>"
  void ShowError(const std::string& text);
  // "pelnor: <text>", then `onRefused` for a refused login (set it before
  // connecting: the bot cannot go on without a new settings file), or
  // `onAccountInUse` when another bot or login has the account (only the
  // operator can say which one works).
  void Refused(const Refusal& refusal) override;
  std::function<void()> onRefused;
  std::function<void()> onAccountInUse;
  // Calls `onLoginSettled`, when set.
  void LoginSettled() override {
    if (onLoginSettled) onLoginSettled();
  }
  std::function<void()> onLoginSettled;

 private:
  void Caption(const std::string& text);
  void Button1(const std::string& text);
  void State(const std::string& text);

  std::ostream& out_;
  std::ostream& err_;
  bool reporting_ = false;
  bool online_ = false;
  std::string caption_;
};

}  // namespace pelnor
