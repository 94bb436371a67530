// The directory through the meta channel: what each request sends, how every
// reply subtype becomes its event field by field (Cyrillic and code tables
// included), replies that are cut short or lie about their counts, and the
// registration of a new account on a connection of its own.
#include <gtest/gtest.h>

#include "client_fixture.h"
#include "directory_events.h"

namespace pelnor::testing {
namespace {

using Names = std::vector<std::string>;

Bytes Le16(std::uint16_t v) {
  return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)};
}
Bytes Le32(std::uint32_t v) {
  return Cat({Le16(static_cast<std::uint16_t>(v)), Le16(static_cast<std::uint16_t>(v >> 16))});
}
// Length counting the terminating zero, the text, the zero.
Bytes Lnts(std::string_view text) {
  return Cat({Le16(static_cast<std::uint16_t>(text.size() + 1)), TextBytes(text), Bytes{0}});
}
Bytes Byte(std::uint8_t v) {
  return {v};
}

// Body of (15,03) reply 0x07DA for the own account.
Bytes MetaReply(std::uint16_t sequence, std::uint16_t subtype, const Bytes& data) {
  const Bytes rest = Cat({Le32(kOwnUin), Le16(0x07DA), Le16(sequence), Le16(subtype), data});
  return Tlv(1, Cat({Le16(static_cast<std::uint16_t>(rest.size())), rest}));
}

const std::string kIvan = "\xC8\xE2\xE0\xED";            // Иван
const std::string kMoscow = "\xCC\xEE\xF1\xEA\xE2\xE0";  // Москва
const std::string kAbout = "\xCF\xF0\xE8\xE2\xE5\xF2!";  // Привет!

// After the time zone, as servers of today send it: authorization (1: not
// required), web-aware, direct-connection permissions, publish e-mail (0:
// published).
Bytes GeneralData(const std::string& nick, const Bytes& tail = HexBytes("01 00 01 00")) {
  return Cat({Byte(0x0A), Lnts(nick), Lnts(kIvan), Lnts("Petrov"), Lnts("ivan@example.org"),
              Lnts(kMoscow), Lnts("MSK"), Lnts("+7 495"), Lnts("fax"), Lnts("Tverskaya 1"),
              Lnts("+7 916"), Lnts("101000"), Le16(7), Byte(3), tail});
}

// Every reply of this file that raises an event when whole: subtype and data.
const std::vector<std::pair<std::uint16_t, Bytes>> kWholeReplies = {
    {0x00C8, GeneralData("vanya")},
    {0x00D2, Cat({Byte(0x0A), Lnts("Kazan"), Lnts("TAT"), Lnts("1"), Lnts("2"), Lnts("Lenina 2"),
                  Lnts("420000"), Le16(7), Lnts("Acme"), Lnts("R&D"), Lnts("engineer"), Le16(5),
                  Lnts("acme.example")})},
    {0x00DC, Cat({Byte(0x0A), Le16(33), Byte(2), Lnts("home.example"), Le16(1990), Byte(7),
                  Byte(14), Byte(38), Byte(12), Byte(0)})},
    {0x00E6, Cat({Byte(0x0A), Lnts(kAbout)})},
    {0x00EB, Cat({Byte(0x0A), Byte(2), Byte(0), Lnts("a@x.org"), Byte(1), Lnts("b@x.org")})},
    {0x00F0, Cat({Byte(0x0A), Byte(2), Le16(100), Lnts("chess"), Le16(113), Lnts("jazz")})},
    {0x00FA, Cat({Byte(0x0A), Byte(1), Le16(302), Lnts("MSU"), Byte(1), Le16(217), Lnts("IEEE")})},
    {0x0104,
     Cat({Byte(0x0A), Lnts("vanya"), Lnts(kIvan), Lnts("Petrov"), Lnts("i@x.org"), Byte(0)})},
    {0x01A4, Cat({Byte(0x0A), Le16(0), Le32(777), Lnts("vanya"), Lnts(kIvan), Lnts("Petrov"),
                  Lnts("i@x.org"), Byte(1), Le16(1), Byte(2), Byte(33)})},
    {0x0366, Cat({Byte(0x0A), Le32(888)})},
    {0x0064, Byte(0x0A)},
    {0x0096, Cat({Byte(0x0A), Bytes(12, 0), Le16(53),
                  TextBytes("<source>gw</source><deliverable>Yes</deliverable><x/>")})},
};

