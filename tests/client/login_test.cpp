// The two-stage login, plain and MD5, the login server's reply and its errors,
// and the set-up of the messaging session, byte for byte.
#include <gtest/gtest.h>

#include "client_fixture.h"
#include "icq/codec/port_range.h"
#include "support/oscar_text.h"

namespace pelnor::testing {
namespace {

using icq::TDisconnectCause;
using Names = std::vector<std::string>;

// Identity TLVs of both identification forms.
const char* kIdentity =
    "00 03 00 0a 49 43 51 20 43 6c 69 65 6e 74 00 16 00 02 01 0a 00 17 00 02 00 06 "
    "00 18 00 02 00 05 00 19 00 02 00 00 00 1a 00 02 00 68 00 14 00 04 00 00 07 53 "
    "00 0f 00 02 65 6e 00 0e 00 02 75 73 00 0f 00 02 65 6e 00 0e 00 02 75 73";

// A client built here straight on two fake connections, apart from the fixture's Client, so its
// defaults are read before any login or fixture set-up can change them.
TEST_F(ClientTest, ConstructionValues) {
  auto fresh = std::make_unique<icq::TICQClient>(std::make_unique<FakeFlapConnection>(),
                                                 std::make_unique<FakeFlapConnection>());
  EXPECT_EQ(fresh->ICQPort, 5190);
  EXPECT_EQ(fresh->ICQPortViaHTTP, 80);
  EXPECT_FALSE(fresh->ICQServer.empty());
  EXPECT_FALSE(fresh->ICQServerViaHTTP.empty());
  EXPECT_EQ(fresh->UIN, 0u);
  EXPECT_TRUE(fresh->Password.empty());
  EXPECT_TRUE(fresh->ContactList.empty());
  EXPECT_EQ(fresh->ConnectionTimeout, 0);
  EXPECT_EQ(fresh->ErrorLanguage, icq::LANG_EN);
  EXPECT_FALSE(fresh->LoggedIn());
  EXPECT_FALSE(fresh->Watchdog().IsArmed());
  // PortRangeFirst/Last and GetPortFirst/Last are read on different client objects below; the
  // checks only hold because all clients in the process share one range.
  EXPECT_EQ(fresh->PortRangeFirst(), 3000);
  EXPECT_EQ(fresh->PortRangeLast(), 50000);

  // The port range is one for the process: a new client resets it for all.
  fresh->SetPortFirst(4000);
  fresh->SetPortLast(4100);
  // The range is set through fresh and read back through the fixture's Client, which passes only
  // if the range is not kept per client.
  EXPECT_EQ(Client->GetPortFirst(), 4000);
  EXPECT_EQ(Client->GetPortLast(), 4100);
  // Constructing third is the whole step: no setter is called, yet the range read through fresh is
  // back at 3000 to 50000 afterwards, so construction resets the shared range.
  icq::TICQClient third(std::make_unique<FakeFlapConnection>(),
                        std::make_unique<FakeFlapConnection>());
  EXPECT_EQ(fresh->GetPortFirst(), 3000);
  EXPECT_EQ(fresh->GetPortLast(), 50000);
}

// Walks a plain login one flap at a time: hello, identification, the redirecting reply, the cookie
// hello, then the family, rate and set-up exchange up to (09,03). Each TakeSent empties the
// outbox, so each check sees only what the last injected packet caused.
TEST_F(ClientTest, PlainLoginSendsEachPacketOfTheSequence) {
  Client->ContactList = {"111", "222"};
  Client->DisableDirectConnections = true;
  // The status word 0x00005000 comes back at the end as the value 00 00 50 00 inside the status
  // SNAC at sent[7].
  Client->Login(0x00005000, false);
  EXPECT_EQ(Main->ConnectCount, 1);
  EXPECT_EQ(Main->Hosts, Names{"login.test:5190"});
  EXPECT_TRUE(Main->Sent.empty()) << "the server speaks first";

  ASSERT_TRUE(Main->InjectHello());
  std::vector<SentFlap> sent = Main->TakeSent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].Channel, 1);
  EXPECT_EQ(sent[0].Sequence, 0x2345);  // the first random draw
  // kIdentity closes both this packet and the MD5 one at 185, so a change to the identity TLVs
  // must keep both expectations in step.
  EXPECT_EQ(sent[0].Hex(), "00 00 00 01 00 01 00 05 31 32 33 34 35 00 02 00 06 80 43 e2 b6 5c f2 " +
                               std::string(kIdentity));

