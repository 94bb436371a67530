// The idle watchdog on a clock the test moves: normal sessions silent for more
// than 324 seconds close, busy ones stay, and handshakes are bounded.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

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
  // Exactly at the limit it stays; one millisecond more and the manager's own
  // idle timer closes it.
  const std::uint32_t last = a.M->GetUser(b.Uin)->LastActivity;
  clockA.SetTickMs(last + icq::TicqDCM::kIdleLimitMs);
  a.M->OnIdleTimer();
  EXPECT_TRUE(a.Established(b.Uin));
  clockA.SetTickMs(last + icq::TicqDCM::kIdleLimitMs + 1);
  ASSERT_TRUE(WaitUntil([&] { return !a.Established(b.Uin); }));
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

// Peers that stop short of completing the handshake are closed once
// HandshakeTimeout has passed on the manager's clock, by the idle timer itself;
// one that completes it stays.
TEST(IdleWatchdog, HandshakeNotCompletedInTimeIsClosed) {
  constexpr std::uint32_t kOwn = 1001;
  constexpr std::uint32_t kRaw = 5005;
  constexpr std::uint32_t kCookie = 0xA1B2C3D4;
  constexpr std::uint32_t kBoundMs = 5000;
  PeerInitFields valid;
  valid.TargetUIN = kOwn;
  valid.SenderUIN = kRaw;
  valid.Port = valid.PortAgain = 4321;
  valid.Cookie = kCookie;
  const std::string init = PeerFrame(PeerInitBody(valid));

  struct Case {
    const char* name;
    std::string bytes;  // what the raw peer writes
    int answers;        // frames it reads back (ack, peer init)
    bool completes;     // then writes an init 2 and reads the answer
  };
  const std::vector<Case> cases = {
      {"connects and says nothing", "", 0, false},
      {"announces more than it sends", Le(100, 2) + "\xFF" + std::string(10, 'x'), 0, false},
      {"names itself and never sends init 2", init, 2, false},
      {"completes the handshake", init, 2, true},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    icq::ManualClock clock(kStart);
    DirectSide side(kOwn, clock);
    side.M->HandshakeTimeout = std::chrono::milliseconds(kBoundMs);
    side.M->SetOwnCookie(kCookie ^ 1);
    // A peer connecting here presents its own cookie, as the service announced it.
    side.M->AddUser(kRaw, kCookie, 4321, kLoopback, kLoopback);
    std::atomic<bool> ready{false};
    std::atomic<bool> closed{false};
    std::atomic<bool> done{false};
    std::thread peer([&, port = side.M->ListenPort()] {
      WirePeer raw(port);
      if (!test.bytes.empty()) raw.Write(test.bytes);
      for (int i = 0; i < test.answers; ++i) raw.ReadFrame();
      if (test.completes) {
        raw.Write(PeerFrame(PeerInit2Body(false)));
        raw.ReadFrame();
      }
      ready = true;
      closed = raw.WaitClosed();
      done = true;
    });
    EXPECT_TRUE(WaitUntil([&] { return ready && side.M->SessionCount() == 1; }));
    if (test.completes) {
      EXPECT_TRUE(WaitUntil([&] { return side.Established(kRaw); }));
    }

    clock.SetTickMs(kStart + kBoundMs);
    side.M->OnIdleTimer();
    EXPECT_EQ(side.M->SessionCount(), 1u);
    clock.SetTickMs(kStart + kBoundMs + 1);
    if (test.completes) {
      side.M->OnIdleTimer();
      EXPECT_TRUE(side.Established(kRaw));
      EXPECT_EQ(side.M->SessionCount(), 1u);
      side.M.reset();  // lets the raw peer go
    } else {
      // The manager's own idle timer, not a call from here.
      EXPECT_TRUE(WaitUntil([&] { return side.M->SessionCount() == 0; }));
      EXPECT_FALSE(side.Established(kRaw));
      EXPECT_EQ(side.M->GetUser(kRaw)->NormalSession, nullptr);
    }
    EXPECT_TRUE(WaitUntil([&] { return done.load(); }));
    peer.join();
    EXPECT_TRUE(closed);
    EXPECT_TRUE(side.Errors.empty());
  }
}

// A receiver that accepts the file connection and then says nothing: once the
// bound has passed, the sender reports the transfer aborted and lets go of it.
TEST(IdleWatchdog, SendSessionWhoseReceiverStallsIsAborted) {
  constexpr std::uint32_t kOwn = 1001;
  constexpr std::uint32_t kRaw = 5005;
  constexpr std::uint32_t kBoundMs = 5000;
  icq::ManualClock clock(kStart);
  DirectSide side(kOwn, clock);
  side.M->HandshakeTimeout = std::chrono::milliseconds(kBoundMs);
  std::vector<std::string> finished;
  side.M->OnSendFileFinish = [&](void*, std::uint32_t, const icq::TSendFileRec& rec,
                                 bool aborted) {
    finished.push_back((aborted ? "aborted " : "finished ") + rec.FileName);
  };
  WireListener listener;
  side.M->AddUser(kRaw, 0x0BADCAFE, listener.Port(), kLoopback, kLoopback);
  OfferOneFile(side, kRaw, "/nonexistent/a.txt", "a.txt", 10, listener.Port());

  std::atomic<bool> ready{false};
  std::atomic<bool> closed{false};
  std::thread peer([&] {
    auto raw = listener.Accept();
    if (!raw) return;
    raw->ReadFrame();  // the sender's peer init, left unanswered
    ready = true;
    closed = raw->WaitClosed();
  });
  EXPECT_TRUE(WaitUntil([&] { return ready.load(); }));
  clock.SetTickMs(kStart + kBoundMs);
  side.M->OnIdleTimer();
  EXPECT_TRUE(finished.empty());
  EXPECT_EQ(side.M->SessionCount(), 1u);
  clock.SetTickMs(kStart + kBoundMs + 1);
  side.M->OnIdleTimer();
  EXPECT_EQ(finished, std::vector<std::string>{"aborted a.txt"});
  EXPECT_TRUE(WaitUntil([&] { return side.M->SessionCount() == 0; }));
  EXPECT_EQ(side.M->GetUser(kRaw)->SendFileSession, nullptr);
  peer.join();
  EXPECT_TRUE(closed);
}

}  // namespace
