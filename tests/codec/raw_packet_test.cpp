#include "icq/codec/raw_packet.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "packet_hex.h"

namespace icq {
namespace {

using test::HexOf;
using test::Norm;
using test::PacketOf;
using test::Unhex;

struct WriteCase {
  const char* name;
  std::function<void(TRawPkt&)> write;
  const char* bytes;
};

TEST(RawPacketWrite, GoldenBytes) {
  const std::vector<WriteCase> cases = {
      {"PktInt 2", [](TRawPkt& p) { PktInt(p, 0x0102, 2); }, "01 02"},
      {"PktLInt 2", [](TRawPkt& p) { PktLInt(p, 0x0102, 2); }, "02 01"},
      {"PktInt 1 keeps low byte", [](TRawPkt& p) { PktInt(p, 0x01020304, 1); }, "04"},
      {"PktInt 4", [](TRawPkt& p) { PktInt(p, 0x01020304, 4); }, "01 02 03 04"},
      {"PktLInt 3", [](TRawPkt& p) { PktLInt(p, 0x01020304, 3); }, "04 03 02"},
      {"PktInt size 0 and 5",
       [](TRawPkt& p) {
         PktInt(p, 7, 0);
         PktInt(p, 7, 5);
       },
       ""},
      {"PktStr", [](TRawPkt& p) { PktStr(p, "ab"); }, "61 62"},
      {"PktLStr", [](TRawPkt& p) { PktLStr(p, "abc"); }, "03 61 62 63"},
      {"PktLStr number", [](TRawPkt& p) { PktLStr(p, 12345u); }, "05 31 32 33 34 35"},
      {"PktLStr number 0", [](TRawPkt& p) { PktLStr(p, 0u); }, "01 30"},
      {"PktWStr empty", [](TRawPkt& p) { PktWStr(p, ""); }, "00 00"},
      {"PktWStr abc", [](TRawPkt& p) { PktWStr(p, "abc"); }, "00 03 61 62 63"},
      {"PktDWStr", [](TRawPkt& p) { PktDWStr(p, "ab"); }, "02 00 00 00 61 62"},
      {"PktLNTS empty", [](TRawPkt& p) { PktLNTS(p, ""); }, "00 00"},
      {"PktLNTS abc", [](TRawPkt& p) { PktLNTS(p, "abc"); }, "04 00 61 62 63 00"},
      {"PktLLNTS empty", [](TRawPkt& p) { PktLLNTS(p, ""); }, "00 00"},
      {"PktLLNTS abc", [](TRawPkt& p) { PktLLNTS(p, "abc"); }, "06 00 04 00 61 62 63 00"},
      {"PktTLV int", [](TRawPkt& p) { PktTLV(p, 0x0016, 2, 0x010A); }, "00 16 00 02 01 0A"},
      {"PktTLV int size 7 stays consistent", [](TRawPkt& p) { PktTLV(p, 0x0016, 7, 1); },
       "00 16 00 00"},
      {"PktTLV text", [](TRawPkt& p) { PktTLV(p, 0x000F, "en"); }, "00 0F 00 02 65 6E"},
      {"PktTLV empty text", [](TRawPkt& p) { PktTLV(p, 0x0006, ""); }, "00 06 00 00"},
      {"PktTLV bytes",
       [](TRawPkt& p) {
         const char b[] = {'\x01', '\x02', '\x03'};
         PktTLV(p, 0x0005, sizeof b, b);
       },
       "00 05 00 03 01 02 03"},
      {"PktLTLV int 2", [](TRawPkt& p) { PktLTLV(p, 0x01A4, 2, 7); }, "A4 01 02 00 07 00"},
      {"PktLTLV int 1", [](TRawPkt& p) { PktLTLV(p, 0x0316, 1, 3); }, "16 03 01 00 03"},
      {"PktLTLV text", [](TRawPkt& p) { PktLTLV(p, 0x0154, "ab"); }, "54 01 05 00 03 00 61 62 00"},
      {"PktLTLV empty text", [](TRawPkt& p) { PktLTLV(p, 0x0154, ""); }, "54 01 03 00 01 00 00"},
      {"PktLBTLV", [](TRawPkt& p) { PktLBTLV(p, 0x015E, "a", 1); }, "5E 01 05 00 02 00 61 00 01"},
      {"PktAddData reverses", [](TRawPkt& p) { PktAddData(p, "abc", 3); }, "63 62 61"},
      {"PktSnac", [](TRawPkt& p) { PktSnac(p, 0x0004, 0x0006, 0, 0x00010002); },
       "00 04 00 06 00 00 00 01 00 02"},
  };
  for (const auto& c : cases) {
    TRawPkt pkt;
    c.write(pkt);
    EXPECT_EQ(HexOf(pkt), Norm(c.bytes)) << c.name;
  }
}

TEST(RawPacketWrite, LongByteLengthTextIsCutSoItsLengthStaysTrue) {
  TRawPkt pkt;
  PktLStr(pkt, std::string(300, 'x'));
  EXPECT_EQ(pkt.Bytes[0], 255);
  EXPECT_EQ(pkt.Pos, 256);
}

TEST(RawPacketFlap, InitWritesHeaderAndWrapsCounter) {
  TRawPkt pkt;
  std::uint16_t seq = 65535;
  PktInit(pkt, 2, seq);
  EXPECT_EQ(HexOf(pkt), Norm("2A 02 FF FF 00 00"));
  EXPECT_EQ(seq, 0);
  PktInit(pkt, 1, seq);
  EXPECT_EQ(HexOf(pkt), Norm("2A 01 00 00 00 00"));
  EXPECT_EQ(seq, 1);
}

TEST(RawPacketFlap, EmptySnacPacketIs16BytesWithLength10) {
  TRawPkt pkt;
  std::uint16_t seq = 0x1234;
  PktInit(pkt, 2, seq);
  PktSnac(pkt, 1, 2, 0, 0);
  PktFinal(pkt);
  EXPECT_EQ(HexOf(pkt), Norm("2A 02 12 34 00 0A  00 01 00 02 00 00 00 00 00 00"));
}

TEST(RawPacketFlap, FinalOnShortRecordWritesNothing) {
  TRawPkt pkt;
  PktStr(pkt, "ab");
  PktFinal(pkt);
  EXPECT_EQ(HexOf(pkt), Norm("61 62"));
  EXPECT_EQ(pkt.Bytes[4], 0);
  EXPECT_EQ(pkt.Bytes[5], 0);
}

TEST(RawPacketBounds, WritesAreCutAtTheBufferEnd) {
  TRawPkt pkt;
  pkt.Pos = 8190;
  PktStr(pkt, "0123456789");
  EXPECT_EQ(pkt.Pos, 8192);
  EXPECT_EQ(pkt.Bytes[8190], '0');
  EXPECT_EQ(pkt.Bytes[8191], '1');
  PktStr(pkt, "x");
  PktInt(pkt, 0xFFFFFFFF, 4);
  PktLNTS(pkt, "abc");
  EXPECT_EQ(pkt.Pos, 8192);
}

TEST(RawPacketBounds, IntegerCutAtTheEndKeepsTheLowestAddressedBytes) {
  // The cut copies the first n bytes of the little-endian value, reversed.
  TRawPkt pkt;
  pkt.Pos = 8190;
  PktInt(pkt, 0x01020304, 4);
  EXPECT_EQ(pkt.Bytes[8190], 0x03);
  EXPECT_EQ(pkt.Bytes[8191], 0x04);
  EXPECT_EQ(pkt.Pos, 8192);
}

TEST(RawPacketBounds, FinalAfterOverflowPatchesWhatWasWritten) {
  TRawPkt pkt;
  std::uint16_t seq = 0;
  PktInit(pkt, 2, seq);
  const std::string big(9000, 'z');
  PktStr(pkt, big);
  PktFinal(pkt);
  EXPECT_EQ(pkt.Pos, 8192);
  EXPECT_EQ(pkt.Bytes[4] * 256 + pkt.Bytes[5], 8186);
}

TEST(RawPacketRead, IntegersAndStrings) {
  auto pkt = PacketOf(Unhex("01 02 03 04 05 06  02 61 62  00 01 63  01 00 00 00 64"));
  EXPECT_EQ(GetInt(pkt, 2), 0x0102u);
  EXPECT_EQ(GetLInt(pkt, 2), 0x0403u);
  EXPECT_EQ(GetInt(pkt, 1), 5u);
  EXPECT_EQ(GetInt(pkt, 0), 0u);
  EXPECT_EQ(GetInt(pkt, 5), 0u);
  EXPECT_EQ(pkt.Pos, 5);
  EXPECT_EQ(GetInt(pkt, 1), 6u);
  EXPECT_EQ(GetLStr(pkt), "ab");
  EXPECT_EQ(GetWStr(pkt), "c");
  EXPECT_EQ(GetDWStr(pkt), "d");
  EXPECT_EQ(GetStr(pkt, 0), "");
  EXPECT_EQ(GetStr(pkt, -3), "");
}

TEST(RawPacketRead, LntsAlwaysStepsOverOneTerminator) {
  auto pkt = PacketOf(Unhex("04 00 61 62 63 00  01 00 00  00 00 00  07"));
  EXPECT_EQ(GetLNTS(pkt), "abc");
  EXPECT_EQ(pkt.Pos, 6);
  EXPECT_EQ(GetLNTS(pkt), "");
  EXPECT_EQ(pkt.Pos, 9);
  EXPECT_EQ(GetLNTS(pkt), "");  // length 0 still consumes three bytes
  EXPECT_EQ(pkt.Pos, 12);
  EXPECT_EQ(GetInt(pkt, 1), 7u);
}

TEST(RawPacketRead, TlvsAndSnac) {
  auto pkt =
      PacketOf(Unhex("00 05 00 02 68 69  00 06 00 04 00 01 00 02  00 07 00 06 01 02 03 04 05 06"
                     "00 08 00 01 09  00 15 00 03 00 00 00 01 00 02"));
  std::uint16_t type = 0;
  EXPECT_EQ(GetTLVStr(pkt, type), "hi");
  EXPECT_EQ(type, 5);
  EXPECT_EQ(GetTLVInt(pkt, type), 0x00010002u);
  EXPECT_EQ(type, 6);
  // A value too wide for an integer is stepped over, not misread.
  EXPECT_EQ(GetTLVInt(pkt, type), 0u);
  EXPECT_EQ(type, 7);
  EXPECT_EQ(GetTLVInt(pkt, type), 9u);
  EXPECT_EQ(type, 8);
  TSnacHdr snac;
  GetSnac(pkt, snac);
  EXPECT_EQ(snac.Family, 0x15);
  EXPECT_EQ(snac.Subtype, 3);
  EXPECT_EQ(snac.Flags, 0);
  EXPECT_EQ(snac.RequestId, 0x00010002u);
}

// A full record of 0xFF bytes, as the largest FLAP packet would be.
TRawPkt FullOfFF() {
  TRawPkt pkt;
  const std::string bytes(kRawPktSize, '\xFF');
  PktLoad(pkt, bytes.data(), bytes.size());
  return pkt;
}

TEST(RawPacketBounds, AboveTheReadLimitReadsGiveNothingButStillAdvance) {
  TRawPkt pkt = FullOfFF();
  pkt.Pos = 8101;
  EXPECT_EQ(GetInt(pkt, 4), 0u);
  EXPECT_EQ(pkt.Pos, 8105);
  EXPECT_EQ(GetLInt(pkt, 2), 0u);
  EXPECT_EQ(pkt.Pos, 8107);
  EXPECT_EQ(GetStr(pkt, 10), "");
  EXPECT_EQ(pkt.Pos, 8117);
  EXPECT_EQ(GetLNTS(pkt), "");  // length 0, no text, the terminator
  EXPECT_EQ(pkt.Pos, 8120);

  pkt.Pos = 8100;
  EXPECT_EQ(GetInt(pkt, 4), 0xFFFFFFFFu);  // the last permitted read ends at 8103
  pkt.Pos = 8098;
  EXPECT_EQ(GetStr(pkt, 50).size(), 3u);  // 8098, 8099, 8100
  EXPECT_EQ(pkt.Pos, 8148);
  pkt.Pos = 8190;
  EXPECT_EQ(GetInt(pkt, 4), 0u);
  EXPECT_EQ(pkt.Pos, kRawPktSize);  // cut at the end of the buffer, never wrapped
  EXPECT_EQ(GetInt(pkt, 4), 0u);
  EXPECT_EQ(pkt.Pos, kRawPktSize);
}

TEST(RawPacketBounds, LyingLengthsAndFullBuffersNeverReadPastTheEnd) {
  // 8192 bytes of 0xFF: every length says "a lot"; readers must give short
  // results and leave Pos inside the buffer, whatever the sequence of calls.
  TRawPkt pkt;
  pkt.Bytes.fill(0xFF);
  for (int round = 0; round < 3000; ++round) {
    std::uint16_t type = 0;
    switch (round % 7) {
      case 0:
        GetLStr(pkt);
        break;
      case 1:
        GetWStr(pkt);
        break;
      case 2:
        GetDWStr(pkt);
        break;
      case 3:
        GetLNTS(pkt);
        break;
      case 4:
        GetTLVStr(pkt, type);
        break;
      case 5:
        GetTLVInt(pkt, type);
        break;
      case 6:
        PktSkip(pkt, 60000);
        break;
    }
    ASSERT_LE(pkt.Pos, kRawPktSize);
  }
  TRawPkt empty;
  std::uint16_t type = 0;
  EXPECT_EQ(GetTLVStr(empty, type), "");
  TSnacHdr snac;
  GetSnac(empty, snac);
  EXPECT_EQ(snac.Family, 0);
}

TEST(RawPacketConvert, SmallConversions) {
  EXPECT_EQ(Swap16(0x1234), 0x3412);
  EXPECT_EQ(Swap32(0x01020304), 0x04030201u);
  EXPECT_EQ(IntToStr(4294967295u), "4294967295");
  EXPECT_EQ(StrToInt("12345"), 12345u);
  EXPECT_EQ(StrToInt(" 42 "), 42u);
  for (const char* bad : {"", "  ", "12a", "-1", "4294967296", "0x10"})
    EXPECT_EQ(StrToInt(bad), 0u) << bad;
  std::uint32_t v = 9;
  EXPECT_FALSE(TryStrToInt("x", v));
  EXPECT_EQ(v, 9u);
  EXPECT_EQ(IntToHex(0xAB, 4), "00ab");
  EXPECT_EQ(IntToHex(0x12345, 2), "45");
  EXPECT_EQ(IntToHex(5, 0), "");
  EXPECT_EQ(HexToInt("00ff"), 255u);
  EXPECT_EQ(HexToInt("1g"), 15u);  // 1 * 16 + (-1)
  EXPECT_EQ(HexToInt(""), 0u);
  EXPECT_EQ(iif(true, "a", "b"), "a");
  EXPECT_EQ(iif(false, "a", "b"), "b");
}

TEST(RawPacketConvert, HexTextRoundTrip) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  EXPECT_EQ(StrToHexStr("\x01\xab"), "01ab");
  EXPECT_EQ(HexStrToStr(StrToHexStr(all)), all);
  EXPECT_EQ(HexStrToStr("01AB"), "\x01\xab");
  EXPECT_EQ(HexStrToStr("01a"), "\x01");
}

}  // namespace
}  // namespace icq
