// A contact's online information (03,0B): the status and details it reports,
// the direct-connection address it hands to the manager, and packets that are
// cut short or lie about their counts.
#include <gtest/gtest.h>

#include "client_fixture.h"
#include "icq/direct/direct_manager.h"

namespace pelnor::testing {
namespace {

using Names = std::vector<std::string>;

// TLV 0x0C: 192.168.1.10, port 5002, the connection type, version 11, cookie
// bytes 11 22 33 44, web port, features, two version words, 6 bytes.
Bytes DirectInfo(std::uint8_t type, std::uint16_t port = 5002) {
  // The port is written as a 32-bit word, so 5002 goes out as 00 00 13 8A; the "000B" after the
  // type byte is what the fixture later reports as protocol 11, and the words 1 and 2 become the
  // info's version and Miranda fields.
  return Tlv(0x000C,
             Cat({HexBytes("C0A8010A"), Be32(port), Bytes{type},
                  HexBytes("000B 11223344 00000000 00000003 00000001 00000002"), Bytes(6, 0)}));
}

Bytes External() {
  return Tlv(0x000A, HexBytes("0A000001"));  // 10.0.0.1
}

// Builds a 03,0B body: the length-prefixed UIN, a zero word, then the TLV count. The count is
// written as given and not taken from `tlvs`, so a test can announce more TLVs than it sends.
Bytes Online(const std::string& uin, std::uint16_t count, std::initializer_list<Bytes> tlvs) {
  Bytes out = Cat({LStr(uin), Be16(0), Be16(count)});
  for (const Bytes& tlv : tlvs) out = Cat({out, tlv});
  return out;
}

// Each status and online-info callback becomes one line in Events, so a single comparison checks
// every field at once.
class PresenceTest : public ClientTest {
 protected:
  void SetUp() override {
    Client->OnStatusChange = [this](void*, const std::string& uin, std::uint32_t status) {
      Events.push_back("Status " + uin + " " + std::to_string(status));
    };
    Client->OnOnlineInfo =
        [this](void*, const std::string& uin, std::uint16_t port, const std::string& internal,
               const std::string& external, icq::TDateTime time, std::uint16_t idle,
               std::uint32_t version, std::uint32_t miranda, std::uint8_t proto,
               const std::string& caps, std::uint16_t avatarId, std::uint8_t avatarFlags,
               const std::string& hash, bool xset, std::uint8_t mood, const std::string& note) {
          // The time is truncated to whole units, the capabilities appear only by their byte
          // count, and the x-status flag prints as 0 or 1.
          Events.push_back("Info " + uin + " " + std::to_string(port) + " " + internal + " " +
                           external + " " + std::to_string(static_cast<long>(time)) + " " +
                           std::to_string(idle) + " " + std::to_string(version) + "/" +
                           std::to_string(miranda) + "/" + std::to_string(proto) + " caps " +
                           std::to_string(caps.size()) + " avatar " + std::to_string(avatarId) +
                           "/" + std::to_string(avatarFlags) + "/" + hash + " x " +
                           std::to_string(xset) + "/" + std::to_string(mood) + "/" + note);
        };
    // SetUp runs again for every case of the short-packet test after MakeClient, so these handlers
    // are rebound to each fresh client.
    LogIn();
    ASSERT_NE(Client->DirectControl(), nullptr);
  }
  const icq::TDirectUser* Peer(std::uint32_t uin) { return Client->DirectControl()->GetUser(uin); }
};

// The expected line is traced from the TLVs: TLV 6 gives status 0x10000001 = 268435457; TLV 3
// 0x00015180 is 86400 seconds, reported as 25570; TLV 4 gives idle 5; TLV 0x0D gives 32 capability
// bytes. In TLV 0x1D, item 1 with flags 1 and length 0x10 carries the 16-byte hash, item 2 carries
// the note "hi", and item 0x0D carries "icqmood13", which is reported as mood 13 with the x flag
// set.
TEST_F(PresenceTest, EveryFieldOfTheTableAndThePeerForTheManager) {
  const Bytes extended =
      Cat({HexBytes("0001 01 10"), Bytes(16, 0xAB),            // avatar item
           HexBytes("0002 04 06 0002 6869 0000"),              // status note "hi"
           HexBytes("000D 04"), TextBytes("\x09icqmood13")});  // mood, the rest of the block
  ASSERT_TRUE(Main->InjectSnac(
      0x03, 0x0B,
      Online(
          "777", 8,
          {Tlv(0x0001, HexBytes("0050")), DirectInfo(4), External(),
           Tlv(0x0006, HexBytes("10000001")), Tlv(0x0003, HexBytes("00015180")),
           Tlv(0x0004, HexBytes("0005")), Tlv(0x000D, Bytes(32, 0x09)), Tlv(0x001D, extended)})));
  // The hash is reported as lowercase hex, two characters per byte.
  std::string hash;
  for (int i = 0; i < 16; ++i) hash += "ab";
  EXPECT_EQ(TakeEvents(), (Names{"Status 777 268435457",
                                 "Info 777 5002 192.168.1.10 10.0.0.1 25570 5 1/2/11 caps "
                                 "32 avatar 1/1/" +
                                     hash + " x 1/13/hi"}));
  const icq::TDirectUser* peer = Peer(777);
  ASSERT_NE(peer, nullptr);
  EXPECT_EQ(peer->ExtIP, 0x0A000001u);
  EXPECT_EQ(peer->IntIP, 0xC0A8010Au);
  EXPECT_EQ(peer->Port, 5002);
  // The contact's own cookie, read high byte first: what it presents when it
  // connects here; ours (the fourth draw) is what we present when we connect.
  EXPECT_EQ(peer->Cookie, 0x11223344u);
  EXPECT_EQ(Client->DirectControl()->MyInfo().Cookie, 0x00ABCDEFu);
  // Reading a contact's online information sends nothing back to the server.
  EXPECT_TRUE(Main->Sent.empty());
}

// External comes before DirectInfo here, yet the peer still gets its port. The two TLVs are
// therefore combined whatever their order.
TEST_F(PresenceTest, TheAddressIsTakenWhicheverOfItsTwoTlvsComesFirst) {
  ASSERT_TRUE(Main->InjectSnac(0x03, 0x0B, Online("778", 2, {External(), DirectInfo(2)})));
  ASSERT_NE(Peer(778), nullptr);
  EXPECT_EQ(Peer(778)->Port, 5002);
  const Names events = TakeEvents();
  ASSERT_EQ(events.size(), 2u);
  // Without TLV 6 the reported status is 0.
  EXPECT_EQ(events[0], "Status 778 0");
  // Without TLV 0x1D: no mood (255), none set.
  EXPECT_EQ(events[1].substr(events[1].find(" x ")), " x 0/255/");
}

// Types 2 and 4 are accepted elsewhere. Each of 0, 1 and 3 yields three lines, the error then the
// status and info, and leaves no peer.
TEST_F(PresenceTest, UnusableConnectionTypesAreReportedAndNotAdded) {
  for (const std::uint8_t type : {0, 1, 3}) {
    ASSERT_TRUE(Main->InjectSnac(0x03, 0x0B, Online("779", 2, {DirectInfo(type), External()})));
    const Names events = TakeEvents();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0],
              "Error 2 Cannot establish direct connection because remote client uses unknown proxy "
              "type");
    EXPECT_EQ(Peer(779), nullptr);
  }
  // No external address: nothing to add and nothing to report.
  ASSERT_TRUE(Main->InjectSnac(0x03, 0x0B, Online("779", 1, {DirectInfo(1)})));
  // Only the status and info lines remain here, because without an external address there is no
  // error.
  EXPECT_EQ(TakeEvents().size(), 2u);
}