  // The reply moves the client to the messaging server with a goodbye.
  ASSERT_TRUE(Main->InjectFlap(4, LoginReply()));
  sent = Main->TakeSent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].Channel, 4);
  // An empty channel-4 flap is the goodbye to the login server; it goes out before the connection
  // is dropped and Main is connected again.
  EXPECT_TRUE(sent[0].Data.empty());
  EXPECT_EQ(Main->DisconnectCount, 1);
  // Main serves both servers, and Hosts logs every connect, so the second entry is the messaging
  // server address taken from the reply.
  EXPECT_EQ(Main->Hosts, (Names{"login.test:5190", "10.0.0.2:5191"}));
  // The redirect raises no event; OnLogin waits for the messaging server to finish.
  EXPECT_TRUE(Events.empty());

  ASSERT_TRUE(Main->InjectHello());
  sent = Main->TakeSent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].Channel, 1);
  EXPECT_EQ(sent[0].Hex(), "00 00 00 01 00 06 00 05 c0 0c 1e 00 42");

  // The server's family list (01,03) is answered by the version request (01,17) alone.
  ASSERT_TRUE(Main->InjectSnac(0x01, 0x03, HexBytes("0001 0013 0004")));
  sent = Main->TakeSent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].Hex(),
            "00 01 00 17 00 00 00 00 00 17 00 22 00 01 00 01 00 04 00 13 00 04 00 02 00 01 00 03 "
            "00 01 00 15 00 01 00 04 00 01 00 06 00 01 00 09 00 01 00 0a 00 01 00 0b 00 01");

  // The message of the day (01,13) is the cue for the rate request (01,06).
  ASSERT_TRUE(Main->InjectSnac(0x01, 0x13, HexBytes("0004")));
  sent = Main->TakeSent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].Hex(), "00 01 00 06 00 00 00 00 00 06");

  // The rate reply (01,07) releases the rate acknowledgement (01,08) and six further requests, in
  // this order.
  ASSERT_TRUE(Main->InjectSnac(0x01, 0x07, HexBytes("0000")));
  EXPECT_EQ(SentNames(), (Names{"01/08", "01/0e", "13/02", "02/02", "03/02", "04/04", "09/02"}));

  // OnLogin is replaced so that it records whether the ready SNAC (01,02) was the last flap sent
  // when the event fired.
  bool readySentBeforeLogin = false;
  Client->OnLogin = [&](void*) {
    readySentBeforeLogin = !Main->Sent.empty() && Main->Sent.back().IsSnac(0x01, 0x02);
    Events.push_back("Login");
  };
  // (09,03) is the last reply awaited; it releases the whole set-up burst, OnLogin, and after it
  // the activation of the server-side list (13,07).
  ASSERT_TRUE(Main->InjectSnac(0x09, 0x03, HexBytes("0001 0002 00a0")));
  sent = Main->TakeSent();
  Names names;
  for (const SentFlap& flap : sent) names.push_back(flap.Name());
  // The server-side list is activated after OnLogin.
  EXPECT_EQ(names, (Names{"02/04", "04/02", "04/02", "04/02", "03/04", "09/07", "01/11", "01/1e",
                          "01/02", "13/07"}));
  EXPECT_TRUE(readySentBeforeLogin);
  EXPECT_EQ(Events, Names{"Login"});
  EXPECT_TRUE(Client->LoggedIn());
  // Without a ConnectionTimeout the watchdog is never armed, so it is still off once logged in.
  EXPECT_FALSE(Client->Watchdog().IsArmed());

  // The indices follow the names list: sent[4] is 03/04, the entries of ContactList in their
  // order, each as a length byte and its digits; sent[5] is 09/07, sent[6] 01/11 and sent[7]
  // 01/1e.
  EXPECT_EQ(sent[4].BodyHex(), "03 31 31 31 03 32 32 32");
  EXPECT_EQ(sent[5].BodyHex(), "") << "the invisible list goes even when empty";
  EXPECT_EQ(sent[6].BodyHex(), "00 00 00 00");
  // Direct connections disabled: no address, port or cookie announced.
  EXPECT_EQ(sent[7].BodyHex(),
            "00 06 00 04 00 00 50 00 00 08 00 02 00 00 00 0c 00 25 00 00 00 00 00 00 00 00 04 00 "
            "0b 00 00 00 00 00 00 00 00 00 00 00 03 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
            "1f 00 02 00 00");
}

