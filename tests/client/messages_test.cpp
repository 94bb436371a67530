// Instant messages: what the client sends, what it makes of messages on the
// three channels, the channel-2 acknowledgement, and the small notices.
#include <gtest/gtest.h>

#include "client_fixture.h"

namespace pelnor::testing {
namespace {

using Names = std::vector<std::string>;

// Cookie of every incoming message built here; the acknowledgements in kAckHead echo these eight
// bytes.
const Bytes kCookie = HexBytes("11 22 33 44 00 07 00 00");

// Low byte first: 0x1234 gives 34 12.
Bytes Little16(std::uint16_t v) {
  return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)};
}

// Little-endian length with the terminator counted, the text, the terminator.
Bytes Lnts(const Bytes& text) {
  // "hi" gives 03 00, the two bytes, then 00.
  return Cat({Little16(static_cast<std::uint16_t>(text.size() + 1)), text, Bytes{0}});
}

// Low byte first: 777 (0x309) gives 09 03 00 00.
Bytes Little32(std::uint32_t v) {
  return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
          static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
}

// Four-byte little-endian length with no terminator, then the text: "Contacts" gives 08 00 00 00
// and eight bytes.
Bytes DwStr(const std::string& text) {
  return Cat({Little32(static_cast<std::uint32_t>(text.size())), TextBytes(text)});
}

// The start of SNAC (04,07): cookie, channel, sender, warning level, one user-info TLV.
Bytes Icbm(std::uint16_t channel, const std::string& sender = "777") {
  return Cat({kCookie, Be16(channel), LStr(sender), HexBytes("0000 0001"),
              Tlv(0x0006, HexBytes("00000000"))});
}

// The fixed bytes before the length match the client's own channel-1 send at 678; the length
// counts the charset word and the zero word as well, so "hi" gives 6.
Bytes Channel1(const Bytes& text, std::uint16_t charset) {
  const Bytes data = Cat({HexBytes("0501 0001 01 0101"),
                          Be16(static_cast<std::uint16_t>(text.size() + 4)),
                          Be16(charset), Be16(0), text});
  return Cat({Icbm(1), Tlv(0x0002, data), Tlv(0x000B, {})});
}

// The extension data of a channel-2 message up to the text (47 bytes, then status).
Bytes ExtensionHead(std::uint8_t type, std::uint8_t flags) {
  // The bytes add up to 47; the first word 1b00 is 27 little-endian, and a different value is
  // refused by the test at 808.
  return Cat({HexBytes("1b00 0800"), Bytes(16, 0), HexBytes("0000 03000000 00 fdff 0e00 fdff"),
              Bytes(12, 0), Bytes{type, flags}});
}

// Command 0 is the request the client reads, and 1 is ignored; flagTlv false leaves out the empty
// TLV 0x000F, which the returned away message at 829 does.
Bytes Channel2(const Bytes& extension, std::uint16_t command = 0, bool flagTlv = true) {
  Bytes rendezvous = Cat({Be16(command), kCookie,
                          HexBytes("09461349 4C7F11D1 82224445 53540000"),
                          Tlv(0x000A, HexBytes("0001"))});
  if (flagTlv) rendezvous = Cat({rendezvous, Tlv(0x000F, {})});
  rendezvous = Cat({rendezvous, Tlv(0x2711, extension)});
  return Cat({Icbm(2), Tlv(0x0005, rendezvous), Tlv(0x0003, {})});
}

Bytes Channel4(std::uint8_t type, std::uint8_t flags, const Bytes& text, const Bytes& tail = {}) {
  // The sender goes as a little-endian 777, then type and flags, the Lnts text and any plugin
  // tail.
  return Cat({Icbm(4), Tlv(0x0005, Cat({Little32(777), Bytes{type, flags}, Lnts(text), tail})),
              Tlv(0x0006, {})});
}

// The head of the client's (04,0b) acknowledgement: the cookie, channel 2 and sender "777" of
// Icbm(2), then a closing word.
const std::string kAckHead =
    "00 04 00 0b 00 00 00 00 00 00 11 22 33 44 00 07 00 00 00 02 03 37 37 37 00 03";

