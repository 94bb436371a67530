// Stored (offline) messages through the meta channel: the request, one event per
// stored message, the acknowledgement that deletes them, and replies that are
// cut short or make no sense.
#include <gtest/gtest.h>

#include "client_fixture.h"

namespace pelnor::testing {
namespace {

using Names = std::vector<std::string>;

Bytes Le16(std::uint16_t v) {
  return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)};
}

Bytes Le32(std::uint32_t v) {
  return Cat({Le16(static_cast<std::uint16_t>(v)), Le16(static_cast<std::uint16_t>(v >> 16))});
}

Bytes Lnts(const Bytes& text) {
  return Cat({Le16(static_cast<std::uint16_t>(text.size() + 1)), text, Bytes{0}});
}

// SNAC (15,03) body: TLV 1 holding the chunk length, own UIN, reply type (little-
// endian), the request's sequence, then `data`.
Bytes MetaReply(std::uint16_t replyType, const Bytes& data) {
  const Bytes chunk = Cat({Le32(kOwnUin), Le16(replyType), Le16(2), data});
  return Tlv(0x0001, Cat({Le16(static_cast<std::uint16_t>(chunk.size())), chunk}));
}

struct Stored {
  std::uint32_t from = 777;
  std::uint16_t year = 2010;
  std::uint8_t month = 7, day = 3, hour = 14, minute = 5;
  std::uint8_t type = 1, flags = 0;
  Bytes text = TextBytes("hi");
};

Bytes StoredMessage(const Stored& m) {
  return MetaReply(0x0041, Cat({Le32(m.from), Le16(m.year), Bytes{m.month, m.day, m.hour, m.minute},
                                Bytes{m.type, m.flags}, Lnts(m.text)}));
}

const Bytes kEndOfStored = MetaReply(0x0042, Bytes{0});

// The meta request as the client must send it, after the SNAC header.
std::string MetaRequestBody(std::uint16_t command, std::uint16_t metaSeq) {
  return HexOf(Cat({Tlv(0x0001, Cat({Le16(8), Le32(kOwnUin), Le16(command), Le16(metaSeq)}))}));
}

class OfflineTest : public ClientTest {
 protected:
  void SetUp() override {
    LogIn();
    Client->OnOfflineMsgRecv = [this](void*, icq::TDateTime when, const std::string& msg,
                                      const std::string& uin) {
      Dates.push_back(when);
      Events.push_back("Offline " + uin + ": " + msg);
    };
    Client->OnOfflineURLRecv = [this](void*, icq::TDateTime when, const std::string& description,
                                      const std::string& url, const std::string& uin) {
      Dates.push_back(when);
      Events.push_back("OfflineURL " + uin + ": " + description + " | " + url);
    };
  }

  bool Inject(const Bytes& body) { return Main->InjectSnac(0x15, 0x03, body); }

  std::vector<icq::TDateTime> Dates;
};

TEST_F(OfflineTest, TheRequestGoesOnlyWhenLoggedInAndCountsTheMetaSequence) {
  Client->RequestOfflineMessages();
  Client->RequestOfflineMessages();
  ASSERT_EQ(Main->Sent.size(), 2u);
  EXPECT_EQ(Main->Sent[0].Hex().substr(0, 29), "00 15 00 02 00 00 00 01 00 02");
  EXPECT_EQ(Main->Sent[0].BodyHex(), MetaRequestBody(0x003C, 2));
  EXPECT_EQ(Main->Sent[1].BodyHex(), MetaRequestBody(0x003C, 3));

  MakeClient();
  Client->RequestOfflineMessages();  // idle
  Client->Login();
  Client->RequestOfflineMessages();  // right after Login
  ASSERT_TRUE(Main->InjectHello());
  Main->TakeSent();
  Client->RequestOfflineMessages();  // in the middle of the login
  EXPECT_TRUE(Main->Sent.empty());
}

