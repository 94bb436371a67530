// The real executable in headless mode with the operator's options, against the
// scripted OSCAR service and a client of the test: it says why it answered, keeps
// a file of what it answered poorly, stops a second bot that answers everything
// (by its reply limit, and by its loop guard), and answers in UCS-2 or UTF-8 whoever
// wrote that way. The options' command line is checked on its own.
#include <signal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/headless/headless_options.h"
#include "headless_bot_test.h"

namespace pelnor::testing {
namespace {

using Lines = std::vector<std::string>;

constexpr std::uint32_t kBot = kHeadlessBot;
constexpr std::uint32_t kUser = kHeadlessUser;

class HeadlessOperator : public HeadlessBotTest {};

TEST_F(HeadlessOperator, ExplainsEachAnswerAndRecordsThePoorlyAnsweredOnes) {
  Start();
  StartBot({"--explain", "--missed", "missed.txt", "--threshold", "50"});
  ASSERT_TRUE(BotOnline()) << Trace();
  OscarPeer user(*server_, kUser);
  ASSERT_TRUE(user.LogIn()) << Trace();
  user.Client->SendICQMessage(kBot, "hi");                  // 46: below the threshold
  user.Client->SendICQMessage(kBot, Cp1251("привет бот"));  // 90
  ASSERT_TRUE(WaitUntil([&] { return user.Heard.size() == 2; }, BotProcess::kWait)) << Trace();
  EXPECT_EQ(user.Heard, (Lines{"1001: hello there", "1001: " + Cp1251("Здравствуй, человек")}));

  ASSERT_TRUE(WaitUntil([&] { return bot_->OutLines().size() >= 8; })) << Trace();
  EXPECT_EQ(bot_->OutLines(), (Lines{"Q hi", "1002 hi", "A hello there", "Почему: 46 «Q hi»",
                                     "Q привет бот", "1002 привет бот", "A Здравствуй, человек",
                                     "Почему: 90 «Q привет бот»; затем 4 «Q hi»"}))
      << Trace();

  StopBot();  // writes what is queued
  const std::string missed = ReadBytes((dir_ / "missed.txt").string());
  ASSERT_EQ(missed.rfind("S ", 0), 0u) << missed;
  const std::size_t end = missed.find("\r\n");
  EXPECT_EQ(missed.substr(end - 5, 5), " 1002");
  EXPECT_EQ(missed.substr(end), "\r\nhi\r\n");
  user.Client->LogOff();
}

// A second bot that answers every message at once, started by one "hi".
struct EchoBot : OscarPeer {
  EchoBot(const OscarServer& server) : OscarPeer(server, kUser) {
    Client->OnMessageRecv = [this](void*, const std::string& msg, const std::string& from) {
      Heard.push_back(from + ": " + msg);
      Client->SendICQMessage(kBot, "hi");
    };
  }
};

TEST_F(HeadlessOperator, TheReplyLimitStopsABotThatAnswersEverything) {
  Start();
  StartBot({"--replies-per-minute", "3"});
  ASSERT_TRUE(BotOnline()) << Trace();
  EchoBot echo(*server_);
  ASSERT_TRUE(echo.LogIn()) << Trace();
  echo.Client->SendICQMessage(kBot, "hi");
  ASSERT_TRUE(BotNoted("Без ответа (больше 3 ответов в минуту): 1002 hi")) << Trace();
  // Unanswered, the other bot falls silent: three replies, four messages.
  EXPECT_TRUE(WaitUntil([&] { return echo.Heard.size() == 3; })) << Trace();
  EXPECT_EQ(FromBot().size(), 3u);
  EXPECT_EQ(bot_->OutLines().size(), 3u * 3) << Trace();
  StopBot();
  echo.Client->LogOff();
}

TEST_F(HeadlessOperator, TheLoopGuardStopsTwoBotsAnsweringEachOther) {
  Start();
  StartBot({"--loop-guard", "0.5", "--loop-pause", "600"});
  ASSERT_TRUE(BotOnline()) << Trace();
  EchoBot echo(*server_);
  ASSERT_TRUE(echo.LogIn()) << Trace();
  echo.Client->SendICQMessage(kBot, "hi");
  ASSERT_TRUE(
      BotNoted("Защита от петли: 1002 пишет быстрее человека дольше 0.5 с, без ответа 600 с"))
      << Trace();
  ASSERT_TRUE(BotNoted("Без ответа (защита от петли): 1002 hi")) << Trace();
  // Every reply reached the other bot, and after the pause nothing follows.
  const std::size_t replies = FromBot().size();
  EXPECT_GT(replies, 1u);
  EXPECT_TRUE(WaitUntil([&] { return echo.Heard.size() == replies; })) << Trace();
  // Three lines for each answer and none for anything else.
  EXPECT_EQ(bot_->OutLines().size(), 3 * replies) << Trace();
  EXPECT_EQ(bot_->Story().back(), "Без ответа (защита от петли): 1002 hi") << Trace();
  StopBot();
  echo.Client->LogOff();
}

TEST_F(HeadlessOperator, AnswersInTheFormTheSenderWroteIn) {
  Start();
  StartBot({"--reply-in-sender-form"});
  ASSERT_TRUE(BotOnline()) << Trace();
  OscarPeer user(*server_, kUser);
  ASSERT_TRUE(user.LogIn()) << Trace();
  const std::string answer = Cp1251("Здравствуй, человек");

  // UCS-2 there and back: the user's client decodes the bot's UCS-2 answer.
  user.Client->SendICQMessage(kBot, Cp1251("привет бот"), icq::MF_UCS2);
  ASSERT_TRUE(WaitUntil([&] { return user.Heard.size() == 1; }, BotProcess::kWait)) << Trace();
  EXPECT_EQ(user.Heard[0], "1001: " + answer);
  // UTF-8 under character set 0 gets UTF-8; the 8-bit form the 8-bit answer as ever.
  user.Client->SendICQMessage(kBot, Cp1251("привет бот"), icq::MF_UTF8);
  user.Client->SendICQMessage(kBot, Cp1251("привет бот"));
  ASSERT_TRUE(WaitUntil([&] { return user.Heard.size() == 3; }, BotProcess::kWait)) << Trace();
  EXPECT_EQ(user.Heard, Lines(3, "1001: " + answer));

  const std::vector<SentMessage> sent = FromBot();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].charset, 2);
  EXPECT_EQ(sent[0].text.size(), 2 * answer.size());
  EXPECT_EQ(sent[0].text8bit, answer);
  EXPECT_EQ(sent[1].charset, 0);
  EXPECT_EQ(sent[1].text, "Здравствуй, человек");  // this file is UTF-8
  EXPECT_EQ(sent[2].charset, 3);
  EXPECT_EQ(sent[2].text, answer);
  StopBot();