std::string AckHex(std::uint8_t type, std::uint8_t flags, const std::string& tail) {
  // The acknowledgement echoes the extension head for the same type and flags, four zero bytes,
  // then a tail that differs per kind.
  return kAckHead + " " + HexOf(ExtensionHead(type, flags)) + " 00 00 00 00 " + tail;
}

class MessageTest : public ClientTest {
 protected:
  // Each test starts logged in with an empty outbox; the size checks below rely on that.
  void SetUp() override { LogIn(); }
};

TEST_F(MessageTest, PlainMessagesGoOnChannelOneWithTheirCharacterSet) {
  Client->SendICQMessage(777, "hi");
  Client->SendICQMessage(777, "\xCF\xF0\xE8");  // Cyrillic in Windows-1251
  ASSERT_EQ(Main->Sent.size(), 2u);
  const std::string head =
      "00 04 00 06 00 00 00 00 00 00 00 00 00 00 00 34 56 78 00 01 03 37 37 37 00 02 ";
  // The length 00 06 is the text plus 4, and ASCII goes with charset 0.
  EXPECT_EQ(Main->Sent[0].Hex(),
            head + "00 0f 05 01 00 01 01 01 01 00 06 00 00 00 00 68 69 00 06 00 00");
  // Windows-1251 text goes with charset 3 and length 7.
  EXPECT_EQ(Main->Sent[1].Hex().substr(head.size()),
            "00 10 05 01 00 01 01 01 01 00 07 00 03 00 00 cf f0 e8 00 06 00 00");
}

TEST_F(MessageTest, NothingIsSentBeforeLogin) {
  MakeClient();
  Client->Login();
  Main->InjectHello();
  Main->TakeSent();
  Client->SendICQMessage(777, "hi");
  Client->SendURL(777, "http://a", "a");
  Client->SendMessageAdvanced(777, "hi", 1, false);
  // The two senders that return a result report false when nothing could be sent.
  EXPECT_FALSE(Client->SendContacts(777, {"1=a"}, 1));
  EXPECT_FALSE(Client->RequestContacts(777, "why", 1));
  Client->TypingNotifications = true;
  Client->SendTypingNotification("777", 2);
  Client->RequestAwayMsg(777, 1, 0xE8);
  Client->SendKeepAlive();
  EXPECT_TRUE(Main->Sent.empty());
}

TEST_F(MessageTest, SendersThatNeedSomethingToSend) {
  // An empty text sends nothing, and typing notifications stay off until TypingNotifications is
  // set.
  Client->SendMessageAdvanced(777, "", 1, false);
  Client->SendTypingNotification("777", 2);  // notifications are off
  EXPECT_TRUE(Main->Sent.empty());
  Client->TypingNotifications = true;
  Client->SendTypingNotification("", 2);
  EXPECT_TRUE(Main->Sent.empty());
  Client->SendTypingNotification("777", 2);
  ASSERT_EQ(Main->Sent.size(), 1u);
  // Eight zero bytes in place of a cookie, channel 1, the UIN, then the type word 2 passed in.
  EXPECT_EQ(Main->Sent[0].BodyHex(), "00 00 00 00 00 00 00 00 00 01 03 37 37 37 00 02");
  Main->TakeSent();
  Client->SendMessageAdvanced(777, "hi", 9, false);
  EXPECT_TRUE(Client->SendContacts(777, {"1=a"}, 1));
  EXPECT_TRUE(Client->RequestContacts(777, "why", 1));
  Client->SendURL(777, "http://a", "a");
  Client->RequestAwayMsg(777, 1, 0xE8);
  // Once logged in, each of the five senders gives one 04/06.
  EXPECT_EQ(SentNames(), (Names{"04/06", "04/06", "04/06", "04/06", "04/06"}));
}