class DirectoryTest : public ClientTest {
 protected:
  DirectoryTest() { RecordDirectory(); }

  void RecordDirectory() { RecordDirectoryEvents(*Client, Events); }

  bool Reply(std::uint16_t sequence, std::uint16_t subtype, const Bytes& data) {
    return Main->InjectSnac(0x15, 0x03, MetaReply(sequence, subtype, data));
  }

  // The meta requests sent since the last call, as "subcommand payload" hex
  // (what follows the envelope's sequence number).
  Names Requests() {
    Names out;
    for (const SentFlap& flap : Main->TakeSent()) {
      const Bytes body = flap.Body();
      if (!flap.IsSnac(0x15, 0x02) || body.size() < 14) {
        out.push_back(flap.Name());
        continue;
      }
      out.push_back(HexOf(Bytes(body.begin() + 14, body.end())));
    }
    return out;
  }
};

std::string Hex(std::string_view text) {
  return HexOf(text);
}

TEST_F(DirectoryTest, RequestsCarryTheirArgumentsAndNeedTheSession) {
  struct Case {
    std::string name;
    std::function<void(icq::TICQClient&)> call;
    // Hex parts of the payload: the first at its start, each next one later on.
    Names parts;
  };
  const std::vector<Case> cases = {
      {"info", [](auto& c) { c.RequestInfo(777); }, {"b2 04 09 03 00 00"}},
      {"short info", [](auto& c) { c.RequestInfoShort(777); }, {"ba 04 09 03 00 00"}},
      {"by UIN", [](auto& c) { c.SearchByUIN(777); }, {"69 05 36 01 04 00 09 03 00 00"}},
      {"by mail", [](auto& c) { c.SearchByMail("a@b"); }, {"73 05 5e 01 06 00 04 00 61 40 62 00"}},
      // First, last, nick, e-mail, each only when given.
      {"by name",
       [](auto& c) { c.SearchByName("A", "", "n", ""); },
       {"5f 05 40 01 04 00 02 00 41 00 54 01 04 00 02 00 6e 00"}},
      {"random", [](auto& c) { c.SearchRandom(3); }, {"4e 07 03 00"}},
      // Country, language, occupation, organization and past as codes.
      {"white pages",
       [](auto& c) {
         c.SearchWhitePages("", "", "", "", 0, 0, 0, "Russian", "", "Russia", "", "", "",
                            "Computers", "Union", "", "College", "", "", false);
       },
       {"5f 05 a4 01 02 00 07 00 86 01 02 00 26 00 cc 01 02 00 05 00 d6 01", "d9 00 00 00 fe 01",
        "2e 01 00 00"}},
      // The state is cut to three letters.
      {"general",
       [](auto& c) {
         c.SetSelfInfoGeneral("n", "", "", "", "", "Moscow", "", "", "", "", "", 7, 3, true);
       },
       {"3a 0c 54 01 04 00 02 00 6e 00", "9a 01 06 00 04 00 4d 6f 73 00",
        "a4 01 02 00 07 00 16 03 01 00 03"}},
      {"more",
       [](auto& c) { c.SetSelfInfoMore(33, 2, "", 1990, 7, 14, "English", "", "x"); },
       {"3a 0c 72 01 02 00 21 00 3a 02 06 00 c6 07 07 00 0e 00 86 01 02 00 0c 00 86 01 02 00 00 00 "
        "86 01 02 00 00 00 13 02 03 00 01 00 00 7c 01 01 00 02"}},
      {"about", [](auto& c) { c.SetSelfInfoAbout("hi"); }, {"3a 0c 58 02 05 00 03 00 68 69 00"}},
      {"full",
       [](auto& c) {
         c.SetSelfInfo("n", "", "", "", "", "", "", "", "", "", "", 0, 0, false, 0, 0, "", 0, 0, 0,
                       "", "", "", "me", true, true);
       },
       {"3a 0c 54 01 04 00 02 00 6e 00",
        "58 02 05 00 03 00 6d 65 00 f8 02 01 00 00 0c 03 01 00 01"}},
      {"password", [](auto& c) { c.ChangePassword("pw"); }, {"2e 04 03 00 70 77 00"}},
      {"password bytes",
       [](auto& c) { c.ChangePasswordPtr("\x01\x00\x02", 3); },
       {"2e 04 04 00 01 00 02 00"}},
      {"no password bytes", [](auto& c) { c.ChangePasswordPtr(nullptr, 5); }, {"2e 04 00 00"}},
      {"permissions",
       [](auto& c) { c.SetAuthorization(true, false); },
       {"3a 0c f8 02 01 00 00 0c 03 01 00 00"}},
      {"unregister", [](auto& c) { c.UnregisterUIN("pw"); }, {"c4 04 39 30 00 00 03 00 70 77 00"}},
      // The text in UTF-8, the code page of the 8-bit texts.
      {"SMS",
       [](auto& c) { c.SendSMS("+79161234567", "\xEF\xF0\xE8\xE2\xE5\xF2"); },
       {"82 14 00 01 00 16",
        Hex("<destination>+79161234567</destination><text>\xD0\xBF\xD1\x80\xD0\xB8\xD0\xB2\xD0"
            "\xB5\xD1\x82</text><codepage>1251</codepage><senders_UIN>12345</senders_UIN>")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MakeClient();
    c.call(*Client);
    EXPECT_TRUE(Main->TakeSent().empty());
    LogIn();
    c.call(*Client);
    const Names sent = Requests();
    ASSERT_EQ(sent.size(), 1u);
    const std::string& got = sent[0];
    std::size_t at = 0;
    for (std::size_t i = 0; i < c.parts.size(); ++i) {
      const std::string& part = c.parts[i];
      const std::size_t found =
          i == 0 ? (got.rfind(part, 0) == 0 ? 0 : std::string::npos) : got.find(part, at);
      ASSERT_NE(found, std::string::npos) << "expected " << part << "\n in " << got;
      at = found + part.size();
    }
  }
}

TEST_F(DirectoryTest, NothingIsSentForAnEmptySmsText) {
  LogIn();
  Client->SendSMS("+79161234567", "");
  EXPECT_TRUE(Main->TakeSent().empty());
}

TEST_F(DirectoryTest, AnSmsTooBigForAPacketIsReportedNotSent) {
  LogIn();
  Client->SendSMS("+79161234567", std::string(9000, 'a'));
  EXPECT_TRUE(Main->TakeSent().empty());
  EXPECT_EQ(TakeEvents(),
            Names{"Error 2 Could not send data: the request does not fit one packet"});
}

TEST_F(DirectoryTest, FullInformationComesFieldByFieldUnderTheRequestedUin) {
  LogIn();
  Client->RequestInfo(777);  // meta sequence 2
  Client->RequestInfo(888);  // meta sequence 3
  Main->TakeSent();
  // Answered in reverse order; each keeps the UIN of its own request.
  ASSERT_TRUE(Reply(3, 0x00C8, GeneralData("other")));
  for (const auto& [subtype, data] : kWholeReplies) {
    if (subtype >= 0x00C8 && subtype <= 0x00FA) {
      ASSERT_TRUE(Reply(2, subtype, data));
    }
  }
  EXPECT_EQ(
      TakeEvents(),
      (Names{
          "General 888: other|" + kIvan + "|Petrov|ivan@example.org|" + kMoscow +
              "|MSK|+7 495|fax|Tverskaya 1|+7 916|101000|Russia|3|published",
          "General 777: vanya|" + kIvan + "|Petrov|ivan@example.org|" + kMoscow +
              "|MSK|+7 495|fax|Tverskaya 1|+7 916|101000|Russia|3|published",
          "Work 777: Kazan|TAT|1|2|Lenina 2|420000|Russia|Acme|R&D|engineer|Computers|acme.example",
          "More 777: 33|2|home.example|1990|7|14|Russian|English|",
          "About 777: " + kAbout,
          "Emails 777: a@x.org|b@x.org",
          "Interests 777: Art=chess|Music=jazz",
          "Background 777: College=MSU / Union=IEEE",
      }));
  // A reply to no request of ours has no UIN; a failed one raises nothing.
  ASSERT_TRUE(Reply(9, 0x00E6, Cat({Byte(0x0A), Lnts("x")})));
  ASSERT_TRUE(Reply(2, 0x00C8, Byte(0x32)));
  EXPECT_EQ(TakeEvents(), Names{"About : x"});
}

TEST_F(DirectoryTest, ShortInformationFoundOrNot) {
  LogIn();
  Client->RequestInfoShort(777);  // 2
  Client->RequestInfoShort(888);  // 3
  ASSERT_TRUE(Reply(2, 0x0104, kWholeReplies[7].second));
  ASSERT_TRUE(Reply(3, 0x0104, Byte(0x32)));
  // Each request is answered once: a repeat has no UIN any more.
  ASSERT_TRUE(Reply(3, 0x0104, Byte(0x32)));
  EXPECT_EQ(TakeEvents(),
            (Names{"Short 777: vanya|" + kIvan + "|Petrov|i@x.org|found|auth",
                   "Short 888: ||||not found|no auth", "Short : ||||not found|no auth"}));
  // Authorization byte 1: none needed.
  Bytes open = kWholeReplies[7].second;
  open.back() = 1;
  ASSERT_TRUE(Reply(4, 0x0104, open));
  EXPECT_EQ(TakeEvents(), (Names{"Short : vanya|" + kIvan + "|Petrov|i@x.org|found|no auth"}));
}

TEST_F(DirectoryTest, SearchResultsTellTheLastOneAndNotFound) {
  LogIn();
  Bytes last = kWholeReplies[8].second;
  last[last.size() - 5] = 0;  // authorization byte 0: asks for authorization
  ASSERT_TRUE(Reply(2, 0x01A4, kWholeReplies[8].second));
  ASSERT_TRUE(Reply(2, 0x01AE, last));
  ASSERT_TRUE(Reply(3, 0x01AE, Byte(0x32)));
  ASSERT_TRUE(Reply(4, 0x0366, kWholeReplies[9].second));
  ASSERT_TRUE(Reply(5, 0x0366, Byte(0x32)));
  EXPECT_EQ(TakeEvents(), (Names{
                              "Found 777: vanya|" + kIvan + "|Petrov|i@x.org|1|2|33|more|no auth",
                              "Found 777: vanya|" + kIvan + "|Petrov|i@x.org|1|2|33|complete|auth",
                              "NotFound",
                              "Found 888: ||||0|0|0|complete|no auth",
                              "NotFound",
                          }));
}

TEST_F(DirectoryTest, ChangesOfTheOwnDetailsAreConfirmedOrRefused) {
  LogIn();
  for (const std::uint16_t subtype : {0x0064, 0x0078, 0x0082, 0x00AA}) {
    ASSERT_TRUE(Reply(2, subtype, Byte(0x0A)));
    ASSERT_TRUE(Reply(2, subtype, Byte(0x32)));
  }
  ASSERT_TRUE(Reply(2, 0x00A0, {}));
  ASSERT_TRUE(Reply(2, 0x0C3F, Byte(0x0A)));
  EXPECT_EQ(TakeEvents(), (Names{"InfoChanged 0 ok", "InfoChanged 0 failed", "InfoChanged 1 ok",
                                 "InfoChanged 1 failed", "InfoChanged 2 ok", "InfoChanged 2 failed",
                                 "InfoChanged 3 ok", "InfoChanged 3 failed", "AuthorizationChanged",
                                 "AuthorizationChanged"}));
}

TEST_F(DirectoryTest, DeletingTheAccountSaysGoodbyeAndABadPasswordKeepsTheSession) {
  LogIn();
  ASSERT_TRUE(Reply(2, 0x00B4, Byte(0x14)));
  ASSERT_TRUE(Reply(2, 0x00B4, Byte(0x32)));
  EXPECT_EQ(TakeEvents(), Names{"UnregisterBadPassword"});
  EXPECT_TRUE(Main->TakeSent().empty());
  EXPECT_TRUE(Client->LoggedIn());

  ASSERT_TRUE(Reply(3, 0x00B4, Byte(0x0A)));
  EXPECT_EQ(TakeEvents(), Names{"Unregistered"});
  EXPECT_EQ(SentNames(), Names{"ch4"});
}

TEST_F(DirectoryTest, SmsReceiptsAndRefusals) {
  LogIn();
  ASSERT_TRUE(Reply(2, 0x0096, kWholeReplies[11].second));
  const std::string receipt =
      "<source>ICQ</source><deliverable>yes</deliverable><network>Beeline</network>"
      "<message_id>42</message_id>";
  ASSERT_TRUE(Reply(3, 0x0096,
                    Cat({Byte(0x0A), Bytes(12, 0), Le16(static_cast<std::uint16_t>(receipt.size())),
                         TextBytes(receipt)})));
  ASSERT_TRUE(Reply(4, 0x0001, {}));
  // Deliverable only for exactly "Yes".
  EXPECT_EQ(TakeEvents(), (Names{"SMSAck gw|||deliverable", "SMSAck ICQ|Beeline|42|not deliverable",
                                 "SMSRefused"}));
}

TEST_F(DirectoryTest, ABackgroundEndCodeEndsTheReplyWithoutAnEvent) {
  LogIn();
  ASSERT_TRUE(Reply(2, 0x00FA, Cat({Byte(0x0A), Byte(1), Le16(0x1FFF), Lnts("x"), Byte(0)})));
  ASSERT_TRUE(Reply(2, 0x00FA, Cat({Byte(0x0A), Byte(0), Byte(1), Le16(0x2000), Lnts("x")})));
  ASSERT_TRUE(Reply(2, 0x00FA, Cat({Byte(0x0A), Byte(0), Byte(0)})));
  EXPECT_EQ(TakeEvents(), Names{"Background :  / "});
}

// Every reply cut anywhere, or whose TLV says it ends there, raises nothing,
// and nothing is read past its end (the sanitizer builds watch that).
TEST_F(DirectoryTest, RepliesCutShortRaiseNothing) {
  LogIn();
  Client->RequestInfo(777);
  Client->RequestInfoShort(777);
  for (const auto& [subtype, data] : kWholeReplies) {
    SCOPED_TRACE(subtype);
    const Bytes whole = MetaReply(2, subtype, data);
    // From the subtype on (the result byte is where a reply starts to count).
    const std::size_t first = 4 + 2 + 4 + 2 + 2 + 2;
    // The general reply's flags after the time zone may end early (older servers).
    const std::size_t flags = subtype == 0x00C8 ? 4 : 0;
    for (std::size_t length = first; length + flags < whole.size(); ++length) {
      ASSERT_TRUE(Main->InjectSnac(
          0x15, 0x03, Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length))));
      // The same bytes and more, but TLV 1 ends there.
      Bytes claimed = whole;
      const auto tlvLength = static_cast<std::uint16_t>(length - 4);
      claimed[2] = static_cast<std::uint8_t>(tlvLength >> 8);
      claimed[3] = static_cast<std::uint8_t>(tlvLength);
      ASSERT_TRUE(Main->InjectSnac(0x15, 0x03, claimed));
      ASSERT_EQ(TakeEvents(), Names{}) << "cut at " << length;
    }
    ASSERT_TRUE(Main->InjectSnac(0x15, 0x03, whole));
    EXPECT_EQ(TakeEvents().size(), 1u);
  }
}