  // Without the option, every form gets the 8-bit answer.
  StartBot({});
  ASSERT_TRUE(WaitUntil([&] { return server_->Logins(kBot) == 2 && server_->IsOnline(kBot); },
                        BotProcess::kWait))
      << Trace();
  user.Client->SendICQMessage(kBot, Cp1251("привет бот"), icq::MF_UCS2);
  ASSERT_TRUE(WaitUntil([&] { return user.Heard.size() == 4; }, BotProcess::kWait)) << Trace();
  EXPECT_EQ(FromBot().back().charset, 3);
  EXPECT_EQ(user.Heard.back(), "1001: " + answer);
  StopBot();
  user.Client->LogOff();
}

TEST(HeadlessOperatorOptions, CommandLine) {
  struct Row {
    Lines args;
    const char* error;  // empty: accepted
  };
  const std::vector<Row> rows = {
      {{}, ""},
      {{"--explain", "--reply-in-sender-form"}, ""},
      {{"--missed", "m.txt", "--threshold", "100"}, ""},
      {{"--loop-guard", "2.5", "--loop-pause", "60", "--replies-per-minute", "10"}, ""},
      {{"--missed", "m.txt"}, "--missed нужен вместе с --threshold N"},
      {{"--threshold", "30"}, "--threshold нужен вместе с --missed ФАЙЛ"},
      {{"--missed", "m.txt", "--threshold", "0"}, "--threshold «0»: нужна оценка от 1 до 100"},
      {{"--missed", "", "--threshold", "5"}, "после --missed нужно имя файла"},
      {{"--loop-pause", "60"}, "--loop-pause нужен вместе с --loop-guard СЕКУНДЫ"},
      {{"--loop-guard", "1.2345"}, "--loop-guard «1.2345»: нужно число секунд от 0.001 до 86400"},
      {{"--loop-guard", "0"}, "--loop-guard «0»: нужно число секунд от 0.001 до 86400"},
      {{"--replies-per-minute", "x"}, "--replies-per-minute «x»: нужно число от 1 до 100000"},
      {{"--explain", "--explain"}, "--explain указан дважды"},
      {{"--replies-per-minute"}, "после --replies-per-minute нужно значение"},
  };
  for (const Row& row : rows) {
    Lines all = {"--settings", "bot.cfg"};
    all.insert(all.end(), row.args.begin(), row.args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    std::string error;
    const auto parsed = ParseHeadlessArgs(argv, "pelnorICQ.txt", error);
    SCOPED_TRACE(all.size() > 2 ? all[2] : "no options");
    EXPECT_EQ(parsed.has_value(), *row.error == '\0');
    EXPECT_EQ(error, row.error);
  }
  std::vector<std::string> all = {
      "--settings", "s",         "--loop-guard",         "2.5", "--missed", "m.txt", "--threshold",
      "40",         "--explain", "--replies-per-minute", "7"};
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  std::string error;
  const auto parsed = ParseHeadlessArgs(argv, "pelnorICQ.txt", error);
  ASSERT_TRUE(parsed) << error;
  const OperatorOptions& o = parsed->operatorOptions;
  EXPECT_EQ(o.limits.loopGuard, std::chrono::milliseconds(2500));
  EXPECT_EQ(o.limits.loopPause, std::chrono::minutes(10));
  EXPECT_EQ(o.limits.repliesPerMinute, 7);
  EXPECT_EQ(o.missedPath, "m.txt");
  EXPECT_EQ(o.missedThreshold, 40);
  EXPECT_TRUE(o.explain);
  EXPECT_FALSE(o.replyInSenderForm);
}

// A record that cannot be written is said when it fails, and the run that lost it
// does not end as a success.
TEST_F(HeadlessOperator, ALostMissedRecordIsSaidAtOnceAndTheExitCodeSaysSo) {
  Start();
  StartBot({"--missed", "missed.txt", "--threshold", "50"});
  ASSERT_TRUE(BotOnline()) << Trace();
  // The file goes, and a folder of its name stops every write.
  std::filesystem::remove(dir_ / "missed.txt");
  std::filesystem::create_directory(dir_ / "missed.txt");
  OscarPeer user(*server_, kUser);
  ASSERT_TRUE(user.LogIn()) << Trace();
  user.Client->SendICQMessage(kBot, "hi");  // 46: below the threshold
  const auto lostLine = [&] {
    const Lines lines = bot_->Story();
    return std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
      return line.rfind("Файл неотвеченных missed.txt: запись потеряна: ", 0) == 0;
    });
  };
  ASSERT_TRUE(WaitUntil(lostLine, BotProcess::kWait)) << Trace();
  user.Client->LogOff();
  bot_->Signal(SIGTERM);
  EXPECT_EQ(bot_->WaitExit(), 1) << Trace();
  EXPECT_TRUE(BotReasoned("Потеряно записей файла неотвеченных: 1")) << Trace();
}

// A missed-questions file that cannot be written ends the start with a message.
TEST_F(HeadlessOperator, AnUnwritableMissedFileEndsTheStart) {
  Start();
  StartBot({"--missed", "no/such/folder.txt", "--threshold", "10"});
  EXPECT_EQ(bot_->WaitExit(), 1) << Trace();
  EXPECT_TRUE(bot_->HasErrLine("pelnor: Не удаётся записать файл «no/such/folder.txt»")) << Trace();
}

}  // namespace
}  // namespace pelnor::testing
