// FLAP reassembly: bytes in, whole packets or one of two protocol errors out.

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "flap_util.h"
#include "icq/net/flap_reassembler.h"

namespace icq {
namespace {

using pelnor::testing::Flap;
using pelnor::testing::FlapHeader;
using Result = TFlapReassembler::Result;

// One packet as the reassembler gave it. The defaulted equality lets whole vectors of packets be
// compared in one check.
struct Out {
  std::uint8_t channel;
  std::uint16_t sequence;
  std::string data;
  bool operator==(const Out&) const = default;
};

// Feeds `chunks` in order, collecting packets; stops at an error.
struct Feeder {
  TFlapReassembler flap;
  std::vector<Out> packets;
  std::vector<Result> errors;

  // flap.Feed may take only part of the bytes it is offered and reports in `used` how many it
  // took, so the loop carries on from that offset until the chunk is spent.
  void Feed(const std::string& chunk) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(chunk.data());
    std::size_t offset = 0;
    while (offset < chunk.size()) {
      std::size_t used;
      const Result r = flap.Feed(p + offset, chunk.size() - offset, &used);
      offset += used;
      if (r == Result::Packet) {
        // Header and Data are read at once, while they still describe the packet just completed.
        const TFlapHdr& h = flap.Header();
        // The whole frame is the 6-byte header plus the declared length; "abc", for example, gives
        // 9.
        EXPECT_EQ(flap.PacketSize(), 6u + h.Length);
        packets.push_back({h.Channel, h.Sequence,
                           std::string(reinterpret_cast<const char*>(flap.Data()), h.Length)});
      } else if (r != Result::NeedMore) {
        errors.push_back(r);
        return;
      }
    }
  }
};

// Sequence 0x1234 goes out big-endian from Flap and must come back as 0x1234.
TEST(FlapReassembler, OneBytePerChunkGivesOnePacketInHostOrder) {
  Feeder f;
  const std::string packet = Flap(2, 0x1234, "abc");
  for (char c : packet) {
    EXPECT_TRUE(f.packets.empty());
    f.Feed(std::string(1, c));
  }
  ASSERT_EQ(f.packets, (std::vector<Out>{{2, 0x1234, "abc"}}));
  EXPECT_EQ(f.flap.Header().Length, 3);
}

TEST(FlapReassembler, TwoAndAHalfPacketsInOneChunk) {
  Feeder f;
  const std::string third = Flap(5, 3, "third one");
  // The chunk holds 11 bytes for "first", 6 for the empty packet, and then 8 bytes of the third:
  // its 6-byte header and "th".
  f.Feed(Flap(1, 1, "first") + Flap(2, 2, "") + third.substr(0, 8));
  EXPECT_EQ(f.packets, (std::vector<Out>{{1, 1, "first"}, {2, 2, ""}}));
  f.Feed(third.substr(8));
  EXPECT_EQ(f.packets.back(), (Out{5, 3, "third one"}));
  EXPECT_TRUE(f.errors.empty());
}

// 8192 data bytes pass and 8193 fail. The six header bytes alone are enough to refuse.
TEST(FlapReassembler, LengthLimitIsJudgedOnTheHeaderAlone) {
  Feeder accepted;
  accepted.Feed(Flap(2, 7, std::string(8192, 'x')));
  ASSERT_EQ(accepted.packets.size(), 1u);
  EXPECT_EQ(accepted.packets[0].data.size(), 8192u);

  Feeder rejected;
  rejected.Feed(FlapHeader(8193));  // no data byte needed to say no
  EXPECT_EQ(rejected.errors, std::vector<Result>{Result::TooLong});
  rejected.Feed(Flap(2, 1, "later"));  // a broken stream takes nothing more
  EXPECT_TRUE(rejected.packets.empty());
  // Only Reset lets the same reassembler take packets again.
  rejected.flap.Reset();
  rejected.Feed(Flap(2, 1, "fresh"));
  EXPECT_EQ(rejected.packets.size(), 1u);
}

TEST(FlapReassembler, BadMarkerShowsOnlyOnceTheDeclaredLengthArrived) {
  Feeder f;
  // The frame starts with marker 0x2B instead of Flap's default 0x2A. The first 8 bytes, the
  // header and "xy", give no error yet.
  const std::string bad = Flap(2, 1, "xyz", 0x2B);
  f.Feed(bad.substr(0, 8));
  EXPECT_TRUE(f.errors.empty());
  f.Feed(bad.substr(8));
  EXPECT_EQ(f.errors, std::vector<Result>{Result::BadMarker});
  EXPECT_TRUE(f.packets.empty());
}

TEST(FlapReassembler, RandomSplitsGiveTheSamePackets) {
  // A fixed seed makes every split reproducible. Packets are 0 to 299 bytes and chunks 1 to 700
  // bytes. The rounds draw from the same generator, so each round splits the stream differently.
  std::mt19937 random(20240611);
  std::string stream;
  std::vector<Out> expected;
  for (int i = 0; i < 300; ++i) {
    const std::string data(random() % 300, static_cast<char>('a' + i % 26));
    stream += Flap(static_cast<std::uint8_t>(1 + i % 5), static_cast<std::uint16_t>(i), data);
    expected.push_back({static_cast<std::uint8_t>(1 + i % 5), static_cast<std::uint16_t>(i), data});
  }
  for (int round = 0; round < 20; ++round) {
    Feeder f;
    for (std::size_t at = 0; at < stream.size();) {
      const std::size_t n = 1 + random() % 700;
      f.Feed(stream.substr(at, n));
      at += n;
    }
    ASSERT_EQ(f.packets, expected) << "round " << round;
  }
}

}  // namespace
}  // namespace icq
