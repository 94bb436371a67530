/*
 * Pins the message builders to exact bytes with a table of golden rows. Advanced, InnerHeader and
 * Len16 rebuild the nested lengths of an advanced message by hand around each row's inner block.
 * kClock fixes the tick, so the message cookie is predictable. Other tests read built packets
 * back: the SMS envelope field by field, the markup escaping in its XML, the clock formats, and
 * the lengths kept true when an overlong text is cut. The ContactsText tests cover making, parsing
 * and splitting contact lists, including a fixed-seed run of random bytes.
 */
#include "icq/codec/message_packets.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <random>
#include <vector>

#include "packet_hex.h"

namespace icq {
namespace {

using test::Hex;
using test::HexOf;
using test::Norm;
using test::Unhex;

constexpr std::uint16_t kSeq = 0x0A0B;
// Its tick, 0x11223344, becomes the first cookie word in every advanced row.
const ManualClock kClock(0x11223344);

std::string Snac(const std::string& header, const std::string& body) {
  return test::FlapHex(kSeq, 2, header + " 0000 " + body);
}

// Hex of literal text, for text fields inside the goldens.
std::string HexText(std::string_view text) {
  return Hex(text);
}

// A two-byte big-endian length made from the low 16 bits of n.
std::string Len16(std::size_t n) {
  return {static_cast<char>(n >> 8), static_cast<char>(n)};
}

const std::string kRelayGuid = "09461349 4C7F11D1 82224445 53540000";
const std::string kContactsGuid = "2A0E7D46 7676D411 BCE60004 AC961EA6";
const std::string kFileGuid = "F02D12D9 3091D311 8DD70010 4B06462E";
const std::string kZeros16 = "00000000 00000000 00000000 00000000";
const std::string kZeros12 = "00000000 00000000 00000000";

// Inner block headers up to the message type, for a sequence value.
std::string InnerHeader(const std::string& sequence) {
  return "1B00 0B00 " + kZeros16 + " 0000 03000000 00 " + sequence + " 0E00 " + sequence + " " +
         kZeros12;
}

// An advanced message to UIN 123 with message id 0x0102 at tick 0x11223344,
// around a hand-written inner block.
std::string Advanced(const std::string& ackValue, const std::string& innerHex) {
  const std::string inner = Unhex(innerHex);
  const std::string rendezvous = Unhex("0000 11223344 0102 0000 " + kRelayGuid + " 000A 0002 " +
                                       ackValue + " 000F 0000 2711") +
                                 Len16(inner.size()) + inner;
  const std::string body = Unhex("00000000 11223344 0102 0000 0002 03 313233 0005") +
                           Len16(rendezvous.size()) + rendezvous + Unhex("0003 0000");
  return test::FlapHex(kSeq, 2, "0004 0006 0000 " + Hex(body));
}

struct Row {
  const char* name;
  std::function<void(TRawPkt&, std::uint16_t&)> build;
  std::string bytes;
};

TEST(MessagePackets, GoldenBytes) {
  const std::vector<Row> rows = {
      {"SENDMSG",
       [](TRawPkt& p, std::uint16_t& s) {
         CreateCLI_SENDMSG(p, 0x01020304, 0x05060708, 123, "hi", s);
       },
       Snac("0004 0006",
            "00000000 01020304 05060708 0001 03 313233"
            " 0002 000F 0501 0001 01 0101 0006 0000 0000 6869  0006 0000")},
      {"SENDMSG with the 8-bit character set",
       [](TRawPkt& p, std::uint16_t& s) {
         // Passing 3 sets the charset word to 0003 and leaves the 8-bit bytes as given.
         CreateCLI_SENDMSG(p, 0x01020304, 0x05060708, 123, "\xCF\xF0", 3, s);
       },
       Snac("0004 0006",
            "00000000 01020304 05060708 0001 03 313233"
            " 0002 000F 0501 0001 01 0101 0006 0003 0000 CFF0  0006 0000")},
      {"SENDMSG empty text keeps the charset words",
       [](TRawPkt& p, std::uint16_t& s) { CreateCLI_SENDMSG(p, 0, 1, 123, "", s); },
       Snac("0004 0006",
            "00000000 00000000 00000001 0001 03 313233"
            " 0002 000D 0501 0001 01 0101 0004 0000 0000  0006 0000")},
      {"SENDURL",
       [](TRawPkt& p, std::uint16_t& s) {
         // URL rows go in TLV 5 rather than TLV 2, under channel 0004.
         CreateCLI_SENDURL(p, 0x01020304, 0x05060708, 10, 123, "u", "d", s);
       },
       Snac("0004 0006",
            "00000000 01020304 05060708 0004 03 313233"
            " 0005 000C 0A000000 04 00 0400 64FE75 00  0006 0000")},
      {"SEND_YOU_WERE_ADDED",
       [](TRawPkt& p, std::uint16_t& s) {
         CreateCLI_SEND_YOU_WERE_ADDED(p, 0x01020304, 0x05060708, 123, 10, s);
       },
       Snac("0004 0006",
            "00000000 01020304 05060708 0004 03 313233"
            " 0005 000A 0A000000 0C000000 0000  0006 0000")},
      {"SENDMSG_ADVANCED spelled out",
       [](TRawPkt& p, std::uint16_t& s) {
         // This is the same packet that Advanced builds, written out in full once so that the
         // helper itself is checked.
         CreateCLI_SENDMSG_ADVANCED(p, 0, 0x0102, 123, "hi", false, s, kClock);
       },
       Snac("0004 0006",
            "00000000 11223344 0102 0000 0002 03 313233"
            " 0005 0068 0000 11223344 0102 0000 " +
                kRelayGuid + " 000A 0002 0001 000F 0000 2711 0040 " + InnerHeader("FFFF") +
                " 01 00 0000 0000 0300 6869 00 00000000 FFFFFF00"
                " 0003 0000")},
      {"SENDMSG_ADVANCED rich text",
       [](TRawPkt& p, std::uint16_t& s) {
         // Rich text adds a 4-byte length and the marker text after the colour words.
         CreateCLI_SENDMSG_ADVANCED(p, 0, 0x0102, 123, "hi", true, s, kClock);
       },
       Advanced("0001", InnerHeader("FFFF") + " 01 00 0000 0000 0300 6869 00 00000000 FFFFFF00" +
                            " 26000000 " + HexText("{97B12751-243C-4334-AD22-D6ABF73F1492}"))},
      {"SENDMSG_ADVANCED empty text, DND",
       [](TRawPkt& p, std::uint16_t& s) {
         // The status 0x10000013 reaches the inner block as 1300.
         CreateCLI_SENDMSG_ADVANCED(p, 0x10000013, 0x0102, 123, "", false, s, kClock);
       },
       Advanced("0001", InnerHeader("FFFF") + " 01 00 1300 0000 0100 00 00000000 FFFFFF00")},
      {"REQAWAYMSG",
       [](TRawPkt& p, std::uint16_t& s) {
         CreateCLI_REQAWAYMSG(p, 1, 0x0102, 123, 0xE8, s, kClock);
       },
       Advanced("0001", InnerHeader("FFFF") + " E8 03 0100 0100 0100 00")},
      {"SENDCONTACTS",
       [](TRawPkt& p, std::uint16_t& s) {
         // "x" has no equals sign and is dropped, and "222=" takes its UIN as its nick, so the
         // list counts 2.
         CreateCLI_SENDCONTACTS(p, 0, 0x0102, 123, {"111=Ann", "222=", "x"}, s, kClock);
       },
       Advanced("0001", InnerHeader("FFFF") + " 1A 00 0000 0000 0100 00  2D00 " + kContactsGuid +
                            " 0000 08000000 " + HexText("Contacts") +
                            " 00000000 00010000 00000000 0000 00"
                            " 16000000 12000000 32 FE 313131 FE 416E6E FE 323232 FE 323232 FE")},
      {"SENDCONTACTS_REQ",
       [](TRawPkt& p, std::uint16_t& s) {
         CreateCLI_SENDCONTACTS_REQ(p, 0, 0x0102, 123, "pls", s, kClock);
       },
       Advanced("0001", InnerHeader("FFFF") + " 1A 00 0000 0000 0100 00  3900 " + kContactsGuid +
                            " 0200 14000000 " + HexText("Request For Contacts") +
                            " 00000000 00010000 00000000 0000 00 07000000 03000000 706C73")},
      {"SENDMSG_FILEACK",
       [](TRawPkt& p, std::uint16_t& s) {
         // The ack value is 0002, and the given sequence 0005 replaces FFFF in the inner header.
         CreateCLI_SENDMSG_FILEACK(p, 0, 0x0005, 0x0102, 123, 0x100, "no", "f.txt", 0x1234, s,
                                   kClock);
       },
       Advanced("0002", InnerHeader("0005") + " 1A 00 0000 0000 0100 00  3200 " + kFileGuid +
                            " 0000 0D000000 " + HexText("File Transfer") +
                            " 00000101 00000000 00000000 0000 00"
                            " 1A000000 02000000 6E6F 1234 0000 0600 662E747874 00"
                            " 00010000 34120000")},
      {"SENDMSG_FILEDECLINE",
       [](TRawPkt& p, std::uint16_t& s) {
         // This is a SNAC 000B reply with no rendezvous wrapper. Only the low word CCDD of the
         // second id appears after the cookie.
         CreateCLI_SENDMSG_FILEDECLINE(p, 0x0005, 0x11223344, 0xAABBCCDD, 123, 0x100, "no", "f.txt",
                                       "", 0x1234, s);
       },
       Snac("0004 000B",
            "00000000 11223344 CCDD 0000 0002 03 313233 0003"
            " 1B00 0800 " +
                kZeros16 + " 0000 03 00000000 0005 0E00 0005 " + kZeros12 +
                " 1A 00 0100 0000 0100 00  3200 " + kFileGuid + " 0000 0D000000 " +
                HexText("File Transfer") +
                " 00000101 00000000 00000000 0000 00"
                " 1A000000 02000000 6E6F 1234 0000 0600 662E747874 00"
                " 00010000 34120000")},
      {"AUTHORIZE grant drops the reason",
       [](TRawPkt& p, std::uint16_t& s) { CreateCLI_AUTHORIZE(p, 123, 1, "because", s); },
       Snac("0013 001A", "0000001A 03 313233 01 0000 0000")},
      {"AUTHORIZE deny",
       [](TRawPkt& p, std::uint16_t& s) { CreateCLI_AUTHORIZE(p, 123, 0, "no", s); },
       Snac("0013 001A", "0000001A 03 313233 00 0002 6E6F 0000")},
      {"REQAUTH in UTF-8",
       [](TRawPkt& p, std::uint16_t& s) { CreateCLI_REQAUTH(p, 123, "\xcf", s); },
       Snac("0013 0018", "00000018 03 313233 0002 D09F 0000")},
      {"TYPING_NOTIFICATION",
       [](TRawPkt& p, std::uint16_t& s) { CreateCLI_TYPING_NOTIFICATION(p, "123", 2, s); },
       Snac("0004 0014", "00000000 00000000 00000000 0001 03 313233 0002")},
  };
  // Each row starts from kSeq in a fresh record and must spend exactly one sequence number.
  for (const auto& row : rows) {
    TRawPkt pkt;
    std::uint16_t seq = kSeq;
    row.build(pkt, seq);
    EXPECT_EQ(HexOf(pkt), row.bytes) << row.name;
    EXPECT_EQ(seq, kSeq + 1) << row.name;
  }
}

TEST(MessagePackets, OfflineAckAndSmsGoThroughTheIcqEnvelope) {
  TRawPkt pkt;
  std::uint16_t seq = kSeq;
  std::uint16_t requestSeq = 2;
  // The offline ack uses request number 2 and raises the counter to 3.
  CreateCLI_ACKOFFLINEMSGS(pkt, 0x01020304, seq, requestSeq);
  EXPECT_EQ(HexOf(pkt), Snac("0015 0002", "00010002 0001 000A 0800 04030201 3E00 0200"));
  EXPECT_EQ(requestSeq, 3);

  seq = kSeq;
  // The SMS takes request number 3 and leaves the counter at 4.
  CreateCLI_SENDSMS(pkt, 10, "+7", "\xcf", 1251, "t", seq, requestSeq);
  EXPECT_EQ(requestSeq, 4);
  const std::string xml =
      "<icq_sms_message><destination>+7</destination><text>\xD0\x9F</text>"
      "<codepage>1251</codepage><senders_UIN>10</senders_UIN>"
      "<senders_name>TICQClient</senders_name><delivery_receipt>Yes</delivery_receipt>"
      "<time>t</time></icq_sms_message>";
  // Skips the headers and the 4-byte TLV 1 header to reach the little-endian chunk.
  pkt.Pos = TFLAPSZ + TSNACSZ + 4;
  // The chunk length counts 8 bytes of UIN, command and request number, the 2, 2, 2 and 16 bytes
  // of the subheader, the 4-byte TLV header, and the XML with its terminator.
  EXPECT_EQ(GetLInt(pkt, 2), 8u + 2 + 2 + 2 + 16 + 4 + xml.size() + 1);  // chunk length
  EXPECT_EQ(GetLInt(pkt, 4), 10u);
  EXPECT_EQ(GetLInt(pkt, 2), 2000u);
  // Request number 3, read back from the packet.
  EXPECT_EQ(GetLInt(pkt, 2), 3u);
  EXPECT_EQ(Hex(GetStr(pkt, 22)), Norm("8214 0001 0016" + kZeros16));
  std::uint16_t type = 0xFFFF;
  EXPECT_EQ(GetTLVStr(pkt, type), xml + '\0');  // the terminator counts in the TLV length
  EXPECT_EQ(type, 0);
  // The FLAP length must reach exactly the end of what was read, so nothing trails the XML.
  EXPECT_EQ(pkt.Pos, pkt.Bytes[4] * 256 + pkt.Bytes[5] + TFLAPSZ);
}

TEST(MessagePackets, SmsTextsKeepTheirMarkupCharactersOutOfTheXml) {
  TRawPkt pkt;
  std::uint16_t seq = kSeq;
  std::uint16_t requestSeq = 2;
  CreateCLI_SENDSMS(pkt, 10, "+7<1>", "a<b> & \xcf&amp;", 1251, "t", seq, requestSeq);
  // Skips the headers, the TLV 1 header, the chunk length, the UIN, the command, the request
  // number and the 22-byte subheader.
  pkt.Pos = TFLAPSZ + TSNACSZ + 4 + 2 + 4 + 2 + 2 + 22;
  std::uint16_t type = 0xFFFF;
  const std::string xml = GetTLVStr(pkt, type);
  // The characters <, > and & are escaped, and an &amp; that is already in the text is escaped
  // again.
  EXPECT_NE(xml.find("<destination>+7&lt;1&gt;</destination>"
                     "<text>a&lt;b&gt; &amp; \xD0\x9F&amp;amp;</text><codepage>"),
            std::string::npos)
      << xml;
}

TEST(MessagePackets, SmsTimeIsUtcWithEnglishMonths) {
  using namespace std::chrono;
  const ManualClock clock(0, sys_days{year{2026} / 12 / 7} + 1h + 30min);
  // The day has two digits, the month is an English abbreviation and the time is in UTC.
  EXPECT_EQ(GetSMSTime(clock), "07 Dec 2026 01:30:00 GMT");
  EXPECT_EQ(STime(clock), "01:30:00");
  const ManualClock may(0, sys_days{year{1999} / 5 / 31} + 23h + 59min + 9s);
  EXPECT_EQ(GetSMSTime(may), "31 May 1999 23:59:09 GMT");
}

TEST(MessagePackets, CookieCarriesTheTickOfTheClock) {
  ManualClock clock(0xCAFEBABE);
  TRawPkt pkt;
  std::uint16_t seq = 0;
  CreateCLI_SENDMSG_ADVANCED(pkt, 0, 7, 1, "x", false, seq, clock);
  pkt.Pos = TFLAPSZ + TSNACSZ;
  // The first four body bytes are the clock tick and the next two the message id.
  EXPECT_EQ(GetInt(pkt, 4), 0xCAFEBABEu);
  EXPECT_EQ(GetInt(pkt, 2), 7u);
}

// A big-endian word at the given offset.
std::size_t Word(const std::string& b, std::size_t at) {
  return static_cast<std::uint8_t>(b[at]) << 8 | static_cast<std::uint8_t>(b[at + 1]);
}

// Texts longer than the record are cut before they are written, so every length
// in the packet states what was really sent and the trailing TLVs stay in place.
// (Read by hand: the readers stop at their read limit, below the record's end.)
TEST(MessagePackets, OverlongTextsKeepEveryLengthTrue) {
  // Nine thousand bytes are more than one record can hold.
  const std::string text(9000, 'x');
  {
    TRawPkt pkt;
    std::uint16_t seq = 0;
    CreateCLI_SENDMSG(pkt, 0, 1, 4294967295u, text, seq);
    const std::string b = test::Written(pkt);
    // The FLAP length must equal the bytes actually written after the FLAP header.
    EXPECT_EQ(Word(b, 4), b.size() - 6);
    // The offset is 16 header bytes, the 8-byte cookie, the 2-byte channel, and the UIN, which has
    // a 1-byte length and 10 digits.
    const std::size_t tlv2 = 16 + 8 + 2 + 1 + 10;
    ASSERT_EQ(Word(b, tlv2), 0x0002u);
    // TLV 2 begins with a 5-byte capabilities fragment, which is skipped along with its TLV
    // header.
    const std::size_t fragment = tlv2 + 4 + 5;
    ASSERT_EQ(Word(b, fragment), 0x0101u);
    // The fragment length also counts the two charset words.
    const std::size_t textLength = Word(b, fragment + 2) - 4;
    EXPECT_GT(textLength, 8000u);
    EXPECT_EQ(Word(b, tlv2 + 2), 5 + 4 + 4 + textLength);
    EXPECT_EQ(b.substr(fragment + 8, textLength), text.substr(0, textLength));
    // The trailing TLV 0006 stays intact after the cut.
    EXPECT_EQ(Hex(b.substr(fragment + 8 + textLength)), Norm("0006 0000"));
  }
  for (const bool rich : {false, true}) {
    TRawPkt pkt;
    std::uint16_t seq = 0;
    CreateCLI_SENDMSG_ADVANCED(pkt, 0, 1, 4294967295u, text, rich, seq, kClock);
    const std::string b = test::Written(pkt);
    EXPECT_EQ(Word(b, 4), b.size() - 6);
    const std::size_t tlv5 = 16 + 8 + 2 + 1 + 10;
    ASSERT_EQ(Word(b, tlv5), 0x0005u);
    const std::size_t rendezvousEnd = tlv5 + 4 + Word(b, tlv5 + 2);
    EXPECT_EQ(Hex(b.substr(rendezvousEnd)), Norm("0003 0000"));
    // The rendezvous holds 36 bytes before TLV 2711: a zero word, the 8-byte cookie, the 16-byte
    // GUID and TLVs 000A and 000F.
    const std::size_t tlv2711 = tlv5 + 4 + 36;
    ASSERT_EQ(Word(b, tlv2711), 0x2711u);
    const std::size_t inner = tlv2711 + 4;
    EXPECT_EQ(inner + Word(b, tlv2711 + 2), rendezvousEnd);
    // The inner block holds 51 bytes before the text length, which is the 45-byte inner header
    // plus six bytes of message type, flags and status.
    const std::size_t lnts = inner + 51;
    // A little-endian length that counts the terminating NUL, hence the minus one.
    const std::size_t textLength =
        static_cast<std::uint8_t>(b[lnts]) + (static_cast<std::uint8_t>(b[lnts + 1]) << 8) - 1;
    EXPECT_GT(textLength, 7900u);
    EXPECT_EQ(b.substr(lnts + 2, textLength), text.substr(0, textLength));
    const std::size_t colours = lnts + 2 + textLength + 1;
    // Eight colour bytes follow the NUL, plus 42 more when rich: a 4-byte length and the 38-byte
    // marker.
    EXPECT_EQ(rendezvousEnd - colours, 8u + (rich ? 42 : 0)) << rich;
    if (rich) {
      EXPECT_EQ(b.substr(rendezvousEnd - 38, 38), kRichTextMarker);
    }
  }
}

TEST(ContactsText, MakeAndParse) {
  // The pieces "x" (no equals sign) and "=Bob" (empty UIN) are skipped, and "222=" gets its UIN as
  // its nick.
  const std::string made = MakeContactsStr({"111=Ann", "222=", "x", "=Bob"});
  EXPECT_EQ(made,
            "2\xFE"
            "111\xFE"
            "Ann\xFE"
            "222\xFE"
            "222\xFE");
  EXPECT_EQ(ParseContacts(made), (std::vector<std::string>{"111=Ann", "222=222"}));
  // An empty list still writes a zero count and a separator.
  EXPECT_EQ(MakeContactsStr({}), "0\xFE");
}

TEST(ContactsText, ParseOddTexts) {
  const struct {
    std::string text;
    std::vector<std::string> lines;
  } cases[] = {
      {"", {}},
      {"no separator", {}},
      {"\xFE", {}},
      {"1\xFEx", {}},  // first separator is next-to-last
      {"1\xFE"
       "5\xFE"
       "a",
       {}},                   // pair never closed
      {"1\xFE\xFE\xFE", {}},  // empty UIN and nick
      {"1\xFE"
       "5\xFE\xFE"
       "7\xFE"
       "b\xFE",
       {"7=b"}},  // an empty nick skips only its pair
      {"junk\xFE"
       "5\xFE"
       "a\xFE"
       "6",
       {"5=a"}},
      {"1\xFE"
       "5=x\xFE"
       "a\xFE",
       {"5=x=a"}},
  };
  // A bad pair is skipped, and the pairs after it still parse.
  for (const auto& c : cases) EXPECT_EQ(ParseContacts(c.text), c.lines) << Hex(c.text);
}

TEST(ContactsText, ExtractSplitsAtTheFirstEquals) {
  // The text splits at the first '=' only, so the rest of the text, equals signs included, is the
  // value.
  EXPECT_EQ(ExtractName("123=Nick=x"), "123");
  EXPECT_EQ(ExtractValue("123=Nick=x"), "Nick=x");
  EXPECT_EQ(ExtractName("=v"), "");
  EXPECT_EQ(ExtractValue("n="), "");
  // Without '=' both parts are empty.
  EXPECT_EQ(ExtractName("plain"), "");
  EXPECT_EQ(ExtractValue("plain"), "");
}

TEST(ContactsText, ArbitraryBytesNeverBreakTheParsers) {
  // The fixed seed makes every run use the same 2000 random texts.
  std::mt19937 random(12345);
  for (int round = 0; round < 2000; ++round) {
    std::string text(random() % 64, '\0');
    // Picks from six bytes that include the separator, '=', a NUL and 0xFF.
    for (char& c : text) c = "\xFE=1a\0\xFF"[random() % 6];
    for (const auto& line : ParseContacts(text)) {
      // Each parsed line has a non-empty UIN, '=' and a non-empty nick, and no separator.
      EXPECT_GE(line.size(), 3u);
      EXPECT_EQ(line.find('\xFE'), std::string::npos);
    }
    // The name and value are parts of the input, so together they are never longer than it.
    EXPECT_LE(ExtractName(text).size() + ExtractValue(text).size(), text.size());
  }
}

}  // namespace
}  // namespace icq
