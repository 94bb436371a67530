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

#include "bot_process.h"
#include "icq/codec/codepage.h"
#include "support/event_loop.h"
#include "support/oscar_peer.h"
#include "support/temp_dir.h"

namespace pelnor::testing {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

constexpr std::uint32_t kBot = 1001;
constexpr std::uint32_t kUser = 1002;

std::string Cp1251(const char* utf8) {
  return icq::codepage::fromUtf8(utf8);
}

class HeadlessOffline : public ::testing::Test {
 protected:
  void TearDown() override {
    bot_.reset();
    server_.reset();
  }

  // The service, the bot's settings (its account on it) and its brain.
  void Start(OscarServerOptions options = {}) {
    server_ = std::make_unique<OscarServer>(options);
    AddPeerAccount(*server_, kBot);
    AddPeerAccount(*server_, kUser);
    std::ofstream(dir_ / "bot.cfg", std::ios::binary)
        << "Tuglin\r\npw1001\r\n1001\r\n" + std::to_string(server_->LoginPort()) +
               "\r\n0\r\nEditPHost\r\nEditPPort\r\nEditPUser\r\nEditPPass\r\n0\r\n127.0.0.1\r\n";
    std::string brain;
    for (const char* line : {"Q hi", "A hello there", "Q привет бот", "A Здравствуй, человек"}) {
      brain += Cp1251(line) + "\r\n";
    }
    std::ofstream(dir_ / "pelnorICQ.txt", std::ios::binary) << brain;
  }
  void StartBot() {
    bot_ = std::make_unique<BotProcess>(PELNOR_EXECUTABLE,
                                        Lines{"--headless", "--settings", "bot.cfg"}, dir_);
  }
  // The server's waits would block this thread's event loop, which the test's
  // own client needs: wait on the loop.
  bool BotOnline() {
    return WaitUntil([&] { return server_->IsOnline(kBot); }, BotProcess::kWait);
  }
  void StopBot() {
    bot_->Signal(SIGTERM);
    EXPECT_EQ(bot_->WaitExit(), 0) << Trace();
  }
  std::string Trace() const { return bot_->Transcript() + server_->Log(); }

  const TempDir temp_;
  const fs::path dir_ = temp_.path();
  std::unique_ptr<OscarServer> server_;
  std::unique_ptr<BotProcess> bot_;
};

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
