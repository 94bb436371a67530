// Normal sessions between two managers on loopback, from either side, and what a
// manager keeps about its peers.

#include <gtest/gtest.h>

#include "direct_fixture.h"
#include "icq/direct/dc_normal.h"
#include "support/peer_wire.h"
#include "support/tcp_server.h"

namespace {

using pelnor::testing::Body;
using pelnor::testing::DirectSide;
using pelnor::testing::Introduce;
using pelnor::testing::PeerFrame;
using pelnor::testing::WaitUntil;

// Each direction gets fresh managers, since the first connection could otherwise be reused by the
// second run.
TEST(DirectHandshake, EitherSideConnectsAndPacketsFlowBothWays) {
  for (const bool fromFirst : {true, false}) {
    SCOPED_TRACE(fromFirst ? "first connects" : "second connects");
    DirectSide first(1001);
    DirectSide second(2002);
    Introduce(first, second);
    DirectSide& out = fromFirst ? first : second;
    DirectSide& in = fromFirst ? second : first;

    const std::string message = std::string("\x02") + "\xCF\xF0\xE8\xE2\xE5\xF2";  // Cyrillic
    // Sending needs an established session, and no call has connected yet, so this fails.
    EXPECT_FALSE(out.M->SendData(in.Uin, Body(message)));  // before the handshake

    // Returns once out's side has finished the handshake. The other side finishes while processing
    // events, hence the wait that follows.
    ASSERT_TRUE(out.M->ConnectionEstabilished(in.Uin));
    ASSERT_TRUE(WaitUntil([&] { return in.Established(out.Uin); }));
    EXPECT_EQ(in.M->SessionCount(), 1u);

    ASSERT_TRUE(out.M->SendData(in.Uin, Body(message)));
    ASSERT_TRUE(in.M->SendData(out.Uin, Body(message + "!")));
    // Messages reach OnHandle with the whole frame; the handshake's acks too.
    const auto gotMessage = [](const DirectSide& side, const std::string& body) {
      for (const auto& packet : side.Handled) {
        // The handled packet holds the whole frame, and its Length must be the body plus the 2
        // framing bytes.
        if (packet.Bytes == PeerFrame(body)) return packet.Length == body.size() + 2;
      }
      return false;
    };
    ASSERT_TRUE(
        WaitUntil([&] { return gotMessage(in, message) && gotMessage(out, message + "!"); }));
    // The peer's message is sent last, so the newest handled packet on each side must come from
    // the other UIN.
    EXPECT_EQ(in.Handled.back().From, out.Uin);
    EXPECT_EQ(out.Handled.back().From, in.Uin);
    EXPECT_TRUE(first.Errors.empty());
    EXPECT_TRUE(second.Errors.empty());
  }
}

// FreeLoopbackPort gives a port nothing listens on, so the connect attempt fails.
TEST(DirectHandshake, PeerNotListeningLeavesTheManagerUsable) {
  DirectSide a(1001);
  a.M->AddUser(3003, 1, pelnor::testing::FreeLoopbackPort(), pelnor::testing::kLoopback,
               pelnor::testing::kLoopback);
  EXPECT_FALSE(a.M->ConnectionEstabilished(3003));
  EXPECT_FALSE(a.M->SendData(3003, Body("\x02x")));
  // The failed attempt's session is removed without leaving a NormalSession behind.
  ASSERT_TRUE(WaitUntil([&] { return a.M->SessionCount() == 0; }));
  EXPECT_EQ(a.M->GetUser(3003)->NormalSession, nullptr);
}

TEST(DirectManager, AddUserAgainReplacesAddressesAndClosesTheSessions) {
  DirectSide a(1001);
  DirectSide b(2002);
  Introduce(a, b);
  ASSERT_TRUE(a.M->ConnectionEstabilished(b.Uin));
  // Adding the same UIN again replaces its entry's cookie, addresses and port instead of adding a
  // second entry. It also drops the established session.
  a.M->AddUser(b.Uin, 99, 4000, 0x0A000001, 0xC0A80001);
  const icq::TDirectUser* user = a.M->GetUser(b.Uin);
  EXPECT_EQ(user->Cookie, 99u);
  EXPECT_EQ(user->IntIP, 0x0A000001u);
  EXPECT_EQ(user->ExtIP, 0xC0A80001u);
  EXPECT_EQ(user->Port, 4000);
  EXPECT_FALSE(user->Established);
  EXPECT_EQ(user->NormalSession, nullptr);
  EXPECT_EQ(a.M->UserCount(), 1u);
  // The other side hears the connection go.
  ASSERT_TRUE(WaitUntil([&] { return !b.Established(a.Uin) && b.M->SessionCount() == 0; }));
}

TEST(DirectManager, DeletingOnePeersSessionLeavesTheOthersReachable) {
  DirectSide a(1001);
  DirectSide b(2002);
  DirectSide c(3003);
  Introduce(a, b);
  Introduce(a, c);
  ASSERT_TRUE(a.M->ConnectionEstabilished(b.Uin));
  ASSERT_TRUE(a.M->ConnectionEstabilished(c.Uin));
  // Deleting b's session leaves a unable to send to b, while c's session still works.
  a.M->DeleteDC(a.M->GetUser(b.Uin)->NormalSession);
  EXPECT_FALSE(a.Established(b.Uin));
  EXPECT_FALSE(a.M->SendData(b.Uin, Body("\x02x")));
  ASSERT_NE(a.M->GetUser(c.Uin)->NormalSession, nullptr);
  ASSERT_TRUE(a.M->SendData(c.Uin, Body("\x02to c")));
  ASSERT_TRUE(WaitUntil(
      [&] { return !c.Handled.empty() && c.Handled.back().Bytes == PeerFrame("\x02to c"); }));
  // A peer whose session was deleted can be connected again.
  ASSERT_TRUE(a.M->ConnectionEstabilished(b.Uin));
  // DeleteUser removes the whole entry, and b's reconnected session is unaffected.
  a.M->DeleteUser(c.Uin);
  EXPECT_EQ(a.M->GetUser(c.Uin), nullptr);
  EXPECT_TRUE(a.Established(b.Uin));
}

TEST(DirectManager, HandlerMayFreeTheManager) {
  // Freed from inside OnHandle, while the session that raised it is on the stack.
  {
    DirectSide a(1001);
    DirectSide b(2002);
    Introduce(a, b);
    b.M->OnHandle = [&](void*, std::uint32_t, icq::TRawPkt& packet, std::uint32_t) {
      // Only frames whose first body byte after the 2-byte length is 0x02, like the message sent
      // below, free the manager. Handshake packets do not.
      if (packet.Bytes[2] == 0x02) b.M.reset();
    };
    ASSERT_TRUE(a.M->ConnectionEstabilished(b.Uin));
    ASSERT_TRUE(a.M->SendData(b.Uin, Body(std::string("\x02") + "bye")));
    ASSERT_TRUE(WaitUntil([&] { return b.M == nullptr; }));
    ASSERT_TRUE(WaitUntil([&] { return !a.Established(b.Uin); }));
  }
  // Freed while ConnectionEstabilished runs the event loop for the handshake.
  {
    DirectSide a(1001);
    DirectSide b(2002);
    Introduce(a, b);
    a.M->OnPktDump = [&](void*, const void*, std::uint32_t, bool incoming, std::uint32_t) {
      // The first incoming packet arrives during the handshake, so the manager is freed under its
      // own ConnectionEstabilished call.
      if (incoming) a.M.reset();
    };
    EXPECT_FALSE(a.M->ConnectionEstabilished(b.Uin));
    EXPECT_EQ(a.M, nullptr);
  }
  // Both cases must end with no direct session left alive anywhere in the process.
  ASSERT_TRUE(WaitUntil([] { return icq::TicqBaseDC::LiveCount() == 0; }));
}

}  // namespace
