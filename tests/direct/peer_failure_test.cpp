// What a session does with a peer that does not follow the handshake or frames
// its stream badly: a raw peer on the other end of the socket.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <optional>

#include "direct_fixture.h"
#include "support/hex.h"
#include "support/oscar_text.h"
#include "support/peer_wire.h"

namespace {

using namespace pelnor::testing;

// Bytes from hex digits; spaces are ignored.
std::string Hex(const std::string& digits) {
  return Unhex(digits);
}

constexpr std::uint32_t kOwn = 1001;
constexpr std::uint32_t kRaw = 5005;
// Both inits of a connection carry the connecting side's own cookie: a peer
// connecting to us presents its own (as the service announced it), and one we
// connect to hands ours back.
constexpr std::uint32_t kOwnCookie = 0xA1B2C3D4;
constexpr std::uint32_t kRawCookie = 0x0BADCAFE;

const char* const kSecurityText = "Can not estabilish direct connection due to security issues.";
const char* const kVersionText =
    "Can not estabilish direct connection due to client using an unsupported protocol version.";
const char* const kProxyText =
    "Can not estabilish direct connection due to client using an unsupported proxy type.";
const char* const kPacketErrorText = "Can not estabilish direct connection due to Packet Error.";

// The manager knows the raw peer; the raw peer connects to it.
struct IncomingFixture {
  IncomingFixture() : side(kOwn) {
    side.M->SetOwnCookie(kOwnCookie);
    side.M->AddUser(kRaw, kRawCookie, 4321, kLoopback, kLoopback);
  }
  PeerInitFields Valid() const {
    PeerInitFields init;
    init.TargetUIN = kOwn;
    init.SenderUIN = kRaw;
    init.Port = init.PortAgain = 4321;
    init.Cookie = kRawCookie;
    return init;
  }
  // The raw peer's side of a whole handshake with a valid init: its init, our ack
  // and init, its init 2, ours. Runs on the script's thread.
  void Handshake(WirePeer& raw) const {
    raw.Write(PeerFrame(PeerInitBody(Valid())));
    raw.ReadFrame();
    raw.ReadFrame();
    raw.Write(PeerFrame(PeerInit2Body(false)));
    raw.ReadFrame();
  }
  DirectSide side;
};

TEST(PeerHandshake, IncomingPeerInitOutcomes) {
  struct Case {
    const char* name;
    std::function<void(PeerInitFields&)> change;
    bool established;
    std::vector<std::string> errors;
  };
  const std::vector<Case> cases = {
      {"valid", [](PeerInitFields&) {}, true, {}},
      {"version 6 warns and goes on",
       [](PeerInitFields& f) { f.Version = 6; },
       true,
       {kVersionText}},
      {"wrong cookie", [](PeerInitFields& f) { f.Cookie ^= 1; }, false, {kSecurityText}},
      {"our cookie",
       [](PeerInitFields& f) { f.Cookie = kOwnCookie; },
       false,
       {kSecurityText}},
      {"wrong target", [](PeerInitFields& f) { f.TargetUIN = 7; }, false, {kSecurityText}},
      {"port fields differ", [](PeerInitFields& f) { f.PortAgain = 1; }, false, {kSecurityText}},
      {"proxy flag 3", [](PeerInitFields& f) { f.Flag = 3; }, false, {kProxyText}},
      {"proxy flag 2", [](PeerInitFields& f) { f.Flag = 2; }, true, {}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    IncomingFixture fixture;
    PeerInitFields init = fixture.Valid();
    test.change(init);
    std::optional<std::string> ack, answer, init2;
    bool closed = false;
    // The peer stays connected until the test has looked at the manager.
    WirePeer raw(fixture.side.M->ListenPort());
    ASSERT_TRUE(RunScript([&] {
      raw.Write(PeerFrame(PeerInitBody(init)));
      ack = raw.ReadFrame();
      if (!test.established) {
        closed = raw.WaitClosed();
        return;
      }
      answer = raw.ReadFrame();
      raw.Write(PeerFrame(PeerInit2Body(false)));
      init2 = raw.ReadFrame();
    }));
    // The ack goes out before the checks; a session dropped right after may close
    // before its worker has sent it.
    if (test.established || ack) {
      EXPECT_EQ(ack, PeerAckBody());
    }
    EXPECT_EQ(fixture.side.Errors, test.errors);
    if (test.established) {
      // Its own init names the peer, gives the peer record's port and hands the
      // peer's cookie back.
      PeerInitFields expected;
      expected.TargetUIN = kRaw;
      expected.SenderUIN = kOwn;
      expected.Port = expected.PortAgain = 4321;
      expected.Cookie = kRawCookie;
      EXPECT_EQ(answer, PeerInitBody(expected));
      EXPECT_EQ(init2, PeerInit2Body(true));
      EXPECT_TRUE(WaitUntil([&] { return fixture.side.Established(kRaw); }));
      EXPECT_EQ(fixture.side.M->SessionCount(), 1u);
    } else {
      EXPECT_TRUE(closed);
      EXPECT_TRUE(WaitUntil([&] { return fixture.side.M->SessionCount() == 0; }));
      EXPECT_FALSE(fixture.side.Established(kRaw));
    }
  }
}

TEST(PeerHandshake, UnknownUinIsClosedWithoutTouchingTheTable) {
  IncomingFixture fixture;
  DirectSide& side = fixture.side;
  bool closed = false;
  PeerInitFields init = fixture.Valid();
  init.SenderUIN = 6006;
  ASSERT_TRUE(RunScript([&] {
    WirePeer raw(side.M->ListenPort());
    raw.Write(PeerFrame(PeerInitBody(init)));
    closed = raw.WaitClosed();  // not even an ack
  }));
  EXPECT_TRUE(closed);
  EXPECT_TRUE(side.Errors.empty());
  EXPECT_EQ(side.M->UserCount(), 1u);
  EXPECT_EQ(side.M->GetUser(6006), nullptr);
  EXPECT_EQ(side.M->GetUser(kRaw)->NormalSession, nullptr);
  EXPECT_TRUE(WaitUntil([&] { return side.M->SessionCount() == 0; }));
}

// A handler that forgets the peer while its peer init is being answered (on the
// ack's dump, or on the version warning): the connection has nobody left to
// belong to and is closed.
TEST(PeerHandshake, PeerForgottenDuringItsInitIsClosed) {
  for (const bool onWarning : {false, true}) {
    SCOPED_TRACE(onWarning ? "on the version warning" : "on the ack's dump");
    IncomingFixture fixture;
    DirectSide& side = fixture.side;
    PeerInitFields init = fixture.Valid();
    if (onWarning) {
      init.Version = 6;
      side.M->OnError = [&](void*, icq::TErrorType, const std::string&) {
        side.M->DeleteUser(kRaw);
      };
    } else {
      side.M->OnPktDump = [&](void*, const void*, std::uint32_t, bool incoming, std::uint32_t) {
        if (!incoming) side.M->DeleteUser(kRaw);
      };
    }
    std::optional<std::string> first;
    bool closed = false;
    ASSERT_TRUE(RunScript([&] {
      WirePeer raw(side.M->ListenPort());
      raw.Write(PeerFrame(PeerInitBody(init)));
      first = raw.ReadFrame();
      closed = raw.WaitClosed();
    }));
    // Nothing but the ack, if that much, before the connection closes.
    if (first) {
      EXPECT_EQ(first, PeerAckBody());
    }
    EXPECT_TRUE(closed);
    EXPECT_EQ(side.M->UserCount(), 0u);
    EXPECT_TRUE(WaitUntil([&] { return side.M->SessionCount() == 0; }));
  }
}

TEST(PeerHandshake, FailedHandshakeLeavesTheEstablishedSessionAlone) {
  DirectSide a(kOwn);
  DirectSide b(2002);
  Introduce(a, b);
  ASSERT_TRUE(a.M->ConnectionEstabilished(b.Uin));
  PeerInitFields init;
  init.TargetUIN = kOwn;
  init.SenderUIN = b.Uin;
  init.Port = init.PortAgain = 1;
  init.Cookie = b.M->MyInfo().Cookie + 1;
  ASSERT_TRUE(RunScript([&] {
    WirePeer raw(a.M->ListenPort());
    raw.Write(PeerFrame(PeerInitBody(init)));
    raw.WaitClosed();
  }));
  EXPECT_EQ(a.Errors, std::vector<std::string>{kSecurityText});
  EXPECT_TRUE(a.Established(b.Uin));
  EXPECT_TRUE(a.M->SendData(b.Uin, Body("\x02still here")));
  EXPECT_TRUE(WaitUntil(
      [&] { return !b.Handled.empty() && b.Handled.back().Bytes == PeerFrame("\x02still here"); }));
}

enum class Outcome { StaysOpen, ManagerCloses, PeerLeaves };

// After a good handshake, the raw peer sends `bytes`.
struct StreamCase {
  const char* name;
  std::string bytes;
  Outcome outcome;
  std::vector<std::string> errors;
  std::vector<std::string> handled;  // frames reaching OnHandle after the handshake
};

TEST(PeerHandshake, BadStreamsAfterTheHandshake) {
  const std::string unknown = PeerFrame("\x7E" + std::string(8191, 'u'));
  const std::string message = PeerFrame("\x02hello");
  const std::vector<StreamCase> cases = {
      {"length 8193",
       Le(8193, 2) + std::string(8193, 'x'),
       Outcome::ManagerCloses,
       {"Buffer Overrun Error"},
       {}},
      // The packet record holds 8192 bytes of it.
      {"8192 bytes of an unknown command are passed on",
       unknown,
       Outcome::StaysOpen,
       {},
       {unknown.substr(0, 8192)}},
      {"length larger than the data, then the peer leaves",
       Le(100, 2) + "\x02short",
       Outcome::PeerLeaves,
       {},
       {}},
      {"two messages in one chunk",
       message + PeerFrame("\x02second"),
       Outcome::StaysOpen,
       {},
       {message, PeerFrame("\x02second")}},
      {"a frame of its length field only is ignored",
       Le(0, 2) + message,
       Outcome::StaysOpen,
       {},
       {message}},
  };
  for (const StreamCase& test : cases) {
    SCOPED_TRACE(test.name);
    IncomingFixture fixture;
    DirectSide& side = fixture.side;
    bool closed = false;
    ASSERT_TRUE(RunScript([&] {
      WirePeer raw(side.M->ListenPort());
      fixture.Handshake(raw);
      raw.Write(test.bytes);
      if (test.outcome == Outcome::ManagerCloses) closed = raw.WaitClosed();
      if (test.outcome == Outcome::StaysOpen)
        closed = !raw.StaysQuiet(std::chrono::milliseconds(200));
    }));
    EXPECT_EQ(closed, test.outcome == Outcome::ManagerCloses);
    EXPECT_TRUE(WaitUntil([&] { return side.Handled.size() >= test.handled.size(); }));
    std::vector<std::string> handled;
    for (const auto& packet : side.Handled) {
      if (packet.Bytes.size() > 2 && packet.Bytes[2] != '\x01') handled.push_back(packet.Bytes);
    }
    EXPECT_EQ(handled, test.handled);
    EXPECT_EQ(side.Errors, test.errors);
    if (test.outcome != Outcome::StaysOpen) {
      EXPECT_TRUE(WaitUntil([&] { return side.M->SessionCount() == 0; }));
      EXPECT_FALSE(side.Established(kRaw));
    }
  }
}

TEST(PeerHandshake, OnePacketOverThreeChunksIsHandledOnce) {
  IncomingFixture fixture;
  DirectSide& side = fixture.side;
  const std::string message = PeerFrame("\x02" + std::string(500, 'm'));
  ASSERT_TRUE(RunScript([&] {
    WirePeer raw(side.M->ListenPort());
    fixture.Handshake(raw);
    // Each piece is answered by the next only after a pause, so they arrive apart.
    raw.Write(message.substr(0, 1));
    raw.StaysQuiet(std::chrono::milliseconds(50));
    raw.Write(message.substr(1, 200));
    raw.StaysQuiet(std::chrono::milliseconds(50));
    raw.Write(message.substr(201));
  }));
  ASSERT_TRUE(
      WaitUntil([&] { return !side.Handled.empty() && side.Handled.back().Bytes == message; }));
  int copies = 0;
  for (const auto& packet : side.Handled) copies += packet.Bytes == message ? 1 : 0;
  EXPECT_EQ(copies, 1);
}

TEST(PeerHandshake, InitTwoBeforeThePeerInitEstablishesNothing) {
  IncomingFixture fixture;
  DirectSide& side = fixture.side;
  ASSERT_TRUE(RunScript([&] {
    WirePeer raw(side.M->ListenPort());
    raw.Write(PeerFrame(PeerInit2Body(false)));
    raw.StaysQuiet(std::chrono::milliseconds(100));
  }));
  EXPECT_FALSE(side.Established(kRaw));
  EXPECT_TRUE(side.Handled.empty());
}

// The manager connects out to the raw peer, which answers with a truncated init:
// reported, passed on, and the connection closed, as it can never complete.
TEST(PeerHandshake, TruncatedPeerInitIsReportedPassedOnAndClosed) {
  DirectSide side(kOwn);
  WireListener listener;
  side.M->AddUser(kRaw, kRawCookie, listener.Port(), kLoopback, kLoopback);
  side.M->HandshakeWait = std::chrono::milliseconds(0);
  std::optional<std::string> outgoingInit;
  bool closed = false;
  side.M->EstabilishConnection(kRaw);
  PeerInitFields reply;
  reply.TargetUIN = kOwn;
  reply.SenderUIN = kRaw;
  reply.Port = reply.PortAgain = listener.Port();
  reply.Cookie = kRawCookie;
  const std::string truncated = PeerInitBody(reply).substr(0, 20);
  ASSERT_TRUE(RunScript([&] {
    auto raw = listener.Accept();
    if (!raw) return;
    outgoingInit = raw->ReadFrame();
    raw->Write(PeerFrame(PeerAckBody()) + PeerFrame(truncated));
    closed = raw->WaitClosed();
  }));
  EXPECT_TRUE(closed);
  // Its own init: our UIN, listening port and own cookie.
  PeerInitFields expected;
  expected.TargetUIN = kRaw;
  expected.SenderUIN = kOwn;
  expected.Port = expected.PortAgain = side.M->ListenPort();
  expected.ExtIP = side.M->ExtIP();
  expected.IntIP = side.M->IntIP();
  expected.Cookie = side.M->MyInfo().Cookie;
  EXPECT_EQ(outgoingInit, PeerInitBody(expected));
  ASSERT_TRUE(WaitUntil([&] { return side.Handled.size() == 2; }));
  EXPECT_EQ(side.Handled[0].Bytes, PeerFrame(PeerAckBody()));
  EXPECT_EQ(side.Handled[1].Bytes, PeerFrame(truncated));
  EXPECT_EQ(side.Errors, std::vector<std::string>{kPacketErrorText});
  EXPECT_FALSE(side.Established(kRaw));
  EXPECT_EQ(side.M->GetUser(kRaw)->NormalSession, nullptr);
  EXPECT_TRUE(WaitUntil([&] { return side.M->SessionCount() == 0; }));
}

// The same from a peer that connects in: nothing to pass on before it named
// itself, but reported and closed.
TEST(PeerHandshake, TruncatedIncomingPeerInitIsClosed) {
  IncomingFixture fixture;
  DirectSide& side = fixture.side;
  bool closed = false;
  ASSERT_TRUE(RunScript([&] {
    WirePeer raw(side.M->ListenPort());
    raw.Write(PeerFrame(PeerInitBody(fixture.Valid()).substr(0, 20)));
    closed = raw.WaitClosed();
  }));
  EXPECT_TRUE(closed);
  EXPECT_EQ(side.Errors, std::vector<std::string>{kPacketErrorText});
  EXPECT_TRUE(side.Handled.empty());
  EXPECT_TRUE(WaitUntil([&] { return side.M->SessionCount() == 0; }));
}

// A real client's version-8 init, byte for byte as captured, connects; our
// answer hands its cookie back in the same order (97 48 4F 4C) with the
// addresses as its online information gave them.
TEST(PeerHandshake, ACapturedInitFromARealClientConnects) {
  constexpr std::uint32_t kCapturedTarget = 0x09D4679A;
  constexpr std::uint32_t kCapturedSender = 0x003D69CD;
  DirectSide side(kCapturedTarget);
  // From its online information: cookie 4C 4F 48 97, address D4 38 C4 82.
  side.M->AddUser(kCapturedSender, 0x4C4F4897, 8280, 0xD438C482, 0xD438C482);
  const std::string captured = Hex(
      "FF 0800 2B00 9A67D409 0000 58200000 CD693D00 D438C482 D438C482 04 58200000 97484F4C"
      " 50000000 03000000 00000000");
  std::optional<std::string> ack, answer, init2;
  WirePeer raw(side.M->ListenPort());
  ASSERT_TRUE(RunScript([&] {
    raw.Write(PeerFrame(captured));
    ack = raw.ReadFrame();
    answer = raw.ReadFrame();
    raw.Write(PeerFrame(PeerInit2Body(false)));
    init2 = raw.ReadFrame();
  }));
  EXPECT_EQ(ack, Hex("01000000"));
  EXPECT_EQ(answer, Hex("FF 0800 2B00 CD693D00 0000 58200000 9A67D409 D438C482 D438C482 04"
                        " 58200000 97484F4C 50000000 03000000 00000000"));
  EXPECT_EQ(init2, PeerInit2Body(true));
  EXPECT_TRUE(WaitUntil([&] { return side.Established(kCapturedSender); }));
  EXPECT_TRUE(side.Errors.empty());
}

// We connect to a raw peer: its init must hand our own cookie back, and nothing
// it sends before that init passed counts (a message would be raised as the
// contact's while anyone may be answering at its address).
TEST(PeerHandshake, OutgoingHandshakeWithARawPeer) {
  struct Case {
    const char* name;
    std::uint32_t cookie;
    bool messageFirst;
    bool established;
    std::vector<std::string> errors;
  };
  const std::vector<Case> cases = {
      {"our cookie handed back", kOwnCookie, false, true, {}},
      {"the peer's own cookie", kRawCookie, false, false, {kSecurityText}},
      {"a message before the init is not taken", kOwnCookie, true, true, {}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    DirectSide side(kOwn);
    side.M->SetOwnCookie(kOwnCookie);
    WireListener listener;
    side.M->AddUser(kRaw, kRawCookie, listener.Port(), kLoopback, kLoopback);
    side.M->HandshakeWait = std::chrono::milliseconds(0);
    side.M->EstabilishConnection(kRaw);
    PeerInitFields reply;
    reply.TargetUIN = kOwn;
    reply.SenderUIN = kRaw;
    reply.Port = reply.PortAgain = listener.Port();
    reply.Cookie = test.cookie;
    std::optional<WirePeer> raw;
    std::optional<std::string> ours, ack, init2;
    bool closed = false;
    ASSERT_TRUE(RunScript([&] {
      if (auto accepted = listener.Accept()) raw.emplace(std::move(*accepted));
      if (!raw) return;
      ours = raw->ReadFrame();
      std::string first = PeerFrame(PeerAckBody());
      if (test.messageFirst) first += PeerFrame("\x02" "spoof");
      raw->Write(first + PeerFrame(PeerInitBody(reply)));
      if (!test.established) {
        closed = raw->WaitClosed();
        return;
      }
      ack = raw->ReadFrame();
      init2 = raw->ReadFrame();
      raw->Write(PeerFrame(PeerInit2Body(true)) + PeerFrame("\x02" "after"));
    }));
    ASSERT_TRUE(raw);
    PeerInitFields expected;
    expected.TargetUIN = kRaw;
    expected.SenderUIN = kOwn;
    expected.Port = expected.PortAgain = side.M->ListenPort();
    expected.ExtIP = side.M->ExtIP();
    expected.IntIP = side.M->IntIP();
    expected.Cookie = kOwnCookie;
    EXPECT_EQ(ours, PeerInitBody(expected));
    EXPECT_EQ(side.Errors, test.errors);
    if (!test.established) {
      EXPECT_TRUE(closed);
      EXPECT_TRUE(WaitUntil([&] { return side.M->SessionCount() == 0; }));
      EXPECT_FALSE(side.Established(kRaw));
      continue;
    }
    EXPECT_EQ(ack, PeerAckBody());
    EXPECT_EQ(init2, PeerInit2Body(false));
    ASSERT_TRUE(WaitUntil([&] {
      return side.Established(kRaw) && !side.Handled.empty() &&
             side.Handled.back().Bytes == PeerFrame("\x02" "after");
    }));
    for (const auto& packet : side.Handled) {
      EXPECT_NE(packet.Bytes, PeerFrame("\x02" "spoof"));
    }
  }
}

// A handler run from a send that the owner started may release the session and
// run the event loop: the session stays alive until its send has returned.
TEST(PeerHandshake, ASessionReleasedInsideTheOwnersSendLivesUntilItReturns) {
  IncomingFixture fixture;
  DirectSide& side = fixture.side;
  WirePeer raw(side.M->ListenPort());
  ASSERT_TRUE(RunScript([&] {
    fixture.Handshake(raw);
  }));
  ASSERT_TRUE(WaitUntil([&] { return side.Established(kRaw); }));
  int aliveInside = -1;
  side.M->OnPktDump = [&](void*, const void*, std::uint32_t, bool incoming, std::uint32_t) {
    if (incoming || aliveInside >= 0) return;
    side.M->DeleteDC(side.M->GetUser(kRaw)->NormalSession);
    ProcessPendingEvents();  // a modal notice, say
    aliveInside = icq::TicqBaseDC::LiveCount();
  };
  EXPECT_TRUE(side.M->SendData(kRaw, Body("\x02" "bye")));
  EXPECT_EQ(aliveInside, 1);
  EXPECT_TRUE(WaitUntil([] { return icq::TicqBaseDC::LiveCount() == 0; }));
}

// A peer that never reads: what waits for it is bounded, and the session ends
// with an error rather than growing with every packet.
TEST(PeerHandshake, APeerThatNeverReadsIsDroppedAtTheQueueBound) {
  IncomingFixture fixture;
  DirectSide& side = fixture.side;
  WirePeer raw(side.M->ListenPort());
  ASSERT_TRUE(RunScript([&] {
    fixture.Handshake(raw);
  }));
  ASSERT_TRUE(WaitUntil([&] { return side.Established(kRaw); }));
  const icq::TRawPkt packet = Body("\x02" + std::string(8000, 'q'));
  // Far more than the kernel's buffers and the bound together.
  int sent = 0;
  while (sent < 20000 && side.Errors.empty() && side.M->SendData(kRaw, packet)) ++sent;
  EXPECT_EQ(side.Errors, std::vector<std::string>{pelnor::testing::oscar::Utf8ToCp1251(
                             "Собеседник не принимает данные прямого соединения: соединение "
                             "закрыто, откройте его заново.")});
  EXPECT_FALSE(side.Established(kRaw));
  EXPECT_TRUE(WaitUntil([&] { return side.M->SessionCount() == 0; }));
}

// Accepted connections send keep-alive probes, so that a session whose peer
// vanished without a FIN or RST ends rather than waiting for ever.
TEST(PeerHandshake, AcceptedConnectionsProbeThePeer) {
  IncomingFixture fixture;
  DirectSide& side = fixture.side;
  WirePeer raw(side.M->ListenPort());
  ASSERT_TRUE(WaitUntil([&] { return side.M->SessionCount() == 1; }));
  // The accepted descriptor: bound to the listening port and connected.
  int probing = -1;
  int accepted = 0;
  for (int fd = 0; fd < 4096; ++fd) {
    sockaddr_in local{};
    sockaddr_in remote{};
    socklen_t length = sizeof local;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0 ||
        local.sin_family != AF_INET || ntohs(local.sin_port) != side.M->ListenPort()) {
      continue;
    }
    length = sizeof remote;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&remote), &length) != 0) continue;
    ++accepted;
    length = sizeof probing;
    ::getsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &probing, &length);
  }
  EXPECT_EQ(accepted, 1);
  EXPECT_EQ(probing, 1);
}

}  // namespace