TEST_F(DirectoryTest, CountsLargerThanTheDataRaiseNothing) {
  LogIn();
  Client->RequestInfo(777);
  ASSERT_TRUE(Reply(2, 0x00EB, Cat({Byte(0x0A), Byte(5), Byte(0), Lnts("a@x.org")})));
  ASSERT_TRUE(Reply(2, 0x00F0, Cat({Byte(0x0A), Byte(200), Le16(100), Lnts("chess")})));
  ASSERT_TRUE(Reply(2, 0x00FA, Cat({Byte(0x0A), Byte(1), Le16(302), Lnts("MSU"), Byte(3)})));
  // A text length past the end of the packet.
  ASSERT_TRUE(Reply(2, 0x00E6, Cat({Byte(0x0A), Le16(0xFFFF), TextBytes("abc")})));
  ASSERT_TRUE(Reply(2, 0x0096, Cat({Byte(0x0A), Bytes(12, 0), Le16(500), TextBytes("<a/>")})));
  EXPECT_EQ(TakeEvents(), Names{});
}

// ---- Registration ----

class RegistrationTest : public DirectoryTest {
 protected:
  void StartRegistration() {
    Client->ConnectionTimeout = 30;
    Client->RegisterNewUIN("n3wpass");
    ASSERT_TRUE(Main->Connected);
    ASSERT_EQ(Main->Hosts, Names{"login.test:5190"});
    ASSERT_TRUE(Client->Watchdog().IsArmed());
    ASSERT_TRUE(Main->InjectHello());
    const std::vector<SentFlap> sent = Main->TakeSent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].Name() + " " + sent[0].Hex(), "ch1 00 00 00 01");
    ASSERT_TRUE(sent[1].IsSnac(0x17, 0x04));
    // TLV 1: its fixed 40 bytes, then the password (length with the zero).
    const std::string body = sent[1].BodyHex();
    EXPECT_EQ(body.substr(0, 12 * 3 - 1), "00 01 00 3a 00 00 00 00 28 00 03 00");
    EXPECT_NE(body.find("08 00 6e 33 77 70 61 73 73 00"), std::string::npos) << body;
  }
};

