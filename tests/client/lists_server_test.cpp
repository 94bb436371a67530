// Lists over real sockets: the server-side list as the service serves it, its
// changes round-tripping with their results, a long contact list reaching the
// service whole, and an authorization asked for and granted.
#include <gtest/gtest.h>

#include <sstream>

#include "support/oscar_bytes.h"
#include "support/oscar_peer.h"

namespace pelnor::testing {
namespace {

using Names = std::vector<std::string>;

// Account numbers registered with the test server. kUser's number also appears as the text "1002"
// in the bot's stored list, where it names a contact item.
constexpr std::uint32_t kBot = 1001;
constexpr std::uint32_t kUser = 1002;

// Turns every list the client delivers into one line per item in peer.Heard, then an "end of list"
// line, so a list with no entries still leaves a mark. Each change result becomes "change id:
// code". Both handlers hold peer by reference, so peer must outlive its client.
void RecordLists(OscarPeer& peer) {
  peer.Client->OnServerListRecv = [&peer](void*, std::unique_ptr<icq::TSSLList> list) {
    for (const icq::TSSLItem& i : *list) {
      std::ostringstream line;
      line << "SSL " << i.Id << " " << i.Name << " type " << i.ItemType << " item " << i.ItemId
           << " group " << i.GroupId << " auth " << i.Authorized;
      peer.Heard.push_back(line.str());
    }
    peer.Heard.push_back("end of list");
  };
  peer.Client->OnSSLChangeResponse = [&peer](void*, std::uint32_t id, std::uint16_t code) {
    peer.Heard.push_back("change " + std::to_string(id) + ": " + std::to_string(code));
  };
}

// Returns WaitUntil's result so that callers can ASSERT on it before reading peer.Heard.
bool HeardSoFar(const OscarPeer& peer, std::size_t count) {
  return WaitUntil([&] { return peer.Heard.size() >= count; });
}

TEST(ListsOverSockets, TheServerSideListAndItsChanges) {
  // The same list and changes are checked with and without the version block in the server's
  // replies, and both must give identical lines.
  for (const bool versionBlocks : {false, true}) {
    SCOPED_TRACE(versionBlocks ? "replies with the version block" : "plain replies");
    OscarServerOptions options;
    options.versionBlocks = versionBlocks;
    OscarServer server(options);
    AddPeerAccount(server, kBot);
    // Five stored items, of which only three are expected back. The type 20 item and the type 0x42
    // item are not reported. The TLV 0x66 on "1002" shows up as auth 0, and the 0x131 name arrives
    // as different bytes from those stored, so the client converts its text.
    server.SetServerList(
        kBot, {{"Friends", 1, 0, 1, oscar::Tlv(0xC8, oscar::U16(7))},
               {"1002", 1, 7, 0,
                oscar::Tlv(0x131, "\xD0\x90\xD0\xBD\xD1\x8F") + oscar::Tlv(0x66, "")},  // "Аня"
               {"", 0, 20, 20, oscar::Tlv(0xD5, std::string(18, '\x01'))},
               {"feeds", 0, 21, 0x42, oscar::Tlv(0x01, "an entry kind the client does not know")},
               {"1003", 0, 22, 3, ""}});
    OscarPeer bot(server, kBot);
    RecordLists(bot);
    ASSERT_TRUE(bot.LogIn()) << server.Log();

    bot.Client->RequestContactList();
    // Four lines: three entries plus the end marker.
    ASSERT_TRUE(HeardSoFar(bot, 4)) << server.Log();
    EXPECT_EQ(bot.Heard, (Names{"SSL 1 Friends type 1 item 0 group 1 auth 1",
                                "SSL 1002 \xC0\xED\xFF type 0 item 7 group 1 auth 0",
                                "SSL 1003  type 3 item 22 group 0 auth 1", "end of list"}));
    bot.Heard.clear();

    // Ids reported with each result are the item ids, 9 and 7. A repeated add gets code 3 and a
    // delete of a missing item gets code 2. The third add, with its last flag set, goes out as an
    // update, and its other flag adds TLV 0x66.
    bot.Client->SSLAddUser(1, 9, "1004", "Bee", "", false, false);
    bot.Client->SSLAddUser(1, 9, "1004", "Bee", "", false, false);  // already there
    bot.Client->SSLAddUser(1, 9, "1004", "Bea", "", true, true);
    bot.Client->SSLDelUser(1, 7, "1002", "", "", false);
    bot.Client->SSLDelUser(1, 7, "1002", "", "", false);  // gone already
    ASSERT_TRUE(HeardSoFar(bot, 5)) << server.Log();
    EXPECT_EQ(bot.Heard,
              (Names{"change 9: 0", "change 9: 3", "change 9: 0", "change 7: 0", "change 7: 2"}));
    // Still five items: 1002 went and 1004 came. The last item holds the updated name with TLV
    // 0x66.
    const auto list = server.ServerList(kBot);
    ASSERT_EQ(list.size(), 5u);
    EXPECT_EQ(list.back(),
              (SsiItem{"1004", 1, 9, 0, oscar::Tlv(0x131, "Bea") + oscar::Tlv(0x66, "")}));
    EXPECT_EQ(bot.Count("ConnectionFailed"), 0);
  }
}

TEST(ListsOverSockets, ALongContactListReachesTheServiceWhole) {
  OscarServer server;
  AddPeerAccount(server, kBot);
  OscarPeer bot(server, kBot);
  Names uins;
  // 2000 ten-digit UINs are more than one packet carries, so the client has to split them.
  for (std::uint32_t i = 0; i < 2000; ++i) uins.push_back(std::to_string(3000000000u + i));
  bot.Client->ContactList = uins;
  ASSERT_TRUE(bot.LogIn()) << server.Log();
  // Waits until the server counts the bot online before reading what it received.
  ASSERT_TRUE(WaitUntil([&] { return server.IsOnline(kBot); }));

  // Each packet read by its own length holds whole entries only.
  Names arrived;
  int packets = 0;
  for (const RecordedFlap& flap : server.Received(kBot)) {
    std::string body;
    // Each 03/04 body is read on its own, so an entry split across two packets would leave r not
    // Ok.
    if (!flap.IsSnac(0x03, 0x04, &body)) continue;
    ++packets;
    oscar::Reader r(body);
    while (!r.AtEnd()) arrived.push_back(r.Bstr());
    EXPECT_TRUE(r.Ok()) << "an entry cut short in packet " << packets;
  }
  EXPECT_EQ(packets, 3);
  EXPECT_EQ(arrived, uins);
}

TEST(ListsOverSockets, AnAuthorizationRequestIsGrantedWithoutAReason) {
  OscarServer server;
  AddPeerAccount(server, kBot);
  AddPeerAccount(server, kUser);
  OscarPeer bot(server, kBot);
  OscarPeer user(server, kUser);
  bot.Client->OnAuthRequest = [&bot](void*, const std::string& uin, const std::string& reason) {
    bot.Heard.push_back("request " + uin + ": " + reason);
    // Replies from inside the request handler with a reason text, although the test expects the
    // grant to arrive without it.
    bot.Client->SendAuthResponse(icq::StrToInt(uin), true, "ok, you added");
  };
  user.Client->OnAuthResponse = [&user](void*, const std::string& uin, bool granted,
                                        const std::string& reason) {
    user.Heard.push_back("reply " + uin + (granted ? " granted: " : " denied: ") + reason);
  };
  ASSERT_TRUE(bot.LogIn()) << server.Log();
  ASSERT_TRUE(user.LogIn()) << server.Log();
  // The reason is passed as single-byte text, and the bot must hear exactly those bytes.
  user.Client->SendAuthRequest(kBot, "\xE4\xEE\xE1\xE0\xE2\xFC");  // "добавь"
  ASSERT_TRUE(HeardSoFar(user, 1)) << server.Log();
  EXPECT_EQ(bot.Heard, Names{"request 1002: \xE4\xEE\xE1\xE0\xE2\xFC"});
  EXPECT_EQ(user.Heard, Names{"reply 1001 granted: "});
  const auto replies = server.AuthReplies();
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_TRUE(replies[0].granted);
  EXPECT_EQ(replies[0].reason, "");
}

}  // namespace
}  // namespace pelnor::testing
