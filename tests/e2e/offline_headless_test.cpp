// The real executable in headless mode and what was sent while it was away: a
// client of the test writes to the bot while it is offline; when the bot logs
// in it answers both messages in order and the service deletes them, so the
// next login brings nothing. It grants an authorization request without a word
// in its log, and a service that never answers the request for stored messages
// holds nothing up.
#include <signal.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "headless_bot_test.h"

namespace pelnor::testing {
namespace {

using Lines = std::vector<std::string>;

constexpr std::uint32_t kBot = kHeadlessBot;
constexpr std::uint32_t kUser = kHeadlessUser;

class HeadlessOffline : public HeadlessBotTest {};

TEST_F(HeadlessOffline, AnswersWhatWasSentWhileItWasAwayOnce) {
  for (const bool reencode : {false, true}) {
    SCOPED_TRACE(reencode ? "the service keeps texts as UTF-8" : "the service keeps 8-bit texts");
    OscarServerOptions options;
    options.reencodeTexts = reencode;
    Start(options);
    OscarPeer user(*server_, kUser);
    ASSERT_TRUE(user.LogIn()) << server_->Log();
    user.Client->SendICQMessage(kBot, "hi");
    user.Client->SendICQMessage(kBot, Cp1251("Привет, бот!"));
    ASSERT_TRUE(WaitUntil([&] { return server_->StoredFor(kBot).size() == 2; })) << server_->Log();

    StartBot();
    ASSERT_TRUE(WaitUntil([&] { return user.Heard.size() == 2; }, BotProcess::kWait)) << Trace();
    EXPECT_EQ(user.Heard, (Lines{"1001: hello there", "1001: " + Cp1251("Здравствуй, человек")}));
    // The replies can overtake the bot's standard output on its way to the test.
    EXPECT_TRUE(WaitUntil([&] { return bot_->OutLines().size() >= 6; })) << Trace();
    EXPECT_EQ(bot_->OutLines(), (Lines{"Q hi", "1002offline hi", "A hello there", "Q привет бот",
                                       "1002offline Привет, бот!", "A Здравствуй, человек"}))
        << Trace();
    ASSERT_TRUE(WaitUntil([&] { return server_->OfflineDeletions(kBot) == 1; })) << Trace();
    EXPECT_TRUE(server_->StoredFor(kBot).empty());

    // Logged in again, the bot asks again and gets nothing to answer.
    StopBot();
    StartBot();
    ASSERT_TRUE(WaitUntil([&] { return server_->OfflineDeletions(kBot) == 2; }, BotProcess::kWait))
        << Trace();
    EXPECT_EQ(server_->OfflineRequests(kBot), 2);
    EXPECT_TRUE(bot_->OutLines().empty()) << Trace();
    EXPECT_EQ(user.Heard.size(), 2u);
    StopBot();
    user.Client->LogOff();
    bot_.reset();
    server_.reset();
  }
}

// Here the service never answers the request for stored messages at all.
TEST_F(HeadlessOffline, GrantsAuthorizationSilentlyAndASilentServiceHoldsNothingUp) {
  OscarServerOptions options;
  options.answerEmptyOfflineRequest = false;
  Start(options);
  StartBot();
  ASSERT_TRUE(BotOnline()) << Trace();
  ASSERT_TRUE(WaitUntil([&] { return server_->OfflineRequests(kBot) == 1; })) << Trace();

  OscarPeer user(*server_, kUser);
  user.Client->OnAuthResponse = [&user](void*, const std::string& uin, bool granted,
                                        const std::string& reason) {
    user.Heard.push_back("reply " + uin + (granted ? " granted: " : " denied: ") + reason);
  };
  ASSERT_TRUE(user.LogIn()) << Trace();
  user.Client->SendAuthRequest(kBot, Cp1251("добавь меня"));
  ASSERT_TRUE(WaitUntil([&] { return !user.Heard.empty(); }, BotProcess::kWait)) << Trace();
  EXPECT_EQ(user.Heard, Lines{"reply 1001 granted: "});
  const std::vector<AuthReply> replies = server_->AuthReplies();
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_TRUE(replies[0].granted);
  EXPECT_EQ(replies[0].reason, "");
  EXPECT_TRUE(bot_->OutLines().empty()) << Trace();

  user.Client->SendICQMessage(kBot, "hi");
  ASSERT_TRUE(WaitUntil([&] { return user.Heard.size() == 2; }, BotProcess::kWait)) << Trace();
  EXPECT_EQ(user.Heard.back(), "1001: hello there");
  EXPECT_TRUE(WaitUntil([&] { return bot_->OutLines().size() >= 3; })) << Trace();
  EXPECT_EQ(bot_->OutLines(), (Lines{"Q hi", "1002 hi", "A hello there"})) << Trace();
  EXPECT_EQ(server_->OfflineDeletions(kBot), 0);
  StopBot();
}

}  // namespace
}  // namespace pelnor::testing