// Every flap, across the reconnect, must carry the first random sequence number plus its index, so
// the counter runs on instead of restarting when Main connects to the messaging server.
TEST_F(ClientTest, SequenceNumbersRunOnAcrossBothServers) {
  Client->Login();
  Main->InjectHello();
  Main->InjectFlap(4, LoginReply());
  Main->InjectHello();
  // Empty SNAC bodies are enough to move the client through each step.
  Main->InjectSnac(0x01, 0x03, {});
  Main->InjectSnac(0x01, 0x13, {});
  Main->InjectSnac(0x01, 0x07, {});
  Main->InjectSnac(0x09, 0x03, {});
  // More than 15 flaps keeps the loop from passing on nothing should the login stall early.
  ASSERT_GT(Main->Sent.size(), 15u);
  for (std::size_t i = 0; i < Main->Sent.size(); ++i) {
    EXPECT_EQ(Main->Sent[i].Sequence, 0x2345 + i) << Main->Sent[i].Name();
  }
}

TEST_F(ClientTest, StatusListsAndIdleFollowTheLoginStatus) {
  Client->VisibleList = {"42"};
  Client->Login(icq::S_INVISIBLE, true);
  Main->InjectHello();
  Main->InjectFlap(4, LoginReply());
  Main->InjectHello();
  Main->InjectSnac(0x09, 0x03, {});
  std::vector<SentFlap> sent = Main->TakeSent();
  Names names;
  for (const SentFlap& flap : sent) names.push_back(flap.Name());
  // There is no 01/17, 01/06 or 01/08 set here because (01,03), (01,13) and (01,07) are never
  // injected, and no 03/04 with an empty ContactList. Under S_INVISIBLE the visible list 09/05
  // replaces the invisible list 09/07.
  EXPECT_EQ(names, (Names{"ch1", "ch4", "ch1", "02/04", "04/02", "04/02", "04/02", "09/05", "01/11",
                          "01/1e", "01/02", "13/07"}));
  // sent[7] is the 09/05 body: the single VisibleList entry "42" as a length byte and its digits.
  EXPECT_EQ(sent[7].BodyHex(), "02 34 32");
  // Only the start of the status SNAC is fixed: its status TLV now holds what S_INVISIBLE and the
  // true argument give, where the plain run had 00 00 50 00.
  EXPECT_EQ(sent[9].BodyHex().substr(0, 23), "00 06 00 04 00 08 01 00");

  // Away sets the idle time.
  MakeClient();
  Client->Login(icq::S_AWAY);
  Main->InjectHello();
  Main->InjectFlap(4, LoginReply());
  Main->InjectHello();
  // The earlier flaps are dropped so that the loop counts only what (09,03) releases.
  Main->TakeSent();
  Main->InjectSnac(0x09, 0x03, {});
  int idle = 0;
  for (const SentFlap& flap : Main->Sent) {
    if (!flap.IsSnac(0x01, 0x11)) continue;
    ++idle;
    // Away sets the idle value to 0x3c, that is 60, where the plain login sends zero at 116.
    EXPECT_EQ(flap.BodyHex(), "00 00 00 3c");
  }
  EXPECT_EQ(idle, 1);
}

// On the MD5 path the hello is followed by a key request (17,06); the key (17,07) is answered by
// (17,02), which carries a 16-byte digest in place of the password.
TEST_F(ClientTest, Md5LoginSendsTheDigestOfKeyPasswordAndText) {
  Client->SecureLogin = true;
  Client->Login();
  ASSERT_TRUE(Main->InjectHello());
  std::vector<SentFlap> sent = Main->TakeSent();
  // Two flaps: the channel-1 hello on this path is the version word alone, with no credentials.
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].Channel, 1);
  EXPECT_EQ(sent[0].Hex(), "00 00 00 01");
  // The key request carries only the screen name; no password bytes leave the client.
  EXPECT_EQ(sent[1].Hex(), "00 17 00 06 00 00 00 00 00 00 00 01 00 05 31 32 33 34 35 00 4b 00 00");

  // A key with a zero byte in it: its word length counts, not the zero.
  ASSERT_TRUE(Main->InjectSnac(0x17, 0x07, HexBytes("0008 0061626301 6b6579")));
  sent = Main->TakeSent();
  ASSERT_EQ(sent.size(), 1u);
  // The 16 bytes after the length 00 10 are the digest; any change to how the key, Password or the
  // fixed text are read changes all of them.
  EXPECT_EQ(sent[0].Hex(),
            "00 17 00 02 00 00 00 00 00 00 00 01 00 05 31 32 33 34 35 00 25 00 10 "
            "75 b9 95 83 5c 28 75 5b 2c 0a 69 07 8a 00 2e a6 00 4c 00 00 " +
                std::string(kIdentity));

  // On this path the login reply arrives as SNAC (17,03) instead of a channel-4 flap, yet it leads
  // to the same redirect and cookie hello.
  ASSERT_TRUE(Main->InjectSnac(0x17, 0x03, LoginReply()));
  EXPECT_EQ(Main->Hosts.back(), "10.0.0.2:5191");
  ASSERT_TRUE(Main->InjectHello());
  EXPECT_EQ(Main->Sent.back().Hex(), "00 00 00 01 00 06 00 05 c0 0c 1e 00 42");
}

