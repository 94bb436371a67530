// The extension (avatar) service on its own connection: the redirect, its
// login, avatar requests and uploads with their server-side-list item, and
// what a failing service does (reported, asked for again later, the main
// session untouched).
#include <gtest/gtest.h>

#include <functional>

#include "client_fixture.h"
#include "icq/client/avatar_format.h"
#include "support/temp_dir.h"

namespace pelnor::testing {
namespace {

using Names = std::vector<std::string>;

const Bytes kVersionBlock = HexBytes("0006 0001 0002 0002");
const Bytes kExtCookie = HexBytes("e1 e2 00 e3 00");
// A picture of PNG's signature and more, with zero bytes inside.
const std::string kPng =
    std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16) + std::string(300, '\x5A');

// The redirect as servers that flag it (0x8000) send it, with the version block first.
Bytes Redirect(const std::string& address, const Bytes& cookie = kExtCookie, bool block = true) {
  return Cat({block ? kVersionBlock : Bytes{}, Tlv(0x0D, Be16(0x0010)),
              Tlv(0x0005, TextBytes(address)), Tlv(0x0006, cookie)});
}

// (10,07): UIN, id, flags, hash, 4 bytes, the hash again, the picture.
Bytes AvatarReply(const std::string& uin, const std::string& picture) {
  const Bytes hash = HexBytes("00112233445566778899aabbccddeeff");
  return Cat({LStr(uin), Be16(1), Bytes{1}, Bytes{16}, hash, HexBytes("01 0001 01"), Bytes{16},
              hash, Be16(static_cast<std::uint16_t>(picture.size())), TextBytes(picture)});
}

class ExtServiceTest : public ClientTest {
 protected:
  ExtServiceTest() {
    Client->Avatars = true;
    RecordAvatars();
  }

  void RecordAvatars() {
    using std::string;
    Client->OnExtServiceReady = [this](void*) { Events.push_back("ExtReady"); };
    Client->OnAvatarReceive = [this](void*, const string& uin, std::uint16_t id, std::uint8_t flags,
                                     const string& hash, const string& data, const string& ext) {
      Events.push_back("Avatar " + uin + " " + std::to_string(id) + " " + std::to_string(flags) +
                       " " + hash + " '" + ext + "' " + std::to_string(data.size()));
      Pictures.push_back(data);
    };
    Client->OnUploadAvatarOk = [this](void*, std::uint32_t id, const string& hash) {
      Events.push_back("UploadOk " + std::to_string(id) + " " + hash);
    };
    Client->OnUploadAvatarFailed = [this](void*, std::uint16_t code) {
      Events.push_back("UploadFailed " + std::to_string(code));
    };
  }

  Names ExtSent() {
    Names out;
    for (const SentFlap& flap : Ext->TakeSent()) {
      out.push_back(flap.Name() + (flap.Channel == 2 ? " " + flap.BodyHex() : " " + flap.Hex()));
    }
    return out;
  }

  // Logged in with the service ready; Sent of both connections and Events emptied.
  void ReachReady() {
    LogIn();
    OpenService();
  }

  void OpenService() {
    ASSERT_TRUE(Main->InjectSnac(0x01, 0x05, Redirect("ext.test:5191"), 0x8000));
    ASSERT_TRUE(Ext->Connected);
    ASSERT_TRUE(Ext->InjectFlap(1, HexBytes("00000001 8003 0004 00100000")));
    ASSERT_TRUE(Ext->InjectSnac(0x01, 0x03, HexBytes("0001 0010")));
    ASSERT_TRUE(Ext->InjectSnac(0x01, 0x18, HexBytes("0001 0004 0010 0001")));
    ASSERT_TRUE(Ext->InjectSnac(0x01, 0x07, HexBytes("0000")));
    ASSERT_TRUE(Client->ExtServiceReady());
    Ext->TakeSent();
    Main->TakeSent();
    ASSERT_EQ(TakeEvents(), Names{"ExtReady"});
  }

