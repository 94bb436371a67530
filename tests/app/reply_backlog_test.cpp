// Answers that wait for the service's rate class: kept in order, sent as the
// client says it may, logged when they start to wait, dropped when too old or
// when the connection ends, bounded in number.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "app/core/bot.h"
#include "app/core/bot_driver.h"
#include "fake_view.h"

namespace pelnor {
namespace {

using testing::Cp;
using Lines = std::vector<std::string>;

class View : public DriverView {
 public:
  void AppendLog(const std::string& line) override { log.push_back(line); }
  void ShowScore(int) override {}
  void ShowLineCount(int32_t) override {}
  std::string QuestionEdit() const override { return edit4; }
  void SetQuestionEdit(const std::string& text) override { edit4 = text; }
  std::string AnswerEdit() const override { return edit2; }
  void SetAnswerEdit(const std::string& text) override { edit2 = text; }
  void SetCaption(const std::string&) override {}
  void SetButton1Caption(const std::string&) override {}
  void ShowError(const std::string&) override {}
  ConnectionSettings ConnectionFields() const override { return fields; }
  ConnectionSettings fields = [] {
    ConnectionSettings f;
    f.uin = std::string(1, '1');
    f.icqPort = std::to_string(5190);
    return f;
  }();
  Lines log;
  std::string edit4, edit2;
  // The lines about waiting answers, without their time.
  Lines Backlog() const {
    Lines out;
    for (const std::string& line : log) {
      if (line.find(Cp("тправ")) != std::string::npos) out.push_back(testing::Unstamped(line));
    }
    return out;
  }
};

// A client whose rate class the test sets: `delay` ms until a message may go.
class PacedClient : public DriverClient {
 public:
  void SetEvents(DriverClientEvents e) override { events = std::move(e); }
  void ApplySettings(const ClientLoginSettings&) override {}
  bool LoggedIn() const override { return loggedIn; }
  void Login(std::uint32_t, bool) override {}
  void LogOff() override {}
  void Disconnect() override {}
  void SendICQMessage(std::uint32_t uin, const std::string& text) override {
    // Every call is recorded: whether to send while offline is the driver's call.
    sent.push_back(std::to_string(uin) + ":" + text);
  }
  void SendKeepAlive() override {}
  void SendAuthResponse(std::uint32_t, bool, const std::string&) override {}
  void RequestOfflineMessages() override {}
  void SetAuthorization(bool, bool) override {}
  std::uint32_t MessageSendDelay() const override { return delay; }

  DriverClientEvents events;
  bool loggedIn = false;
  std::uint32_t delay = 0;
  Lines sent;
};

class ReplyBacklogTest : public ::testing::Test {
 protected:
  ReplyBacklogTest() {
    bot.brain().Assign({"Q hi", "A hello"});
    auto paced = std::make_unique<PacedClient>();
    client = paced.get();
    DriverOptions options;
    options.Clock = &clock;
    driver = std::make_unique<BotDriver>(
        bot, view, std::move(paced), [] { return std::make_unique<ManualTimer>(); }, options);
    driver->Button1Click();
    client->loggedIn = true;
    client->events.OnLogin();
  }
  ManualTimer& SendTimer() { return static_cast<ManualTimer&>(driver->SendTimer()); }
  void Message(const std::string& uin) { client->events.OnMessageRecv("hi", uin); }

