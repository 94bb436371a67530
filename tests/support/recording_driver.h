#pragma once
// Stand-ins for what the bot driver talks to, for tests of the driver on the
// test's thread: a view that records every edit and event, and a client that
// records every call as made and plays the server's side on the test's command.
// They decide nothing the driver decides: whether to send while offline, when
// to log in, what to log, all show up in what they recorded.
//
// Header only: for test folders that link the bot.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "app/bot/bot_driver.h"
#include "app/bot/bot_events.h"
#include "app/bot/driver_client.h"

namespace pelnor::testing {

class RecordingBotView : public BotEvents {
 public:
  using Lines = std::vector<std::string>;

  // A line of the log, as the views show the exchanges' and the bot's own.
  virtual void AppendLog(const std::string& line) { log.push_back(line); }
  // `fields` as they stand at each connect.
  ConnectionFieldsSource Fields() {
    return [this] { return fields; };
  }
  // A message box's text.
  void ShowError(const std::string& text) { errors.push_back(text); }
  // The operator's button as the window presses it: the error it throws goes
  // to a message box.
  void Press(BotDriver& driver) {
    try {
      driver.ToggleConnection();
    } catch (const BotError& e) {
      ShowError(e.what());
    }
  }
  void ConnectionChanged(const ConnectionState& state) override {
    states.push_back(state);
    phases.push_back(state.phase);
  }
  // The bot's own lines and an exchange's in the log; the connection's story
  // without the time that starts each line, the reasons marked with "! ".
  void Logged(const LogRecord& record) override {
    switch (record.kind) {
      case LogKind::Exchange:
      case LogKind::Own:
        AppendLog(record.text);
        return;
      case LogKind::Connection:
        story.push_back(Unstamped(record.text));
        return;
      case LogKind::Error:
        story.push_back("! " + Unstamped(record.text));
        return;
    }
  }
  // A refused login's text in `refusals`, an account in use's in `inUse`.
  void Refused(const Refusal& refusal) override {
    (refusal.kind == RefusalKind::LoginRefused ? refusals : inUse).push_back(refusal.text);
  }
  void BacklogChanged(std::size_t waiting) override { backlog.push_back(waiting); }
  void RateNoticed(const ServerRateNotice& notice) override { rateNotices.push_back(notice); }
  void LoginSettled() override { ++settled; }
  // Shows the explanation, as the window does.
  void MessageHandled(const MessageOutcome& outcome) override {
    handled.push_back(outcome);
    if (!outcome.explanation.empty()) ShowExplanation(outcome.explanation);
  }
  virtual void ShowExplanation(const std::string& text) { explanations.push_back(text); }
  // The reply of the last message handled; empty without one.
  std::string LastReply() const {
    return handled.empty() || !handled.back().answer ? ""
                                                     : handled.back().answer->reply.value_or("");
  }

  static std::string Unstamped(const std::string& line) {
    // "dd.mm.yyyy hh:mm:ss "
    const bool stamped = line.size() > 20 && line[2] == '.' && line[5] == '.' &&
                         line[10] == ' ' && line[13] == ':' && line[16] == ':' && line[19] == ' ';
    EXPECT_TRUE(stamped) << line;
    return stamped ? line.substr(20) : line;
  }

  ConnectionPhase Phase() const {
    return phases.empty() ? ConnectionPhase::Start : phases.back();
  }
  // How many states of `phase` were reported.
  long Count(ConnectionPhase phase) const {
    return std::count(phases.begin(), phases.end(), phase);
  }

  Lines log, errors, story, refusals, inUse, explanations;
  std::vector<ConnectionState> states;
  std::vector<ConnectionPhase> phases;
  std::vector<std::size_t> backlog;  // each BacklogChanged
  std::vector<ServerRateNotice> rateNotices;
  int settled = 0;  // LoginSettled calls
  ConnectionSettings fields;
  std::vector<MessageOutcome> handled;
};

class RecordingDriverClient : public DriverClient {
 public:
  using Lines = std::vector<std::string>;

  void SetEvents(DriverClientEvents e) override { events = std::move(e); }
  void ApplySettings(const ClientLoginSettings& s) override { applied.push_back(s); }
  bool LoggedIn() const override { return loggedIn; }
  // The bot always logs in online (0x5000), without the birthday flag.
  void Login(std::uint32_t status, bool birthday) override {
    calls.push_back("Login");
    EXPECT_EQ(status, 0x00005000u);
    EXPECT_FALSE(birthday);
  }
  void LogOff() override {
    calls.push_back("LogOff");
    Drop();
    if (events.OnLogOff) events.OnLogOff();
  }
  void Disconnect() override {
    calls.push_back("Disconnect");
    Drop();
  }
  // "UIN:text"; sent whatever the connection, which is the driver's business.
  void SendICQMessage(std::uint32_t uin, const std::string& text) override {
    sent.push_back(std::to_string(uin) + ":" + text);
  }
  void SendKeepAlive() override { ++keepAlives; }
  void SendAuthResponse(std::uint32_t uin, bool grant, const std::string& reason) override {
    sent.push_back(std::to_string(uin) + (grant ? " granted " : " denied ") + reason);
  }
  void RequestOfflineMessages() override { calls.push_back("RequestOfflineMessages"); }
  // The bot asks for no authorization and is not web-aware.
  void SetAuthorization(bool required, bool webAware) override {
    calls.push_back("SetAuthorization");
    EXPECT_FALSE(required);
    EXPECT_FALSE(webAware);
  }
  icq::TMessageForm IncomingMessageForm() const override { return form; }
  std::uint32_t MessageSendDelay() const override { return delay; }
  bool OfflineMessagesDeleted() const override { return deleted; }
  // "UIN ucs2:text", "UIN utf8:text", "UIN 8bit:text".
  void SendICQMessageInForm(std::uint32_t uin, const std::string& text,
                            icq::TMessageForm f) override {
    const char* name = f == icq::MF_UCS2 ? " ucs2:" : f == icq::MF_UTF8 ? " utf8:" : " 8bit:";
    sent.push_back(std::to_string(uin) + name + text);
  }

  // The server's side.
  void CompleteLogin() {
    loggedIn = true;
    events.OnLogin();
  }
  void Fail() {
    loggedIn = false;
    events.OnConnectionFailed();
  }
  // The login server's refusal, as the client reports it.
  void Refuse(std::uint8_t code) {
    events.OnLoginRefused(code, "Connection failed.");
    Fail();
  }
  // A live message in a form, as the client hands it over.
  void Message(const std::string& uin, const std::string& text,
               icq::TMessageForm f = icq::MF_8BIT) {
    form = f;
    events.OnMessageRecv(text, uin);
  }

  DriverClientEvents events;
  std::vector<ClientLoginSettings> applied;
  Lines calls, sent;
  bool loggedIn = false;
  int keepAlives = 0;
  std::uint32_t delay = 0;  // what MessageSendDelay answers
  bool deleted = false;     // what OfflineMessagesDeleted answers
  icq::TMessageForm form = icq::MF_8BIT;

 private:
  void Drop() {
    if (!loggedIn) return;
    loggedIn = false;
    events.OnConnectionFailed();
  }
};

}  // namespace pelnor::testing
