// The client's side of direct connections without a second client: the
// manager's life, the status that tells peers where to connect, what the direct
// operations answer when they cannot send, file answers through the server, and
// the decoding of direct packets handed over by the manager.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include "client_fixture.h"
#include "icq/codec/conversions.h"
#include "icq/codec/message_packets.h"
#include "icq/codec/peer_packets.h"
#include "support/oscar_text.h"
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

// A lost connection ends the session and its manager with it: nothing listens
// for peers while offline, and the next login makes a new one.
TEST_F(DirectGlueTest, TheManagerEndsWithALostSession) {
  LogIn();
  ASSERT_NE(Client->DirectControl(), nullptr);
  ASSERT_TRUE(Main->InjectDisconnect());
  EXPECT_EQ(Client->DirectControl(), nullptr);
  EXPECT_EQ(TakeEvents(), Names{"ConnectionFailed"});
  LogIn();
  EXPECT_NE(Client->DirectControl(), nullptr);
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

// Peer message packets written from their layout (channel, check word, command,
// header length, sequence, reserved, type, flags, status, then the body), and
// scrambled as a peer would.
Bytes PeerHead(const char* command, std::uint16_t seq, const char* type) {
  return Cat({HexBytes(std::string("02 00000000 ") + command + " 0E00"),
              Bytes{static_cast<std::uint8_t>(seq), static_cast<std::uint8_t>(seq >> 8)},
              Bytes(12, 0), HexBytes(type)});
}
icq::TRawPkt Scrambled(const Bytes& body, icq::Random& draws) {
  Bytes bytes = body;
  icq::EncryptPak(bytes.data(), bytes.size(), 8, draws);
  icq::TRawPkt packet;
  icq::PktAddArrBuf(packet, bytes.data(), bytes.size());
  return packet;
}

TEST_F(DirectGlueTest, DirectPacketsAreDecodedIntoEvents) {
  RecordDirect();
  Client->ConvertToPlaintext = true;
  LogIn();
  const std::string rtf = "{\\rtf1\\ansi plain}";
  const Bytes plugin = HexBytes("0000 0000 010000");  // status, priority, empty text
  const Bytes contactsGuid = HexBytes("2A0E7D46 7676D411 BCE60004 AC961EA6");
  const Bytes pluginTail = HexBytes("00000000 0001 00000000 00000000 00");
  const Bytes packets[] = {
      Cat({PeerHead("EE07", 40, "01 00"),
           HexBytes("0000 0000 0700 CFF0E8E2E5F2 00 00000000 FFFFFF00")}),
      Cat({PeerHead("EE07", 41, "01 00"), HexBytes("0000 0000"),
           Bytes{static_cast<std::uint8_t>(rtf.size() + 1), 0}, TextBytes(rtf),
           HexBytes("00 00000000 FFFFFF00 26000000"),
           TextBytes("{97B12751-243C-4334-AD22-D6ABF73F1492}")}),
      Cat({PeerHead("EE07", 42, "1A 00"), plugin, HexBytes("2D00"), contactsGuid,
           HexBytes("0000 08000000"), TextBytes("Contacts"), pluginTail,
           HexBytes("16000000 12000000 32 FE 313131 FE 416E6E FE 323232 FE 323232 FE")}),
      Cat({PeerHead("EE07", 43, "1A 00"), plugin, HexBytes("3900"), contactsGuid,
           HexBytes("0200 14000000"), TextBytes("Request For Contacts"), pluginTail,
           HexBytes("07000000 03000000 776879")}),
      // File plugin block, then the description "docs", port 5000 (high byte
      // first), the name "f.txt", size 1234 and the port again.
      Cat({PeerHead("EE07", 44, "1A 00"), plugin,
           HexBytes("2900 F02D12D9 3091D311 8DD70010 4B06462E 0000 04000000 46696C65"
                    " 00000100 00010000 00000000 0000 00"),
           HexBytes("1D000000 04000000 646F6373 1388 5401 0700 662E747874 0000 D2040000"
                    " 88130000")}),
  };
  for (const Bytes& body : packets) Deliver(Frame(Scrambled(body, Scramble)));
  Deliver(Frame(Scrambled(Cat({PeerHead("DA07", 7, "01 00"),
                               HexBytes("0000 0000 010000 00000000 FFFFFF00")}),
                          Scramble)),
          778);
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

// A message whose body fills the whole 8192 bytes a frame may carry arrives as
// the manager hands it over: the record holds the frame without its last two
// bytes (the background colour), and the length says how long it was.
TEST_F(DirectGlueTest, AMessageOfAFullBodyIsDelivered) {
  RecordDirect();
  LogIn();
  for (const std::size_t body : {8190u, 8191u, 8192u}) {
    SCOPED_TRACE(body);
    const std::string text(body - 40, 'w');
    // Channel, check, command EE 07, header length, sequence, reserved, type 01,
    // flags, status, priority, the text with its zero, colours.
    std::string bytes = std::string("\x02") + std::string(4, '\0') + "\xEE\x07\x0E" +
                        std::string(1, '\0') + "\x09" + std::string(13, '\0') + "\x01" +
                        std::string(5, '\0');
    const std::size_t length = text.size() + 1;
    bytes += static_cast<char>(length & 0xFF);
    bytes += static_cast<char>(length >> 8);
    bytes += text + std::string(1, '\0') + std::string(4, '\0') + "\xFF\xFF\xFF" +
             std::string(1, '\0');
    ASSERT_EQ(bytes.size(), body);
    icq::ScriptedRandom draws{{5, 9}};
    icq::EncryptPak(bytes.data(), bytes.size(), 8, draws);
    const std::string frame = std::string(1, static_cast<char>(body & 0xFF)) +
                              static_cast<char>(body >> 8) + bytes;
    icq::TRawPkt held;
    icq::PktLoad(held, frame.data(), frame.size());  // 8192 bytes at most
    Client->DirectControl()->OnHandle(nullptr, 777, held,
                                      static_cast<std::uint32_t>(frame.size()));
    EXPECT_EQ(TakeEvents(), Names{"Message 777: " + text});
  }
}

// A text that one packet cannot carry whole is refused, not cut and reported
// sent.
TEST_F(DirectGlueTest, ADirectTextTooLongForOnePacketIsRefused) {
  LogIn();
  EXPECT_EQ(Client->SendMessageDirect(777, std::string(8153, 'x'), false), 0);
  EXPECT_EQ(TakeEvents(), Names{"Error 2 " + oscar::Utf8ToCp1251("Сообщение слишком длинное для "
                                                                  "прямого соединения: сократите "
                                                                  "его до 8152 знаков.")});
  EXPECT_EQ(Client->SendMessageDirect(777, std::string(8111, 'x'), true), 0);
  EXPECT_EQ(TakeEvents(), Names{"Error 2 " + oscar::Utf8ToCp1251("Сообщение слишком длинное для "
                                                                  "прямого соединения: сократите "
                                                                  "его до 8110 знаков.")});
}

// A peer's file name reaches the owner reduced to its last component; the name
// as sent stays beside it. A zero inside the name ends it for anyone who reads it
// as a C string: "..\0.txt" must not come out as a name that such an owner opens
// as "..".
TEST_F(DirectGlueTest, OfferedFileNamesLoseTheirPath) {
  LogIn();
  const struct {
    std::string sent, name;
  } offers[] = {
      {"..\\..\\..\\evil.txt", "evil.txt"},
      {"/etc/passwd", "passwd"},
      {"C:evil", "evil"},
      {"..", "file"},
      {"ok.txt", "ok.txt"},
      {std::string("..\0.txt", 7), "file"},
      {std::string("ok.txt\0/..", 10), "ok.txt"},
  };
  std::vector<icq::TFTRequestRec> got;
  Client->OnFTRequest = [&](void*, const icq::TFTRequestRec& r) { got.push_back(r); };
  for (const auto& offer : offers) {
    SCOPED_TRACE(HexOf(TextBytes(offer.sent)));
    got.clear();
    icq::TSendFileRec file;
    file.FileName = offer.sent;
    icq::TRawPkt pkt;
    icq::CreatePEER_MSG_FILE(pkt, file, 44, Scramble);
    Deliver(Frame(pkt));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].FileName, offer.name);
    EXPECT_EQ(got[0].RawFileName, offer.sent);
  }
}

