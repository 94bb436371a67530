// The contact, visible and invisible lists, the server-side list and the
// authorization exchange: what the client sends, and what it makes of the
// server's lists, acknowledgements and requests, whole or cut short.
#include <gtest/gtest.h>

#include <sstream>

#include "client_fixture.h"

namespace pelnor::testing {
namespace {

using Names = std::vector<std::string>;

Bytes Wstr(const Bytes& text) {
  // A 16-bit big-endian length, then the bytes.
  return Cat({Be16(static_cast<std::uint16_t>(text.size())), text});
}

// One server-side list item: name, group id, item id, type, its TLVs.
Bytes Item(const std::string& name, std::uint16_t group, std::uint16_t id, std::uint16_t type,
           const Bytes& tlvs = {}) {
  return Cat({Wstr(TextBytes(name)), Be16(group), Be16(id), Be16(type),
              Be16(static_cast<std::uint16_t>(tlvs.size())), tlvs});
}

// SNAC (13,06) body: list version, item count, items, time of the last change.
Bytes ServerList(std::uint16_t count, const std::vector<Bytes>& items) {
  // The leading zero byte is the list version. The count is written as given, not taken from
  // items, so tests can declare more items than follow.
  Bytes body = Cat({Bytes{0}, Be16(count)});
  for (const Bytes& item : items) body = Cat({body, item});
  // A fixed time stamp closes the body.
  return Cat({body, Be32(0x4C2F0000)});
}

// The family-version block that servers may put before these SNACs (flag 0x8000).
const Bytes kVersionBlock = HexBytes("0006 0001 0002 0002");

// Eight items, of which kEntries expects six, in order; the type 20 and type 0x42 items are left
// out. For a group item the Id column shows its group id and Name its name. For other items Id is
// the item's name and Name comes from TLV 0x131. TLV 0x13A gives the second text and TLV 0x66
// gives auth 0.
const std::vector<Bytes> kItems = {
    Item("Friends", 1, 0, 1, Tlv(0x00C8, HexBytes("0007 0008"))),
    Item("123456", 1, 7, 0, Cat({Tlv(0x0131, HexBytes("d090d0bdd18f")), Tlv(0x0066, {})})),
    Item("avatar", 0, 9, 20, Tlv(0x00D5, HexBytes("0110 00112233445566778899aabbccddeeff"))),
    Item("654321", 1, 8, 0, Tlv(0x013A, TextBytes("+7123"))),
    Item("feed", 0, 10, 0x42, Tlv(0x0001, TextBytes("unknown kind"))),
    Item("111", 0, 11, 2),
    Item("222", 0, 12, 3),
    Item("333", 0, 13, 14),
};
// Every known entry of kItems, in order.
const Names kEntries = {
    "SSL 1 Friends type 1 item 0 group 1 '' auth 1",
    "SSL 123456 \xC0\xED\xFF type 0 item 7 group 1 '' auth 0",
    "SSL 654321  type 0 item 8 group 1 '+7123' auth 1",
    "SSL 111  type 2 item 11 group 0 '' auth 1",
    "SSL 222  type 3 item 12 group 0 '' auth 1",
    "SSL 333  type 14 item 13 group 0 '' auth 1",
};

class ListsTest : public ClientTest {
 protected:
  // Installs the recording handlers on the client that ClientTest made. Any test that makes a new
  // client must install them again.
  ListsTest() { RecordLists(); }

  // ListEvents counts delivered lists, empty ones included, so an empty list can be told apart
  // from no list.
  void RecordLists() {
    using std::string;
    Client->OnServerListRecv = [this](void*, std::unique_ptr<icq::TSSLList> list) {
      ++ListEvents;
      for (const icq::TSSLItem& i : *list) {
        std::ostringstream line;
        line << "SSL " << i.Id << " " << i.Name << " type " << i.ItemType << " item " << i.ItemId
             << " group " << i.GroupId << " '" << i.SecondText << "' auth " << i.Authorized;
        Events.push_back(line.str());
      }
    };
    Client->OnSSLChangeResponse = [this](void*, std::uint32_t id, std::uint16_t code) {
      Events.push_back("SSLChange " + std::to_string(id) + " " + std::to_string(code));
    };
    Client->OnAuthRequest = [this](void*, const string& uin, const string& reason) {
      Events.push_back("AuthRequest " + uin + ": " + reason);
    };
    Client->OnAuthResponse = [this](void*, const string& uin, bool granted, const string& reason) {
      Events.push_back("AuthResponse " + uin + " " + (granted ? "granted" : "denied") + ": " +
                       reason);
    };
    Client->OnAddedYou = [this](void*, const string& uin) { Events.push_back("AddedYou " + uin); };
  }