// One login error case: code is the hex value of TLV 0x0008, and expected is the Error event, or
// null when only ConnectionFailed follows.
struct LoginErrorRow {
  const char* code;
  const char* expected;  // events after the reply
};

TEST_F(ClientTest, LoginErrorsReportKindAndText) {
  // Codes 01 and 05 report error kind 7; all other rows report kind 6.
  const std::vector<LoginErrorRow> rows = {
      {"00 05", "Error 7 Connection failed. Your ICQ number or password was rejected."},
      {"00 01", "Error 7 Connection failed. Your ICQ number or password was rejected."},
      {"00 18",
       "Error 6 Connection failed. You have connected too quickly, please wait and retry 10 to "
       "20 minutes later."},
      {"00 10", "Error 6 Connection failed. The server is temporally unavailable."},
      {"00 0c", "Error 6 Connection failed. Secure (MD5) login is not supported on this account."},
      {"00 17", "Error 6 Connection failed. Server has too many connections from your IP."},
      {"00 1b", "Error 6 Connection failed. The server did not accept this client version."},
      {"00 1c", "Error 6 The server sent warning, this version is getting old. Try to look for a "
                "new one."},
      {"00 1e",
       "Error 6 Connection failed. You were rejected by the server for an unknown reason. This "
       "can happen if the UIN is already connected."},
      {"00 2a",
       "Error 6 Connection failed.\r\nDeleted or expired account OR\r\nNo access to database or "
       "resolver OR\r\nBad database or resolver status OR\r\nSuspended account OR\r\nUser to "
       "heavily warned OR\r\nReservation timeout OR\r\nAccount suspended due to your age "
       "OR\r\nBlocked account"},
      // Only the low byte counts; the account read so far completes the text.
      {"01 03", "Error 6 Connection failed. Unknown error during sign on: 12345"},
      {"00 00", nullptr},
  };
  for (const LoginErrorRow& row : rows) {
    SCOPED_TRACE(row.code);
    MakeClient();
    // A 30-second timeout arms the watchdog during each login, so the test can check that the
    // error reply disarms it.
    Client->ConnectionTimeout = 30;
    Client->Login();
    Main->InjectHello();
    ASSERT_TRUE(Client->Watchdog().IsArmed());
    // The error reply still has the UIN and URL TLVs; TLV 8 alone turns it into a failure with no
    // redirect.
    ASSERT_TRUE(Main->InjectFlap(4, Cat({Tlv(0x0001, TextBytes("12345")),
                                         Tlv(0x0004, TextBytes("http://err")),
                                         Tlv(0x0008, HexBytes(row.code))})));
    Names expected;
    // Code 00 00 raises no Error event, only ConnectionFailed.
    if (row.expected != nullptr) expected.push_back(row.expected);
    expected.push_back("ConnectionFailed");
    EXPECT_EQ(TakeEvents(), expected);
    EXPECT_FALSE(Main->Connected);
    EXPECT_EQ(Main->ConnectCount, 1) << "no redirect";
    EXPECT_FALSE(Client->Watchdog().IsArmed());
    // The code itself, for owners that act on it; the next login forgets it.
    EXPECT_EQ(Client->LoginErrorCode(), static_cast<std::uint8_t>(HexBytes(row.code)[1]));
    Client->Login();
    // A new Login resets it to 0 before anything has been received.
    EXPECT_EQ(Client->LoginErrorCode(), 0);
  }
}

// A connection that cannot be made says why, once: a failure its connection
// reported as an error first is not told again with the connect error.
TEST_F(ClientTest, AConnectErrorIsReportedOnceWithItsReason) {
  Client->Login();
  ASSERT_TRUE(Main->InjectConnectError(icq::ERR_SOCKET, "Could not connect"));
  EXPECT_EQ(TakeEvents(), (Names{"Error 0 Could not connect", "ConnectionFailed"}));
  Client->Login();
  // The same failure, reported first as an error and then as a connect error, gives one Error
  // event, not two.
  ASSERT_TRUE(Main->InjectError(icq::ERR_SOCKET, "Could not resolve host"));
  ASSERT_TRUE(Main->InjectConnectError(icq::ERR_SOCKET, "Could not resolve host"));
  EXPECT_EQ(TakeEvents(), (Names{"Error 0 Could not resolve host", "ConnectionFailed"}));
  Client->Login();
  // Proxy failures keep their own kind: 3 for ERR_PROXY, where ERR_SOCKET gives 0.
  ASSERT_TRUE(Main->InjectConnectError(icq::ERR_PROXY, "SOCKS5 server cannot authenticate"));
  EXPECT_EQ(TakeEvents(),
            (Names{"Error 3 SOCKS5 server cannot authenticate", "ConnectionFailed"}));
}