  View view;
  Bot bot{view};
  icq::ManualClock clock{1000};
  PacedClient* client = nullptr;
  std::unique_ptr<BotDriver> driver;
};

TEST_F(ReplyBacklogTest, AnswersGoAtOnceWhileTheClassAllows) {
  Message("1");
  Message("2");
  EXPECT_EQ(client->sent, (Lines{"1:hello", "2:hello"}));
  EXPECT_TRUE(view.Backlog().empty());
  EXPECT_FALSE(SendTimer().Enabled());
}

TEST_F(ReplyBacklogTest, WaitingAnswersAreLoggedAndSentInOrder) {
  client->delay = 500;
  Message("1");
  Message("2");
  Message("3");
  EXPECT_TRUE(client->sent.empty());
  EXPECT_EQ(driver->WaitingReplies(), 3u);
  EXPECT_EQ(view.Backlog(),
            Lines{Cp("Ответы ждут отправки: 1 (сервер ограничивает частоту сообщений)")});
  EXPECT_TRUE(SendTimer().Enabled());
  EXPECT_EQ(SendTimer().Interval(), std::chrono::milliseconds(500));
  // Still not allowed: the timer waits again.
  SendTimer().Tick();
  EXPECT_TRUE(client->sent.empty());
  EXPECT_TRUE(SendTimer().Enabled());
  client->delay = 0;
  SendTimer().Tick();
  EXPECT_EQ(client->sent, (Lines{"1:hello", "2:hello", "3:hello"}));
  EXPECT_EQ(view.Backlog().back(), Cp("Все ждавшие ответы отправлены"));
  EXPECT_FALSE(SendTimer().Enabled());
  // A later answer behind nothing goes at once.
  Message("4");
  EXPECT_EQ(client->sent.back(), "4:hello");
}

TEST_F(ReplyBacklogTest, TheCountIsLoggedAtEveryTenth) {
  client->delay = 500;
  for (int i = 0; i < 20; ++i) Message("7");
  EXPECT_EQ(view.Backlog(),
            (Lines{Cp("Ответы ждут отправки: 1 (сервер ограничивает частоту сообщений)"),
                   Cp("Ответы ждут отправки: 10"), Cp("Ответы ждут отправки: 20")}));
}

TEST_F(ReplyBacklogTest, AnAnswerTooOldIsDroppedNotSentLate) {
  client->delay = 500;
  Message("1");
  clock.SetTickMs(clock.TickMs() + 30000);
  Message("2");
  clock.SetTickMs(clock.TickMs() + ReplyBacklog::kMaxAgeMs - 30000 + 1);
  client->delay = 0;
  SendTimer().Tick();
  EXPECT_EQ(client->sent, Lines{"2:hello"});
  EXPECT_EQ(view.Backlog()[1], Cp("Ответ для 1 не отправлен: ждал дольше 300 с"));
}

TEST_F(ReplyBacklogTest, AnAbsurdWaitIsHeldToTheAgeBound) {
  // A server's class may ask for a wait no timer can take: the answer then
  // expires on the timer's first tick instead of waiting for ever.
  client->delay = 0xFFFFFFFFu;
  Message("1");
  EXPECT_EQ(SendTimer().Interval(), std::chrono::milliseconds(ReplyBacklog::kMaxAgeMs));
  clock.SetTickMs(clock.TickMs() + ReplyBacklog::kMaxAgeMs + 1);
  SendTimer().Tick();
  EXPECT_EQ(driver->WaitingReplies(), 0u);
  EXPECT_TRUE(client->sent.empty());
}

TEST_F(ReplyBacklogTest, WaitingAnswersDieWithTheConnection) {
  client->delay = 500;
  Message("1");
  Message("2");
  client->loggedIn = false;
  client->events.OnConnectionFailed();
  EXPECT_EQ(view.Backlog().back(), Cp("Связь прервалась: не отправлено ждавших ответов: 2"));
  EXPECT_EQ(driver->WaitingReplies(), 0u);
  EXPECT_FALSE(SendTimer().Enabled());
  // The next session answers only what it hears itself: nothing twice.
  client->loggedIn = true;
  client->delay = 0;
  client->events.OnLogin();
  SendTimer().Tick();
  EXPECT_TRUE(client->sent.empty());
  Message("3");
  EXPECT_EQ(client->sent, Lines{"3:hello"});
}

TEST_F(ReplyBacklogTest, TheBacklogIsBounded) {
  client->delay = 500;
  for (std::size_t i = 0; i < ReplyBacklog::kMaxWaiting + 1; ++i) Message("9");
  EXPECT_EQ(driver->WaitingReplies(), ReplyBacklog::kMaxWaiting);
  EXPECT_EQ(view.Backlog().back(), Cp("Ответ для 9 не отправлен: ждут уже 500 ответов"));
}

}  // namespace
}  // namespace pelnor