  // What the client sent since the last call, as "family/subtype body".
  Names SentBodies() {
    // Drains Main's record of sent packets, so each call returns only what went out since the
    // previous one.
    Names out;
    for (const SentFlap& flap : Main->TakeSent()) out.push_back(flap.Name() + " " + flap.BodyHex());
    return out;
  }

  int ListEvents = 0;
};

class LoggedInListsTest : public ListsTest {
 protected:
  // Runs after the constructor, so the handlers are already in place when the login's packets
  // arrive.
  void SetUp() override { LogIn(); }
};

// The UIN texts that the 03/04 packets in `flaps` carry, in order; every packet
// must hold whole entries only.
Names ContactsIn(const std::vector<SentFlap>& flaps) {
  // Reads one-byte-length entries from each 03/04 body. Each packet, counted with six more bytes
  // beyond its Data, must stay within 8192 bytes.
  Names uins;
  for (const SentFlap& flap : flaps) {
    EXPECT_TRUE(flap.IsSnac(0x03, 0x04)) << flap.Name();
    const Bytes body = flap.Body();
    EXPECT_LE(flap.Data.size() + 6, 8192u);
    for (std::size_t at = 0; at < body.size();) {
      const std::size_t length = body[at];
      EXPECT_LE(at + 1 + length, body.size()) << "an entry cut short";
      // std::min keeps the copy within the body, so an entry cut short yields a shorter text
      // instead of reading past the end.
      uins.emplace_back(
          body.begin() + static_cast<std::ptrdiff_t>(at + 1),
          body.begin() + static_cast<std::ptrdiff_t>(std::min(body.size(), at + 1 + length)));
      at += 1 + length;
    }
  }
  return uins;
}

TEST_F(LoggedInListsTest, LocalListsSendOnlyWhatChanges) {
  // A repeated add returns false and sends nothing. Each first add sends one packet: a one-byte
  // length 03, then the UIN's digits.
  EXPECT_TRUE(Client->AddContact(777));
  EXPECT_FALSE(Client->AddContact(777));
  EXPECT_TRUE(Client->AddContactVisible(778));
  EXPECT_FALSE(Client->AddContactVisible(778));
  EXPECT_TRUE(Client->AddContactInvisible(779));
  EXPECT_FALSE(Client->AddContactInvisible(779));
  EXPECT_EQ(SentBodies(), (Names{"03/04 03 37 37 37", "09/05 03 37 37 38", "09/07 03 37 37 39"}));
  EXPECT_EQ(Client->ContactList, Names{"777"});
  EXPECT_EQ(Client->VisibleList, Names{"778"});
  EXPECT_EQ(Client->InvisibleList, Names{"779"});

  // Removals go out whether or not the UIN was listed.
  Client->RemoveContact(777);
  // UIN 1 was never listed, yet its removal is still sent.
  Client->RemoveContact(1);
  Client->RemoveContactVisible(778);
  Client->RemoveContactInvisible(779);
  EXPECT_EQ(SentBodies(),
            (Names{"03/05 03 37 37 37", "03/05 01 31", "09/06 03 37 37 38", "09/08 03 37 37 39"}));
  EXPECT_TRUE(Client->ContactList.empty());
  EXPECT_TRUE(Client->VisibleList.empty());
  EXPECT_TRUE(Client->InvisibleList.empty());
}

// Before login, list calls change only the local lists: nothing is sent and nothing is counted as
// dropped.
TEST_F(ListsTest, WhileNotLoggedInOnlyTheLocalListsChange) {
  EXPECT_TRUE(Client->AddContact(777));
  EXPECT_TRUE(Client->AddContactInvisible(779));
  // 779 is removed before login, so only 780 should reach the invisible list at the next login.
  Client->RemoveContactInvisible(779);
  EXPECT_TRUE(Client->AddContactInvisible(780));
  Client->RequestContactList();
  Client->SSLActivate();
  Client->SSLAddGroup("G", 1);
  Client->SendAuthRequest(777, "please");
  Client->SendAuthResponse(777, true, "");
  EXPECT_TRUE(Main->Sent.empty());
  EXPECT_EQ(Main->DroppedSends, 0);

  // They reach the server with the next login.
  ReachMessagingServer();
  // The 01/07 reply, then 09/03, completes the login, which sends the stored lists. The check
  // looks for each packet anywhere in that batch.
  ASSERT_TRUE(Main->InjectSnac(0x01, 0x07, HexBytes("0000")));
  Main->TakeSent();
  ASSERT_TRUE(Main->InjectSnac(0x09, 0x03, {}));
  const Names sent = SentBodies();
  EXPECT_NE(std::find(sent.begin(), sent.end(), "03/04 03 37 37 37"), sent.end());
  EXPECT_NE(std::find(sent.begin(), sent.end(), "09/07 03 37 38 30"), sent.end());
}

TEST_F(LoggedInListsTest, LongContactListsGoWholeInSeveralPackets) {
  std::vector<std::uint32_t> uins;
  Names texts;
  // Each ten-digit UIN takes 11 bytes, 22000 in all, which come out as three 03/04 packets in
  // order.
  for (std::uint32_t i = 0; i < 2000; ++i) {
    uins.push_back(4000000000u + i);
    texts.push_back(std::to_string(uins.back()));
  }
  EXPECT_TRUE(Client->AddContactMulti(uins));
  const auto flaps = Main->TakeSent();
  EXPECT_EQ(flaps.size(), 3u);
  EXPECT_EQ(ContactsIn(flaps), texts);
  EXPECT_EQ(Client->ContactList, texts);

  // The same list at the next login, then the (empty) invisible list.
  Client->LogOff();
  ReachMessagingServer();
  ASSERT_TRUE(Main->InjectSnac(0x01, 0x07, HexBytes("0000")));
  Main->TakeSent();
  ASSERT_TRUE(Main->InjectSnac(0x09, 0x03, {}));
  auto login = Main->TakeSent();
  ASSERT_GE(login.size(), 8u);
  // The login batch holds four packets before the three contact packets. The invisible list is
  // empty, so 09/07 carries no body.
  EXPECT_EQ(ContactsIn({login.begin() + 4, login.begin() + 7}), texts);
  EXPECT_EQ(login[7].Name() + " " + login[7].BodyHex(), "09/07 ");
}

// The exact bytes each list or authorization call sends. A group update carries member ids 7 and 8
// as 16-bit values in TLV 0xC8. An ignore-list entry uses group 0 and type 0x0E. The request's two
// input bytes leave as four bytes of UTF-8 after a 16-bit length. A grant sends flag 01 and a
// zero-length reason, even when a reason is given.
TEST_F(LoggedInListsTest, ServerSideListOperationsSendTheirItems) {
  const struct {
    const char* name;
    std::function<void(icq::TICQClient&)> call;
    Names sent;
  } rows[] = {
      {"activate", [](auto& c) { c.SSLActivate(); }, {"13/07 "}},
      {"request", [](auto& c) { c.RequestContactList(); }, {"13/04 "}},
      {"change start and end",
       [](auto& c) {
         c.SSLChangeStart(true);
         c.SSLChangeEnd();
       },
       {"13/11 00 01 00 00", "13/12 "}},
      {"add group",
       [](auto& c) { c.SSLAddGroup("G", 5); },
       {"13/08 00 01 47 00 05 00 00 00 01 00 00"}},
      {"add user",
       [](auto& c) { c.SSLAddUser(5, 7, "123", "a", "", true, false); },
       {"13/08 00 03 31 32 33 00 05 00 07 00 00 00 09 01 31 00 01 61 00 66 00 00"}},
      {"update user",
       [](auto& c) { c.SSLAddUser(5, 7, "123", "", "+7", false, true); },
       {"13/09 00 03 31 32 33 00 05 00 07 00 00 00 06 01 3a 00 02 2b 37"}},
      {"delete user keeps its length field",
       [](auto& c) { c.SSLDelUser(5, 7, "123", "", "", false); },
       {"13/0a 00 03 31 32 33 00 05 00 07 00 00 00 00"}},
      {"delete group",
       [](auto& c) { c.SSLDelGroup("G", 5); },
       {"13/0a 00 01 47 00 05 00 00 00 01 00 00"}},
      {"update group",
       [](auto& c) {
         c.SSLUpdateGroup("G", 5, {"7", "8"});
       },
       {"13/09 00 01 47 00 05 00 00 00 01 00 08 00 c8 00 04 00 07 00 08"}},
      {"into the ignore list",
       [](auto& c) { c.SSLAddUserIntoList(9, "123", 14); },
       {"13/08 00 03 31 32 33 00 00 00 09 00 0e 00 00"}},
      {"out of the visible list",
       [](auto& c) { c.SSLDelUserFromList(9, "123", 2); },
       {"13/0a 00 03 31 32 33 00 00 00 09 00 02 00 00"}},
      {"authorization request in UTF-8",
       [](auto& c) { c.SendAuthRequest(777, "\xEF\xF0"); },
       {"13/18 03 37 37 37 00 04 d0 bf d1 80 00 00"}},
      {"grant without its reason",
       [](auto& c) { c.SendAuthResponse(777, true, "ok, you added"); },
       {"13/1a 03 37 37 37 01 00 00 00 00"}},
      {"refusal with its reason",
       [](auto& c) { c.SendAuthResponse(777, false, "no"); },
       {"13/1a 03 37 37 37 00 00 02 6e 6f 00 00"}},
  };
  for (const auto& row : rows) {
    // Each row drains the sent record right after its call, so one row's packets cannot appear
    // under another.
    row.call(*Client);
    EXPECT_EQ(SentBodies(), row.sent) << row.name;
  }
  EXPECT_TRUE(TakeEvents().empty());
}

TEST_F(LoggedInListsTest, WhatDoesNotFitOnePacketIsRefusedWithAnError) {
  const std::string expected =
      "Error 2 Could not send data: the server-side list item does not fit one packet";
  // Too big for a packet: 10000 name bytes, 9000 second-text bytes, and 5000 two-byte member ids
  // (10000 bytes). Each is refused with an error event and nothing is sent.
  Client->SSLAddUser(1, 2, "123", std::string(10000, 'n'), "", false, true);
  Client->SSLDelUser(1, 2, "123", "", std::string(9000, '1'), false);
  std::vector<std::string> members(5000, "1");
  Client->SSLUpdateGroup("G", 1, members);
  Client->SSLAddGroup(std::string(4500, '\xEF'), 1);  // twice as long in UTF-8
  Client->SendAuthRequest(777, std::string(9000, 'r'));
  Client->SendAuthResponse(777, false, std::string(9000, 'r'));
  EXPECT_TRUE(Main->Sent.empty());
  const Names events = TakeEvents();
  // One error per call, in call order. The four list calls share one message, and the two
  // authorization calls each have their own.
  ASSERT_EQ(events.size(), 6u);
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(events[i], expected);
  EXPECT_EQ(events[4],
            "Error 2 Could not send data: the authorization request does not fit one packet");
  EXPECT_EQ(events[5],
            "Error 2 Could not send data: the authorization reply does not fit one packet");
  // A grant carries no reason, so however long the reason it goes.
  Client->SendAuthResponse(777, true, std::string(9000, 'r'));
  EXPECT_EQ(SentBodies(), Names{"13/1a 03 37 37 37 01 00 00 00 00"});
  EXPECT_TRUE(Client->LoggedIn());
}

TEST_F(LoggedInListsTest, TheServerSideListHandsOverExactlyTheKnownEntries) {
  for (const bool versionBlock : {false, true}) {
    SCOPED_TRACE(versionBlock ? "with the version block" : "without it");
    Bytes body = ServerList(static_cast<std::uint16_t>(kItems.size()), kItems);
    if (versionBlock) body = Cat({kVersionBlock, body});
    // Flag 0x8000 marks the version block, which the client must skip to read the same entries.
    // The client sends nothing back.
    ASSERT_TRUE(Main->InjectSnac(0x13, 0x06, body, versionBlock ? 0x8000 : 0));
    EXPECT_EQ(TakeEvents(), kEntries);
  }
  EXPECT_EQ(ListEvents, 2);
  EXPECT_TRUE(Main->Sent.empty());

  // A fresh account's empty list is an answer too; a list without a handler is freed.
  ASSERT_TRUE(Main->InjectSnac(0x13, 0x06, ServerList(0, {})));
  EXPECT_EQ(ListEvents, 3);
  EXPECT_EQ(TakeEvents(), Names{});
  Client->OnServerListRecv = nullptr;
  ASSERT_TRUE(Main->InjectSnac(0x13, 0x06, ServerList(2, kItems)));
  EXPECT_EQ(ListEvents, 3);
}

TEST_F(LoggedInListsTest, ContactsTheServerRefusesAreReported) {
  Client->OnContactsRefused = [this](void*, const icq::TStringList& uins) {
    std::string line = "Refused";
    for (const std::string& uin : uins) line += " " + uin;
    Events.push_back(line);
  };
  // Each entry has a one-byte length, and the handler gets every readable UIN of one packet
  // together.
  ASSERT_TRUE(Main->InjectSnac(0x03, 0x0A, Cat({LStr("111"), LStr("2222")})));
  // A UIN cut short ends the list; nothing readable raises nothing.
  ASSERT_TRUE(Main->InjectSnac(0x03, 0x0A, Cat({LStr("333"), HexBytes("05 34 34")})));
  ASSERT_TRUE(Main->InjectSnac(0x03, 0x0A, {}));
  EXPECT_EQ(TakeEvents(), (Names{"Refused 111 2222", "Refused 333"}));
  EXPECT_TRUE(Client->LoggedIn());
}

TEST_F(LoggedInListsTest, AMalformedServerSideListRaisesNoInventedEntries) {
  const Bytes whole = ServerList(static_cast<std::uint16_t>(kItems.size()), kItems);
  // Every cut: only entries whole in what arrived, in order, never one made of zeros.
  for (std::size_t cut = 0; cut < whole.size(); ++cut) {
    ASSERT_TRUE(Main->InjectSnac(
        0x13, 0x06, Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut))));
    const Names events = TakeEvents();
    ASSERT_LE(events.size(), kEntries.size());
    EXPECT_TRUE(std::equal(events.begin(), events.end(), kEntries.begin())) << "cut at " << cut;
  }
  // A count larger than the items: the items there are.
  ASSERT_TRUE(Main->InjectSnac(0x13, 0x06, ServerList(40, {kItems[0], kItems[1]})));
  EXPECT_EQ(TakeEvents(), (Names{kEntries[0], kEntries[1]}));
  // A TLV running past its item ends the list there.
  Bytes badTlv = Item("999", 0, 3, 0, Tlv(0x0131, TextBytes("nick")));
  // The item ends with TLV 0x131 of length 4 and then "nick", so size-5 is the length's low byte.
  // Setting it to 0x20 claims 32 bytes the item lacks. The list stops there, and even kItems[3]
  // after it is not reported.
  badTlv[badTlv.size() - 5] = 0x20;
  ASSERT_TRUE(Main->InjectSnac(0x13, 0x06, ServerList(3, {kItems[0], badTlv, kItems[3]})));
  EXPECT_EQ(TakeEvents(), Names{kEntries[0]});
  // Item data longer than the packet.
  Bytes longData = Item("999", 0, 3, 0);
  // An item without TLVs ends with its 16-bit TLV-data length. Setting the low byte to 0x7F claims
  // 127 bytes that never arrive, so nothing is reported.
  longData[longData.size() - 1] = 0x7F;
  ASSERT_TRUE(Main->InjectSnac(0x13, 0x06, ServerList(1, {longData})));
  EXPECT_TRUE(TakeEvents().empty());
  EXPECT_TRUE(Main->Sent.empty());
  EXPECT_TRUE(Client->LoggedIn());
}