  std::vector<std::string> Pictures;
};

TEST_F(ExtServiceTest, TheServiceOpensWithTheRedirectsCookieOnASecondConnection) {
  Client->Login(0x00005000, false);
  ASSERT_TRUE(Main->InjectHello());
  ASSERT_TRUE(Main->InjectFlap(4, LoginReply()));
  ASSERT_TRUE(Main->InjectHello());
  ASSERT_TRUE(Main->InjectSnac(0x01, 0x07, HexBytes("0000")));
  Main->TakeSent();
  ASSERT_TRUE(Main->InjectSnac(0x09, 0x03, {}));
  // Asked for after the client's ready, before the server-side list is activated.
  const std::vector<SentFlap> login = Main->TakeSent();
  ASSERT_GE(login.size(), 3u);
  EXPECT_EQ(login[login.size() - 3].Name(), "01/02");
  EXPECT_EQ(login[login.size() - 2].Name() + " " + login[login.size() - 2].BodyHex(),
            "01/04 00 10");

  ASSERT_TRUE(Main->InjectSnac(0x01, 0x05, Redirect("ext.test:5191"), 0x8000));
  EXPECT_EQ(Ext->Hosts, Names{"ext.test:5191"});
  ASSERT_TRUE(Ext->InjectFlap(1, HexBytes("00000001 8003 0004 00100000")));
  ASSERT_TRUE(Ext->InjectSnac(0x01, 0x03, HexBytes("0001 0010")));
  ASSERT_TRUE(Ext->InjectSnac(0x01, 0x18, HexBytes("0001 0004 0010 0001")));
  ASSERT_TRUE(Ext->InjectSnac(0x01, 0x07, HexBytes("0000")));
  const std::vector<SentFlap> sent = Ext->Sent;
  Names names;
  for (const SentFlap& flap : sent) {
    names.push_back(flap.Name() + " " + (flap.Channel == 2 ? flap.BodyHex() : flap.Hex()));
  }
  EXPECT_EQ(names,
            (Names{"ch1 00 00 00 01 00 06 00 05 e1 e2 00 e3 00", "01/17 00 01 00 04 00 10 00 01",
                   "01/06 ", "01/08 00 01 00 02 00 03 00 04 00 05",
                   "01/02 00 01 00 04 00 10 08 e4 00 10 00 01 00 10 08 e4"}));
  ASSERT_EQ(sent.size(), 5u);
  EXPECT_EQ(sent[1].Data[9], 0x17);  // the family request's id
  // The service's own FLAP sequence, one after the other.
  for (std::size_t i = 1; i < sent.size(); ++i) {
    EXPECT_EQ(sent[i].Sequence, static_cast<std::uint16_t>(sent[0].Sequence + i));
  }
  EXPECT_EQ(TakeEvents(), (Names{"Login", "ExtReady"}));
  EXPECT_TRUE(Client->ExtServiceReady());
  // Nothing of it went over the main connection.
  EXPECT_TRUE(Main->TakeSent().empty());
}

TEST_F(ExtServiceTest, WithoutAvatarsNothingIsAskedForAndNothingAvatarIsSent) {
  Client->Avatars = false;
  LogIn();
  EXPECT_EQ(Main->ConnectCount, 2);
  Client->RequestAvatar("777", 1, 1, "00112233445566778899aabbccddeeff");
  TempDir dir;
  WriteBytes(dir.File("a.png"), kPng);
  EXPECT_EQ(Client->UploadAvatar(dir.File("a.png")), 0);
  EXPECT_EQ(Ext->ConnectCount, 0);
  EXPECT_TRUE(Main->TakeSent().empty());
  EXPECT_TRUE(Ext->TakeSent().empty());
}

TEST_F(ExtServiceTest, TheRedirectNamesHostAndPortOrTheHostAlone) {
  LogIn();
  // Another service's redirect is not ours.
  Bytes other = Redirect("ext.test:1");
  other[kVersionBlock.size() + 5] = 0x05;
  ASSERT_TRUE(Main->InjectSnac(0x01, 0x05, other, 0x8000));
  ASSERT_TRUE(Main->InjectSnac(0x01, 0x05, Redirect("ext.test", kExtCookie, false)));
  // TLVs it does not know are passed over.
  ASSERT_TRUE(
      Main->InjectSnac(0x01, 0x05,
                       Cat({Tlv(0x008E, HexBytes("00 01 02")),
                            Redirect("10.1.2.3:5195", kExtCookie, false), Tlv(0x0010, {})})));
  EXPECT_EQ(Ext->Hosts, (Names{"ext.test:5190", "10.1.2.3:5195"}));

  // No cookie, a port that is no port: reported, no connection.
  ASSERT_TRUE(Main->InjectSnac(
      0x01, 0x05, Cat({Tlv(0x0D, Be16(0x0010)), Tlv(0x0005, TextBytes("ext.test:5191"))})));
  ASSERT_TRUE(Main->InjectSnac(0x01, 0x05, Redirect("ext.test:http"), 0x8000));
  ASSERT_TRUE(Main->InjectSnac(0x01, 0x05, Redirect("ext.test:70000"), 0x8000));
  EXPECT_EQ(Ext->ConnectCount, 2);
  EXPECT_EQ(TakeEvents(), (Names(3, "Error 4 Extension service: Received malformed packet")));
  EXPECT_TRUE(Client->LoggedIn());
}

TEST_F(ExtServiceTest, AnotherUsersPictureArrivesWholeWithItsExtension) {
  ReachReady();
  Client->RequestAvatar("777", 1, 1, "00112233445566778899AABBCCDDEEFF");
  EXPECT_EQ(ExtSent(), Names{"10/06 03 37 37 37 01 00 01 01 10 00 11 22 33 44 55 66 77 88 99 aa bb "
                             "cc dd ee ff"});
  ASSERT_TRUE(Ext->InjectSnac(0x10, 0x07, AvatarReply("777", kPng)));
  // The largest picture a packet holds, past the record's read limit.
  const std::string large(8192 - 10 - 4 - 2 - 1 - 1 - 16 - 4 - 1 - 16 - 2, '\x01');
  ASSERT_TRUE(Ext->InjectSnac(0x10, 0x07, AvatarReply("777", large)));
  EXPECT_EQ(TakeEvents(), (Names{"Avatar 777 1 1 00112233445566778899aabbccddeeff '.png' 316",
                                 "Avatar 777 1 1 00112233445566778899aabbccddeeff '' 8135"}));
  ASSERT_EQ(Pictures.size(), 2u);
  EXPECT_EQ(Pictures[0], kPng);
  EXPECT_EQ(Pictures[1], large);
}

TEST_F(ExtServiceTest, APictureCutShortRaisesNothing) {
  ReachReady();
  const Bytes whole = AvatarReply("777", kPng);
  for (std::size_t length = 0; length < whole.size(); ++length) {
    ASSERT_TRUE(Ext->InjectSnac(
        0x10, 0x07, Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length))));
  }
  EXPECT_EQ(TakeEvents(), Names{});
}