TEST_F(RegistrationTest, TheNewUinIsReportedAndTheWatchdogStops) {
  StartRegistration();
  const Bytes reply = Cat({Bytes(42, 0x11), Le32(700001), Le32(0x279E)});
  ASSERT_TRUE(Main->InjectSnac(0x17, 0x05, Tlv(1, reply)));
  EXPECT_EQ(TakeEvents(), Names{"NewUIN 700001"});
  EXPECT_FALSE(Client->Watchdog().IsArmed());
  // The connection stays; a second hello registers nothing more.
  EXPECT_TRUE(Main->Connected);
  ASSERT_TRUE(Main->InjectHello());
  EXPECT_TRUE(Main->TakeSent().empty());
  EXPECT_FALSE(Client->LoggedIn());
}

TEST_F(RegistrationTest, ARefusalOrAnUnreadableAnswerIsReported) {
  StartRegistration();
  ASSERT_TRUE(Main->InjectSnac(0x17, 0x01, Be16(2)));
  EXPECT_EQ(TakeEvents(), Names{"NewUINRefused"});
  EXPECT_FALSE(Client->Watchdog().IsArmed());

  MakeClient();
  RecordDirectory();
  StartRegistration();
  ASSERT_TRUE(Main->InjectSnac(0x17, 0x05, Tlv(1, Bytes(30, 0))));
  EXPECT_EQ(TakeEvents(), Names{"NewUINRefused"});
}