TEST_F(OfflineTest, StoredMessagesInOrderThenOneDeletion) {
  Client->RequestOfflineMessages();
  Main->TakeSent();
  for (const char* text : {"one", "two", "three"}) {
    Stored m;
    m.text = TextBytes(text);
    ASSERT_TRUE(Inject(StoredMessage(m)));
  }
  EXPECT_TRUE(Main->Sent.empty());
  EXPECT_FALSE(Client->OfflineMessagesDeleted());
  ASSERT_TRUE(Inject(kEndOfStored));
  EXPECT_TRUE(Client->OfflineMessagesDeleted());
  EXPECT_EQ(TakeEvents(), (Names{"Offline 777: one", "Offline 777: two", "Offline 777: three"}));
  // The meta sequence runs on for the deletion.
  ASSERT_EQ(Main->Sent.size(), 1u);
  EXPECT_TRUE(Main->Sent[0].IsSnac(0x15, 0x02));
  EXPECT_EQ(Main->Sent[0].BodyHex(), MetaRequestBody(0x003E, 3));
  Main->TakeSent();
  Client->RequestOfflineMessages();
  EXPECT_EQ(Main->TakeSent().at(0).BodyHex(), MetaRequestBody(0x003C, 4));

  // A server with nothing stored answers with the end alone: deleted, nothing raised.
  ASSERT_TRUE(Inject(kEndOfStored));
  EXPECT_TRUE(TakeEvents().empty());
  EXPECT_EQ(Main->TakeSent().size(), 1u);
  EXPECT_TRUE(Client->LoggedIn());
  // A new session has deleted nothing yet.
  Client->Login();
  EXPECT_FALSE(Client->OfflineMessagesDeleted());
}

TEST_F(OfflineTest, DateAndTimeAsSent) {
  ASSERT_TRUE(Inject(StoredMessage({})));
  Stored leap;
  leap.year = 2012;
  leap.month = 2;
  leap.day = 29;
  leap.hour = 0;
  leap.minute = 0;
  ASSERT_TRUE(Inject(StoredMessage(leap)));
  // Fields that form no date still deliver the message, dated 0.
  for (const auto& bad : {std::array<std::uint8_t, 4>{0, 1, 0, 0},
                          {1, 32, 0, 0},
                          {2, 30, 0, 0},
                          {1, 1, 24, 0},
                          {13, 1, 0, 60}}) {
    Stored m;
    m.month = bad[0];
    m.day = bad[1];
    m.hour = bad[2];
    m.minute = bad[3];
    ASSERT_TRUE(Inject(StoredMessage(m)));
  }
  ASSERT_EQ(Dates.size(), 7u);
  EXPECT_DOUBLE_EQ(Dates[0], 40362.0 + (14 * 60 + 5) / 1440.0);  // 2010-07-03 14:05:00
  EXPECT_DOUBLE_EQ(Dates[1], 40968.0);                           // 2012-02-29
  for (std::size_t i = 2; i < Dates.size(); ++i) EXPECT_EQ(Dates[i], 0.0) << i;
  EXPECT_EQ(TakeEvents().size(), 7u);
}

TEST_F(OfflineTest, MessageTypesAndTexts) {
  struct Row {
    const char* name;
    std::uint8_t type, flags;
    Bytes text;
    Names expected;
  };
  const std::vector<Row> rows = {
      {"plain", 1, 0, TextBytes("hello"), {"Offline 777: hello"}},
      {"empty text still raised", 1, 0, {}, {"Offline 777: "}},
      {"8-bit Cyrillic", 1, 0, HexBytes("cff0e8e2e5f2"), {"Offline 777: \xCF\xF0\xE8\xE2\xE5\xF2"}},
      {"stored as UTF-8",
       1,
       0,
       HexBytes("d09fd180d0b8d0b2d0b5d182"),
       {"Offline 777: \xCF\xF0\xE8\xE2\xE5\xF2"}},
      // 8-bit capitals with a sign of the upper half are well-formed UTF-8 too.
      {"8-bit, UTF-8 by chance",
       1,
       0,
       HexBytes("c5a8 20 c2bb"),
       {"Offline 777: \xC5\xA8 \xC2\xBB"}},
      {"URL",
       4,
       0,
       Cat({TextBytes("site"), Bytes{0xFE}, TextBytes("http://a")}),
       {"OfflineURL 777: site | http://a"}},
      {"URL without separator", 4, 0, TextBytes("http://a"), {"OfflineURL 777:  | http://a"}},
      {"web pager",
       13,
       0,
       Cat({TextBytes("Ann"), Bytes{0xFE, 0xFE, 0xFE}, TextBytes("a@b.c"), Bytes{0xFE},
            TextBytes("3"), Bytes{0xFE}, TextBytes("IP: 10.0.0.1\r\nhello")}),
       {"WPager Ann | a@b.c | 10.0.0.1 | hello"}},
      {"type 2", 2, 0, TextBytes("x"), {}},
      {"plain with flags", 1, 1, TextBytes("x"), {}},
  };
  for (const Row& row : rows) {
    Stored m;
    m.type = row.type;
    m.flags = row.flags;
    m.text = row.text;
    ASSERT_TRUE(Inject(StoredMessage(m)));
    EXPECT_EQ(TakeEvents(), row.expected) << row.name;
  }
  Client->ConvertToPlaintext = true;
  Stored rtf;
  rtf.text = TextBytes("{\\rtf1 hi}");
  ASSERT_TRUE(Inject(StoredMessage(rtf)));
  EXPECT_EQ(TakeEvents(), Names{"Offline 777: hi"});
  EXPECT_TRUE(Main->Sent.empty());
}

