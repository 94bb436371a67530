// The client paces its session by the classes the server announced: messages
// beyond what a class allows wait and leave in order, keep-alives and the
// goodbye do not wait, and nothing of a lost connection goes to the next.
#include <gtest/gtest.h>

#include "client_fixture.h"

namespace pelnor::testing {
namespace {

using Names = std::vector<std::string>;

// Class 1: (01,02); class 2, window 20, levels of today's message class:
// (04,06), (04,0B) and the meta requests (15,02). 30-byte records.
Bytes Rates() {
  const auto record = [](std::uint16_t id, std::uint32_t window, std::uint32_t clear,
                         std::uint32_t alert, std::uint32_t limit, std::uint32_t disconnect,
                         std::uint32_t current, std::uint32_t max) {
    return Cat({Be16(id), Be32(window), Be32(clear), Be32(alert), Be32(limit), Be32(disconnect),
                Be32(current), Be32(max)});
  };
  return Cat({Be16(2), record(1, 80, 2500, 2000, 1500, 800, 6000, 6000),
              record(2, 20, 5100, 5000, 4000, 3000, 6000, 6000), Be16(1), Be16(1),
              HexBytes("0001 0002"), Be16(2), Be16(3),
              HexBytes("0004 0006 0004 000b 0015 0002")});
}

class PacingTest : public ClientTest {
 protected:
  PacingTest() {
    Client->SetPacingClock(Clock, [this](std::uint32_t ms) { Advance(ms); });
  }
  void Advance(std::uint32_t ms) { Clock.SetTickMs(Clock.TickMs() + ms); }
  void LogInPaced() {
    ReachMessagingServer();
    ASSERT_TRUE(Main->InjectSnac(0x01, 0x03, HexBytes("0001 0002 0003 0004 0013 0015")));
    ASSERT_TRUE(Main->InjectSnac(0x01, 0x13, HexBytes("0004")));
    ASSERT_TRUE(Main->InjectSnac(0x01, 0x07, Rates()));
    ASSERT_TRUE(Main->InjectSnac(0x09, 0x03, {}));
    ASSERT_TRUE(Client->LoggedIn());
    Main->TakeSent();
    TakeEvents();
  }
  int CountMessages(const std::vector<SentFlap>& flaps) {
    int n = 0;
    for (const SentFlap& f : flaps) n += f.IsSnac(4, 6) ? 1 : 0;
    return n;
  }
  icq::ManualClock Clock{1000};
};

TEST_F(PacingTest, MessagesBeyondTheClassWaitAndLeaveInOrder) {
  LogInPaced();
  for (int i = 0; i < 10; ++i) Client->SendICQMessage(1000 + i, "hi");
  EXPECT_EQ(CountMessages(Main->Sent), 7);
  EXPECT_EQ(Client->QueuedSends(), 3u);
  EXPECT_TRUE(Client->MainPaceTimer().IsArmed());
  const std::uint32_t delay = Client->MessageSendDelay();
  EXPECT_GT(delay, 0u);
  EXPECT_EQ(Client->MainPaceTimer().GetInterval(), delay);
  Client->SendKeepAlive();  // not held
  EXPECT_EQ(Main->Sent.back().Channel, 5);

  Advance(delay);
  Client->MainPaceTimer().Timer();
  EXPECT_EQ(CountMessages(Main->Sent), 8);
  for (int i = 0; i < 5 && Client->QueuedSends() > 0; ++i) {
    Advance(Client->MessageSendDelay());
    Client->MainPaceTimer().Timer();
  }
  EXPECT_EQ(Client->QueuedSends(), 0u);
  EXPECT_FALSE(Client->MainPaceTimer().IsArmed());
  const std::vector<SentFlap> sent = Main->TakeSent();
  EXPECT_EQ(CountMessages(sent), 10);
  // Sequence numbers rise in the order the server receives them.
  for (std::size_t i = 1; i < sent.size(); ++i) {
    EXPECT_EQ(static_cast<std::uint16_t>(sent[i - 1].Sequence + 1), sent[i].Sequence) << i;
  }
}

TEST_F(PacingTest, ServerThatAnnouncesNoClassesIsNotPaced) {
  LogIn();  // (01,07) with no classes
  for (int i = 0; i < 50; ++i) Client->SendICQMessage(1000 + i, "hi");
  EXPECT_EQ(CountMessages(Main->Sent), 50);
  EXPECT_EQ(Client->QueuedSends(), 0u);
  EXPECT_EQ(Client->MessageSendDelay(), 0u);
}

TEST_F(PacingTest, LimitedClassIsReportedAndWaitsForTheClearLevel) {
  LogInPaced();
  std::vector<icq::TRateNotice> notices;
  Client->OnError = [&](void*, icq::TErrorType kind, const std::string& text) {
    if (Client->ReportedRateNotice()) notices.push_back(*Client->ReportedRateNotice());
    Events.push_back("Error " + std::to_string(kind) + " " + text);
  };
  // The server's level for class 2 is at 3900: it dropped one and waits for 5100.
  ASSERT_TRUE(Main->InjectSnac(
      0x01, 0x0A,
      Cat({Be16(3), Be16(2), Be32(20), Be32(5100), Be32(5000), Be32(4000), Be32(3000),
           Be32(3900), Be32(6000)})));
  EXPECT_EQ(TakeEvents(), Names{"Error 2 Rate limit exceeded: the server dropped a packet of "
                                "rate class 2 (level 3900, limit 4000); sending waits until the "
                                "class is clear"});
  EXPECT_EQ(notices, (std::vector<icq::TRateNotice>{{2, true, 3900, 4000}}));
  EXPECT_FALSE(Client->ReportedRateNotice());
  // ((19 * 3900 + dt) / 20 >= 5100 + 100  =>  dt >= 29900
  EXPECT_EQ(Client->MessageSendDelay(), 29900u);
  Client->SendICQMessage(1000, "hi");
  EXPECT_EQ(CountMessages(Main->TakeSent()), 0);
  Advance(29900);
  Client->MainPaceTimer().Timer();
  EXPECT_EQ(CountMessages(Main->TakeSent()), 1);
}

TEST_F(PacingTest, AnIdleNoticeAboveTheLimitWarnsAndHoldsNothingBack) {
  LogInPaced();
  for (int i = 0; i < 8; ++i) {
    Client->SendICQMessage(1000 + i, "hi");
    Advance(Client->MessageSendDelay());
    Client->MainPaceTimer().Timer();
  }
  ASSERT_EQ(CountMessages(Main->TakeSent()), 8);
  // A second after the last, the server finds the class would be limited if
  // a SNAC came now, and tells the level of the last one, which passed.
  Advance(1000);
  const std::uint32_t before = Client->MessageSendDelay();
  ASSERT_TRUE(Main->InjectSnac(
      0x01, 0x0A,
      Cat({Be16(3), Be16(2), Be32(20), Be32(5100), Be32(5000), Be32(4000), Be32(3000),
           Be32(4160), Be32(6000)})));
  EXPECT_EQ(TakeEvents(), Names{"Error 2 Rate warning: rate class 2 is near its limit (level "
                                "4160, limit 4000); nothing was dropped"});
  EXPECT_EQ(Client->MessageSendDelay(), before);
  Client->SendICQMessage(1000, "next");
  Advance(before);
  Client->MainPaceTimer().Timer();
  EXPECT_EQ(CountMessages(Main->TakeSent()), 1);
}

TEST_F(PacingTest, TheDeletionOfStoredMessagesCountsWhenItLeaves) {
  LogInPaced();
  for (int i = 0; i < 7; ++i) Client->SendICQMessage(1000 + i, "hi");
  Main->TakeSent();
  // The end of the stored messages: the deletion waits behind the class.
  const auto le16 = [](std::uint16_t v) {
    return Bytes{static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)};
  };
  const Bytes chunk = Cat({le16(kOwnUin & 0xFFFF), le16(kOwnUin >> 16), le16(0x0042), le16(2),
                           Bytes{0}});
  ASSERT_TRUE(Main->InjectSnac(
      0x15, 0x03, Tlv(1, Cat({le16(static_cast<std::uint16_t>(chunk.size())), chunk}))));
  EXPECT_EQ(Client->QueuedSends(), 1u);
  EXPECT_FALSE(Client->OfflineMessagesDeleted());
  Advance(Client->MessageSendDelay());
  Client->MainPaceTimer().Timer();
  ASSERT_EQ(Client->QueuedSends(), 0u);
  EXPECT_TRUE(Client->OfflineMessagesDeleted());
}

TEST_F(PacingTest, WaitingPacketsDieWithTheirConnection) {
  LogInPaced();
  for (int i = 0; i < 10; ++i) Client->SendICQMessage(1000 + i, "hi");
  ASSERT_EQ(Client->QueuedSends(), 3u);
  ASSERT_TRUE(Main->InjectDisconnect());
  EXPECT_EQ(TakeEvents(), Names{"ConnectionFailed"});
  EXPECT_EQ(Client->QueuedSends(), 0u);
  EXPECT_FALSE(Client->MainPaceTimer().IsArmed());
  Main->TakeSent();
  // The next session starts unpaced until its own server announces classes.
  LogIn();
  Client->SendICQMessage(1000, "again");
  EXPECT_EQ(CountMessages(Main->TakeSent()), 1);
}

TEST_F(PacingTest, LogOffSendsWhatTheBoundAllowsThenTheGoodbye) {
  LogInPaced();
  for (int i = 0; i < 12; ++i) Client->SendICQMessage(1000 + i, "hi");
  Main->TakeSent();
  Advance(1000);
  const std::uint32_t before = Clock.TickMs();
  Client->LogOff();
  const std::vector<SentFlap> sent = Main->TakeSent();
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.back().Channel, 4);
  // 2390 ms for the first after the burst (1390 left); the next would need
  // 4100 more, beyond the bound.
  EXPECT_EQ(CountMessages(sent), 1);
  EXPECT_EQ(Clock.TickMs() - before, 1390u);
  EXPECT_EQ(Client->QueuedSends(), 0u);
}

}  // namespace
}  // namespace pelnor::testing
