// The bot against a service that fails it: the connection dropped at every step
// of the login and of the session, sessions ended with and without a word or in
// the middle of a frame, every FLAP written in pieces down to single bytes, and
// a FLAP that stalls half-way. Each time the bot logs in again by itself and
// answers what it is sent, once.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "live_bot.h"

namespace pelnor::testing {
namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t kStoredFrom = 2001;
constexpr std::uint32_t kUser = 2002;
const std::vector<std::string> kBrain = {"Q hi", "A hello", "Q stored", "A noted"};

int RepliesTo(const OscarServer& server, std::uint32_t uin) {
  const std::vector<SentMessage> all = server.Messages();
  return static_cast<int>(std::count_if(all.begin(), all.end(), [&](const SentMessage& m) {
    return m.from == kBotUin && m.to == uin;
  }));
}

int Count(const std::vector<std::string>& lines, const std::string& line) {
  return static_cast<int>(std::count(lines.begin(), lines.end(), line));
}

int KeepAlives(const OscarServer& server) {
  const std::vector<RecordedFlap> flaps = server.Received(kBotUin);
  return static_cast<int>(std::count_if(flaps.begin(), flaps.end(),
                                        [](const RecordedFlap& f) { return f.channel == 5; }));
}

std::unique_ptr<OscarServer> Service(OscarServerOptions options = {}) {
  auto server = std::make_unique<OscarServer>(options);
  server->AddAccount(kBotUin, kBotPassword);
  return server;
}

// The bot answers a live message from kUser exactly once, and only once online.
void ExpectAnswersLive(OscarServer& server, LiveBot& bot, const std::string& text) {
  ASSERT_TRUE(WaitUntil([&] { return server.IsOnline(kBotUin); })) << server.Log();
  const int before = RepliesTo(server, kUser);
  ASSERT_TRUE(server.DeliverMessage(kUser, kBotUin, text));
  const std::string line = std::to_string(kUser) + " " + text;
  ASSERT_TRUE(WaitUntil([&] { return RepliesTo(server, kUser) == before + 1; })) << server.Log();
  EXPECT_EQ(Count(bot.Answered(), line), 1);
}

class DropAtStep : public ::testing::TestWithParam<LoginStep> {};

TEST_P(DropAtStep, TheBotLogsInAgainAndAnswersEverything) {
  auto server = Service();
  server->StoreMessage(kBotUin, {kStoredFrom, 1, 0, "stored one"});
  server->StoreMessage(kBotUin, {kStoredFrom, 1, 0, "stored two"});
  DriverOptions options = QuickDriver();
  options.KeepAlive = 20ms;  // so that the keep-alive step comes at once
  LiveBot bot(*server, kBrain, options);
  server->CloseAt(GetParam());
  bot.Connect();

  // Either the service hangs up where it was told to, or the step is one the
  // bot's login passes without harm (the login server leaving after its reply,
  // the MD5 key the bot never asks for).
  const std::string one = std::to_string(kStoredFrom) + "offline stored one";
  const std::string two = std::to_string(kStoredFrom) + "offline stored two";
  const auto answeredStored = [&] {
    const auto lines = bot.Answered();
    return Count(lines, one) >= 1 && Count(lines, two) >= 1;
  };
  ASSERT_TRUE(WaitUntil([&] { return bot.view.failures > 0 || answeredStored(); }))
      << server->Log();
  server->CloseAt(std::nullopt);

  // A reply lost with the connection is sent again with the message the service
  // keeps until it is acknowledged; nothing is lost.
  ASSERT_TRUE(WaitUntil([&] { return server->IsOnline(kBotUin) && answeredStored(); }))
      << server->Log();
  ASSERT_TRUE(WaitUntil([&] { return RepliesTo(*server, kStoredFrom) >= 2; })) << server->Log();
  ExpectAnswersLive(*server, bot, "hi");
  EXPECT_TRUE(bot.view.errors.empty());
}

INSTANTIATE_TEST_SUITE_P(EveryStep, DropAtStep,
                         ::testing::Values(LoginStep::kLoginHello, LoginStep::kLoginIdent,
                                           LoginStep::kLoginKey, LoginStep::kLoginReply,
                                           LoginStep::kBosHello, LoginStep::kBosCookie,
                                           LoginStep::kBosFamilies, LoginStep::kBosVersions,
                                           LoginStep::kBosMotd, LoginStep::kBosRates,
                                           LoginStep::kBosPrivacy, LoginStep::kLoggedIn,
                                           LoginStep::kOfflineRequest, LoginStep::kOfflineStored,
                                           LoginStep::kClientMessage, LoginStep::kKeepAlive));

enum class End { kHangUp, kKick, kKickMidFrame };

class SessionEnd : public ::testing::TestWithParam<End> {};

TEST_P(SessionEnd, TheBotLogsInAgainAndAnswers) {
  OscarServerOptions options;
  options.truncatedEnd = GetParam() == End::kKickMidFrame;
  auto server = Service(options);
  LiveBot bot(*server, kBrain);
  bot.Connect();
  ExpectAnswersLive(*server, bot, "hi");
  // A reason other than another login (1), after which the bot would rightly
  // stay offline.
  ASSERT_TRUE(GetParam() == End::kHangUp ? server->HangUp(kBotUin) : server->Kick(kBotUin, 2));
  ASSERT_TRUE(WaitUntil([&] { return bot.view.failures == 1; })) << server->Log();
  ASSERT_TRUE(WaitUntil([&] { return server->Logins(kBotUin) == 2; })) << server->Log();
  ExpectAnswersLive(*server, bot, "hi again");
}

INSTANTIATE_TEST_SUITE_P(Ways, SessionEnd,
                         ::testing::Values(End::kHangUp, End::kKick, End::kKickMidFrame));

class SplitFlaps : public ::testing::TestWithParam<std::size_t> {};

TEST_P(SplitFlaps, LoginStoredAndLiveMessagesAllGetThrough) {
  OscarServerOptions options;
  options.flapPieceSize = GetParam();
  auto server = Service(options);
  server->StoreMessage(kBotUin, {kStoredFrom, 1, 0, "stored one"});
  LiveBot bot(*server, kBrain);
  bot.Connect();
  const std::string stored = std::to_string(kStoredFrom) + "offline stored one";
  ASSERT_TRUE(WaitUntil([&] { return Count(bot.Answered(), stored) == 1; })) << server->Log();
  ASSERT_TRUE(WaitUntil([&] { return server->OfflineDeletions(kBotUin) == 1; }));
  ExpectAnswersLive(*server, bot, "hi");
  ExpectAnswersLive(*server, bot, std::string(300, 'x'));
  EXPECT_EQ(bot.view.failures, 0);
}

// 1: a write per byte, so every byte boundary of every FLAP; the others cut
// headers, SNAC headers and bodies at varying places.
INSTANTIATE_TEST_SUITE_P(PieceSizes, SplitFlaps, ::testing::Values(1, 2, 3, 5, 6, 7, 10, 17, 64));

TEST(StalledFlap, HoldsNothingElseUpAndIsAnsweredOnceComplete) {
  auto server = Service();
  DriverOptions options = QuickDriver();
  options.KeepAlive = 10ms;
  LiveBot bot(*server, kBrain, options);
  bot.Connect();
  ASSERT_TRUE(WaitUntil([&] { return server->IsOnline(kBotUin); })) << server->Log();
  // Inside the FLAP header, right after it, inside the SNAC header, in the body.
  for (std::size_t cut : {1, 5, 6, 9, 30}) {
    SCOPED_TRACE("cut after " + std::to_string(cut) + " bytes");
    const std::string text = "hi " + std::to_string(cut);
    const int replies = RepliesTo(*server, kUser);
    ASSERT_TRUE(server->HoldBack(kBotUin, cut));
    ASSERT_TRUE(server->DeliverMessage(kUser, kBotUin, text));
    // The bot goes on with its session meanwhile: its keep-alives keep coming.
    const int alive = KeepAlives(*server);
    ASSERT_TRUE(WaitUntil([&] { return KeepAlives(*server) >= alive + 3; }));
    EXPECT_EQ(RepliesTo(*server, kUser), replies);
    ASSERT_TRUE(server->Release(kBotUin));
    ASSERT_TRUE(WaitUntil([&] { return RepliesTo(*server, kUser) == replies + 1; }));
    EXPECT_EQ(Count(bot.Answered(), std::to_string(kUser) + " " + text), 1);
  }
  EXPECT_EQ(bot.view.failures, 0);
}

}  // namespace
}  // namespace pelnor::testing