// Each reply lacks a part the redirect needs or has a port that cannot be used; every one reports
// kind 4, and the messaging server is never contacted.
TEST_F(ClientTest, MalformedRepliesReportTheMalformedLoginText) {
  const std::vector<std::pair<const char*, Bytes>> rows = {
      {"no address", Cat({Tlv(1, TextBytes("12345")), Tlv(6, HexBytes("0102"))})},
      {"no cookie", Cat({Tlv(1, TextBytes("12345")), Tlv(5, TextBytes("10.0.0.2:5191"))})},
      {"port 0", LoginReply("10.0.0.2:0")},
      {"no colon", LoginReply("10.0.0.2")},
      {"port not a number", LoginReply("10.0.0.2:51x")},
      {"port too large", LoginReply("10.0.0.2:70000")},
      {"one-byte error TLV is no error", Cat({Tlv(1, TextBytes("12345")), Tlv(8, {5})})},
  };
  for (const auto& [name, reply] : rows) {
    SCOPED_TRACE(name);
    MakeClient();
    Client->Login();
    Main->InjectHello();
    ASSERT_TRUE(Main->InjectFlap(4, reply));
    EXPECT_EQ(TakeEvents(), (Names{"Error 4 Received malformed login packet", "ConnectionFailed"}));
    EXPECT_FALSE(Main->Connected);
    EXPECT_EQ(Main->ConnectCount, 1);
  }
}

// The reply's TLVs are looked up by type, so order does not matter and the unknown types 0x44,
// 0x8e and 0x54 are skipped.
TEST_F(ClientTest, ReplyTlvsInAnyOrderWithUnknownOnes) {
  Client->Login();
  Main->InjectHello();
  ASSERT_TRUE(Main->InjectFlap(
      4, Cat({Tlv(0x0006, HexBytes(kCookieHex)), Tlv(0x0044, {}), Tlv(0x008e, HexBytes("0001")),
              Tlv(0x0005, TextBytes(kBosAddress)), Tlv(0x0054, TextBytes("http://x")),
              Tlv(0x0001, TextBytes("12345"))})));
  EXPECT_TRUE(Events.empty());
  EXPECT_EQ(Main->Hosts.back(), "10.0.0.2:5191");

  // An error after texts the client does not know still counts.
  MakeClient();
  Client->Login();
  Main->InjectHello();
  // The unknown TLV 0x0099 comes before the error TLV, which is still found and reported with its
  // text.
  ASSERT_TRUE(Main->InjectFlap(4, Cat({Tlv(0x0001, TextBytes("12345")),
                                       Tlv(0x0004, TextBytes("http://why")), Tlv(0x0099, {7}),
                                       Tlv(0x0008, HexBytes("0005"))})));
  EXPECT_EQ(TakeEvents(),
            (Names{"Error 7 Connection failed. Your ICQ number or password was rejected.",
                   "ConnectionFailed"}));
}

// A 256-byte binary cookie must reach the messaging server unchanged, zeros included.
TEST_F(ClientTest, LongBinaryCookieIsSentWhole) {
  Bytes cookie(256);
  // i * 7 wraps in the byte cast: i = 40 gives 280, stored as 24. cookie[0] is already zero.
  for (std::size_t i = 0; i < cookie.size(); ++i) cookie[i] = static_cast<std::uint8_t>(i * 7);
  // Zeros in the middle catch any copying that stops at the first zero byte, as text handling
  // would.
  cookie[1] = 0;
  cookie[200] = 0;
  Client->Login();
  Main->InjectHello();
  ASSERT_TRUE(Main->InjectFlap(4, LoginReply(kBosAddress, cookie)));
  ASSERT_TRUE(Main->InjectHello());
  const SentFlap& sent = Main->Sent.back();
  EXPECT_EQ(sent.Channel, 1);
  // The cookie hello is the version word, TLV type 6 with the length 0x0100 (256), then every
  // cookie byte.
  EXPECT_EQ(sent.Data, Cat({HexBytes("00000001 0006 0100"), cookie}));
}

TEST_F(ClientTest, LoginServerClosingFirstIsNoFailure) {
  Client->Login();
  Main->InjectHello();
  // The login server drops the connection before the client says goodbye; the reply that follows
  // must still redirect without a failure event.
  Main->PeerClosesBeforeGoodbye("Connection reset by peer");
  ASSERT_TRUE(Main->InjectFlap(4, LoginReply()));
  EXPECT_TRUE(Events.empty());
  EXPECT_EQ(Main->Hosts.back(), "10.0.0.2:5191");
  EXPECT_TRUE(Main->Connected);
  ASSERT_TRUE(Main->InjectHello());
  EXPECT_EQ(Main->Sent.back().Channel, 1);
}