// Established is set by hand. Later notices update the existing entry in place, and the pointer
// check at the end proves no new entry replaced it.
TEST_F(PresenceTest, ANewStatusKeepsWhatIsOpenAndNewDetailsServeTheNextConnection) {
  ASSERT_TRUE(Main->InjectSnac(0x03, 0x0B, Online("777", 2, {DirectInfo(4), External()})));
  icq::TDirectUser* peer = Client->DirectControl()->GetUser(777);
  ASSERT_NE(peer, nullptr);
  peer->Established = true;  // as after a handshake
  ASSERT_TRUE(Main->InjectSnac(
      0x03, 0x0B, Online("777", 3, {DirectInfo(4), External(), Tlv(6, HexBytes("00000001"))})));
  EXPECT_TRUE(peer->Established);
  // A new port is where the next connection goes; the one open stays.
  ASSERT_TRUE(Main->InjectSnac(0x03, 0x0B, Online("777", 2, {DirectInfo(4, 6000), External()})));
  EXPECT_TRUE(peer->Established);
  EXPECT_EQ(peer->Port, 6000);
  EXPECT_EQ(Client->DirectControl()->GetUser(777), peer);
}

// `events` holds the expected lines other than info, and `added` says whether a peer for 777
// exists afterwards. The TLVs read before the fault still count: for example, status 17 from TLV 6
// is reported although the truncated TLV 0x0A means no peer is added.
TEST_F(PresenceTest, ShortAndLyingPacketsReadNothingPastTheirData) {
  struct Case {
    const char* name;
    Bytes body;
    Names events;
    bool added;
  };
  const Case cases[] = {
      {"no TLVs", Online("777", 0, {}), {}, false},
      {"cut inside the UIN", HexBytes("05 3737"), {}, false},
      {"cut before the count", Cat({LStr("777"), HexBytes("00")}), {}, false},
      {"more TLVs announced than sent",
       Online("777", 40, {Tlv(6, HexBytes("00000011")), DirectInfo(4), External()}),
       {"Status 777 17"},
       true},
      {"a value longer than the packet",
       Cat({Online("777", 3, {Tlv(6, HexBytes("00000011")), DirectInfo(4)}),
            HexBytes("000A 0004 0A00")}),
       {"Status 777 17"},
       false},
      {"a TLV header cut short",
       Cat({Online("777", 2, {Tlv(6, HexBytes("00000013"))}), Bytes{0}}),
       {"Status 777 19"},
       false},
      {"a short direct-connection block",
       Online("777", 2, {Tlv(0x000C, HexBytes("C0A8010A 0000")), External()}),
       {"Error 2 Cannot establish direct connection because remote client uses unknown proxy type",
        "Status 777 0"},
       false},
      {"extended items cut short",
       Online("777", 1, {Tlv(0x001D, HexBytes("0001 01 10 AAAA"))}),
       {"Status 777 0"},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh client that logs in again, so no case sees the peers or events left by the one
    // before.
    MakeClient();
    SetUp();
    ASSERT_TRUE(Main->InjectSnac(0x03, 0x0B, c.body));
    Names events = TakeEvents();
    // Only the status line is compared; an info line follows every status.
    Names kept;
    for (const std::string& e : events) {
      // rfind with position 0 tests only whether the line starts with "Info ".
      if (e.rfind("Info ", 0) != 0) kept.push_back(e);
    }
    EXPECT_EQ(kept, c.events);
    // A case that reports anything has exactly one info line on top of its expected lines. A case
    // that reports nothing has none.
    EXPECT_EQ(events.size(), kept.size() + (c.events.empty() ? 0 : 1));
    EXPECT_EQ(Peer(777) != nullptr, c.added);
  }
}

TEST_F(PresenceTest, OfflineNotice) {
  // The 03,0C body is the length-prefixed UIN followed by two zero words.
  ASSERT_TRUE(Main->InjectSnac(0x03, 0x0C, Cat({LStr("12345"), HexBytes("0000 0000")})));
  EXPECT_EQ(TakeEvents(), Names{"Offline 12345"});
}

}  // namespace
}  // namespace pelnor::testing