TEST_F(MessageTest, ChannelOneTexts) {
  struct Row {
    const char* name;
    Bytes text;
    std::uint16_t charset;
    const char* expected;  // nullptr: no event
  };
  // Events are always in Windows-1251: UCS-2 and UTF-8 are converted, and 8-bit bytes are kept.
  // The charset word does not decide between UTF-8 and 8-bit; the bytes do. An empty text gives no
  // event.
  const std::vector<Row> rows = {
      {"ASCII", TextBytes("hello"), 0, "Message 777: hello"},
      {"UCS-2", HexBytes("041f 0440"), 2, "Message 777: \xCF\xF0"},
      {"8-bit under set 3", HexBytes("cff0e8e2e5f2"), 3, "Message 777: \xCF\xF0\xE8\xE2\xE5\xF2"},
      {"8-bit under set 0", HexBytes("cff0e8e2e5f2"), 0, "Message 777: \xCF\xF0\xE8\xE2\xE5\xF2"},
      {"UTF-8 under set 0", HexBytes("d09fd180d0b8d0b2d0b5d182"), 0,
       "Message 777: \xCF\xF0\xE8\xE2\xE5\xF2"},
      {"UTF-8 under set 3", HexBytes("d09fd180d0b8d0b2d0b5d182"), 3,
       "Message 777: \xCF\xF0\xE8\xE2\xE5\xF2"},
      // 8-bit capitals with a sign of the upper half are well-formed UTF-8 too.
      {"8-bit, UTF-8 by chance", HexBytes("c5a8"), 0, "Message 777: \xC5\xA8"},
      {"8-bit under set 3, UTF-8 by chance", HexBytes("d0b8 20 c5a8"), 3,
       "Message 777: \xD0\xB8 \xC5\xA8"},
      // "Р» В«" is no writing: a capital, then a sign no text puts after a letter.
      {"UTF-8 under set 3, two signs of one letter", HexBytes("d0bb 20 c2ab"), 3,
       "Message 777: \xEB \xAB"},
      // One UTF-8 letter or sign: its 8-bit reading ("С‘", "в„–") is no writing.
      {"UTF-8 letter yo alone", HexBytes("d191"), 0, "Message 777: \xB8"},
      {"UTF-8 number sign alone", HexBytes("e28496"), 0, "Message 777: \xB9"},
      {"rich text kept", TextBytes("{\\rtf1 hi}"), 0, "Message 777: {\\rtf1 hi}"},
      {"empty", {}, 0, nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_TRUE(Main->InjectSnac(0x04, 0x07, Channel1(row.text, row.charset)));
    const Names expected = row.expected ? Names{row.expected} : Names{};
    EXPECT_EQ(TakeEvents(), expected);
  }
  EXPECT_TRUE(Main->Sent.empty()) << "channel 1 is not acknowledged";
}

TEST_F(MessageTest, ChannelOneWithTwoTextsAndCutShort) {
  Bytes message = Channel1(TextBytes("one"), 0);
  // The second block is built by hand; its length 0007 is the three bytes of "two" plus 4.
  const Bytes second = Tlv(0x0002, HexBytes("0501 0001 01 0101 0007 0000 0000 74776f"));
  message.insert(message.end(), second.begin(), second.end());
  ASSERT_TRUE(Main->InjectSnac(0x04, 0x07, message));
  EXPECT_EQ(TakeEvents(), (Names{"Message 777: one", "Message 777: two"}));

  // Every prefix of a message: never more than the text that is there, never a crash.
  const Bytes whole = Channel1(TextBytes("hello"), 0);
  // Every prefix of the message, the empty one included, may yield at most the start of the text,
  // never other bytes.
  for (std::size_t cut = 0; cut < whole.size(); ++cut) {
    ASSERT_TRUE(Main->InjectSnac(0x04, 0x07, Bytes(whole.begin(), whole.begin() + cut)));
    for (const std::string& event : TakeEvents()) {
      EXPECT_TRUE(std::string("Message 777: hello").starts_with(event)) << event;
    }
  }
}

TEST_F(MessageTest, VersionBlockBeforeTheBodyIsSkipped) {
  // SNAC flag 0x8000: a length-prefixed block comes first.
  ASSERT_TRUE(Main->InjectSnac(0x04, 0x07,
                               Cat({HexBytes("0006 0001 0002 0003"), Channel1(TextBytes("hi"), 0)}),
                               0x8000, 0x80001234));
  EXPECT_EQ(TakeEvents(), Names{"Message 777: hi"});
}

TEST_F(MessageTest, ChannelTwoMessageIsAcknowledgedFirst) {
  std::size_t sentAtEvent = 0;
  Client->OnMessageRecv = [&](void*, const std::string& msg, const std::string& uin) {
    // Records the outbox size when the event fires, so the test can see whether the
    // acknowledgement went first.
    sentAtEvent = Main->Sent.size();
    Events.push_back("Message " + uin + ": " + msg);
  };
  const Bytes extension = Cat({ExtensionHead(0x01, 0x00), HexBytes("0000 0100"),
                               Lnts(HexBytes("d09fd180")), HexBytes("00000000 ffffff00")});
  ASSERT_TRUE(Main->InjectSnac(0x04, 0x07, Channel2(extension)));
  EXPECT_EQ(TakeEvents(), Names{"Message 777: \xCF\xF0"});
  ASSERT_EQ(Main->Sent.size(), 1u);
  // One flap already sent when OnMessageRecv ran: the acknowledgement goes out before the event.
  EXPECT_EQ(sentAtEvent, 1u);
  EXPECT_EQ(Main->Sent[0].Hex(), AckHex(0x01, 0x00, "01 00 00 00 00 00 00 ff ff ff 00"));
}

TEST_F(MessageTest, AwayMessageRequestIsAnsweredWithTheAutoAwayText) {
  Client->AutoAwayMessage = "away";
  const Bytes extension = Cat({ExtensionHead(0xE8, 0x02), HexBytes("0000 0100"),
                               HexBytes("0100 00")});
  ASSERT_TRUE(Main->InjectSnac(0x04, 0x07, Channel2(extension)));
  EXPECT_EQ(TakeEvents(), Names{});
  ASSERT_EQ(Main->Sent.size(), 1u);
  // The reply carries AutoAwayMessage in the same form: 05 00 for the four letters plus the
  // terminator.
  EXPECT_EQ(Main->Sent[0].Hex(), AckHex(0xE8, 0x02, "05 00 61 77 61 79 00"));
}

TEST_F(MessageTest, ChannelTwoThatIsNoRequestIsIgnored) {
  const Bytes extension = Cat({ExtensionHead(0x01, 0x00), HexBytes("0000 0000"),
                               Lnts(TextBytes("hi"))});
  // Command 1 is not a request: no event and no acknowledgement.
  ASSERT_TRUE(Main->InjectSnac(0x04, 0x07, Channel2(extension, 1)));
  // A wrong first-header length: not a message this client reads.
  ASSERT_TRUE(Main->InjectSnac(
      0x04, 0x07, Channel2(Cat({HexBytes("1a00"), Bytes(60, 0), Lnts(TextBytes("hi"))}))));
  EXPECT_EQ(TakeEvents(), Names{});
  EXPECT_TRUE(Main->Sent.empty());
}

TEST_F(MessageTest, ChannelTwoContactsAndReturnedAwayMessage) {
  const Bytes plugin = Cat({ExtensionHead(0x1A, 0x00), HexBytes("0000 0000"), HexBytes("0100 00"),
                            Bytes(20, 0), DwStr("Contacts"), Bytes(4, 0),
                            DwStr("2\xFE" "111\xFE" "Ann\xFE" "222\xFE" "Bob\xFE")});
  ASSERT_TRUE(Main->InjectSnac(0x04, 0x07, Channel2(plugin)));
  EXPECT_EQ(TakeEvents(), Names{"Contacts 777: 111=Ann 222=Bob"});
  EXPECT_EQ(Main->TakeSent().size(), 1u);

  const Bytes away =
      Cat({ExtensionHead(0xE8, 0x03), HexBytes("0000 0100"), Lnts(TextBytes("brb"))});
  // Type 0xE8 with flags 03 and no TLV 0x000F: a returned away message, reported with 232, which
  // is 0xE8.
  ASSERT_TRUE(Main->InjectSnac(0x04, 0x07, Channel2(away, 0, false)));
  EXPECT_EQ(TakeEvents(), Names{"AutoMsg 777 7 232 brb"});
  EXPECT_EQ(Main->TakeSent().size(), 1u);
}

TEST_F(MessageTest, ChannelTwoContactsAsPeersSendThem) {
  // A peer's contacts: plugin header block, 15 bytes, the length of what follows,
  // then the text with its own length. A long list arrives whole.
  std::string text = "20\xFE";
  std::string expected = "Contacts 777:";
  for (int i = 0; i < 20; ++i) {
    const std::string uin = std::to_string(100000000 + i);
    text += uin + '\xFE' + "Name" + std::to_string(i) + '\xFE';
    expected += " " + uin + "=Name" + std::to_string(i);
  }
  const Bytes header = Cat({HexBytes("2A0E7D46 7676D411 BCE60004 AC961EA6 0000"), DwStr("Contacts"),
                            HexBytes("00000000 00010000 00000000 0000 00")});
  const Bytes plugin = Cat({ExtensionHead(0x1A, 0x00), HexBytes("0000 0000"), HexBytes("0100 00"),
                            Little16(static_cast<std::uint16_t>(header.size())), header,
                            Little32(static_cast<std::uint32_t>(text.size() + 4)), DwStr(text)});
  ASSERT_TRUE(Main->InjectSnac(0x04, 0x07, Channel2(plugin)));
  EXPECT_EQ(TakeEvents(), Names{expected});
  EXPECT_EQ(Main->TakeSent().size(), 1u);
}

TEST_F(MessageTest, ChannelTwoFileOffersAndContactRequests) {
  // A file offer is left to the file-transfer glue: reported, not acknowledged.
  const Bytes file = Cat({ExtensionHead(0x03, 0x00), HexBytes("0000 0000"),
                          Lnts(TextBytes("pics")), Bytes(4, 0), Lnts(TextBytes("a.jpg")),
                          Little32(1234)});
  ASSERT_TRUE(Main->InjectSnac(0x04, 0x07, Channel2(file)));
  const Bytes plugin = Cat({ExtensionHead(0x1A, 0x00), HexBytes("0000 0000"), HexBytes("0100 00"),
                            Bytes(20, 0), DwStr("File"), Bytes(19, 0), DwStr("docs"),
                            HexBytes("1388 0000"), Lnts(TextBytes("b.txt")), Little32(99)});
  ASSERT_TRUE(Main->InjectSnac(0x04, 0x07, Channel2(plugin)));
  // Peers count one zero after the name, or two as the direct offers do.
  const Bytes counted2 =
      Cat({ExtensionHead(0x1A, 0x00), HexBytes("0000 0000"), HexBytes("0100 00"), Bytes(20, 0),
           DwStr("File"), Bytes(19, 0), DwStr("docs"), HexBytes("1388 0000"), Little16(7),
           TextBytes("c.txt"), Bytes(2, 0), Little32(0x01020304)});
  ASSERT_TRUE(Main->InjectSnac(0x04, 0x07, Channel2(counted2)));
  EXPECT_EQ(TakeEvents(), (Names{"FTRequest 777 a.jpg 1234", "FTRequest 777 b.txt 99",
                                 "FTRequest 777 c.txt 16909060"}));
  // No file offer is acknowledged.
  EXPECT_TRUE(Main->Sent.empty());

  const Bytes request = Cat({ExtensionHead(0x1A, 0x00), HexBytes("0000 0000"), HexBytes("0100 00"),
                             Bytes(20, 0), DwStr("Request For Contacts"), Bytes(19, 0),
                             DwStr("please")});
  // A request for contacts is acknowledged, unlike file offers.
  ASSERT_TRUE(Main->InjectSnac(0x04, 0x07, Channel2(request)));
  EXPECT_EQ(TakeEvents(), Names{"ContactsRequest 777 please"});
  ASSERT_EQ(Main->Sent.size(), 1u);
  EXPECT_EQ(Main->Sent[0].Hex(), AckHex(0x1A, 0x00, "01 00 00 00 00 00 00 ff ff ff 00"));
}

TEST_F(MessageTest, ChannelFourMessages) {
  ASSERT_TRUE(Main->InjectSnac(0x04, 0x07, Channel4(0x01, 0x00, TextBytes("old"))));
  ASSERT_TRUE(
      Main->InjectSnac(0x04, 0x07, Channel4(0x04, 0x00, TextBytes("site\xFEhttp://x.test"))));
  // Flags in the high byte: no type matches.
  ASSERT_TRUE(Main->InjectSnac(0x04, 0x07, Channel4(0x01, 0x80, TextBytes("flagged"))));
  // An empty text gives no event.
  ASSERT_TRUE(Main->InjectSnac(0x04, 0x07, Channel4(0x01, 0x00, {})));
  // A plugin message that is not an SMS answer.
  ASSERT_TRUE(Main->InjectSnac(
      0x04, 0x07, Channel4(0x1A, 0x00, {}, Cat({Bytes(20, 0), DwStr("Something")}))));
  ASSERT_TRUE(Main->InjectSnac(
      0x04, 0x07,
      Channel4(0x1A, 0x00, {},
               Cat({Bytes(20, 0), DwStr("ICQSMS"), Bytes(7, 0),
                    DwStr("<source>net</source><sender>+1</sender><time>t</time>"
                          "<text>\xD0\x9F</text>")}))));
  ASSERT_TRUE(Main->InjectSnac(
      0x04, 0x07,
      Channel4(0x0D, 0x00,
               TextBytes("Ann\xFE\xFE\xFE" "a@b.test\xFE" "3\xFE" "IP: 1.2.3.4\r\nhello"))));
  EXPECT_EQ(TakeEvents(), (Names{"Message 777: old", "URL 777: site | http://x.test",
                                 "SMS net +1 t \xCF", "WPager Ann | a@b.test | 1.2.3.4 | hello"}));
  EXPECT_TRUE(Main->Sent.empty());
}

TEST_F(MessageTest, AcknowledgementsAndNotices) {
  // A server acknowledgement (04,0c), reported with the 7 from its second word.
  ASSERT_TRUE(Main->InjectSnac(0x04, 0x0C, HexBytes("00000000 00000007 0001 03 373737")));
  // Typing (04,14) is reported with the final word 2.
  ASSERT_TRUE(Main->InjectSnac(0x04, 0x14, HexBytes("00000000 00000000 0001 03 373737 0002")));
  const Bytes advancedAck = Cat({HexBytes("11223344 0009 0000 0002"), LStr("777"),
                                 HexBytes("0003"), Bytes(45, 0), Bytes{0x01, 0x00, 0x04},
                                 Bytes(3, 0), Lnts(TextBytes("busy"))});
  // An advanced acknowledgement is reported with 9 from its header, 4 from the byte after type and
  // flags, and the Lnts text.
  ASSERT_TRUE(Main->InjectSnac(0x04, 0x0B, advancedAck));
  ASSERT_TRUE(Main->InjectSnac(0x03, 0x0C, Cat({LStr("12345"), HexBytes("0000 0000")})));
  ASSERT_TRUE(Main->InjectSnac(0x04, 0x01, HexBytes("0004")));
  // An error on family 0x13 gives no event; only the (04,01) error above is reported.
  ASSERT_TRUE(Main->InjectSnac(0x13, 0x01, HexBytes("0004")));
  EXPECT_EQ(TakeEvents(), (Names{"MsgAck 777 7", "Typing 777 2", "AdvAck 777 9 4 busy",
                                 "Offline 12345", "ICBMError 4"}));
}

TEST_F(MessageTest, ServerDisconnectWhileLoggedIn) {
  ASSERT_TRUE(Main->InjectFlap(4, {}));  // no data: ignored
  // A server keep-alive changes nothing.
  ASSERT_TRUE(Main->InjectFlap(5, {}));
  EXPECT_TRUE(Client->LoggedIn());
  // TLV 9 with code 1 is reported with its text, then the loss.
  ASSERT_TRUE(Main->InjectFlap(4, Tlv(0x0009, HexBytes("0001"))));
  EXPECT_EQ(TakeEvents(),
            (Names{"ServerDisconnect 9 You have been disconnected from the ICQ network because you "
                   "logged on from another location using the same ICQ number",
                   "ConnectionFailed"}));
  EXPECT_FALSE(Main->Connected);
  EXPECT_FALSE(Client->LoggedIn());

  LogIn();
  ASSERT_TRUE(Main->InjectFlap(4, Tlv(0x0009, HexBytes("0002"))));
  // A code with no text is reported by its number.
  EXPECT_EQ(TakeEvents(), (Names{"ServerDisconnect 9 2", "ConnectionFailed"}));
}

}  // namespace
}  // namespace pelnor::testing