// Our own acceptance of a file offered through the server reaches the peer as a
// file plugin message; the name and size it carries read back as written. The
// bytes are written out field by field: the sender must produce them, and the
// reader, given them as the server relays them, must find the same fields.
TEST_F(DirectGlueTest, TheServerFileLayoutReadsBackAsWritten) {
  // Rendezvous TLV of the acceptance: request, cookie (tick 11223344, message id
  // 7), server relay capability, acknowledgement value 2, the flag TLV, then the
  // extension data.
  const Bytes rendezvous = Cat({
      HexBytes("0005 00B3 0000 11223344 0007 0000"
               " 09461349 4C7F11D1 82224445 53540000"
               " 000A 0002 0002  000F 0000  2711 008B"),
      // First header (27, version 11, no plugin, features 3, the request's
      // sequence high byte first), second header (14, the sequence, 12 zeros),
      // plugin type, flags, status away, priority, empty text.
      HexBytes("1B00 0B00 00000000 00000000 00000000 00000000 0000 03000000 00 FFFD"
               " 0E00 FFFD 00000000 00000000 00000000"
               " 1A 00 0100 0000 010000"),
      // Plugin header of 50 bytes: file-transfer GUID, 00 00, the name, fixed tail.
      HexBytes("3200 F02D12D9 3091D311 8DD70010 4B06462E 0000 0D000000"),
      TextBytes("File Transfer"),
      HexBytes("00000101 00000000 00000000 0000 00"),
      // Second block of 29 bytes: reason "ok", port 5001 high byte first, 00 00,
      // the name with its zero, size 0A0B0C0D and the port again, low byte first.
      HexBytes("1D000000 02000000 6F6B 1389 0000 0900 F4E0E9EB 2E747874 00"
               " 0D0C0B0A 89130000"),
  });
  const Bytes askForAck = HexBytes("0003 0000");

  // FLAP of 211 bytes on channel 2 with sequence 0x0100, SNAC 04/06, cookie,
  // channel 2, recipient 777.
  const Bytes expected = Cat({HexBytes("2A02 0100 00D3  0004 0006 0000 00000000"
                                       " 11223344 0007 0000 0002 03 373737"),
                              rendezvous, askForAck});
  icq::TRawPkt pkt;
  std::uint16_t flap = 0x0100;
  const icq::ManualClock clock(0x11223344);
  icq::CreateCLI_SENDMSG_FILEACK(pkt, 0x0001, 0xFFFD, 7, 777, 0x0A0B0C0D, "ok",
                                 "\xF4\xE0\xE9\xEB.txt", 0x1389, flap, clock);
  EXPECT_EQ(HexOf(Bytes(pkt.Bytes.begin(), pkt.Bytes.begin() + pkt.Pos)), HexOf(expected));
  EXPECT_EQ(flap, 0x0101);

  // The server relays it as (04,07): cookie, channel, sender, warning level, one
  // user-info TLV, then the TLVs the sender wrote.
  RecordDirect();
  std::vector<icq::TFTRequestRec> requests;
  const auto record = Client->OnFTRequest;
  Client->OnFTRequest = [&](void* sender, const icq::TFTRequestRec& r) {
    requests.push_back(r);
    record(sender, r);
  };
  LogIn();
  const Bytes delivered =
      Cat({HexBytes("11223344 0007 0000 0002 03 373737 0000 0001 0006 0004 00000001"), rendezvous,
           askForAck});
  ASSERT_TRUE(Main->InjectSnac(0x04, 0x07, delivered));
  EXPECT_EQ(TakeEvents(),
            Names{"FTRequest 1 777 ok \xF4\xE0\xE9\xEB.txt 168496141 seq 65533 port 5001"});
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].ITime, 0x11223344u);
  EXPECT_EQ(requests[0].IRandomID, 7u);
  EXPECT_EQ(requests[0].RawFileName, "\xF4\xE0\xE9\xEB.txt");
  // A file offer is answered by the owner, not acknowledged on its own.
  EXPECT_TRUE(Main->Sent.empty());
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