TEST(AvatarFormat, TheFirstBytesTellTheFormat) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"\x89PNG\r\n", ".png"},
      {"xpng", ".png"},
      {"\xFF\xD8\xFF\xE0", ".jpg"},
      {"GIF89a", ".gif"},
      {"gif8", ".gif"},
      {"BM\x36", ".bmp"},
      {"<?XML v", ".xml"},
      {std::string(2, '\0'), ""},
      {"", ""},
      {"\xFF\xD8", ""},
      {"PN", ""},
  };
  for (const auto& [picture, ext] : cases) {
    EXPECT_EQ(icq::AvatarExts[icq::AvatarFormatOf(picture)], ext) << HexOf(picture);
  }
}

TEST_F(ExtServiceTest, UploadRegistersTheItemAndSendsThePictureWhenAsked) {
  ReachReady();
  TempDir dir;
  WriteBytes(dir.File("a.png"), kPng);
  const std::uint16_t id = Client->UploadAvatar(dir.File("a.png"));
  EXPECT_GE(id, 4097);
  EXPECT_LE(id, 32766);
  // MD5 of kPng.
  const std::string md5 = "e1 45 ce b4 4a 7f da 35 5e 76 f3 f5 1d af 5d 2a";
  std::vector<SentFlap> sent = Main->TakeSent();
  ASSERT_EQ(sent.size(), 1u);
  char idHex[8];
  std::snprintf(idHex, sizeof idHex, "%02x %02x", id >> 8, id & 0xFF);
  EXPECT_EQ(sent[0].Name() + " " + sent[0].BodyHex(),
            "13/08 00 01 31 00 00 " + std::string(idHex) +
                " 00 14 00 1a 01 31 00 00 00 d5 00 12 01 10 " + md5);
  EXPECT_EQ(HexOf(Bytes(sent[0].Data.begin() + 6, sent[0].Data.begin() + 10)),
            "00 00 " + std::string(idHex));

  // The server asks for the picture: it goes to the service as it is, nothing after it.
  ASSERT_TRUE(Main->InjectSnac(0x01, 0x21, Cat({HexBytes("0001 41 10"), HexBytes(md5)})));
  const std::vector<SentFlap> upload = Ext->TakeSent();
  ASSERT_EQ(upload.size(), 1u);
  ASSERT_TRUE(upload[0].IsSnac(0x10, 0x02));
  EXPECT_EQ(upload[0].Body(),
            Cat({Be16(1), Be16(static_cast<std::uint16_t>(kPng.size())), TextBytes(kPng)}));

  ASSERT_TRUE(Ext->InjectSnac(0x10, 0x03, Cat({HexBytes("0001 0001 10"), HexBytes(md5)})));
  ASSERT_TRUE(Main->InjectSnac(
      0x01, 0x21, Cat({kVersionBlock, HexBytes("0001 01 10"), HexBytes(md5)}), 0x8000));
  ASSERT_TRUE(Ext->InjectSnac(0x10, 0x01, Be16(0x000E)));
  const std::string hash = "e145ceb44a7fda355e76f3f51daf5d2a";
  EXPECT_EQ(TakeEvents(),
            (Names{"UploadOk " + std::to_string(id) + " " + hash,
                   "UploadOk " + std::to_string(id) + " " + hash, "UploadFailed 14"}));

  // A second upload changes the same item.
  EXPECT_EQ(Client->UploadAvatar(dir.File("a.png")), id);
  sent = Main->TakeSent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_TRUE(sent[0].IsSnac(0x13, 0x09));

  // Removed, then a new item is added.
  EXPECT_TRUE(Client->DeleteAvatar(id));
  sent = Main->TakeSent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].Name() + " " + sent[0].BodyHex(),
            "13/0a 00 00 00 00 " + std::string(idHex) + " 00 14 00 00");
  EXPECT_EQ(HexOf(Bytes(sent[0].Data.begin() + 6, sent[0].Data.begin() + 10)), "00 09 00 09");
  Client->UploadAvatar(dir.File("a.png"));
  sent = Main->TakeSent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_TRUE(sent[0].IsSnac(0x13, 0x08));
}

