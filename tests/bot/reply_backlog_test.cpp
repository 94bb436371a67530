// Answers that wait for the service's rate class: kept in order, sent as the
// client says it may, logged when they start to wait and at each new highest
// mark, dropped when too old or when the bot stops, kept across a lost
// connection (but for answers to stored messages the server delivers again),
// bounded in number; and the server's rate notices as the log tells them.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "app/brain/brain_in_use.h"
#include "app/bot/bot_driver.h"
#include "brain/fake_view.h"
#include "support/recording_driver.h"

namespace pelnor {
namespace {

using testing::Cp;
using Lines = std::vector<std::string>;

// A window whose settings name an account, so that the bot connects.
struct View : testing::RecordingBotView {
  View() {
    fields.uin = std::string(1, '1');
    fields.icqPort = std::to_string(5190);
  }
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
struct PacedClient : testing::RecordingDriverClient {
  void SendICQMessage(std::uint32_t uin, const std::string& text) override {
    RecordingDriverClient::SendICQMessage(uin, text);
    if (oneAtATime) delay = 500;
  }
  bool oneAtATime = false;  // each send makes the next wait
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
        bot, view, view.Fields(), std::move(paced), [] { return std::make_unique<ManualTimer>(); },
        options);
    driver->ToggleConnection();
    client->loggedIn = true;
    client->events.OnLogin();
  }
  ManualTimer& SendTimer() { return static_cast<ManualTimer&>(driver->SendTimer()); }
  void Message(const std::string& uin) { client->events.OnMessageRecv("hi", uin); }
  // A stored message "hi", dated by `day`.
  void Stored(const std::string& uin, double day) {
    client->events.OnOfflineMsgRecv(day, "hi", uin);
  }
  void Lose() {
    client->loggedIn = false;
    client->events.OnConnectionFailed();
  }
  void Relogin() {
    client->loggedIn = true;
    client->events.OnLogin();
  }