TEST_F(RegistrationTest, AConnectionLostBeforeTheAnswerFails) {
  StartRegistration();
  ASSERT_TRUE(Main->InjectDisconnect());
  EXPECT_EQ(TakeEvents(), Names{"ConnectionFailed"});

  MakeClient();
  RecordDirectory();
  StartRegistration();
  Client->Watchdog().Timer();
  EXPECT_EQ(TakeEvents(), (Names{"Error 5 Connection timed out", "ConnectionFailed"}));
}

TEST_F(RegistrationTest, TheServersGoodbyeAfterTheAnswerIsANormalClose) {
  StartRegistration();
  ASSERT_TRUE(Main->InjectSnac(0x17, 0x05, Tlv(1, Cat({Bytes(42, 0), Le32(700003)}))));
  ASSERT_TRUE(Main->InjectFlap(4, {}));
  ASSERT_TRUE(Main->InjectFlap(4, Tlv(0x0009, Be16(1))));
  EXPECT_EQ(TakeEvents(), Names{"NewUIN 700003"});
  EXPECT_FALSE(Main->Connected);
  // Before the answer, the same goodbye is a failed registration.
  MakeClient();
  RecordDirectory();
  StartRegistration();
  ASSERT_TRUE(Main->InjectFlap(4, Tlv(0x0009, Be16(1))));
  EXPECT_EQ(TakeEvents(), Names{"ConnectionFailed"});
}