TEST_F(ExtServiceTest, TheAvatarItemOfTheServerListIsTheOneChanged) {
  ReachReady();
  // (13,06): version, one item "1" of group 0, id 9, type 20 with its hash TLV.
  const Bytes hashTlv = Tlv(0x00D5, HexBytes("0110 00112233445566778899aabbccddeeff"));
  ASSERT_TRUE(Main->InjectSnac(
      0x13, 0x06,
      Cat({Bytes{0}, Be16(1), Be16(1), TextBytes("1"), Be16(0), Be16(9), Be16(20),
           Be16(static_cast<std::uint16_t>(hashTlv.size())), hashTlv, Be32(0x4C2F0000)})));
  Main->TakeSent();
  TempDir dir;
  WriteBytes(dir.File("a.png"), kPng);
  EXPECT_EQ(Client->UploadAvatar(dir.File("a.png")), 9);
  const std::vector<SentFlap> sent = Main->TakeSent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].Name() + " " + sent[0].BodyHex().substr(0, 3 * 11 - 1),
            "13/09 00 01 31 00 00 00 09 00 14 00 1a");
}

TEST_F(ExtServiceTest, AFileThatCannotBeSentIsNotSent) {
  ReachReady();
  TempDir dir;
  EXPECT_EQ(Client->UploadAvatar(dir.File("missing.png")), 0);
  // The largest picture that can also come back: a download reply carries it in
  // one FLAP of at most 8192 data bytes, after the SNAC header (10), the owner's
  // UIN (1 + up to 10 digits), id (2), flags (1), hash (1 + 16), 4 bytes, the
  // hash again (1 + 16) and the picture's length (2).
  constexpr std::size_t kLargest = 8192 - 10 - (1 + 10) - 2 - 1 - (1 + 16) - 4 - (1 + 16) - 2;
  static_assert(kLargest == 8128);
  WriteBytes(dir.File("big.png"), std::string(kLargest + 1, 'x'));
  EXPECT_EQ(Client->UploadAvatar(dir.File("big.png")), 0);
  EXPECT_TRUE(Main->TakeSent().empty());
  EXPECT_EQ(TakeEvents(), (Names{"Error 2 Avatar: cannot read " + dir.File("missing.png"),
                                 "Error 2 Avatar: the picture is larger than 8128 bytes: " +
                                     dir.File("big.png")}));

  // The largest picture goes whole when the server asks for it, and comes back
  // whole even to a user of the longest UIN; a file gone by the time the server
  // asks is not sent.
  const std::string largest(kLargest, 'y');
  WriteBytes(dir.File("max.png"), largest);
  ASSERT_NE(Client->UploadAvatar(dir.File("max.png")), 0);
  ASSERT_TRUE(
      Main->InjectSnac(0x01, 0x21, HexBytes("0001 41 10 00000000000000000000000000000000")));
  std::vector<SentFlap> upload = Ext->TakeSent();
  ASSERT_EQ(upload.size(), 1u);
  ASSERT_TRUE(upload[0].IsSnac(0x10, 0x02));
  EXPECT_EQ(upload[0].Body(), Cat({Be16(1), Be16(8128), TextBytes(largest)}));
  ASSERT_TRUE(Ext->InjectSnac(0x10, 0x07, AvatarReply("4294967295", largest)));
  EXPECT_EQ(TakeEvents(),
            Names{"Avatar 4294967295 1 1 00112233445566778899aabbccddeeff '' 8128"});
  EXPECT_EQ(Pictures, std::vector<std::string>{largest});
  std::filesystem::remove(dir.File("max.png"));
  ASSERT_TRUE(
      Main->InjectSnac(0x01, 0x21, HexBytes("0001 41 10 00000000000000000000000000000000")));
  EXPECT_TRUE(Ext->TakeSent().empty());
  EXPECT_EQ(TakeEvents(), Names{});
}