  View view;
  BrainInUse bot;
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

TEST_F(ReplyBacklogTest, TheCountIsLoggedOnlyAboveTheHighestMarkUntilTheBacklogEmpties) {
  client->delay = 500;
  for (int i = 0; i < 10; ++i) Message("7");
  // One leaves, one more comes: back at 10, which was told already.
  client->delay = 0;
  client->oneAtATime = true;
  SendTimer().Tick();
  Message("7");
  for (int i = 0; i < 10; ++i) Message("7");
  EXPECT_EQ(view.Backlog(),
            (Lines{Cp("Ответы ждут отправки: 1 (сервер ограничивает частоту сообщений)"),
                   Cp("Ответы ждут отправки: 10"), Cp("Ответы ждут отправки: 20")}));
  client->oneAtATime = false;
  client->delay = 0;
  SendTimer().Tick();
  // Emptied: the next wait is told from its start again.
  client->delay = 500;
  Message("7");
  EXPECT_EQ(view.Backlog(),
            (Lines{Cp("Ответы ждут отправки: 1 (сервер ограничивает частоту сообщений)"),
                   Cp("Ответы ждут отправки: 10"), Cp("Ответы ждут отправки: 20"),
                   Cp("Все ждавшие ответы отправлены"),
                   Cp("Ответы ждут отправки: 1 (сервер ограничивает частоту сообщений)")}));
}

TEST_F(ReplyBacklogTest, WaitingAnswersOutliveALostConnectionAndGoFirst) {
  client->delay = 500;
  Message("1");
  Message("2");
  Lose();
  EXPECT_EQ(view.Backlog().back(),
            Cp("Не в сети: ответов ждут отправки: 2; они уйдут первыми после входа"));
  EXPECT_EQ(driver->WaitingReplies(), 2u);
  EXPECT_FALSE(SendTimer().Enabled());
  EXPECT_TRUE(client->sent.empty());
  Relogin();
  EXPECT_TRUE(SendTimer().Enabled());
  Message("3");  // heard before the timer's tick: behind them
  client->delay = 0;
  SendTimer().Tick();
  EXPECT_EQ(client->sent, (Lines{"1:hello", "2:hello", "3:hello"}));
  // Nothing is sent twice by a later loss and login.
  Lose();
  Relogin();
  SendTimer().Tick();
  EXPECT_EQ(client->sent.size(), 3u);
}

TEST_F(ReplyBacklogTest, AnAnswerKeepsItsAgeBoundAcrossTheLoss) {
  client->delay = 500;
  Message("1");
  Lose();
  clock.SetTickMs(clock.TickMs() + ReplyBacklog::kMaxAgeMs + 1);
  Relogin();
  client->delay = 0;
  SendTimer().Tick();
  EXPECT_TRUE(client->sent.empty());
  EXPECT_EQ(view.Backlog().back(), Cp("Ответ для 1 не отправлен: ждал дольше 300 с"));
}

TEST_F(ReplyBacklogTest, WaitingAnswersToStoredMessagesTheServerDeliversAgainGoOnce) {
  // 11's answer leaves at once, 12's (stored) and 13's (live) wait; the
  // request to delete the stored messages never left.
  Stored("11", 40000.5);
  client->delay = 500;
  Stored("12", 40000.75);
  Message("13");
  Lose();
  EXPECT_EQ(view.Backlog(),
            (Lines{Cp("Ответы ждут отправки: 1 (сервер ограничивает частоту сообщений)"),
                   Cp("Ответы на сохранённые сообщения не отправлены: 1; сервер доставит эти "
                      "сообщения снова после входа"),
                   Cp("Не в сети: ответов ждут отправки: 1; они уйдут первыми после входа")}));
  Relogin();
  Stored("11", 40000.5);
  Stored("12", 40000.75);
  client->delay = 0;
  SendTimer().Tick();
  // 11's answer left but may have been lost with the connection: the message
  // delivered again is answered again, as any stored message is.
  EXPECT_EQ(client->sent, (Lines{"11:hello", "13:hello", "11:hello", "12:hello"}));
  EXPECT_EQ(testing::Unstamped(view.log.back()), Cp("Все ждавшие ответы отправлены"));
}

TEST_F(ReplyBacklogTest, StoredAnswersWaitAcrossTheLossOnceTheServerDeletedThem) {
  client->delay = 500;
  Stored("12", 40000.75);
  client->deleted = true;
  Lose();
  EXPECT_EQ(view.Backlog().back(),
            Cp("Не в сети: ответов ждут отправки: 1; они уйдут первыми после входа"));
  Relogin();
  client->delay = 0;
  SendTimer().Tick();
  EXPECT_EQ(client->sent, Lines{"12:hello"});
}

// A stored message's answer kept from a session whose delete request had left
// is not the next session's to drop: a second loss before that session's own
// request left keeps it, and it goes out after the login that follows.
TEST_F(ReplyBacklogTest, AStoredAnswerKeptFromAnEarlierSessionOutlivesASecondLoss) {
  client->delay = 500;
  Stored("12", 40000.75);
  client->deleted = true;
  Lose();
  Relogin();
  client->deleted = false;  // this session's request has not left
  Lose();
  EXPECT_EQ(view.Backlog().back(),
            Cp("Не в сети: ответов ждут отправки: 1; они уйдут первыми после входа"));
  Relogin();
  client->delay = 0;
  SendTimer().Tick();
  EXPECT_EQ(client->sent, Lines{"12:hello"});
}

// The waiting answers were written to the account that was online: a login
// under another UIN drops them, says how many and why, and answers what it
// hears itself; the same UIN again keeps them.
TEST_F(ReplyBacklogTest, AnswersWaitingForOneAccountAreDroppedWhenAnotherLogsIn) {
  client->delay = 500;
  Message("7");
  Message("8");
  Lose();
  view.fields.uin = "2";
  driver->ToggleConnection();
  Relogin();
  EXPECT_EQ(view.Backlog().back(),
            Cp("Вход под другим UIN (2): ответы, ждавшие отправки от UIN 1, не отправлены: 2"));
  EXPECT_EQ(driver->WaitingReplies(), 0u);
  client->delay = 0;
  SendTimer().Tick();
  Message("9");
  EXPECT_EQ(client->sent, Lines{"9:hello"});
  EXPECT_EQ(client->applied.back().UIN, 2u);

  client->delay = 500;
  Message("10");
  Lose();
  driver->ToggleConnection();  // the same UIN, 2
  Relogin();
  client->delay = 0;
  SendTimer().Tick();
  EXPECT_EQ(client->sent, (Lines{"9:hello", "10:hello"}));
}

// A view hears the number waiting at every change, once, and nothing while
// answers go at once.
TEST_F(ReplyBacklogTest, EveryChangeOfTheNumberWaitingIsTold) {
  Message("1");
  EXPECT_TRUE(view.backlog.empty());
  client->delay = 500;
  Message("2");
  Message("3");
  Lose();  // kept for the next session: no change
  Relogin();
  client->delay = 0;
  SendTimer().Tick();
  client->delay = 500;
  Message("4");
  driver->Shutdown();
  EXPECT_EQ(view.backlog, (std::vector<std::size_t>{1, 2, 0, 1, 0}));
}

TEST_F(ReplyBacklogTest, StoppingTheBotDropsWhatWaitsAndSaysSo) {
  client->delay = 500;
  Message("1");
  Message("2");
  driver->Shutdown();
  EXPECT_EQ(view.Backlog().back(), Cp("Бот остановлен: не отправлено ждавших ответов: 2"));
  for (const std::string& line : view.log) EXPECT_EQ(line.find(Cp("Не в сети")), std::string::npos);
  EXPECT_EQ(driver->WaitingReplies(), 0u);
  EXPECT_TRUE(client->sent.empty());
}

TEST_F(ReplyBacklogTest, RateNoticesSayWhetherAnythingWasDropped) {
  const struct {
    icq::TRateNotice notice;
    const char* line;
  } cases[] = {
      {{3, false, 4098, 4000},
       "Сервер предупреждает: сообщения идут у предела частоты (класс 3, уровень 4098, предел "
       "4000); ничего не отброшено"},
      {{3, true, 3900, 4000},
       "Сервер отбросил пакет: превышена допустимая частота (класс 3, уровень 3900, предел "
       "4000); отправка ждёт, пока сервер снимет ограничение"},
      {{2, true, 0, 1500},
       "Сервер отбросил пакет: превышена допустимая частота (класс 2, предел 1500); отправка "
       "ждёт, пока сервер снимет ограничение"},
  };
  for (const auto& c : cases) {
    view.story.clear();
    client->events.OnRateNotice(c.notice);
    // One line among the reasons, after its time stamp.
    EXPECT_EQ(view.story, Lines{"! " + Cp(c.line)});
  }
}

// A crowd answered near the class's limit: servers of today warn again and
// again (their idle checks), which the log tells once, with a count at the end.
TEST_F(ReplyBacklogTest, ACrowdsWarningsAreLoggedOnceAndCountedUntilTheClassIsQuiet) {
  view.story.clear();
  const icq::TRateNotice warning{3, false, 4098, 4000};
  const auto at = [&](std::uint32_t ms) { clock.SetTickMs(ms); };
  auto& timer1 = static_cast<ManualTimer&>(driver->Timer1());
  for (std::uint32_t i = 0; i < 10; ++i) {
    at(1000 + i * 4000);
    client->events.OnRateNotice(warning);
    if (i == 3) client->events.OnRateNotice({2, false, 2600, 2500});
    if (i == 5) client->events.OnRateNotice({3, true, 3900, 4000});
    timer1.Tick();
  }
  at(37000 + 59999);  // quiet, but not yet for a minute
  timer1.Tick();
  EXPECT_EQ(view.story.size(), 3u);
  // Every notice reaches the views, counted or told.
  ASSERT_EQ(view.rateNotices.size(), 12u);
  EXPECT_EQ(view.rateNotices[4].classId, 2);
  EXPECT_EQ(std::count_if(view.rateNotices.begin(), view.rateNotices.end(),
                          [](const ServerRateNotice& n) { return n.dropped; }),
            1);
  at(37000 + 60000);
  timer1.Tick();
  EXPECT_EQ(view.story,
            (Lines{"! " + Cp("Сервер предупреждает: сообщения идут у предела частоты (класс 3, "
                             "уровень 4098, предел 4000); ничего не отброшено"),
                   "! " + Cp("Сервер предупреждает: сообщения идут у предела частоты (класс 2, "
                             "уровень 2600, предел 2500); ничего не отброшено"),
                   "! " + Cp("Сервер отбросил пакет: превышена допустимая частота (класс 3, "
                             "уровень 3900, предел 4000); отправка ждёт, пока сервер снимет "
                             "ограничение"),
                   "! " + Cp("Сервер предупреждал о частоте ещё 9 раз (класс 3); ничего не "
                             "отброшено")}));
  // The class 2 warning stood alone: no count for it. The next crowd is new.
  view.story.clear();
  client->events.OnRateNotice(warning);
  EXPECT_EQ(view.story.size(), 1u);
  // A lost session ends the crowd and tells what was counted.
  client->events.OnRateNotice(warning);
  view.story.clear();
  Lose();
  EXPECT_EQ(view.story.front(),
            "! " + Cp("Сервер предупреждал о частоте ещё 1 раз (класс 3); ничего не отброшено"));
}

TEST_F(ReplyBacklogTest, TheBacklogIsBounded) {
  client->delay = 500;
  for (std::size_t i = 0; i < ReplyBacklog::kMaxWaiting + 1; ++i) Message("9");
  EXPECT_EQ(driver->WaitingReplies(), ReplyBacklog::kMaxWaiting);
  EXPECT_EQ(view.Backlog().back(), Cp("Ответ для 9 не отправлен: ждут уже 500 ответов"));
}

}  // namespace
}  // namespace pelnor