TEST_F(OfflineTest, MalformedRepliesRaiseNothingAndTheSessionGoesOn) {
  const Bytes whole = StoredMessage({});
  // Every cut of a stored message into its text: nothing raised from what is
  // not there (without only its terminating zero, the text is whole).
  for (std::size_t cut = 0; cut + 1 < whole.size(); ++cut) {
    ASSERT_TRUE(Inject(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut))));
  }
  // Every cut of the end marker before its reply type: no deletion.
  for (std::size_t cut = 0; cut < 12; ++cut) {
    ASSERT_TRUE(Inject(
        Bytes(kEndOfStored.begin(), kEndOfStored.begin() + static_cast<std::ptrdiff_t>(cut))));
  }
  Bytes shortTlv = whole;  // TLV 1 says two bytes less than it carries
  shortTlv[3] = static_cast<std::uint8_t>(shortTlv[3] - 2);
  Bytes longText = whole;  // the text's length runs past the packet
  longText[longText.size() - 4] = 0x40;
  const Bytes wrongTlv = Cat({Be16(2), Bytes(whole.begin() + 2, whole.end())});
  for (const Bytes& bad : {shortTlv, longText, wrongTlv, MetaReply(0x0043, Bytes(20, 1)),
                           MetaReply(0x07DA, HexBytes("0200 c800 0a")),
                           MetaReply(0x07DA, HexBytes("0200")), MetaReply(0x07DA, {}), Bytes{}}) {
    ASSERT_TRUE(Inject(bad));
  }
  EXPECT_TRUE(TakeEvents().empty());
  EXPECT_TRUE(Main->Sent.empty());
  EXPECT_TRUE(Client->LoggedIn());

  ASSERT_TRUE(Inject(whole));
  ASSERT_TRUE(
      Main->InjectSnac(0x04, 0x07,
                       Cat({HexBytes("1122334400070000 0004"), LStr("778"), HexBytes("0000 0000"),
                            Tlv(0x0005, Cat({Le32(778), Bytes{1, 0}, Lnts(TextBytes("live"))}))})));
  EXPECT_EQ(TakeEvents(), (Names{"Offline 777: hi", "Message 778: live"}));
}

TEST_F(OfflineTest, ATextWithoutItsTerminatingZeroIsDeliveredBeforeTheDeletion) {
  // The length counts a zero that the record does not hold: the text ends at
  // the record's end and is whole.
  const Bytes record = Cat({Le32(777), Le16(2010), Bytes{7, 3, 14, 5}, Bytes{1, 0}});
  ASSERT_TRUE(Inject(MetaReply(0x0041, Cat({record, Le16(6), TextBytes("hello")}))));
  // A text that ends before its length says is cut short: dropped.
  ASSERT_TRUE(Inject(MetaReply(0x0041, Cat({record, Le16(7), TextBytes("hello")}))));
  ASSERT_TRUE(Inject(kEndOfStored));
  EXPECT_EQ(TakeEvents(), Names{"Offline 777: hello"});
  EXPECT_EQ(Main->TakeSent().size(), 1u);
}

TEST_F(OfflineTest, AHandlerMayFreeTheClient) {
  Client->OnOfflineMsgRecv = [this](void*, icq::TDateTime, const std::string&, const std::string&) {
    Client.reset();
  };
  EXPECT_FALSE(Inject(StoredMessage({})));
  EXPECT_EQ(Client, nullptr);
}

}  // namespace
}  // namespace pelnor::testing