TEST_F(LoggedInListsTest, ChangeAcknowledgements) {
  const struct {
    Bytes body;
    std::uint16_t flags;
    const char* expected;
  } rows[] = {
      {HexBytes("0000"), 0, "SSLChange 7 0"},
      {HexBytes("000e"), 0, "SSLChange 7 14"},
      {HexBytes("0004"), 0, "SSLChange 7 10"},
      {HexBytes("0002 0000"), 0, "SSLChange 7 2"},
      {HexBytes("0003"), 0, "SSLChange 7 3"},
      {Cat({kVersionBlock, HexBytes("000e")}), 0x8000, "SSLChange 7 14"},
      {{}, 0, nullptr},
      {HexBytes("00"), 0, nullptr},
      {kVersionBlock, 0x8000, nullptr},
  };
  for (const auto& row : rows) {
    // The 7 passed to InjectSnac is what the event reports as the id. Only the first code of a
    // body is reported, and 0004 comes out as 10. A body without a whole code raises nothing, and
    // so does a version block alone.
    ASSERT_TRUE(Main->InjectSnac(0x13, 0x0E, row.body, row.flags, 7));
    EXPECT_EQ(TakeEvents(), row.expected ? Names{row.expected} : Names{}) << HexOf(row.body);
  }
}

TEST_F(LoggedInListsTest, AuthorizationRequestsRepliesAndNotices) {
  // Each body ends with a 16-bit zero. The request's reason arrives as UTF-8 and is reported as
  // converted bytes.
  const Bytes request = Cat({LStr("777"), Wstr(HexBytes("d0bfd180d0b8d0b2d0b5d182")), Be16(0)});
  const Bytes granted = Cat({LStr("777"), Bytes{1}, Wstr(TextBytes("welcome")), Be16(0)});
  const Bytes denied = Cat({LStr("778"), Bytes{0}, Wstr(TextBytes("no")), Be16(0)});
  const Bytes added = Cat({LStr("779"), Be16(0)});
  ASSERT_TRUE(Main->InjectSnac(0x13, 0x19, request));
  ASSERT_TRUE(Main->InjectSnac(0x13, 0x1B, granted));
  ASSERT_TRUE(Main->InjectSnac(0x13, 0x1B, denied));
  ASSERT_TRUE(Main->InjectSnac(0x13, 0x1C, added));
  ASSERT_TRUE(Main->InjectSnac(0x13, 0x19, Cat({kVersionBlock, request}), 0x8000));
  EXPECT_EQ(TakeEvents(), (Names{"AuthRequest 777: \xEF\xF0\xE8\xE2\xE5\xF2",
                                 "AuthResponse 777 granted: welcome", "AuthResponse 778 denied: no",
                                 "AddedYou 779", "AuthRequest 777: \xEF\xF0\xE8\xE2\xE5\xF2"}));

  // Cut short anywhere before the end of its last text: nothing raised.
  const struct {
    std::uint16_t subtype;
    Bytes body;
    // Cuts are tried only before the trailing 16-bit field, so every body missing part of its last
    // text raises nothing. The denied reply is not cut.
    std::size_t wholeAt;
  } cuts[] = {{0x19, request, request.size() - 2},
              {0x1B, granted, granted.size() - 2},
              {0x1C, added, added.size() - 2}};
  for (const auto& c : cuts) {
    for (std::size_t cut = 0; cut < c.wholeAt; ++cut) {
      ASSERT_TRUE(Main->InjectSnac(
          0x13, c.subtype,
          Bytes(c.body.begin(), c.body.begin() + static_cast<std::ptrdiff_t>(cut))));
    }
  }
  EXPECT_TRUE(TakeEvents().empty());
  EXPECT_TRUE(Main->Sent.empty());
}

}  // namespace
}  // namespace pelnor::testing
