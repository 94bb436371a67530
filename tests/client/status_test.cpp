// The client's own status: what SetMyStatus sends for each kind of change,
// the x-status and mood packets, and the capabilities and update times that
// MaskIntoQIP installs, byte for byte as the server receives them.
#include <gtest/gtest.h>

#include "client_fixture.h"
#include "icq/codec/login_packets.h"

namespace pelnor::testing {
namespace {

using Names = std::vector<std::string>;

// Status words as the server reads them (TLV 6 of 01/1E).
std::string ShortStatus(const std::string& statusHex) {
  return "01/1e 00 06 00 04 " + statusHex;
}
const std::string kIdle = "01/11 00 00 00 3c";
const std::string kNotIdle = "01/11 00 00 00 00";
const std::string kVisibleList = "09/05 03 31 31 31 03 32 32 32";  // 111, 222
const std::string kInvisibleList = "09/07 03 33 33 33";            // 333

class OwnStatusTest : public ClientTest {
 protected:
  OwnStatusTest() {
    Client->VisibleList = {"111", "222"};
    Client->InvisibleList = {"333"};
  }
  // The process-wide capability block and update times are put back for the
  // tests that follow.
  ~OwnStatusTest() override {
    icq::CAPS = std::string(icq::kBaseCaps);
    icq::InfoTime = icq::ExtInfoTime = icq::ExtStatusTime = 0;
  }