TEST_F(ExtServiceTest, AServiceThatCannotBeReachedIsReportedAndAskedForLessAndLessOften) {
  LogIn();
  std::vector<std::uint32_t> delays;
  for (int attempt = 0; attempt < 4; ++attempt) {
    ASSERT_TRUE(Main->InjectSnac(0x01, 0x05, Redirect("ext.test:5191"), 0x8000));
    ASSERT_TRUE(Ext->InjectConnectError());
    EXPECT_EQ(TakeEvents(), Names{"Error 0 Extension service: Connection refused"});
    EXPECT_TRUE(Client->LoggedIn());
    EXPECT_TRUE(Main->Connected);
    ASSERT_TRUE(Client->ExtServiceRetry().GetEnabled());
    delays.push_back(Client->ExtServiceRetry().GetInterval());
    Client->ExtServiceRetry().Timer();
    EXPECT_EQ(SentNames(), Names{"01/04"});
  }
  EXPECT_EQ(delays, (std::vector<std::uint32_t>{50, 100, 200, 400}));

  // Once ready, the next failure starts again at 50 ms.
  OpenService();
  ASSERT_TRUE(Ext->InjectDisconnect());
  EXPECT_EQ(TakeEvents(), Names{"Error 0 Extension service: the server closed the connection"});
  EXPECT_FALSE(Client->ExtServiceReady());
  EXPECT_EQ(Client->ExtServiceRetry().GetInterval(), 50u);
  Client->RequestAvatar("777", 1, 1, "00");
  EXPECT_TRUE(Ext->TakeSent().empty());
}

TEST_F(ExtServiceTest, AServiceThatHangsUpIsOneFailureAndTheSessionGoesOn) {
  LogIn();
  ASSERT_TRUE(Main->InjectSnac(0x01, 0x05, Redirect("ext.test:5191"), 0x8000));
  ASSERT_TRUE(Ext->InjectFlap(1, HexBytes("00000001")));
  // A refused cookie: an error and the close, reported once.
  ASSERT_TRUE(Ext->InjectError(icq::ERR_SOCKET, "Connection reset by peer"));
  ASSERT_TRUE(Ext->InjectDisconnect(icq::TDisconnectCause::Failure));
  EXPECT_EQ(TakeEvents(), Names{"Error 0 Extension service: Connection reset by peer"});
  ASSERT_TRUE(Main->InjectSnac(0x01, 0x05, Redirect("ext.test:5191"), 0x8000));
  ASSERT_TRUE(Ext->InjectDisconnect());
  EXPECT_EQ(TakeEvents(),
            Names{"Error 0 Extension service: the server closed the connection before the service "
                  "was ready"});
  EXPECT_TRUE(Client->LoggedIn());

  // After the session ends the timer asks for nothing.
  Client->LogOff();
  Main->TakeSent();
  TakeEvents();
  Client->ExtServiceRetry().Timer();
  EXPECT_TRUE(Main->TakeSent().empty());
  EXPECT_EQ(TakeEvents(), Names{});
}