TEST_F(RegistrationTest, ALaterLoginEndsTheRegistration) {
  StartRegistration();
  ASSERT_TRUE(Main->InjectSnac(0x17, 0x05, Tlv(1, Cat({Bytes(42, 0), Le32(700002)}))));
  TakeEvents();
  LogIn();
  EXPECT_TRUE(Client->LoggedIn());
}

TEST_F(DirectoryTest, ThePublishFlagIsReadWhereEachServerPutsIt) {
  LogIn();
  struct Row {
    const char* tail;
    const char* publish;
  } rows[] = {
      // Today: authorization, web-aware, permissions, then the flag, 0 when the
      // address is published and 1 when it is not (as the request sets it).
      {"01 00 01 00", "published"},
      {"01 00 01 01", "hidden"},
      {"00 01 00 00", "published"},  // the other bytes are no publish flag
      {"00 00 00 01", "hidden"},
      {"01 01 01 02", "hidden"},     // anything but 0 is not published
      {"00 00 00", "published"},     // older: no permissions byte
      {"01 00 01", "hidden"},
      {"00 00", "hidden"},           // no publish flag at all
      {"00", "hidden"},
      {"", "hidden"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.tail);
    ASSERT_TRUE(Reply(9, 0x00C8, GeneralData("v", HexBytes(row.tail))));
    const Names events = TakeEvents();
    ASSERT_EQ(events.size(), 1u);
    const std::string& event = events[0];
    EXPECT_EQ(event.substr(event.rfind('|') + 1), row.publish);
  }
}

