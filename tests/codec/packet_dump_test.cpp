/*
 * Tests the packet dump codec. DumpPacket renders bytes as hex-and-character text. LoadPacketRaw
 * and LoadPacket read such text files back into a TRawPkt, and LoadPacket also fills a TSnacHdr.
 * SnacToStr names family/subtype pairs. The load tests write their input into gtest's temp
 * directory with WriteTemp, load it, and remove the file at the end.
 */
#include "icq/codec/packet_dump.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "packet_hex.h"

namespace icq {
namespace {

std::string WriteTemp(const std::string& name, const std::string& content) {
  const std::string path = ::testing::TempDir() + name;
  // The temporary stream is flushed and closed at the end of this full expression, so the file is
  // complete before the path is returned.
  std::ofstream(path, std::ios::binary) << content;
  return path;
}

// Each line holds 16 bytes, each written as a space and two lowercase digits, then two spaces and
// the characters; lines are joined by CR LF with none after the last. The 3-byte tail pads its 13
// missing columns with 39 spaces; 0x01 and 0x80 print as '.', while 0x7f is kept as is.
TEST(PacketDump, FullAndShortLines) {
  std::string bytes = "ABCDEFGHIJKLMNOP";
  bytes += "\x01\x7f\x80";
  EXPECT_EQ(DumpPacket(bytes.data(), bytes.size()),
            " 41 42 43 44 45 46 47 48 49 4a 4b 4c 4d 4e 4f 50  ABCDEFGHIJKLMNOP\r\n"
            " 01 7f 80" +
                std::string(39, ' ') + "  .\x7f.");
  // A zero length yields an empty string, not a blank line.
  EXPECT_EQ(DumpPacket(bytes.data(), 0), "");
}

TEST(PacketDump, DumpLoadsBackByteForByte) {
  // Bytes whose character column looks like hex must not leak into the packet.
  std::string bytes;
  // Cycles 8 bytes (six hex-looking characters, then 0xFF and 0x00) over 70 bytes, giving 4 full
  // lines and a 6-byte last line whose character column is hex-like text.
  for (int i = 0; i < 70; ++i) bytes += static_cast<char>("0a1b2c\xff\x00"[i % 8]);
  const auto path = WriteTemp("dump_roundtrip.txt", DumpPacket(bytes.data(), bytes.size()));
  TRawPkt pkt;
  // The reloaded Pos must equal the dumped byte count, so Written compares exactly the loaded
  // bytes.
  ASSERT_TRUE(LoadPacketRaw(pkt, path));
  EXPECT_EQ(test::Written(pkt), bytes);
  std::remove(path.c_str());
}

TEST(PacketDump, LoadSkipsNonHexPairsAndReadsTheSnac) {
  const auto path = WriteTemp("dump_snac.txt",
                              "2A 02 00 01 00 0A 00 04 00 07 zz 00 00 00 00 00 00 00 tail text\n"
                              "\n"
                              "   ff\r\n");
  TRawPkt pkt;
  TSnacHdr snac;
  // The SNAC follows the six-byte FLAP header: 00 04 gives Family 4 and 00 07 gives Subtype 7. The
  // non-hex "zz" is skipped without ending the line.
  ASSERT_TRUE(LoadPacket(pkt, path, snac));
  EXPECT_EQ(snac.Family, 4);
  EXPECT_EQ(snac.Subtype, 7);
  EXPECT_EQ(pkt.Pos, 16);
  ASSERT_TRUE(LoadPacketRaw(pkt, path));
  EXPECT_EQ(pkt.Pos, 16);  // 15 pairs of the first line (16th item is "00", 17th ignored) + ff
  EXPECT_EQ(pkt.Bytes[15], 0xFF);
  std::remove(path.c_str());
}

TEST(PacketDump, MissingFileLoadsNothing) {
  TRawPkt pkt;
  pkt.Pos = 10;
  EXPECT_FALSE(LoadPacketRaw(pkt, ::testing::TempDir() + "no/such/dump.txt"));
  // A failed open returns false and still resets Pos, so the earlier 10 is not kept.
  EXPECT_EQ(pkt.Pos, 0);
}

TEST(PacketDump, SnacNames) {
  const struct {
    std::uint16_t family, subtype;
    const char* name;
  } cases[] = {
      {1, 2, "CLI_READY"},
      {4, 6, "CLI_SENDMSG"},
      {4, 0x0B, "CLI_ACKMSG"},
      {0x15, 2, "CLI_TOICQSRV"},
      {4, 0x14, "TYPING_NOTIFICATION"},
      {0x13, 9, "CLI_UPDATEGROUP"},
      {1, 3, "SRV_FAMILIES"},
      {0x17, 5, "SRV_NEWUIN"},
      {0x13, 0x1C, "SRV_ADDEDYOU"},
      {0x10, 6, "unknown"},
      {0xFFFF, 0xFFFF, "unknown"},
  };
  // Pairs without a name, including the largest values, must map to "unknown" rather than an empty
  // string.
  for (const auto& c : cases) EXPECT_EQ(SnacToStr(c.family, c.subtype), c.name);
}

}  // namespace
}  // namespace icq
