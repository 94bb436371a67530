// Against a service that enforces its rate classes (levels scaled down to tens
// of milliseconds): a crowd of messages is answered in full, in order per
// sender, without a drop and without being thrown off; stored messages too.
// Without pacing the same burst would end the session.
#include <gtest/gtest.h>

#include <map>

#include "support/oscar_peer.h"

namespace pelnor::testing {
namespace {

// "m<i>", built by appending: GCC 12 at -O3 warns falsely (-Wrestrict) on
// "literal" + std::string.
std::string Numbered(int i) {
  std::string text = "m";
  text += std::to_string(i);
  return text;
}

constexpr std::uint32_t kBot = 2001;
constexpr std::uint32_t kFirstSender = 3001;
constexpr int kSenders = 10;
constexpr int kEach = 5;

// Window 40, safe level 41 (limit 30 plus a margin of 11): about 15 answers
// at once, then one every 41 ms; 50 at once would fall below the disconnect
// level (60 * (39/40)^50 is about 17).
RateLimits Scaled() {
  RateLimits limits;
  limits.window = 40;
  limits.clear = 55;
  limits.alert = 52;
  limits.limit = 30;
  limits.disconnect = 20;
  limits.max = 60;
  return limits;
}

// The bot's way: every message, live or stored, is answered at once.
void AnswerEverything(OscarPeer& bot) {
  bot.Client->OnMessageRecv = [&bot](void*, const std::string& msg, const std::string& from) {
    bot.Client->SendICQMessage(static_cast<std::uint32_t>(std::stoul(from)), "re " + msg);
  };
  bot.Client->OnOfflineMsgRecv = [&bot](void*, icq::TDateTime, const std::string& msg,
                                        const std::string& from) {
    bot.Client->SendICQMessage(static_cast<std::uint32_t>(std::stoul(from)), "re " + msg);
  };
  bot.Client->OnLogin = [&bot](void*) {
    bot.Events.push_back("Login");
    bot.Client->RequestOfflineMessages();
  };
}

// The answers the service took from the bot, per recipient, in order.
std::map<std::uint32_t, std::vector<std::string>> Answers(const OscarServer& server) {
  std::map<std::uint32_t, std::vector<std::string>> out;
  for (const SentMessage& m : server.Messages()) {
    if (m.from == kBot) out[m.to].push_back(m.text8bit);
  }
  return out;
}

std::map<std::uint32_t, std::vector<std::string>> Expected() {
  std::map<std::uint32_t, std::vector<std::string>> out;
  for (int i = 0; i < kEach; ++i) {
    for (int s = 0; s < kSenders; ++s) {
      out[kFirstSender + s].push_back("re m" + std::to_string(i));
    }
  }
  return out;
}

TEST(RateLimitsOverSockets, FiftyMessagesFromTenSendersAreAllAnswered) {
  OscarServerOptions options;
  options.rateLimits = Scaled();
  OscarServer server(options);
  AddPeerAccount(server, kBot);
  OscarPeer bot(server, kBot);
  AnswerEverything(bot);
  ASSERT_TRUE(bot.LogIn()) << server.Log();
  for (int i = 0; i < kEach; ++i) {
    for (int s = 0; s < kSenders; ++s) {
      ASSERT_TRUE(server.DeliverMessage(kFirstSender + s, kBot, Numbered(i)));
    }
  }
  ASSERT_TRUE(WaitUntil([&] { return server.Messages().size() >= 50u; }) ||
              server.RateCloses() > 0)
      << server.Log();
  EXPECT_EQ(Answers(server), Expected()) << server.Log();
  EXPECT_EQ(server.RateDrops(), 0);
  EXPECT_EQ(server.RateCloses(), 0);
  EXPECT_TRUE(bot.Client->LoggedIn());
  EXPECT_TRUE(server.IsOnline(kBot));
  EXPECT_FALSE(bot.Has("ConnectionFailed"));
}

TEST(RateLimitsOverSockets, StoredMessagesAreAnsweredWithinTheClass) {
  OscarServerOptions options;
  options.rateLimits = Scaled();
  OscarServer server(options);
  AddPeerAccount(server, kBot);
  for (int i = 0; i < kEach; ++i) {
    for (int s = 0; s < kSenders; ++s) {
      StoredMessage m;
      m.from = kFirstSender + s;
      m.text = Numbered(i);
      server.StoreMessage(kBot, m);
    }
  }
  OscarPeer bot(server, kBot);
  AnswerEverything(bot);
  ASSERT_TRUE(bot.LogIn()) << server.Log();
  ASSERT_TRUE(WaitUntil([&] { return server.Messages().size() >= 50u; }) ||
              server.RateCloses() > 0)
      << server.Log();
  EXPECT_EQ(Answers(server), Expected()) << server.Log();
  EXPECT_EQ(server.RateDrops(), 0);
  EXPECT_EQ(server.RateCloses(), 0);
  EXPECT_TRUE(bot.Client->LoggedIn());
}

TEST(RateLimitsOverSockets, TheFixtureThrowsOffAClientThatDoesNotPace) {
  // The same burst on a client that believes no classes were announced.
  OscarServerOptions options;
  options.rateLimits = Scaled();
  OscarServer server(options);
  AddPeerAccount(server, kBot);
  OscarPeer bot(server, kBot);
  ASSERT_TRUE(bot.LogIn()) << server.Log();
  bot.Client->MainPacer().SetRates({});
  for (int i = 0; i < 50; ++i) bot.Client->SendICQMessage(kFirstSender, "x");
  ASSERT_TRUE(WaitUntil([&] { return server.RateCloses() == 1; })) << server.Log();
  EXPECT_GT(server.RateDrops(), 0);
  ASSERT_TRUE(WaitUntil([&] { return bot.Has("ConnectionFailed"); }));
}

}  // namespace
}  // namespace pelnor::testing