TEST_F(DirectoryTest, TextsSentAsUtf8AreRead8BitOnesKept) {
  LogIn();
  Client->RequestInfo(777);
  // "Иван" as UTF-8; "ЕЁ В»" in 8-bit, which is well-formed UTF-8 by chance.
  const std::string utf8Ivan = "\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD";
  ASSERT_TRUE(Reply(2, 0x00E6, Cat({Byte(0x0A), Lnts(utf8Ivan)})));
  ASSERT_TRUE(Reply(2, 0x00E6, Cat({Byte(0x0A), Lnts("\xC5\xA8 \xC2\xBB")})));
  EXPECT_EQ(TakeEvents(), (Names{"About 777: " + kIvan, "About 777: \xC5\xA8 \xC2\xBB"}));
}

TEST_F(DirectoryTest, TheEndOfStoredMessagesHandsNoWaitingSequenceOutAgain) {
  LogIn();
  Client->RequestOfflineMessages();  // meta sequence 2
  Client->RequestInfo(111);          // 3
  // The end of the stored messages arrives; its deletion takes the next sequence.
  const Bytes end = Tlv(1, Cat({Le16(10), Le32(kOwnUin), Le16(0x0042), Le16(2), Byte(0)}));
  ASSERT_TRUE(Main->InjectSnac(0x15, 0x03, end));
  Client->RequestInfo(222);
  Main->TakeSent();
  ASSERT_TRUE(Reply(3, 0x00E6, Cat({Byte(0x0A), Lnts("nick-of-111")})));
  ASSERT_TRUE(Reply(5, 0x00E6, Cat({Byte(0x0A), Lnts("nick-of-222")})));
  EXPECT_EQ(TakeEvents(), (Names{"About 111: nick-of-111", "About 222: nick-of-222"}));
}