TEST_F(ClientTest, RatesAreRequestedOncePerConnection) {
  // No message of the day: the family versions are the cue.
  ReachMessagingServer();
  Main->InjectSnac(0x01, 0x03, {});
  // The versions reply (01,18) with no message of the day yet is the cue for the rate request,
  // right after 01/17.
  Main->InjectSnac(0x01, 0x18, HexBytes("0001 0004"));
  EXPECT_EQ(SentNames(), (Names{"01/17", "01/06"}));
  // A message of the day after all, and again after the rates: no loop.
  Main->InjectSnac(0x01, 0x13, {});
  EXPECT_EQ(SentNames(), Names{});
  Main->InjectSnac(0x01, 0x07, {});
  // The rate reply releases the seven set-up SNACs.
  EXPECT_EQ(SentNames().size(), 7u);
  Main->InjectSnac(0x01, 0x13, {});
  Main->InjectSnac(0x01, 0x18, {});
  // Repeating the message of the day, the versions and the rate reply after set-up sends nothing,
  // since each is acted on once.
  Main->InjectSnac(0x01, 0x07, {});
  EXPECT_EQ(SentNames(), Names{});
  Main->InjectSnac(0x09, 0x03, {});
  EXPECT_EQ(TakeEvents(), Names{"Login"});

  // The next login asks again.
  Client->LogOff();
  TakeEvents();
  ReachMessagingServer();
  Main->InjectSnac(0x01, 0x13, {});
  EXPECT_EQ(SentNames(), Names{"01/06"});
}

TEST_F(ClientTest, RepeatedAndUnknownServerSnacsAreIgnored) {
  ReachMessagingServer();
  // Server-initiated request ids carry the high bit; duplicates change nothing.
  Main->InjectSnac(0x01, 0x03, {}, 0, 0x80000001);
  Main->InjectSnac(0x01, 0x03, {}, 0, 0x80000002);
  // An unknown family 0x25 and the (01,0f) info reply are ignored.
  Main->InjectSnac(0x25, 0x03, HexBytes("00 01 02"), 0, 0x80000003);
  Main->InjectSnac(0x01, 0x0f, HexBytes("05 31 32 33 34 35"), 0, 0x80000004);
  Main->InjectSnac(0x13, 0x01, HexBytes("00 04"));
  // A stray hello and flaps on channels 3 and 5 are ignored as well.
  Main->InjectHello();
  Main->InjectFlap(3, HexBytes("01 02"));
  Main->InjectFlap(5, {});
  // Only the first (01,03) caused a send; the duplicate did not repeat 01/17.
  EXPECT_EQ(SentNames(), Names{"01/17"});
  Main->InjectSnac(0x01, 0x13, {});
  Main->InjectSnac(0x01, 0x07, {});
  Main->InjectSnac(0x09, 0x03, {});
  // A second (09,03) after login does not fire OnLogin again.
  Main->InjectSnac(0x09, 0x03, {});
  EXPECT_EQ(TakeEvents(), Names{"Login"});
  EXPECT_TRUE(Client->LoggedIn());
}

TEST_F(ClientTest, WatchdogEndsALoginWhoseServerNeverAnswers) {
  Client->SecureLogin = true;
  Client->ConnectionTimeout = 30;
  Client->Login();
  EXPECT_TRUE(Client->Watchdog().IsArmed());
  // The timeout is in seconds and the interval in milliseconds: 30 gives 30000.
  EXPECT_EQ(Client->Watchdog().GetInterval(), 30000u);
  Main->InjectHello();  // the MD5 key request is never answered
  // Calling Timer directly plays the expiry without waiting for it.
  Client->Watchdog().Timer();
  EXPECT_EQ(TakeEvents(), (Names{"Error 5 Connection timed out", "ConnectionFailed"}));
  EXPECT_FALSE(Main->Connected);
  EXPECT_FALSE(Client->Watchdog().IsArmed());

  // The owner tries again; nothing of the old attempt is left in the way.
  Main->TakeSent();
  Client->Login();
  // After a timeout the next Login opens a new connection, and the MD5 path starts again from its
  // first flaps.
  EXPECT_EQ(Main->ConnectCount, 2);
  Main->InjectHello();
  EXPECT_EQ(SentNames(), (Names{"ch1", "17/06"}));
}

