/*
 * Pins the login-stage builders to exact bytes. Most rows compare a whole packet with a hex golden
 * and check that one sequence number is spent. Separate tests cover password roasting, the ICQ
 * server envelope with its own request counter, and the capability TLV of the user-info packet.
 * Others cover the update times read from globals and the cutting of an overlong extended-status
 * note. The last two tests check the lookups that turn status words into codes and names, and
 * extended statuses into names and mood texts.
 */
#include "icq/codec/login_packets.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "icq/codec/codepage.h"
#include "packet_hex.h"

namespace icq {
namespace {

using test::HexOf;
using test::Norm;
using test::Unhex;

// Starting sequence number; every golden FLAP carries it as written.
constexpr std::uint16_t kSeq = 0x0A0B;

// Expected hex of a FLAP on any channel; IDENT and COOKIE use channel 1 and need it.
std::string Flap(int channel, const std::string& body) {
  return test::FlapHex(kSeq, channel, body);
}

// A channel-2 SNAC with a zero flags word between the header words and the body.
std::string Snac(const std::string& header, const std::string& body) {
  return Flap(2, header + " 0000 " + body);
}

// The identity TLVs that close both IDENT forms, shared so that each row spells out only what
// differs.
const std::string kIdentity =
    "0003 000A 49 43 51 20 43 6C 69 65 6E 74"
    " 0016 0002 010A  0017 0002 0006  0018 0002 0005  0019 0002 0000  001A 0002 0068"
    " 0014 0004 00000753  000F 0002 656E  000E 0002 7573  000F 0002 656E  000E 0002 7573";

struct Row {
  const char* name;
  std::function<void(TRawPkt&, std::uint16_t&)> build;
  std::string bytes;
};

TEST(LoginPackets, GoldenBytes) {
  // Sixteen bytes of 0x11 appear unchanged as the value of TLV 0025 in the MD5 form.
  const std::string md5(16, '\x11');
  const std::vector<Row> rows = {
      {"HELLO", CreateCLI_HELLO, Norm("2A 01 0A 0B 00 04 00 00 00 01")},
      {"KEEPALIVE", CreateCLI_KEEPALIVE, Norm("2A 05 0A 0B 00 00")},
      {"GOODBYE", CreateCLI_GOODBYE, Norm("2A 04 0A 0B 00 00")},
      {"IDENT roasted",
       [](TRawPkt& p, std::uint16_t& s) { CreateCLI_IDENT(p, 12345, "ab", false, s); },
       Flap(1, "00000001 0001 0005 3132333435 0002 0002 92 44 " + kIdentity)},
      {"IDENT md5", [&](TRawPkt& p, std::uint16_t& s) { CreateCLI_IDENT(p, 12345, md5, true, s); },
       Snac("0017 0002", "00000000 0001 0005 3132333435 0025 0010 " + std::string(16 * 2, '1') +
                             " 004C 0000 " + kIdentity)},
      {"MD5AUTHREQ", [](TRawPkt& p, std::uint16_t& s) { CreateCLI_MD5AUTHREQ(p, "12345", s); },
       Snac("0017 0006", "00000000 0001 0005 3132333435 004B 0000")},
      {"COOKIE", [](TRawPkt& p, std::uint16_t& s) { CreateCLI_COOKIE(p, "\x01\x02\x03", s); },
       Flap(1, "00000001 0006 0003 010203")},
      {"REGISTERUSER", [](TRawPkt& p, std::uint16_t& s) { CreateCLI_REGISTERUSER(p, "pw", s); },
       Snac("0017 0004",
            "00000000 0001 0035  00000000 28000300  0000000000000000"
            " 9E270000 9E270000 00000000000000000000000000000000"
            " 0300 7077 00  9E270000 0000 0302")},
      {"FAMILIES", CreateCLI_FAMILIES,
       Snac("0001 0017",
            "00000017 0022 0001 0001 0004 0013 0004 0002 0001 0003 0001 0015 0001"
            " 0004 0001 0006 0001 0009 0001 000A 0001 000B 0001")},
      {"RATESREQUEST", CreateCLI_RATESREQUEST, Snac("0001 0006", "00000006")},
      {"ACKRATES", CreateCLI_ACKRATES, Snac("0001 0008", "00000008 0001 0002 0003 0004 0005")},
      {"REQINFO", CreateCLI_REQINFO, Snac("0001 000E", "0000000E")},
      {"REQLISTS", CreateCLI_REQLISTS, Snac("0013 0002", "00000002 000B 0002 000F")},
      {"REQLOCATION", CreateCLI_REQLOCATION, Snac("0002 0002", "00000000")},
      {"REQBUDDY", CreateCLI_REQBUDDY, Snac("0003 0002", "00000000 0005 0002 0003")},
      {"REQICBM", CreateCLI_REQICBM, Snac("0004 0004", "00000000")},
      {"REQBOS", CreateCLI_REQBOS, Snac("0009 0002", "00000000")},
      {"SETICBM 1 typing", [](TRawPkt& p, std::uint16_t& s) { CreateCLI_SETICBM(p, 1, true, s); },
       Snac("0004 0002", "00000000 0001 0000000B 1F40 03E7 03E7 0000 0000")},
      {"SETICBM 2 typing", [](TRawPkt& p, std::uint16_t& s) { CreateCLI_SETICBM(p, 2, true, s); },
       Snac("0004 0002", "00000000 0002 00000003 1F40 03E7 03E7 0000 0000")},
      {"SETICBM 4 typing", [](TRawPkt& p, std::uint16_t& s) { CreateCLI_SETICBM(p, 4, true, s); },
       Snac("0004 0002", "00000000 0004 00000003 1F40 03E7 03E7 0000 0000")},
      {"SETICBM 1 plain", [](TRawPkt& p, std::uint16_t& s) { CreateCLI_SETICBM(p, 1, false, s); },
       Snac("0004 0002", "00000000 0001 00000003 1F40 03E7 03E7 0000 0000")},
      {"SETIDLETIME on", [](TRawPkt& p, std::uint16_t& s) { CreateCLI_SETIDLETIME(p, true, s); },
       Snac("0001 0011", "00000000 0000003C")},
      {"SETIDLETIME off", [](TRawPkt& p, std::uint16_t& s) { CreateCLI_SETIDLETIME(p, false, s); },
       Snac("0001 0011", "00000000 00000000")},
      {"SETSTATUS direct",
       [](TRawPkt& p, std::uint16_t& s) { CreateCLI_SETSTATUS(p, 0x10000001, P_NONE, s); },
       Snac("0001 001E",
            "00000000 0006 0004 10000001 0008 0002 0000 000C 0025"
            " 00000000 00000000 04 000B 00000000 00000000 00000003"
            " 00000000 00000000 00000000 0000 001F 0002 0000")},
      {"SETSTATUS socks5",
       [](TRawPkt& p, std::uint16_t& s) { CreateCLI_SETSTATUS(p, 0, P_SOCKS5, s); },
       Snac("0001 001E",
            "00000000 0006 0004 00000000 0008 0002 0000 000C 0025"
            " 00000000 00000000 02 000B 00000000 00000000 00000003"
            " 00000000 00000000 00000000 0000 001F 0002 0000")},
      // 192.168.1.10, port and cookie, all in network order.
      {"SETSTATUS with a reachable endpoint",
       [](TRawPkt& p, std::uint16_t& s) {
         // The address goes in the first word, the port is widened to four bytes and the cookie
         // follows the 000B word. Only the values shown change compared with the direct row.
         CreateCLI_SETSTATUS(p, 0x00000001, P_NONE, 0xC0A8010A, 0x1389, 0x12345678, s);
       },
       Snac("0001 001E",
            "00000000 0006 0004 00000001 0008 0002 0000 000C 0025"
            " C0A8010A 00001389 04 000B 12345678 00000000 00000003"
            " 00000000 00000000 00000000 0000 001F 0002 0000")},
      {"SETSTATUS_SHORT",
       [](TRawPkt& p, std::uint16_t& s) { CreateCLI_SETSTATUS_SHORT(p, 0x00000013, s); },
       Snac("0001 001E", "00000000 0006 0004 00000013")},
      {"SETNEWXSTATUS none",
       [](TRawPkt& p, std::uint16_t& s) { CreateCLI_SETNEWXSTATUS(p, X_NONE, "", s); },
       Snac("0001 001E", "0000001E 001D 000C  0002 04 04 0000 0000 000E 00 00")},
      {"SETNEWXSTATUS angry",
       [](TRawPkt& p, std::uint16_t& s) { CreateCLI_SETNEWXSTATUS(p, X_ANGRY, "hi", s); },
       Snac("0001 001E",
            "0000001E 001D 0017  0002 04 06 0002 6869 0000 000E 00"
            " 09 69 63 71 6D 6F 6F 64 32 33")},
      {"SETNEWXSTATUS cyrillic note in UTF-8",
       [](TRawPkt& p, std::uint16_t& s) { CreateCLI_SETNEWXSTATUS(p, X_SHOP, "\xcf\xf0", s); },
       Snac("0001 001E",
            "0000001E 001D 0018  0002 04 08 0004 D09F D180 0000 000E 00"
            " 08 69 63 71 6D 6F 6F 64 30")},
      {"SETNEWXSTATUS_icqmood",
       [](TRawPkt& p, std::uint16_t& s) { CreateCLI_SETNEWXSTATUS_icqmood(p, 13, "", s); },
       Snac("0001 001E",
            "0000001E 001D 0015  0002 04 04 0000 0000 000E 00"
            " 09 69 63 71 6D 6F 6F 64 31 33")},
      {"READY", CreateCLI_READY,
       Snac("0001 0002",
            "00000000 0022 0001 0110 164F  0001 0004 0110 164F  0013 0004 0110 164F"
            " 0002 0001 0101 164F  0003 0001 0110 164F  0015 0001 0110 164F"
            " 0004 0001 0110 164F  0006 0001 0110 164F  0009 0001 0110 164F"
            " 000A 0001 0110 164F  000B 0001 0110 164F")},
      {"SERVICExREQ", CreateCLI_SERVICExREQ, Snac("0001 0004", "00000000 0010")},
      {"EXT_SERV_READY", CreateCLI_EXT_SERV_READY,
       Snac("0001 0002", "00000000 0001 0004 0010 08E4 0010 0001 0010 08E4")},
      {"REQ_AVATAR",
       [](TRawPkt& p, std::uint16_t& s) { CreateCLI_REQ_AVATAR(p, "123", 1, 1, "\xAA\xBB", s); },
       Snac("0010 0006", "00000006 03 313233 01 0001 01 02 AABB")},
      {"SSL_ACTIVATE", CreateCLI_SSL_ACTIVATE, Snac("0013 0007", "00000000")},
      {"REQROSTER", CreateCLI_REQROSTER, Snac("0013 0004", "00010004")},
      {"CHECKROSTER", CreateCLI_CHECKROSTER, Snac("0013 0005", "00010005 3C36D709 0000")},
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

TEST(LoginPackets, RoastingWrapsAroundTheTableAfter16Bytes) {
  TRawPkt pkt;
  std::uint16_t seq = kSeq;
  // Eighteen bytes are more than the 16 the roasting covers once, so the last two must repeat the
  // start.
  CreateCLI_IDENT(pkt, 1, std::string(18, '\0'), false, seq);
  pkt.Pos = 6 + 4 + 5;  // hello value, TLV 1 "1"
  std::uint16_t type = 0;
  // The final two bytes equal the first two, which shows the wrap-around.
  EXPECT_EQ(test::Hex(GetTLVStr(pkt, type)),
            Norm("F3 26 81 C4 39 86 DB 92 71 A3 B9 E6 53 7A 95 7C F3 26"));
  EXPECT_EQ(type, 2);
}

// The envelope keeps its own request counter apart from the FLAP sequence. The UIN and the request
// number are written little-endian, as 04030201 and 0500.
TEST(LoginPackets, IcqServerEnvelopeCountsItsOwnSequence) {
  TRawPkt pkt;
  std::uint16_t seq = kSeq;
  std::uint16_t requestSeq = 5;
  CreateCLI_TOICQSRV(pkt, 0x01020304, kIcqReqOfflineMsgs, nullptr, 0, seq, requestSeq);
  EXPECT_EQ(HexOf(pkt), Snac("0015 0002", "00010002 0001 000A 0800 04030201 3C00 0500"));
  EXPECT_EQ(requestSeq, 6);
  EXPECT_EQ(seq, kSeq + 1);
  seq = kSeq;
  // Two payload bytes raise the TLV length from 000A to 000C and the inner chunk length from 0800
  // to 0A00.
  CreateCLI_TOICQSRV(pkt, 0x01020304, kIcqMetaRequest, "AB", 2, seq, requestSeq);
  EXPECT_EQ(HexOf(pkt), Snac("0015 0002", "00010002 0001 000C 0A00 04030201 D007 0600 4142"));
  EXPECT_EQ(requestSeq, 7);
  // The request counter wraps from 0xFFFF to 0.
  requestSeq = 0xFFFF;
  CreateCLI_TOICQSRV(pkt, 1, 60, nullptr, 0, seq, requestSeq);
  EXPECT_EQ(requestSeq, 0);

  // A payload larger than the record is cut, and both lengths say so.
  const std::string big(9000, 'x');
  // Nine thousand bytes cannot fit, so the record ends full instead of overrunning.
  CreateCLI_TOICQSRV(pkt, 1, kIcqMetaRequest, big.data(), big.size(), seq, requestSeq);
  EXPECT_EQ(pkt.Pos, kRawPktSize);
  // The TLV 1 length is big-endian at bytes 18 and 19, after the 16 header bytes and the TLV type,
  // and it counts everything after it.
  EXPECT_EQ(pkt.Bytes[18] << 8 | pkt.Bytes[19], pkt.Pos - 20);  // TLV 1
  // The chunk length is little-endian at bytes 20 and 21 and counts everything after itself, so
  // the cut stays consistent at both levels.
  EXPECT_EQ(pkt.Bytes[20] | pkt.Bytes[21] << 8, pkt.Pos - 22);  // chunk
}

// The capability TLV of a SETUSERINFO packet.
std::string SentCaps(std::uint8_t xstatus) {
  // Builds a SETUSERINFO packet and returns the value of its first TLV.
  TRawPkt pkt;
  std::uint16_t seq = 0;
  CreateCLI_SETUSERINFO(pkt, xstatus, seq);
  // Skips the FLAP and SNAC headers so GetTLVStr starts at the first TLV.
  pkt.Pos = TFLAPSZ + TSNACSZ;
  std::uint16_t type = 0;
  std::string caps = GetTLVStr(pkt, type);
  EXPECT_EQ(type, 5);
  return caps;
}

TEST(LoginPackets, UserInfoAppendsTheXStatusCapabilityOnlyForThatPacket) {
  // The base list holds nine 16-byte capabilities.
  ASSERT_EQ(CAPS.size(), 144u);
  EXPECT_EQ(test::Hex(SentCaps(0).substr(0, 16)),
            Norm("09 46 13 4D 4C 7F 11 D1 82 22 44 45 53 54 00 00"));
  EXPECT_EQ(test::Hex(SentCaps(0).substr(128)),
            Norm("1A 09 3C 6C D7 FD 4E C5 9D 51 A6 47 4E 34 F5 A0"));
  // An xstatus outside the table, such as 36 or 255, adds no capability.
  EXPECT_EQ(SentCaps(36), std::string(kBaseCaps));
  EXPECT_EQ(SentCaps(255), std::string(kBaseCaps));

  // A known xstatus adds one 16-byte capability after the 144 base bytes.
  const std::string withAngry = SentCaps(1);
  ASSERT_EQ(withAngry.size(), 160u);
  EXPECT_EQ(test::Hex(withAngry.substr(144)),
            Norm("01 D8 D7 EE AC 3B 49 2A A5 8D D3 D8 77 E6 6B 92"));
  EXPECT_EQ(test::Hex(SentCaps(35).substr(144)),
            Norm("00 72 D9 08 4A D1 43 DD 91 99 6F 02 69 66 02 6F"));
  // The packet after an xstatus one is back to the base size.
  EXPECT_EQ(SentCaps(0).size(), 144u);
  // The shared capability list is not changed by appending for one packet.
  EXPECT_EQ(CAPS, kBaseCaps);
}

TEST(LoginPackets, StatusAnnouncesTheUpdateTimes) {
  // These globals feed the status packet. They are reset right after the build so that other tests
  // keep seeing zero.
  InfoTime = 0x01020304;
  ExtInfoTime = 14;
  ExtStatusTime = 15;
  TRawPkt pkt;
  std::uint16_t seq = kSeq;
  CreateCLI_SETSTATUS(pkt, 0, P_HTTP, seq);
  InfoTime = ExtInfoTime = ExtStatusTime = 0;
  // The three times fill the last three words before 0000 001F. P_HTTP gives the same 02 byte as
  // P_SOCKS5.
  EXPECT_EQ(HexOf(pkt), Snac("0001 001E",
                             "00000000 0006 0004 00000000 0008 0002 0000 000C 0025"
                             " 00000000 00000000 02 000B 00000000 00000000 00000003"
                             " 01020304 0000000E 0000000F 0000 001F 0002 0000"));
}

TEST(LoginPackets, LongXStatusNoteIsCutSoItsLengthByteHolds) {
  // 200 Cyrillic letters are 400 bytes of UTF-8; the item can count 251.
  TRawPkt pkt;
  std::uint16_t seq = 0;
  // Two hundred one-byte letters become 400 bytes of UTF-8, more than the one-byte item length can
  // hold.
  CreateCLI_SETNEWXSTATUS(pkt, X_NONE, std::string(200, '\xe0'), seq);
  // Skips the headers, the 4-byte TLV 1D header and the three bytes before the item length byte,
  // as the golden rows lay them out.
  pkt.Pos = TFLAPSZ + TSNACSZ + 4 + 3;
  const std::uint32_t itemLength = GetInt(pkt, 1);
  const std::string note = GetWStr(pkt);
  EXPECT_EQ(itemLength, note.size() + 4);
  // The limit allows 251 bytes, but the note stops at 250 so that no two-byte letter is split.
  EXPECT_EQ(note.size(), 250u);  // whole two-byte letters only
  EXPECT_EQ(codepage::fromUtf8(note), std::string(125, '\xe0'));
}

TEST(LoginPackets, StatusWords) {
  const struct {
    std::uint32_t status, code;
    const char* name;
    const char* russian;
  } cases[] = {
      {0x00000000, 0x00, "Online", "Онлайн"},        {0x00000001, 0x01, "Away", "Отошёл"},
      {0x00000005, 0x05, "N/A", "Недоступен"},       {0x00000004, 0x05, "N/A", "Недоступен"},
      {0x00000011, 0x11, "Occupied", "Занят"},       {0x00000010, 0x11, "Occupied", "Занят"},
      {0x00000013, 0x13, "DND", "Не беспокоить"},    {0x00000002, 0x00, "Online", "Онлайн"},
      {0x00000100, 0x100, "Invisible", "Невидимый"}, {0x00000020, 0x20, "FFC", "Готов поболтать"},
      {0x10000001, 0x01, "Away", "Отошёл"},          {0x00005000, 0x00, "Online", "Дома"},
      {0x00004000, 0x00, "Online", "Депрессия"},     {0x00003000, 0x00, "Online", "Злой"},
      {0x10002001, 0x01, "Away", "Кушаю"},           {0x10000002, 0x00, "Online", "Не беспокоить"},
      {0x10000004, 0x05, "N/A", "Недоступен"},       {0xFFFFFFFF, 0xFFFFFFFF, "DND", "Оффлайн"},
  };
  // The rows show that 0x04 maps like 0x05, 0x10 like 0x11 and 0x02 like online. A set 0x10000000
  // bit does not change the code, while 0xFFFFFFFF passes through unchanged.
  for (const auto& c : cases) {
    EXPECT_EQ(StatusToInt(c.status), c.code) << std::hex << c.status;
    EXPECT_EQ(StatusToStr(c.status), c.name) << std::hex << c.status;
    // The Russian names are 8-bit texts and are converted before they are compared.
    EXPECT_EQ(codepage::toUtf8(StatusToStr_rus(c.status)), c.russian) << std::hex << c.status;
  }
  // The Russian names are 8-bit texts: "Занят" in Windows-1251.
  EXPECT_EQ(StatusToStr_rus(0x11), "\xc7\xe0\xed\xff\xf2");
}

TEST(LoginPackets, XStatusTables) {
  EXPECT_EQ(nameXStatus[1], "Angry");
  EXPECT_EQ(nameXStatus[35], "RuJournal");
  EXPECT_EQ(NewXStatusMood(X_ANGRY), "icqmood23");
  EXPECT_EQ(NewXStatusMood(X_SHOP), "icqmood0");
  // A status that appears twice in the table gives its first mood text.
  EXPECT_EQ(NewXStatusMood(X_SLEEP), "icqmood18");  // listed twice: the first wins
  EXPECT_EQ(NewXStatusMood(X_SEX), "icqmood36");
  // Extended statuses without a mood give an empty text.
  EXPECT_EQ(NewXStatusMood(X_MAN), "");
  EXPECT_EQ(NewXStatusMood(X_NONE), "");
}

}  // namespace
}  // namespace icq
