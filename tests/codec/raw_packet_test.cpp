/*
 * Checks the raw packet codec through its free functions, which all work on one TRawPkt record
 * holding a byte buffer, a cursor Pos and a data length DataLen. Writers append at Pos and stop at
 * the buffer end. PktInit and PktFinal frame a FLAP packet: init writes the header, and final
 * patches its length once the body is written. Readers move Pos forward even when they return
 * nothing, so loops bounded by a length always end. Table-driven cases pin exact bytes, and random
 * rounds check that no reader stalls or returns bytes from past DataLen.
 */
#include "icq/codec/raw_packet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "packet_hex.h"

namespace icq {
namespace {

using test::HexOf;
using test::Norm;
using test::PacketOf;
using test::Unhex;

// One writer call with the hex it must produce; the name is streamed with any failure so the
// failing row can be found.
struct WriteCase {
  const char* name;
  std::function<void(TRawPkt&)> write;
  const char* bytes;
};

TEST(RawPacketWrite, GoldenBytes) {
  // The integer writers put sizes 1 to 4 big-endian, or little-endian for the L forms. PktWStr
  // uses a 2-byte big-endian length and PktDWStr a 4-byte little-endian one. PktLNTS counts its
  // terminator, so "abc" gives length 4, but an empty text gets no terminator. PktLTLV of "ab"
  // gives length 5, which is the 2-byte LNTS length plus 3 bytes.
  const std::vector<WriteCase> cases = {
      {"PktInt 2", [](TRawPkt& p) { PktInt(p, 0x0102, 2); }, "01 02"},
      {"PktLInt 2", [](TRawPkt& p) { PktLInt(p, 0x0102, 2); }, "02 01"},
      {"PktInt 1 keeps low byte", [](TRawPkt& p) { PktInt(p, 0x01020304, 1); }, "04"},
      {"PktInt 4", [](TRawPkt& p) { PktInt(p, 0x01020304, 4); }, "01 02 03 04"},
      {"PktLInt 3", [](TRawPkt& p) { PktLInt(p, 0x01020304, 3); }, "04 03 02"},
      {"PktInt size 0 and 5",
       [](TRawPkt& p) {
         // Sizes outside 1 to 4 write nothing at all, so this row and the next leave the record
         // empty.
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
         // No terminator is added: the length 3 comes from sizeof b, and the three bytes go out as
         // they are.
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
    // A fresh record for each row, so the comparison sees only what that one writer emitted.
    TRawPkt pkt;
    c.write(pkt);
    EXPECT_EQ(HexOf(pkt), Norm(c.bytes)) << c.name;
  }
}

TEST(RawPacketWrite, LongByteLengthTextIsCutSoItsLengthStaysTrue) {
  TRawPkt pkt;
  PktLStr(pkt, std::string(300, 'x'));
  // 300 characters do not fit a one-byte length: 255 is written, then 255 bytes of text, so Pos is
  // 1 + 255 = 256.
  EXPECT_EQ(pkt.Bytes[0], 255);
  EXPECT_EQ(pkt.Pos, 256);
}

TEST(RawPacketFlap, InitWritesHeaderAndWrapsCounter) {
  TRawPkt pkt;
  std::uint16_t seq = 65535;
  // The header is 2A, the channel, the sequence number big-endian, and two zero length bytes. The
  // counter is incremented after use, so 65535 is written and then wraps to 0.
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
  // The length 0x0A counts only the 10 SNAC header bytes after the 6-byte FLAP header, for 16
  // bytes in all.
  EXPECT_EQ(HexOf(pkt), Norm("2A 02 12 34 00 0A  00 01 00 02 00 00 00 00 00 00"));
}

TEST(RawPacketFlap, FinalOnShortRecordWritesNothing) {
  TRawPkt pkt;
  PktStr(pkt, "ab");
  // The record is shorter than a FLAP header, so PktFinal leaves bytes 4 and 5 at zero and writes
  // no length.
  PktFinal(pkt);
  EXPECT_EQ(HexOf(pkt), Norm("61 62"));
  EXPECT_EQ(pkt.Bytes[4], 0);
  EXPECT_EQ(pkt.Bytes[5], 0);
}

TEST(RawPacketBounds, WritesAreCutAtTheBufferEnd) {
  TRawPkt pkt;
  pkt.Pos = 8190;
  // Only 2 of the 10 characters fit before byte 8192. Pos stops there, and the writes that follow
  // add nothing.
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
  // 0x01020304 lies in memory as 04 03 02 01; its first two bytes, 04 03, reversed, give 03 04 at
  // 8190 and 8191.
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
  // The 9000 bytes are cut at the buffer end, so the patched length is 8192 minus the 6-byte
  // header, which is 8186.
  EXPECT_EQ(pkt.Bytes[4] * 256 + pkt.Bytes[5], 8186);
}

TEST(RawPacketRead, IntegersAndStrings) {
  auto pkt = PacketOf(Unhex("01 02 03 04 05 06  02 61 62  00 01 63  01 00 00 00 64"));
  EXPECT_EQ(GetInt(pkt, 2), 0x0102u);
  EXPECT_EQ(GetLInt(pkt, 2), 0x0403u);
  EXPECT_EQ(GetInt(pkt, 1), 5u);
  // Sizes 0 and 5 return 0 and do not advance, so Pos is 2 + 2 + 1 = 5 afterwards.
  EXPECT_EQ(GetInt(pkt, 0), 0u);
  EXPECT_EQ(GetInt(pkt, 5), 0u);
  EXPECT_EQ(pkt.Pos, 5);
  EXPECT_EQ(GetInt(pkt, 1), 6u);
  EXPECT_EQ(GetLStr(pkt), "ab");
  EXPECT_EQ(GetWStr(pkt), "c");
  // GetDWStr reads a 4-byte little-endian length, here 01 00 00 00, then one byte.
  EXPECT_EQ(GetDWStr(pkt), "d");
  EXPECT_EQ(GetStr(pkt, 0), "");
  // A zero or negative size returns an empty text.
  EXPECT_EQ(GetStr(pkt, -3), "");
}

TEST(RawPacketRead, LntsAlwaysStepsOverOneTerminator) {
  auto pkt = PacketOf(Unhex("04 00 61 62 63 00  01 00 00  00 00 00  07"));
  EXPECT_EQ(GetLNTS(pkt), "abc");
  EXPECT_EQ(pkt.Pos, 6);
  // A length of 1 covers only the terminator, so the text is empty and 2 + 1 bytes are consumed.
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
  // A 4-byte value is read big-endian, so 00 01 00 02 gives 0x00010002.
  EXPECT_EQ(GetTLVInt(pkt, type), 0x00010002u);
  EXPECT_EQ(type, 6);
  // A value too wide for an integer is stepped over, not misread.
  EXPECT_EQ(GetTLVInt(pkt, type), 0u);
  EXPECT_EQ(type, 7);
  EXPECT_EQ(GetTLVInt(pkt, type), 9u);
  EXPECT_EQ(type, 8);
  TSnacHdr snac;
  // The header is read big-endian: family, subtype and flags take 2 bytes each, and the request id
  // takes 4.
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
  // The whole 8192 bytes count as data, so only the read limit, not DataLen, makes the reads below
  // empty.
  PktLoad(pkt, bytes.data(), bytes.size());
  return pkt;
}

TEST(RawPacketBounds, AboveTheReadLimitReadsGiveNothingButStillAdvance) {
  TRawPkt pkt = FullOfFF();
  // From 8101 a 4-byte read would end at 8104, past the last permitted byte, so it gives 0 yet
  // moves Pos by 4.
  pkt.Pos = 8101;
  EXPECT_EQ(GetInt(pkt, 4), 0u);
  EXPECT_EQ(pkt.Pos, 8105);
  EXPECT_EQ(GetLInt(pkt, 2), 0u);
  EXPECT_EQ(pkt.Pos, 8107);
  // The text read gives nothing but still advances by the full 10.
  EXPECT_EQ(GetStr(pkt, 10), "");
  EXPECT_EQ(pkt.Pos, 8117);
  EXPECT_EQ(GetLNTS(pkt), "");  // length 0, no text, the terminator
  EXPECT_EQ(pkt.Pos, 8120);

  pkt.Pos = 8100;
  EXPECT_EQ(GetInt(pkt, 4), 0xFFFFFFFFu);  // the last permitted read ends at 8103
  pkt.Pos = 8098;
  EXPECT_EQ(GetStr(pkt, 50).size(), 3u);  // 8098, 8099, 8100
  // Pos moves by the full 50 requested, although only 3 bytes came back.
  EXPECT_EQ(pkt.Pos, 8148);
  pkt.Pos = 8190;
  // Moving 4 from 8190 would pass the buffer, so Pos is clamped to kRawPktSize.
  EXPECT_EQ(GetInt(pkt, 4), 0u);
  EXPECT_EQ(pkt.Pos, kRawPktSize);  // cut at the end of the buffer, never wrapped
  EXPECT_EQ(GetInt(pkt, 4), 0u);
  EXPECT_EQ(pkt.Pos, kRawPktSize);
}

// Every reader, as one call that returns what it produced (integers as their four
// big-endian bytes), so tables can run them all alike.
struct Reader {
  const char* name;
  std::function<std::string(TRawPkt&)> read;
};

// Packs a value into 4 big-endian chars so integer results compare as strings; for example 0x0102
// becomes 00 00 01 02.
std::string Be32(std::uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
          static_cast<char>(v)};
}

const std::vector<Reader>& AllReaders() {
  // Built once and shared by the tests. The TLV readers prefix the type they stored, and GetSnac
  // joins its four fields, each widened to 4 bytes.
  static const std::vector<Reader> readers = {
      {"GetInt 1", [](TRawPkt& p) { return Be32(GetInt(p, 1)); }},
      {"GetInt 4", [](TRawPkt& p) { return Be32(GetInt(p, 4)); }},
      {"GetLInt 2", [](TRawPkt& p) { return Be32(GetLInt(p, 2)); }},
      {"GetLInt 3", [](TRawPkt& p) { return Be32(GetLInt(p, 3)); }},
      {"GetStr 7", [](TRawPkt& p) { return GetStr(p, 7); }},
      {"GetLStr", [](TRawPkt& p) { return GetLStr(p); }},
      {"GetWStr", [](TRawPkt& p) { return GetWStr(p); }},
      {"GetDWStr", [](TRawPkt& p) { return GetDWStr(p); }},
      {"GetLNTS", [](TRawPkt& p) { return GetLNTS(p); }},
      {"GetTLVStr",
       [](TRawPkt& p) {
         std::uint16_t type = 0;
         std::string value = GetTLVStr(p, type);
         return Be32(type) + value;
       }},
      {"GetTLVInt",
       [](TRawPkt& p) {
         std::uint16_t type = 0;
         const std::uint32_t value = GetTLVInt(p, type);
         return Be32(type) + Be32(value);
       }},
      {"GetSnac",
       [](TRawPkt& p) {
         TSnacHdr snac;
         GetSnac(p, snac);
         return Be32(snac.Family) + Be32(snac.Subtype) + Be32(snac.Flags) + Be32(snac.RequestId);
       }},
  };
  return readers;
}

// Enough for any loop that advances; a reader that stops advancing hits it.
constexpr int kLoopGuard = 2 * static_cast<int>(kRawPktSize);

TEST(RawPacketLength, LoadSetsTheDataAndLeftCountsDownToZero) {
  TRawPkt pkt;
  pkt.Pos = 40;
  // Loading resets Pos from 40 to 0 and sets DataLen to the 5 bytes copied.
  PktLoad(pkt, "abcde", 5);
  EXPECT_EQ(pkt.Pos, 0);
  EXPECT_EQ(pkt.DataLen, 5);
  EXPECT_EQ(PktLeft(pkt), 5u);
  PktSkip(pkt, 3);
  EXPECT_EQ(PktLeft(pkt), 2u);
  // Skipping past the data makes PktLeft 0; it does not go negative.
  PktSkip(pkt, 100);
  EXPECT_EQ(PktLeft(pkt), 0u);
  EXPECT_EQ(pkt.DataLen, 5);  // skipping is not writing

  const std::string big(kRawPktSize + 100, 'q');
  PktLoad(pkt, big.data(), big.size());
  // Input longer than the buffer is cut to kRawPktSize bytes.
  EXPECT_EQ(pkt.DataLen, kRawPktSize);
  EXPECT_EQ(pkt.Bytes[kRawPktSize - 1], 'q');
  PktLoad(pkt, nullptr, 0);
  EXPECT_EQ(pkt.DataLen, 0);
  EXPECT_EQ(PktLeft(pkt), 0u);
}

TEST(RawPacketLength, WrittenRecordReadsBackExactlyWhatWasWritten) {
  TRawPkt pkt = PacketOf("ab");
  EXPECT_EQ(PktLeft(pkt), 2u);
  // Asking for 10 bytes returns only the 2 that are data.
  EXPECT_EQ(GetStr(pkt, 10), "ab");

  // Rewinding to patch a field does not shrink the data.
  pkt.Pos = 0;
  PktStr(pkt, "x");
  EXPECT_EQ(pkt.DataLen, 2);

  // A reused record starts empty: the old packet's tail is not data of the new one.
  std::uint16_t seq = 0;
  TRawPkt reused = PacketOf(std::string(100, 'z'));
  PktInit(reused, 2, seq);
  // PktInit sets DataLen to the header size alone, so the 100 old bytes no longer count.
  EXPECT_EQ(reused.DataLen, TFLAPSZ);
  reused.Pos = 4;
  EXPECT_EQ(GetInt(reused, 2), 0u);
  EXPECT_EQ(GetInt(reused, 1), 0u);  // byte 6 was 'z' before, but is no data now
}

// Input hex, a start position, one reader, the exact bytes it must return, and where Pos must end
// up.
struct ShortReadCase {
  const char* name;
  const char* bytes;
  std::uint16_t pos;
  std::function<std::string(TRawPkt&)> read;
  std::string expected;
  std::size_t posAfter;
};

TEST(RawPacketLength, ReadsAtAndPastTheDataLengthGiveEmptyResultsAndAdvance) {
  // Reads that claim more than the data still advance by the claim. A word text of length 5 with 2
  // bytes present ends at 2 + 5 = 7, and a TLV whose 4-byte value is cut ends at 4 + 4 = 8.
  const std::vector<ShortReadCase> cases = {
      {"int wholly inside", "01 02 03", 0, [](TRawPkt& p) { return Be32(GetInt(p, 3)); },
       Unhex("00 01 02 03"), 3},
      {"int one byte short", "01 02 03", 0, [](TRawPkt& p) { return Be32(GetInt(p, 4)); },
       Be32(0), 4},
      {"int at the end", "01 02 03", 3, [](TRawPkt& p) { return Be32(GetLInt(p, 1)); }, Be32(0),
       4},
      {"int past the end", "01 02 03", 9, [](TRawPkt& p) { return Be32(GetInt(p, 2)); }, Be32(0),
       11},
      {"text cut at the end", "01 02 03", 1, [](TRawPkt& p) { return GetStr(p, 5); },
       Unhex("02 03"), 6},
      {"word text claims more", "00 05 61 62", 0, [](TRawPkt& p) { return GetWStr(p); }, "ab", 7},
      {"LNTS claims more", "05 00 61 62", 0, [](TRawPkt& p) { return GetLNTS(p); }, "ab", 7},
      {"dword text claims 4 GB", "FF FF FF FF 61", 0, [](TRawPkt& p) { return GetDWStr(p); },
       "a", kRawPktSize},
      {"TLV int cut in its value", "00 07 00 04 01 02", 0,
       [](TRawPkt& p) {
         std::uint16_t type = 0;
         const std::uint32_t value = GetTLVInt(p, type);
         return Be32(type) + Be32(value);
       },
       Be32(7) + Be32(0), 8},
      {"SNAC header cut after the flags", "00 04 00 07 00 00", 0,
       [](TRawPkt& p) {
         TSnacHdr snac;
         // The preset 99 shows that a cut read stores 0 rather than keeping the old request id;
         // Pos ends at 6 + 4 = 10.
         snac.RequestId = 99;
         GetSnac(p, snac);
         return Be32(snac.Family) + Be32(snac.Subtype) + Be32(snac.RequestId);
       },
       Be32(4) + Be32(7) + Be32(0), 10},
  };
  for (const auto& c : cases) {
    TRawPkt pkt;
    pkt.Bytes.fill(0xEE);  // not data: a read that reaches it shows up as EE
    const std::string bytes = Unhex(c.bytes);
    PktLoad(pkt, bytes.data(), bytes.size());
    // The tail past DataLen is set to EE again after loading, so whatever PktLoad leaves there,
    // any read that reaches it shows up in the result.
    std::fill(pkt.Bytes.begin() + pkt.DataLen, pkt.Bytes.end(), 0xEE);
    pkt.Pos = c.pos;
    EXPECT_EQ(test::Hex(c.read(pkt)), test::Hex(c.expected)) << c.name;
    EXPECT_EQ(pkt.Pos, c.posAfter) << c.name;
    // Every case ends with Pos at or past DataLen, so nothing is left to read.
    EXPECT_EQ(PktLeft(pkt), 0u) << c.name;
  }
}

TEST(RawPacketLength, TlvLoopOverAPacketEndingMidTlvStopsAfterTheWholeOnes) {
  const std::string whole = "00 01 00 02 61 62  00 02 00 01 07";
  struct Cut {
    const char* name;
    std::string tail;
    std::size_t items;  // what a loop that wants 4 header bytes still starts on
  };
  const std::vector<Cut> cuts = {
      {"nothing more", "", 2},
      {"inside the type", "00", 2},
      {"inside the length", "00 03 00", 2},
      {"inside the value", "00 03 00 05 61 62", 3},
  };
  for (const auto& cut : cuts) {
    const std::string bytes = Unhex(whole + " " + cut.tail);
    TRawPkt pkt;
    PktLoad(pkt, bytes.data(), bytes.size());
    std::vector<std::pair<std::uint16_t, std::string>> tlvs;
    int guard = 0;
    // The loop starts a TLV only while a 4-byte header remains. A 3-byte tail stops it, but a
    // 6-byte tail starts a third TLV claiming 5 bytes when only "ab" follows.
    while (PktLeft(pkt) >= 4 && ++guard < kLoopGuard) {
      std::uint16_t type = 0;
      std::string value = GetTLVStr(pkt, type);
      tlvs.emplace_back(type, std::move(value));
    }
    // Asserted before indexing tlvs, so a short vector fails here rather than being read out of
    // range.
    ASSERT_LT(guard, kLoopGuard) << cut.name;
    ASSERT_EQ(tlvs.size(), cut.items) << cut.name;
    EXPECT_EQ(tlvs[0], std::make_pair(std::uint16_t{1}, std::string("ab"))) << cut.name;
    EXPECT_EQ(tlvs[1], std::make_pair(std::uint16_t{2}, std::string("\x07"))) << cut.name;
    if (cut.items == 3) {
      EXPECT_EQ(tlvs[2].second, "ab") << cut.name;  // only what is there
    }

    // The same packet parsed up to a FLAP length that promises more than arrived.
    pkt.Pos = 0;
    // The promised end lies 100 bytes past the data, so GetTLVInt must keep moving Pos through
    // empty reads for this loop to end.
    const std::size_t promised = bytes.size() + 100;
    guard = 0;
    while (pkt.Pos < promised && ++guard < kLoopGuard) {
      std::uint16_t type = 0;
      GetTLVInt(pkt, type);
    }
    EXPECT_LT(guard, kLoopGuard) << cut.name;
  }
}

TEST(RawPacketLength, LoopsToTheBufferEndFinishFromAnywhereNearIt) {
  // A full 8192-byte packet: reads above the read limit give nothing, but every
  // one of them must still move Pos, or a loop bounded by the length never ends.
  for (const auto& reader : AllReaders()) {
    // The range includes kRawPktSize itself, where the loop body never runs and Pos must already
    // be at the end.
    for (std::size_t start = 8090; start <= kRawPktSize; ++start) {
      TRawPkt pkt = FullOfFF();
      pkt.Pos = static_cast<std::uint16_t>(start);
      int guard = 0;
      while (pkt.Pos < kRawPktSize && ++guard < kLoopGuard) reader.read(pkt);
      ASSERT_LT(guard, kLoopGuard) << reader.name << " from " << start;
      ASSERT_EQ(pkt.Pos, kRawPktSize) << reader.name << " from " << start;
    }
  }
}

TEST(RawPacketLength, RandomAndTruncatedInputsTerminateAndStayInsideTheData) {
  // Data bytes never take the value EE, and everything past the data is EE: a
  // result holding EE was read from beyond the packet.
  std::mt19937 random(20240611);
  const auto& readers = AllReaders();
  for (int round = 0; round < 3000; ++round) {
    // Every tenth round uses a nearly full packet and starts Pos between 8000 and 8199, so the
    // read limit and the buffer end are both reached.
    const bool large = round % 10 == 0;
    const std::size_t length =
        large ? kRawPktSize - random() % 200 : static_cast<std::size_t>(random() % 64);
    std::string bytes(length, '\0');
    // Taking each byte modulo 0xEE keeps it in 0 to 0xED, so EE never appears in the data.
    for (auto& b : bytes) b = static_cast<char>(random() % 0xEE);
    TRawPkt pkt;
    PktLoad(pkt, bytes.data(), bytes.size());
    std::fill(pkt.Bytes.begin() + pkt.DataLen, pkt.Bytes.end(), 0xEE);
    if (large) pkt.Pos = static_cast<std::uint16_t>(8000 + random() % 200);

    int guard = 0;
    while (PktLeft(pkt) > 0 && ++guard < kLoopGuard) {
      const auto& reader = readers[random() % readers.size()];
      const std::uint16_t before = pkt.Pos;
      const std::string result = reader.read(pkt);
      // Each read must move Pos forward, or the loop bounded by PktLeft would spin until the
      // guard.
      ASSERT_GT(pkt.Pos, before) << reader.name << " round " << round;
      ASSERT_LE(pkt.Pos, kRawPktSize) << reader.name << " round " << round;
      ASSERT_EQ(result.find('\xEE'), std::string::npos) << reader.name << " round " << round;
    }
    ASSERT_LT(guard, kLoopGuard) << "round " << round;
  }
}

TEST(RawPacketLength, EmptyRecordReadsNothing) {
  TRawPkt empty;
  std::uint16_t type = 0;
  // A default record holds no data, so the TLV read returns an empty text and GetSnac leaves
  // Family at 0.
  EXPECT_EQ(GetTLVStr(empty, type), "");
  TSnacHdr snac;
  GetSnac(empty, snac);
  EXPECT_EQ(snac.Family, 0);
  EXPECT_EQ(PktLeft(empty), 0u);
}

TEST(RawPacketConvert, SmallConversions) {
  EXPECT_EQ(Swap16(0x1234), 0x3412);
  EXPECT_EQ(Swap32(0x01020304), 0x04030201u);
  EXPECT_EQ(IntToStr(4294967295u), "4294967295");
  EXPECT_EQ(StrToInt("12345"), 12345u);
  // Surrounding spaces are accepted. Blank text, trailing letters, a sign, a value above
  // 4294967295 or a hex prefix all give 0.
  EXPECT_EQ(StrToInt(" 42 "), 42u);
  for (const char* bad : {"", "  ", "12a", "-1", "4294967296", "0x10"})
    EXPECT_EQ(StrToInt(bad), 0u) << bad;
  std::uint32_t v = 9;
  EXPECT_FALSE(TryStrToInt("x", v));
  // On failure the output argument keeps its previous value, 9.
  EXPECT_EQ(v, 9u);
  EXPECT_EQ(IntToHex(0xAB, 4), "00ab");
  // Only the lowest digits are kept, and they are lowercase: 0x12345 at width 2 gives "45".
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
  // An odd trailing digit is dropped, so "01a" gives the one byte 01.
  EXPECT_EQ(HexStrToStr("01a"), "\x01");
}

}  // namespace
}  // namespace icq
