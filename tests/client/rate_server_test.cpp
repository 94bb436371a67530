// Against a service that enforces its rate classes and warns of idle ones (a
// tenth of today's times), with the bot's pacing and the service's rule on
// one clock that the test moves by hand, so that no pause of the process
// decides anything: a crowd of messages is answered in full, at the class's
// rate, in order per sender, without a drop and without being thrown off;
// stored messages too. A notice of a real limit still holds the answers back
// until the clear level; without pacing the same burst ends the session.
#include <gtest/gtest.h>

#include <atomic>
#include <map>

#include "support/oscar_bytes.h"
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
constexpr int kAnswers = kSenders * kEach;

// A tick count that the test moves and the service's threads read.
class SharedClock final : public icq::Clock {
 public:
  std::uint32_t TickMs() const override { return tick_.load(); }
  std::chrono::system_clock::time_point Now() const override {
    return std::chrono::system_clock::now();
  }
  void Advance(std::uint32_t ms) { tick_ += ms; }

 private:
  std::atomic<std::uint32_t> tick_{100000};
};

class RateServerTest : public ::testing::Test {
 protected:
  RateServerTest() {
    options_.rateLimits = TenthRateLimits();
    options_.rateClock = [this] { return static_cast<double>(clock_.TickMs()); };
  }

  // The service, and the bot on the same clock answering every message, live
  // or stored, at once.
  void Start() {
    server_ = std::make_unique<OscarServer>(options_);
    AddPeerAccount(*server_, kBot);
  }
  void StartBot() {
    bot_ = std::make_unique<OscarPeer>(*server_, kBot);
    icq::TICQClient& client = *bot_->Client;
    client.SetPacingClock(clock_, [this](std::uint32_t ms) { clock_.Advance(ms); });
    const auto answer = [this](const std::string& msg, const std::string& from) {
      ++heard_;
      bot_->Client->SendICQMessage(static_cast<std::uint32_t>(std::stoul(from)), "re " + msg);
    };
    client.OnMessageRecv = [answer](void*, const std::string& msg, const std::string& from) {
      answer(msg, from);
    };
    client.OnOfflineMsgRecv = [answer](void*, icq::TDateTime, const std::string& msg,
                                       const std::string& from) { answer(msg, from); };
    client.OnLogin = [this](void*) {
      bot_->Events.push_back("Login");
      bot_->Client->RequestOfflineMessages();
    };
    client.OnPktParse = [this](void*, const std::string&, std::uint16_t, const std::uint8_t* p,
                               std::uint32_t length, bool incoming) {
      // Whole FLAPs: the SNAC's family and subtype follow the 6-byte header.
      if (length < 10 || p[1] != 2) return;
      const int snac = p[6] << 24 | p[7] << 16 | p[8] << 8 | p[9];
      if (incoming && snac == 0x0001000A) ++notices_;
      if (!incoming && snac == 0x00040006) {
        ++answers_;
        lastAnswer_ = clock_.TickMs();
      }
    };
    ASSERT_TRUE(bot_->LogIn()) << server_->Log();
  }

  // The service has judged every answer the bot let go, and the bot has read
  // every notice the service sent.
  bool Settle() {
    return WaitUntil([&] {
      return server_->RateJudged() == answers_ && server_->RateNotices() + injected_ == notices_;
    });
  }
  // Moves the clock to the next moment anything may happen: the next answer's
  // turn or the service's next idle check. The service checks first, then the
  // bot releases what may go.
  bool Step() {
    if (!Settle()) return false;
    const std::uint32_t check = options_.rateLimits->idleCheckMs;
    const std::uint32_t delay = bot_->Client->QueuedSends() > 0
                                    ? std::min(bot_->Client->MessageSendDelay(), check)
                                    : check;
    clock_.Advance(delay);
    server_->CheckRates();
    if (!Settle()) return false;
    bot_->Client->MainPaceTimer().Timer();
    return Settle();
  }
  // Steps until `count` answers have left; false when something hangs.
  bool RunUntilAnswered(int count) {
    for (int steps = 0; answers_ < count; ++steps) {
      if (steps > 20000 || server_->RateCloses() > 0 || !Step()) return false;
    }
    return Settle();
  }

  // The answers the service took from the bot, per recipient, in order.
  std::map<std::uint32_t, std::vector<std::string>> Answers() const {
    std::map<std::uint32_t, std::vector<std::string>> out;
    for (const SentMessage& m : server_->Messages()) {
      if (m.from == kBot) out[m.to].push_back(m.text8bit);
    }
    return out;
  }
  static std::map<std::uint32_t, std::vector<std::string>> Expected() {
    std::map<std::uint32_t, std::vector<std::string>> out;
    for (int i = 0; i < kEach; ++i) {
      for (int s = 0; s < kSenders; ++s) out[kFirstSender + s].push_back("re " + Numbered(i));
    }
    return out;
  }
  void ExpectAllAnsweredInTheClass() {
    EXPECT_EQ(Answers(), Expected()) << server_->Log();
    EXPECT_EQ(server_->RateDrops(), 0);
    EXPECT_EQ(server_->RateCloses(), 0);
    EXPECT_TRUE(bot_->Client->LoggedIn());
    EXPECT_TRUE(server_->IsOnline(kBot));
    EXPECT_FALSE(bot_->Has("ConnectionFailed"));
  }