  // What the client sent since the last call: name and SNAC body.
  Names Sent() {
    Names out;
    for (const SentFlap& flap : Main->TakeSent()) out.push_back(flap.Name() + " " + flap.BodyHex());
    return out;
  }
  // The TLV of that type in a body of TLVs, as hex.
  static std::string TlvValue(const Bytes& body, std::uint16_t type) {
    std::size_t at = 0;
    while (at + 4 <= body.size()) {
      const std::uint16_t t = static_cast<std::uint16_t>(body[at] << 8 | body[at + 1]);
      const std::size_t length = static_cast<std::size_t>(body[at + 2] << 8 | body[at + 3]);
      if (t == type) {
        return HexOf(Bytes(body.begin() + static_cast<std::ptrdiff_t>(at + 4),
                           body.begin() + static_cast<std::ptrdiff_t>(at + 4 + length)));
      }
      at += 4 + length;
    }
    return "(none)";
  }
};

struct Change {
  std::uint32_t from, to;
  Names sent;
};

TEST_F(OwnStatusTest, EachStatusChangeSendsTheListIdleFlagAndStatusItNeeds) {
  const std::vector<Change> changes = {
      // Into invisibility the visible list goes out, out of it the invisible one.
      {icq::S_ONLINE, icq::S_INVISIBLE, {kVisibleList, ShortStatus("00 00 01 00")}},
      {icq::S_INVISIBLE, icq::S_ONLINE, {kInvisibleList, ShortStatus("00 00 00 00")}},
      {icq::S_INVISIBLE, icq::S_INVISIBLE | 0x10000000, {ShortStatus("10 00 01 00")}},
      // Away and N/A are idle; leaving them is not.
      {icq::S_ONLINE, icq::S_AWAY, {kIdle, ShortStatus("00 00 00 01")}},
      {icq::S_AWAY, icq::S_ONLINE, {kNotIdle, ShortStatus("00 00 00 00")}},
      {icq::S_NA, icq::S_AWAY, {kIdle, ShortStatus("00 00 00 01")}},
      {icq::S_AWAY, icq::S_OCCUPIED, {kNotIdle, ShortStatus("00 00 00 11")}},
      {icq::S_INVISIBLE, icq::S_NA, {kInvisibleList, kIdle, ShortStatus("00 00 00 05")}},
      {icq::S_ONLINE, icq::S_DND, {ShortStatus("00 00 00 13")}},
      {icq::S_FFC, 0x10005000, {ShortStatus("10 00 50 00")}},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(std::to_string(change.from) + " -> " + std::to_string(change.to));
    MakeClient();
    Client->VisibleList = {"111", "222"};
    Client->InvisibleList = {"333"};
    LogIn();
    Client->SetMyStatus(change.from);
    Main->TakeSent();
    ASSERT_EQ(Client->CurrentStatus(), change.from);

    Client->SetMyStatus(change.to);
    EXPECT_EQ(Sent(), change.sent);
    EXPECT_EQ(Client->CurrentStatus(), change.to);
  }
}

TEST_F(OwnStatusTest, NotLoggedInStatusChangesNothingAndLoginUsesItsOwnStatus) {
  Client->SetMyStatus(icq::S_INVISIBLE);
  EXPECT_TRUE(Main->TakeSent().empty());
  EXPECT_EQ(Client->CurrentStatus(), 0u);

  ReachMessagingServer();
  ASSERT_TRUE(Main->InjectSnac(0x01, 0x07, HexBytes("0000")));
  ASSERT_TRUE(Main->InjectSnac(0x09, 0x03, {}));
  // The login's own status (0x5000, online): the invisible list, no visible one.
  std::string status;
  Names lists;
  for (const SentFlap& flap : Main->TakeSent()) {
    if (flap.IsSnac(0x01, 0x1E)) status = TlvValue(flap.Body(), 0x0006);
    if (flap.IsSnac(0x09, 0x05) || flap.IsSnac(0x09, 0x07)) lists.push_back(flap.Name());
  }
  EXPECT_EQ(status, "00 00 50 00");
  EXPECT_EQ(lists, Names{"09/07"});
}

TEST_F(OwnStatusTest, XStatusIsKeptForTheNextLoginAndSentWhileLoggedIn) {
  Client->SetXStatus(5);
  EXPECT_TRUE(Main->TakeSent().empty());

  ReachMessagingServer();
  ASSERT_TRUE(Main->InjectSnac(0x01, 0x07, HexBytes("0000")));
  ASSERT_TRUE(Main->InjectSnac(0x09, 0x03, {}));
  std::string caps;
  for (const SentFlap& flap : Main->TakeSent()) {
    if (flap.IsSnac(0x02, 0x04)) caps = TlvValue(flap.Body(), 0x0005);
  }
  // The base block and the "Drinking beer" capability after it.
  const std::string beer = "8c 50 db ae 81 ed 47 86 ac ca 16 cc 32 13 c7 b7";
  EXPECT_EQ(caps, HexOf(std::string_view(icq::kBaseCaps)) + " " + beer);

  Client->SetXStatus(0);
  const std::vector<SentFlap> sent = Main->TakeSent();
  ASSERT_EQ(sent.size(), 1u);
  ASSERT_TRUE(sent[0].IsSnac(0x02, 0x04));
  EXPECT_EQ(TlvValue(sent[0].Body(), 0x0005), HexOf(std::string_view(icq::kBaseCaps)));
}

TEST_F(OwnStatusTest, MoodAndNoteGoOutAsTheExtendedStatusItems) {
  LogIn();
  // "Привет" in UTF-8 is 12 bytes: item length 16.
  Client->SetNewXStatusByICQMoodNum(13, "\xCF\xF0\xE8\xE2\xE5\xF2");
  Client->SetNewXStatus(icq::X_ANGRY, "");
  const std::vector<SentFlap> sent = Main->TakeSent();
  ASSERT_EQ(sent.size(), 2u);
  ASSERT_TRUE(sent[0].IsSnac(0x01, 0x1E));
  EXPECT_EQ(sent[0].Hex().substr(0, 3 * 10 - 1), "00 01 00 1e 00 00 00 00 00 1e");
  EXPECT_EQ(TlvValue(sent[0].Body(), 0x001D),
            "00 02 04 10 00 0c d0 9f d1 80 d0 b8 d0 b2 d0 b5 d1 82 00 00 00 0e 00 09 " +
                HexOf(std::string_view("icqmood13")));
  EXPECT_EQ(TlvValue(sent[1].Body(), 0x001D),
            "00 02 04 04 00 00 00 00 00 0e 00 09 " + HexOf(std::string_view("icqmood23")));

  Client->LogOff();
  Main->TakeSent();
  Client->SetNewXStatusByICQMoodNum(1, "x");
  Client->UpdateCapabilities();
  Client->UpdateInfoAndStatusTimes();
  EXPECT_TRUE(Main->TakeSent().empty());
}

TEST_F(OwnStatusTest, MaskIntoQipAnnouncesTheOtherCapabilitiesAndUpdateTimes) {
  // Stored also while not logged in, for every later packet.
  Client->MaskIntoQIP(0x12345678);
  EXPECT_TRUE(Main->TakeSent().empty());
  const std::string qip =
      "09 46 13 4d 4c 7f 11 d1 82 22 44 45 53 54 00 00 09 46 00 00 4c 7f 11 d1 82 22 44 45 53 54 "
      "00 00 09 46 13 49 4c 7f 11 d1 82 22 44 45 53 54 00 00 09 46 13 43 4c 7f 11 d1 82 22 44 45 "
      "53 54 00 00 09 46 13 44 4c 7f 11 d1 82 22 44 45 53 54 00 00 09 46 13 4e 4c 7f 11 d1 82 22 "
      "44 45 53 54 00 00 09 46 13 4c 4c 7f 11 d1 82 22 44 45 53 54 00 00 56 3f c8 09 0b 6f 41 bd "
      "9f 79 42 26 09 df a2 f3 56 3f c8 09 0b 6f 41 51 49 50 20 32 30 30 35 61 d3 d4 53 19 8b 32 "
      "40 3b ac c7 d1 a9 e2 b5 81 3e 1a 09 3c 6c d7 fd 4e c5 9d 51 a6 47 4e 34 f5 a0";
  EXPECT_EQ(HexOf(std::string_view(icq::CAPS)), qip);

  // Without direct connections the block announces no address.
  Client->DisableDirectConnections = true;
  LogIn();
  Client->MaskIntoQIP(0x01020304);
  const std::vector<SentFlap> sent = Main->TakeSent();
  ASSERT_EQ(sent.size(), 2u);
  ASSERT_TRUE(sent[0].IsSnac(0x01, 0x1E));
  // Status, TLV 8, the direct-connection block with the three times, TLV 0x1F.
  EXPECT_EQ(sent[0].BodyHex(),
            "00 06 00 04 00 00 50 00 00 08 00 02 00 00 00 0c 00 25 00 00 00 00 00 00 00 00 04 00 "
            "0b 00 00 00 00 00 00 00 00 00 00 00 03 01 02 03 04 00 00 00 0e 00 00 00 0f 00 00 00 "
            "1f 00 02 00 00");
  ASSERT_TRUE(sent[1].IsSnac(0x02, 0x04));
  EXPECT_EQ(TlvValue(sent[1].Body(), 0x0005), qip);
}

TEST_F(OwnStatusTest, UpdatedTimesKeepTheDirectConnectionAddressOfTheLogin) {
  ReachMessagingServer();
  ASSERT_TRUE(Main->InjectSnac(0x01, 0x07, HexBytes("0000")));
  ASSERT_TRUE(Main->InjectSnac(0x09, 0x03, {}));
  std::string atLogin;
  for (const SentFlap& flap : Main->TakeSent()) {
    if (flap.IsSnac(0x01, 0x1E)) atLogin = TlvValue(flap.Body(), 0x000C);
  }
  ASSERT_NE(Client->DirectControl(), nullptr);
  Client->UpdateInfoAndStatusTimes();
  const std::vector<SentFlap> sent = Main->TakeSent();
  ASSERT_EQ(sent.size(), 1u);
  // Address, port, type, version and cookie: 15 bytes, and the port is ours.
  const std::string block = TlvValue(sent[0].Body(), 0x000C);
  EXPECT_EQ(block.substr(0, 15 * 3), atLogin.substr(0, 15 * 3));
  EXPECT_NE(block.substr(4 * 3, 4 * 3 - 1), "00 00 00 00") << block;
}

}  // namespace
}  // namespace pelnor::testing
