// The idle watchdog on a clock the test moves: normal sessions silent for more
// than 324 seconds close, busy ones stay.

#include <gtest/gtest.h>

#include "direct_fixture.h"
#include "support/peer_wire.h"

namespace {

using namespace pelnor::testing;

constexpr std::uint32_t kStart = 1000000;

TEST(IdleWatchdog, SilentSessionsCloseAndBusyOnesStay) {
  icq::ManualClock clockA(kStart);
  icq::ManualClock clockB(kStart);
  DirectSide a(1001, clockA);
  DirectSide b(2002, clockB);
  Introduce(a, b);
  ASSERT_TRUE(a.M->ConnectionEstabilished(b.Uin));
  ASSERT_TRUE(WaitUntil([&] { return b.Established(a.Uin); }));

  // A packet every minute keeps the session for longer than the limit.
  for (int minute = 1; minute <= 7; ++minute) {
    clockA.SetTickMs(kStart + minute * 60000);
    const std::size_t seen = b.Handled.size();
    ASSERT_TRUE(a.M->SendData(b.Uin, Body("\x02ping")));
    ASSERT_TRUE(WaitUntil([&] { return b.Handled.size() > seen; }));
    a.M->OnIdleTimer();
    ASSERT_TRUE(a.Established(b.Uin)) << minute;
  }
  // Exactly at the limit it stays; one millisecond more and it goes.
  const std::uint32_t last = a.M->GetUser(b.Uin)->LastActivity;
  clockA.SetTickMs(last + icq::TicqDCM::kIdleLimitMs);
  a.M->OnIdleTimer();
  EXPECT_TRUE(a.Established(b.Uin));
  clockA.SetTickMs(last + icq::TicqDCM::kIdleLimitMs + 1);
  a.M->OnIdleTimer();
  EXPECT_FALSE(a.Established(b.Uin));
  EXPECT_EQ(a.M->GetUser(b.Uin)->NormalSession, nullptr);
  ASSERT_TRUE(WaitUntil([&] { return !b.Established(a.Uin); }));
  // And it can be connected again.
  EXPECT_TRUE(a.M->ConnectionEstabilished(b.Uin));
}

TEST(IdleWatchdog, NotAppliedBeforeTheTickCountPassesTheLimit) {
  icq::ManualClock clockA(1000);
  DirectSide a(1001, clockA);
  DirectSide b(2002);
  Introduce(a, b);
  ASSERT_TRUE(a.M->ConnectionEstabilished(b.Uin));
  a.M->GetUser(b.Uin)->LastActivity = 0;
  clockA.SetTickMs(icq::TicqDCM::kIdleLimitMs);
  a.M->OnIdleTimer();
  EXPECT_TRUE(a.Established(b.Uin));
}

TEST(IdleWatchdog, IncomingConnectionThatNeverNamesItselfIsClosed) {
  icq::ManualClock clock(kStart);
  DirectSide a(1001, clock);
  std::atomic<bool> closed{false};
  std::atomic<bool> done{false};
  std::thread peer([&, port = a.M->ListenPort()] {
    WirePeer raw(port);
    closed = raw.WaitClosed();
    done = true;
  });
  EXPECT_TRUE(WaitUntil([&] { return a.M->SessionCount() == 1; }));
  clock.SetTickMs(kStart + icq::TicqDCM::kIdleLimitMs);
  a.M->OnIdleTimer();
  EXPECT_EQ(a.M->SessionCount(), 1u);
  clock.SetTickMs(kStart + icq::TicqDCM::kIdleLimitMs + 1);
  a.M->OnIdleTimer();
  EXPECT_EQ(a.M->SessionCount(), 0u);
  EXPECT_TRUE(WaitUntil([&] { return done.load(); }));
  peer.join();
  EXPECT_TRUE(closed);
}

}  // namespace