  SharedClock clock_;
  OscarServerOptions options_;
  std::unique_ptr<OscarServer> server_;
  std::unique_ptr<OscarPeer> bot_;
  int heard_ = 0;
  int answers_ = 0;
  int notices_ = 0;
  int injected_ = 0;  // notices the test sent itself
  std::uint32_t lastAnswer_ = 0;
};

TEST_F(RateServerTest, FiftyAnswersToTenSendersLeaveAtTheClassRate) {
  Start();
  StartBot();
  for (int i = 0; i < kEach; ++i) {
    for (int s = 0; s < kSenders; ++s) {
      ASSERT_TRUE(server_->DeliverMessage(kFirstSender + s, kBot, Numbered(i)));
    }
  }
  ASSERT_TRUE(WaitUntil([&] { return heard_ == kAnswers; })) << server_->Log();
  const std::uint32_t start = clock_.TickMs();
  ASSERT_TRUE(RunUntilAnswered(kAnswers)) << server_->Log();
  ExpectAllAnsweredInTheClass();
  // The service warned while the answers went, and nothing waited for it.
  EXPECT_GT(server_->RateNotices(), 0);
  for (const std::string& event : bot_->Events) {
    EXPECT_EQ(event.find("Rate limit exceeded"), std::string::npos) << event;
  }
  const double shortest = ShortestRateMs(*options_.rateLimits, kAnswers, 600);
  EXPECT_GE(shortest / (lastAnswer_ - start), 0.9)
      << "took " << lastAnswer_ - start << " ms, the class allows " << shortest;
}

TEST_F(RateServerTest, StoredMessagesAreAnsweredWithinTheClass) {
  Start();
  for (int i = 0; i < kEach; ++i) {
    for (int s = 0; s < kSenders; ++s) {
      StoredMessage m;
      m.from = kFirstSender + s;
      m.text = Numbered(i);
      server_->StoreMessage(kBot, m);
    }
  }
  StartBot();
  ASSERT_TRUE(WaitUntil([&] { return heard_ == kAnswers; })) << server_->Log();
  ASSERT_TRUE(RunUntilAnswered(kAnswers)) << server_->Log();
  ExpectAllAnsweredInTheClass();
}

TEST_F(RateServerTest, ANoticeOfARealLimitHoldsTheAnswersUntilTheClearLevel) {
  Start();
  StartBot();
  for (int i = 0; i < 30; ++i) ASSERT_TRUE(server_->DeliverMessage(kFirstSender, kBot, "x"));
  ASSERT_TRUE(WaitUntil([&] { return heard_ == 30; })) << server_->Log();
  ASSERT_TRUE(RunUntilAnswered(20)) << server_->Log();
  const std::uint32_t last = lastAnswer_;
  // The class's level at 380, below the limit of 400: a SNAC was dropped.
  ++injected_;
  ASSERT_TRUE(server_->SendSnac(kBot, 1, 0x0A,
                                oscar::U16(3) + oscar::U16(2) + oscar::U32(20) + oscar::U32(510) +
                                    oscar::U32(420) + oscar::U32(400) + oscar::U32(300) +
                                    oscar::U32(380) + oscar::U32(600)));
  ASSERT_TRUE(Settle());
  EXPECT_TRUE(bot_->Has("Error 2 Rate limit exceeded: the server dropped a packet of rate class 2 "
                        "(level 380, limit 400); sending waits until the class is clear"));
  ASSERT_TRUE(RunUntilAnswered(21)) << server_->Log();
  // By the notice's level the next would wait 3180 ms ((19 * 380 + dt) / 20 >=
  // 510 + 10). The service's own level (410) is back at the clear level after
  // 2410 ms, and its idle check at 2500 ms says so: the answer goes then.
  EXPECT_EQ(lastAnswer_ - last, 2500u);
  ASSERT_TRUE(RunUntilAnswered(30)) << server_->Log();
  EXPECT_EQ(server_->RateDrops(), 0);
}

TEST_F(RateServerTest, TheFixtureThrowsOffAClientThatDoesNotPace) {
  // The same burst on a client that believes no classes were announced.
  Start();
  StartBot();
  bot_->Client->MainPacer().SetRates({});
  for (int i = 0; i < kAnswers; ++i) bot_->Client->SendICQMessage(kFirstSender, "x");
  ASSERT_TRUE(WaitUntil([&] { return server_->RateCloses() == 1; })) << server_->Log();
  EXPECT_GT(server_->RateDrops(), 0);
  ASSERT_TRUE(WaitUntil([&] { return bot_->Has("ConnectionFailed"); }));
}

}  // namespace
}  // namespace pelnor::testing
