// The client's side of direct connections without a second client: the
// manager's life, the status that tells peers where to connect, what the direct
// operations answer when they cannot send, file answers through the server, and
// the decoding of direct packets handed over by the manager.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include "client_fixture.h"
#include "icq/codec/message_packets.h"
#include "icq/codec/peer_packets.h"
#include "icq/direct/dc_recv_file.h"
#include "icq/direct/direct_manager.h"
#include "icq/net/server_socket.h"

namespace pelnor::testing {
namespace {

using Names = std::vector<std::string>;

// The online information that makes 777 a known peer at 127.0.0.1:5002.
Bytes PeerOnline() {
  return Cat({LStr("777"), Be16(0), Be16(2),
              Tlv(0x000C, Cat({HexBytes("7F000001 0000138A 04 000B 11223344"), Bytes(22, 0)})),
              Tlv(0x000A, HexBytes("7F000001"))});
}

// A direct frame around a built (and scrambled) peer packet, as the manager hands
// it over.
icq::TRawPkt Frame(const icq::TRawPkt& body) {
  icq::TRawPkt frame;
  const std::uint8_t length[2] = {static_cast<std::uint8_t>(body.Pos),
                                  static_cast<std::uint8_t>(body.Pos >> 8)};
  icq::PktAddArrBuf(frame, length, 2);
  icq::PktAddArrBuf(frame, body.Bytes.data(), body.Pos);
  frame.Pos = 0;
  return frame;
}

class DirectGlueTest : public ClientTest {
 protected:
  // What the manager hands over, as it would for a packet no session consumed.
  void Deliver(icq::TRawPkt frame, std::uint32_t from = 777) {
    const std::uint32_t length = frame.DataLen;
    Client->DirectControl()->OnHandle(nullptr, from, frame, length);
  }
  void RecordDirect() {
    Client->OnDirectPacketAck = [this](void*, std::uint16_t id) {
      Events.push_back("DirectAck " + std::to_string(id));
    };
    Client->OnFTRequest = [this](void*, const icq::TFTRequestRec& r) {
      Events.push_back("FTRequest " + std::to_string(r.ReqType) + " " + std::to_string(r.UIN) +
                       " " + r.Description + " " + r.FileName + " " + std::to_string(r.FileSize) +
                       " seq " + std::to_string(r.Seq) + " port " + std::to_string(r.Port));
    };
  }
  icq::ScriptedRandom Scramble{{17, 23}};
};

TEST_F(DirectGlueTest, TheManagerLivesFromEachLoginToLogOff) {
  EXPECT_EQ(Client->DirectControl(), nullptr);
  Client->ProxyType = icq::P_SOCKS5;
  Client->ProxyHost = "proxy.test";
  Client->ProxyPort = 1080;
  Client->ProxyUserID = "me";
  Client->ProxyPass = "pw";
  Client->ProxyAuth = true;
  Client->ProxyResolve = true;
  Client->Login();
  icq::TDirectControl* dc = Client->DirectControl();
  ASSERT_NE(dc, nullptr);
  EXPECT_EQ(dc->UIN(), kOwnUin);
  EXPECT_EQ(dc->ProxyType, icq::P_SOCKS5);
  EXPECT_EQ(dc->ProxyHost, "proxy.test");
  EXPECT_EQ(dc->ProxyPort, 1080);
  EXPECT_EQ(dc->ProxyUserID, "me");
  EXPECT_EQ(dc->ProxyPass, "pw");
  EXPECT_TRUE(dc->ProxyAuth);
  EXPECT_TRUE(dc->ProxyResolve);
  Client->Login();  // a fresh one for the new session
  ASSERT_NE(Client->DirectControl(), nullptr);
  EXPECT_EQ(Client->DirectControl()->UserCount(), 0u);
  Client->LogOff();
  EXPECT_EQ(Client->DirectControl(), nullptr);
  Client->DisableDirectConnections = true;
  Client->Login();
  EXPECT_EQ(Client->DirectControl(), nullptr);
  // Freed with the client while a login runs.
  Client->DisableDirectConnections = false;
  Client->Login();
  ASSERT_NE(Client->DirectControl(), nullptr);
  Client.reset();
}

TEST_F(DirectGlueTest, TheStatusTellsPeersWhereToConnect) {
  for (const bool proxied : {false, true}) {
    SCOPED_TRACE(proxied);
    Rand = icq::ScriptedRandom{{0x2345, 0x1111, 0x2222, 0x00ABCDEF, 0x00345678}};
    MakeClient();
    if (proxied) Client->ProxyType = icq::P_SOCKS4;
    ReachMessagingServer();
    ASSERT_TRUE(Main->InjectSnac(0x09, 0x03, {}));
    Bytes body;
    for (const SentFlap& flap : Main->Sent) {
      if (flap.IsSnac(0x01, 0x1E)) body = flap.Body();
    }
    ASSERT_EQ(body.size(), 8u + 6u + 4u + 37u + 6u);
    const Bytes block(body.begin() + 18, body.begin() + 18 + 15);
    const std::uint32_t ip = ntohl(icq::GetLocalIP());
    const std::uint16_t port = proxied ? 0 : Client->DirectControl()->ListenPort();
    EXPECT_EQ(HexOf(block),
              HexOf(Cat({Be32(ip), Be32(port), Bytes{static_cast<std::uint8_t>(proxied ? 2 : 4)},
                         HexBytes("000B"), Be32(0x00ABCDEF)})));
    EXPECT_NE(ip, 0u);
    EXPECT_EQ(port == 0, proxied);
  }
}

TEST_F(DirectGlueTest, NothingGoesWithoutAManagerOrAConnection) {
  const auto nothing = [this] {
    EXPECT_EQ(Client->SendMessageDirect(777, "hi", false), 0);
    EXPECT_EQ(Client->SendContactsDC(777, {"1=a"}), 0);
    EXPECT_EQ(Client->RequestContactsDC(777, "why"), 0);
    EXPECT_EQ(Client->SendFileDC(777, __FILE__, "me"), 0);
    EXPECT_FALSE(Client->DirectConnectionEstabilished(888));
    EXPECT_FALSE(Client->FTStartResponse({777, 1, 0, 100}));
  };
  nothing();  // no manager yet
  EXPECT_FALSE(Client->FTCancel(777));
  LogIn();
  nothing();  // 777 unknown
  ASSERT_TRUE(Main->InjectSnac(0x03, 0x0B, PeerOnline()));
  TakeEvents();
  nothing();  // known, no connection
  // An empty list, blank lines, a file that is not there: nothing is registered.
  EXPECT_EQ(Client->SendFileDC(777, "", "me"), 0);
  EXPECT_EQ(Client->SendFileDC(777, "\r\n\n", "me"), 0);
  EXPECT_EQ(Client->SendFileDC(777, "/nonexistent/file", "me"), 0);
  EXPECT_EQ(Client->DirectControl()->GetUser(777)->SendFileSession, nullptr);
  EXPECT_TRUE(Client->FTCancel(777));
  Client->SendFileCancel(777);
  EXPECT_EQ(Client->DirectControl()->SessionCount(), 0u);
  EXPECT_TRUE(Main->Sent.empty());
  EXPECT_TRUE(Events.empty());
}

TEST_F(DirectGlueTest, FileAnswersThroughTheServer) {
  RecordDirect();
  icq::TFTRequestRec request;
  request.ReqType = 1;
  request.ITime = 0x11223344;
  request.IRandomID = 7;
  request.UIN = 777;
  request.Description = "docs";
  request.FileName = "b.txt";
  request.FileSize = 99;
  request.Seq = 0xFFFD;

  // Not logged in: nothing can be answered.
  EXPECT_FALSE(Client->FTResponse(request, false, "no"));
  LogIn();
  Client->DisableDirectConnections = true;
  EXPECT_FALSE(Client->FTResponse(request, false, "no"));
  Client->DisableDirectConnections = false;
  EXPECT_TRUE(Main->Sent.empty());

  // A refusal goes through the server and leaves the manager alone.
  EXPECT_TRUE(Client->FTResponse(request, false, "no"));
  ASSERT_EQ(Main->Sent.size(), 1u);
  EXPECT_EQ(Main->Sent[0].Name(), "04/0b");
  EXPECT_EQ(Client->DirectControl()->UserCount(), 0u);
  EXPECT_EQ(Client->DirectControl()->SessionCount(), 0u);
  Main->TakeSent();

  // Accepting needs a peer the server announced.
  EXPECT_FALSE(Client->FTResponse(request, true, ""));
  EXPECT_EQ(TakeEvents(), Names{"Error 2 Could not add user for sending/receiving files"});
  EXPECT_TRUE(Main->Sent.empty());

  ASSERT_TRUE(Main->InjectSnac(0x03, 0x0B, PeerOnline()));
  TakeEvents();
  EXPECT_TRUE(Client->FTResponse(request, true, ""));
  const icq::TDirectUser* peer = Client->DirectControl()->GetUser(777);
  ASSERT_NE(peer->RecvFileSession, nullptr);
  ASSERT_EQ(Main->Sent.size(), 1u);
  EXPECT_EQ(Main->Sent[0].Name(), "04/06");
  // The acceptance names the port the receiving session listens on, then the file.
  const auto* session = dynamic_cast<const icq::TicqDCRecvFile*>(peer->RecvFileSession);
  ASSERT_NE(session, nullptr);
  const std::uint16_t port = session->RequestRec.Port;
  EXPECT_NE(port, 0);
  const std::string tail =
      HexOf(Cat({Be16(port), HexBytes("0000 0600"), TextBytes("b.txt"), HexBytes("00 63000000")}));
  EXPECT_NE(Main->Sent[0].Hex().find(tail), std::string::npos) << Main->Sent[0].Hex();
}

TEST_F(DirectGlueTest, ARefusedDirectOfferOpensNoPort) {
  LogIn();
  ASSERT_TRUE(Main->InjectSnac(0x03, 0x0B, PeerOnline()));
  TakeEvents();
  icq::TFTRequestRec request;
  request.UIN = 777;
  request.FileName = "a.txt";
  // No connection to answer on: false, and still no receiving session.
  EXPECT_FALSE(Client->FTResponse(request, false, "no"));
  EXPECT_EQ(Client->DirectControl()->GetUser(777)->RecvFileSession, nullptr);
  EXPECT_EQ(Client->DirectControl()->SessionCount(), 0u);
}

TEST_F(DirectGlueTest, DirectPacketsAreDecodedIntoEvents) {
  RecordDirect();
  Client->ConvertToPlaintext = true;
  LogIn();
  std::uint16_t seq = 40;
  icq::TRawPkt pkt;
  icq::CreatePEER_MSG(pkt, "\xCF\xF0\xE8\xE2\xE5\xF2", false, seq, Scramble);
  Deliver(Frame(pkt));
  icq::CreatePEER_MSG(pkt, "{\\rtf1\\ansi plain}", true, seq, Scramble);
  Deliver(Frame(pkt));
  icq::CreatePEER_CONTACTS(pkt, {"111=Ann", "222="}, seq, Scramble);
  Deliver(Frame(pkt));
  icq::CreatePEER_CONTACTREQ(pkt, "why", seq, Scramble);
  Deliver(Frame(pkt));
  icq::TSendFileRec offer;
  offer.Description = "docs";
  offer.FileName = "f.txt";
  offer.TotalSize = 1234;
  offer.Port = 5000;
  icq::CreatePEER_MSG_FILE(pkt, offer, 44, Scramble);
  Deliver(Frame(pkt));
  icq::CreatePEER_MSGACK(pkt, 7, Scramble);
  Deliver(Frame(pkt), 778);
  EXPECT_EQ(TakeEvents(),
            (Names{"Message 777: \xCF\xF0\xE8\xE2\xE5\xF2", "Message 777: plain",
                   "Contacts 777: 111=Ann 222=222", "ContactsRequest 777 why",
                   "FTRequest 0 777 docs f.txt 1234 seq 44 port 5000", "DirectAck 7"}));
}

TEST_F(DirectGlueTest, BadDirectPacketsAreDropped) {
  RecordDirect();
  LogIn();
  std::uint16_t seq = 40;
  icq::TRawPkt pkt;
  icq::CreatePEER_MSG(pkt, "hello there, how are you", false, seq, Scramble);
  const icq::TRawPkt good = Frame(pkt);

  icq::TRawPkt tampered = good;
  tampered.Bytes[2 + 1 + 10 + 17] ^= 0x40;  // the checked byte (M1 = 10 + 17)
  Deliver(tampered);
  icq::TRawPkt command = good;
  command.Bytes[2] = 0x03;
  Deliver(command);
  // Cut inside the text: its length promises more than there is.
  icq::TRawPkt cut;
  icq::PktLoad(cut, good.Bytes.data(), good.DataLen - 12);
  cut.Bytes[0] = static_cast<std::uint8_t>(cut.DataLen - 2);
  Deliver(cut);
  for (std::size_t length : {0u, 1u, 2u, 3u, 12u}) {
    icq::TRawPkt tiny;
    icq::PktLoad(tiny, good.Bytes.data(), length);
    Deliver(tiny);
  }
  EXPECT_TRUE(Events.empty());
  Deliver(good);
  EXPECT_EQ(TakeEvents(), Names{"Message 777: hello there, how are you"});
}

// Our own acceptance of a file offered through the server reaches the peer as a
// file plugin message; the name and size it carries read back as written.
TEST_F(DirectGlueTest, TheServerFileLayoutReadsBackAsWritten) {
  RecordDirect();
  LogIn();
  icq::TRawPkt pkt;
  std::uint16_t flap = 1;
  icq::CreateCLI_SENDMSG_FILEACK(pkt, 0, 0xFFFD, 7, 777, 0x0A0B0C0D, "ok", "\xF4\xE0\xE9\xEB.txt",
                                 0x1389, flap);
  // The server hands the message on as (04,07): cookie, channel, sender, warning
  // level, no user info, then the TLVs the sender built.
  const Bytes sent(pkt.Bytes.begin() + 16, pkt.Bytes.begin() + pkt.Pos);
  const std::size_t uinEnd = 10 + 1 + sent[10];
  const Bytes delivered = Cat({Bytes(sent.begin(), sent.begin() + 10), LStr("777"),
                               HexBytes("0000 0000"), Bytes(sent.begin() + uinEnd, sent.end())});
  ASSERT_TRUE(Main->InjectSnac(0x04, 0x07, delivered));
  EXPECT_EQ(TakeEvents(),
            Names{"FTRequest 1 777 ok \xF4\xE0\xE9\xEB.txt 168496141 seq 65533 port 5001"});
}

TEST_F(DirectGlueTest, ADirectMessageIsReportedIn8BitForm) {
  LogIn();
  std::vector<icq::TMessageForm> forms;
  Client->OnMessageRecv = [&](void*, const std::string&, const std::string&) {
    forms.push_back(Client->IncomingMessageForm());
  };
  // A server message in UTF-8 first, then an 8-bit direct one.
  ASSERT_TRUE(Main->InjectSnac(
      0x04, 0x07,
      Cat({HexBytes("1122334400070000 0001"), LStr("777"), HexBytes("0000 0000"),
           Tlv(0x0002, Cat({HexBytes("0501 0001 01 0101 0010 0000 0000"),
                            HexBytes("d09fd180d0b8d0b2d0b5d182")}))})));
  std::uint16_t seq = 40;
  icq::TRawPkt pkt;
  icq::CreatePEER_MSG(pkt, "\xCF\xF0\xE8\xE2\xE5\xF2", false, seq, Scramble);
  Deliver(Frame(pkt));
  EXPECT_EQ(forms, (std::vector<icq::TMessageForm>{icq::MF_UTF8, icq::MF_8BIT}));
}

}  // namespace
}  // namespace pelnor::testing