TEST_F(DirectoryTest, OwnDetailsAnsweredLikeTheAuthorizationAreToldApartByTheRequest) {
  LogIn();
  Client->SetSelfInfoGeneral("n", "", "", "", "", "", "", "", "", "", "", 7, 3, true);  // 2
  Client->SetSelfInfoMore(33, 2, "", 1990, 7, 14, "", "", "");                         // 3
  Client->SetSelfInfoAbout("hi");                                                      // 4
  Client->SetAuthorization(false, false);                                              // 5
  // Servers of today answer each with 0x0C3F.
  ASSERT_TRUE(Reply(3, 0x0C3F, Byte(0x0A)));
  ASSERT_TRUE(Reply(2, 0x0C3F, Byte(0x0A)));
  ASSERT_TRUE(Reply(4, 0x0C3F, Byte(0x32)));
  ASSERT_TRUE(Reply(5, 0x0C3F, Byte(0x0A)));
  // Each request has its one answer: a repeat is taken as the authorization's.
  ASSERT_TRUE(Reply(2, 0x0C3F, Byte(0x0A)));
  EXPECT_EQ(TakeEvents(), (Names{"InfoChanged 1 ok", "InfoChanged 0 ok", "InfoChanged 2 failed",
                                 "AuthorizationChanged", "AuthorizationChanged"}));
}

// All the own details in one request are answered as the general ones are; the
// authorization's own answer still reads as the authorization's.
TEST_F(DirectoryTest, AllTheOwnDetailsAtOnceAreAnsweredAsAChangeOfInformation) {
  LogIn();
  Client->SetSelfInfo("n", "", "", "", "", "", "", "", "", "", "", 7, 3, true, 33, 2, "", 1990, 7,
                      14, "", "", "", "hi", false, false);  // 2
  Client->SetAuthorization(true, false);                     // 3
  Client->SetSelfInfo("m", "", "", "", "", "", "", "", "", "", "", 7, 3, true, 33, 2, "", 1990, 7,
                      14, "", "", "", "", false, false);  // 4
  ASSERT_TRUE(Reply(2, 0x0C3F, Byte(0x0A)));
  ASSERT_TRUE(Reply(3, 0x0C3F, Byte(0x0A)));
  ASSERT_TRUE(Reply(4, 0x0C3F, Byte(0x32)));
  EXPECT_EQ(TakeEvents(),
            (Names{"InfoChanged 0 ok", "AuthorizationChanged", "InfoChanged 0 failed"}));
}

TEST_F(DirectoryTest, TheAuthorizationSettingMadeBeforeLoginIsSentOnceLoggedIn) {
  // What the session sends from the end of its login on.
  const auto completeLogin = [this] {
    ReachMessagingServer();
    EXPECT_TRUE(Main->InjectSnac(0x01, 0x07, HexBytes("0000")));
    Main->TakeSent();
    EXPECT_TRUE(Main->InjectSnac(0x09, 0x03, {}));
    EXPECT_EQ(TakeEvents(), Names{"Login"});
    return Requests();
  };
  Client->SetAuthorization(false, true);
  EXPECT_TRUE(Main->TakeSent().empty());
  // After the login's own packets, the setting: authorization not required, web-aware.
  const Names sent = completeLogin();
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.back().substr(0, 35), "3a 0c f8 02 01 00 01 0c 03 01 00 01");
  // Sent once: the next session does not repeat it.
  Client->LogOff();
  TakeEvents();
  for (const std::string& request : completeLogin()) EXPECT_NE(request.substr(0, 5), "3a 0c");
}

}  // namespace
}  // namespace pelnor::testing