TEST_F(ExtServiceTest, ANewLoginOrARegistrationClosesTheOldService) {
  ReachReady();
  Client->Login();
  EXPECT_FALSE(Ext->Connected);
  EXPECT_FALSE(Client->ExtServiceReady());
  EXPECT_EQ(TakeEvents(), Names{});

  // Registering drops the session, its service with it.
  MakeClient();
  RecordAvatars();
  ReachReady();
  Client->RegisterNewUIN("pw");
  EXPECT_FALSE(Ext->Connected);
  EXPECT_FALSE(Client->ExtServiceReady());
  EXPECT_EQ(TakeEvents(), Names{});
}

TEST_F(ExtServiceTest, TheServiceEndsWithALostSession) {
  // However the session ends without the owner: the service is closed with it,
  // raising nothing of its own, and not asked for again.
  struct Row {
    const char* name;
    std::function<void()> end;
  };
  const std::vector<Row> rows = {
      {"connection lost", [this] { Main->InjectDisconnect(); }},
      {"server disconnect",
       [this] { Main->InjectFlap(4, Tlv(0x0009, Be16(1))); }},
      {"protocol error",
       [this] {
         Main->Connected = false;
         Main->InjectError(icq::ERR_PROTOCOL, "bad");
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    MakeClient();
    Client->Avatars = true;
    RecordAvatars();
    ReachReady();
    row.end();
    EXPECT_FALSE(Ext->Connected);
    EXPECT_FALSE(Client->ExtServiceReady());
    const Names events = TakeEvents();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), "ConnectionFailed");
    for (const std::string& event : events) EXPECT_EQ(event.find("Extension"), std::string::npos);
    Client->ExtServiceRetry().Timer();
    EXPECT_TRUE(Main->TakeSent().empty());
  }
}

TEST_F(ExtServiceTest, TheServiceHasItsOwnRateClassesAndQueue) {
  icq::ManualClock clock{1000};
  Client->SetPacingClock(clock, [&clock](std::uint32_t ms) { clock.SetTickMs(clock.TickMs() + ms); });
  LogIn();
  ASSERT_TRUE(Main->InjectSnac(0x01, 0x05, Redirect("ext.test:5191"), 0x8000));
  ASSERT_TRUE(Ext->InjectFlap(1, HexBytes("00000001 8003 0004 00100000")));
  ASSERT_TRUE(Ext->InjectSnac(0x01, 0x03, HexBytes("0001 0010")));
  ASSERT_TRUE(Ext->InjectSnac(0x01, 0x18, HexBytes("0001 0004 0010 0001")));
  // One class, window 10, limit 500 of a max 1000, holding the avatar request (10,06).
  ASSERT_TRUE(Ext->InjectSnac(
      0x01, 0x07,
      Cat({Be16(1), Be16(1), Be32(10), Be32(900), Be32(800), Be32(500), Be32(200), Be32(1000),
           Be32(1000), Be16(1), Be16(1), HexBytes("0010 0006")})));
  ASSERT_TRUE(Client->ExtServiceReady());
  Ext->TakeSent();
  for (int i = 0; i < 10; ++i) Client->RequestAvatar("777", 1, 1, "00112233");
  std::size_t sent = Ext->TakeSent().size();
  EXPECT_GT(sent, 0u);
  EXPECT_LT(sent, 10u);
  EXPECT_EQ(Client->ExtPacer().Queued(), 10 - sent);
  // The main connection announced nothing: it is not held up.
  EXPECT_EQ(Client->MessageSendDelay(), 0u);
  for (int i = 0; i < 20 && Client->ExtPacer().Queued() > 0; ++i) {
    clock.SetTickMs(clock.TickMs() + Client->ExtPaceTimer().GetInterval());
    Client->ExtPaceTimer().Timer();
    sent += Ext->TakeSent().size();
  }
  EXPECT_EQ(sent, 10u);
}

}  // namespace
}  // namespace pelnor::testing