TEST_F(ClientTest, NoWatchdogWithoutTimeout) {
  Client->Login();
  EXPECT_FALSE(Client->Watchdog().IsArmed());
}

TEST_F(ClientTest, WatchdogCoversTheMessagingServerToo) {
  // A messaging server that answers the hello and then stays silent.
  Client->ConnectionTimeout = 5;
  Client->Login();
  Main->InjectHello();
  Main->InjectFlap(4, LoginReply());
  Main->InjectHello();
  ASSERT_TRUE(Main->Connected);
  // Still armed after the redirect: one timeout spans both servers until the login completes.
  EXPECT_TRUE(Client->Watchdog().IsArmed());
  EXPECT_EQ(TakeEvents(), Names{});
  Client->Watchdog().Timer();
  EXPECT_EQ(TakeEvents(), (Names{"Error 5 Connection timed out", "ConnectionFailed"}));
  EXPECT_FALSE(Main->Connected);

  // It stops once the login is complete.
  MakeClient();
  Client->ConnectionTimeout = 5;
  LogIn();
  EXPECT_FALSE(Client->Watchdog().IsArmed());
}

TEST_F(ClientTest, Md5LoginRefusedByTheLoginServerFails) {
  // The key request of an account the server does not know is answered (17,01).
  Client->SecureLogin = true;
  Client->ConnectionTimeout = 30;
  Client->Login();
  ASSERT_TRUE(Main->InjectHello());
  // The (17,01) body is a single two-byte word.
  ASSERT_TRUE(Main->InjectSnac(0x17, 0x01, Be16(0x0004)));
  EXPECT_EQ(TakeEvents(), (Names{"Error 6 Connection failed. The login server refused the login.",
                                 "ConnectionFailed"}));
  EXPECT_FALSE(Main->Connected);
  EXPECT_FALSE(Client->Watchdog().IsArmed());
  // Once logged in, the same answer ends nothing.
  MakeClient();
  LogIn();
  // Once logged in, the same SNAC is reported as NewUINRefused and the session stays up.
  ASSERT_TRUE(Main->InjectSnac(0x17, 0x01, Be16(0x0004)));
  EXPECT_TRUE(Client->LoggedIn());
  EXPECT_EQ(TakeEvents(), Names{"NewUINRefused"});
}

// Where the connection is lost: each step of the login and of a session.
enum class Step { Connecting, Identified, Redirected, CookieSent, Families, Rates, Online };

// Parameterized on the step at which the connection is lost; ReachStep drives a fresh client that
// far and stops.
class LostConnection : public ClientTest, public ::testing::WithParamInterface<Step> {
 protected:
  // Each step is a prefix of the next: every return leaves the login just after that step's
  // packets, and Online runs on through (09,03).
  void ReachStep(Step step) {
    Client->Login();
    if (step == Step::Connecting) return;
    Main->InjectHello();
    if (step == Step::Identified) return;
    Main->InjectFlap(4, LoginReply());
    if (step == Step::Redirected) return;
    Main->InjectHello();
    if (step == Step::CookieSent) return;
    Main->InjectSnac(0x01, 0x03, {});
    if (step == Step::Families) return;
    Main->InjectSnac(0x01, 0x13, {});
    Main->InjectSnac(0x01, 0x07, {});
    if (step == Step::Rates) return;
    Main->InjectSnac(0x09, 0x03, {});
  }
};

TEST_P(LostConnection, ReportsOnceAndALaterLoginWorks) {
  // Both a peer close and a failure must give the same single event.
  for (TDisconnectCause cause : {TDisconnectCause::Peer, TDisconnectCause::Failure}) {
    MakeClient();
    ReachStep(GetParam());
    TakeEvents();
    ASSERT_TRUE(Main->InjectDisconnect(cause));
    // Exactly one ConnectionFailed, with no Error event, at every step and for both causes.
    EXPECT_EQ(TakeEvents(), Names{"ConnectionFailed"});
    EXPECT_FALSE(Client->LoggedIn());

    Main->TakeSent();
    Client->Login();
    // The new login goes back to the login server, not to the messaging server of the lost
    // attempt.
    EXPECT_EQ(Main->Hosts.back(), "login.test:5190");
    Main->InjectHello();
    // Only the plain hello is sent, so no cookie or step of the old attempt is left over.
    EXPECT_EQ(SentNames(), Names{"ch1"});
  }
  // A connection that cannot be made is reported the same way.
  MakeClient();
  ReachStep(GetParam());
  TakeEvents();
  ASSERT_TRUE(Main->InjectConnectError());
  // The injected connect error with no text arguments reports kind 0 with "Connection refused".
  EXPECT_EQ(TakeEvents(), (Names{"Error 0 Connection refused", "ConnectionFailed"}));
}

// One run for each of the seven Step values.
INSTANTIATE_TEST_SUITE_P(EveryStep, LostConnection,
                         ::testing::Values(Step::Connecting, Step::Identified, Step::Redirected,
                                           Step::CookieSent, Step::Families, Step::Rates,
                                           Step::Online));

TEST_F(ClientTest, ProtocolErrorOfTheConnectionEndsTheSession) {
  // A truncated or corrupt frame: the connection reports the error and is gone.
  LogIn();
  // The fake is marked closed before the error arrives, and the error alone must still end the
  // session with kind 4.
  Main->Connected = false;
  ASSERT_TRUE(Main->InjectError(icq::ERR_PROTOCOL, "Received malformed packet"));
  EXPECT_EQ(TakeEvents(), (Names{"Error 4 Received malformed packet", "ConnectionFailed"}));
}

TEST_F(ClientTest, OwnerEndingALoginIsNoFailure) {
  Client->Login();
  Main->InjectHello();
  // Disconnect during a login raises no event at all.
  Client->Disconnect();
  EXPECT_EQ(TakeEvents(), Names{});
  EXPECT_FALSE(Main->Connected);
  Client->Login();
  Main->InjectHello();
  // LogOff during a login raises LogOff, but no ConnectionFailed.
  Client->LogOff();
  EXPECT_EQ(TakeEvents(), Names{"LogOff"});
}

TEST_F(ClientTest, LogOffOfASessionSaysGoodbyeAndReportsTheLoss) {
  LogIn();
  Client->LogOff();
  ASSERT_FALSE(Main->Sent.empty());
  EXPECT_EQ(Main->Sent.back().Channel, 4);
  EXPECT_TRUE(Main->Sent.back().Data.empty());
  // LogOff of a session sends the empty channel-4 goodbye and reports the loss before LogOff.
  EXPECT_EQ(TakeEvents(), (Names{"ConnectionFailed", "LogOff"}));
  EXPECT_FALSE(Client->LoggedIn());
  // Nothing left to lose.
  Client->Disconnect();
  EXPECT_EQ(TakeEvents(), Names{});
}

TEST_F(ClientTest, KeepAliveOnlyWhenLoggedIn) {
  // Before any connection this must do no harm; TakeSent below empties the outbox, so nothing here
  // is checked.
  Client->SendKeepAlive();
  Client->Login();
  Main->InjectHello();
  Main->TakeSent();
  Client->SendKeepAlive();
  // Connected but not logged in: a keep-alive sends nothing.
  EXPECT_TRUE(Main->Sent.empty());
  MakeClient();
  LogIn();
  Client->SendKeepAlive();
  ASSERT_EQ(Main->Sent.size(), 1u);
  EXPECT_EQ(Main->Sent[0].Channel, 5);
  // Logged in, the keep-alive is one empty channel-5 flap.
  EXPECT_TRUE(Main->Sent[0].Data.empty());
}

TEST_F(ClientTest, SettingsReachTheConnectionsAtLogin) {
  Client->ProxyType = icq::P_SOCKS5;
  Client->ProxyHost = "proxy";
  Client->ProxyPort = 1080;
  Client->ProxyUserID = "user";
  Client->ProxyPass = "pass";
  Client->ProxyAuth = true;
  Client->ProxyResolve = true;
  Client->SetErrorLang(icq::LANG_RU);
  Client->Login();
  // The proxy settings and the error language are copied to both connections, Ext as well as Main,
  // when Login runs.
  for (FakeFlapConnection* connection : {Main, Ext}) {
    EXPECT_EQ(connection->ProxyType, icq::P_SOCKS5);
    EXPECT_EQ(connection->ProxyHost, "proxy");
    EXPECT_EQ(connection->ProxyPort, 1080);
    EXPECT_EQ(connection->ProxyUserID, "user");
    EXPECT_EQ(connection->ProxyPass, "pass");
    EXPECT_TRUE(connection->ProxyAuth);
    EXPECT_TRUE(connection->ProxyResolve);
    EXPECT_EQ(connection->ErrorLanguage, icq::LANG_RU);
  }
  EXPECT_EQ(Main->ICQServer, "login.test");
  // The watchdog's text follows the language.
  Client->ConnectionTimeout = 1;
  Client->Login();
  Client->Watchdog().Timer();
  ASSERT_FALSE(Events.empty());
  // Event texts are Windows-1251 bytes, so the expected text is converted from the UTF-8 literal
  // before the comparison.
  EXPECT_EQ(Events[0], "Error 5 " + oscar::Utf8ToCp1251("Время подключения истекло"));
}

}  // namespace
}  // namespace pelnor::testing
