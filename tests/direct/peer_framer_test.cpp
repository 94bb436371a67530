// The stream framer: frames whole in a chunk, split anywhere, at the size limit
// and beyond it.

#include "icq/direct/detail/peer_framer.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "support/peer_wire.h"

namespace {

using icq::detail::PeerFramer;
using pelnor::testing::PeerFrame;

// Feeds `stream` in pieces of the given sizes (the rest in one) and collects the
// frames; "overrun" stands for a refused length.
std::vector<std::string> Feed(PeerFramer& framer, const std::string& stream,
                              const std::vector<std::size_t>& pieces) {
  std::vector<std::string> out;
  std::size_t at = 0;
  std::size_t piece = 0;
  // Each piece is copied and drained with Next until it reports NeedMore; the last piece is
  // clipped at 591 so the pieces never run past the stream.
  while (at < stream.size()) {
    const std::size_t size =
        piece < pieces.size() ? std::min(pieces[piece++], stream.size() - at) : stream.size() - at;
    // A copy that ends where the piece ends, so a read past it would be caught.
    const std::vector<std::uint8_t> chunk(stream.begin() + static_cast<std::ptrdiff_t>(at),
                                          stream.begin() + static_cast<std::ptrdiff_t>(at + size));
    at += size;
    const std::uint8_t* data = chunk.data();
    std::size_t left = chunk.size();
    for (;;) {
      const PeerFramer::Result result = framer.Next(data, left);
      if (result == PeerFramer::Result::NeedMore) break;
      // An Overrun ends the feed: the rest of the stream is never offered, so the list ends with
      // "overrun".
      if (result == PeerFramer::Result::Overrun) {
        out.push_back("overrun");
        return out;
      }
      out.emplace_back(reinterpret_cast<const char*>(framer.Frame()), framer.FrameLength());
    }
  }
  return out;
}

TEST(PeerFramer, FramesComeOutWholeAndInOrderHoweverTheStreamIsCut) {
  // Frames carry their body length in two bytes before the body: a is 303 bytes, b 8194 (a body at
  // the 8192 limit), c 3, the stream 8500.
  const std::string a = PeerFrame("\x02" + std::string(300, 'a'));
  const std::string b = PeerFrame("\x06" + std::string(8191, 'b'));
  const std::string c = PeerFrame(std::string(1, '\x01'));
  const std::string stream = a + b + c;
  struct Case {
    const char* name;
    std::vector<std::size_t> pieces;
  };
  // The pieces 100, 150 and 53 add up to 303, so a arrives in three chunks and b and c in the
  // rest; a.size() + 5 ends a chunk three bytes into b's body.
  const std::vector<Case> cases = {
      {"all in one chunk", {}},
      {"length field split", {1, 1}},
      {"one frame over three chunks", {100, 150, 53}},
      {"frame boundary inside a chunk", {a.size() + 5, 4000}},
  };
  for (const Case& test : cases) {
    PeerFramer framer;
    EXPECT_EQ(Feed(framer, stream, test.pieces), (std::vector<std::string>{a, b, c})) << test.name;
    // With every frame taken out, nothing may remain held.
    EXPECT_EQ(framer.Held(), 0u) << test.name;
  }

  PeerFramer byByte;
  EXPECT_EQ(Feed(byByte, stream, std::vector<std::size_t>(stream.size(), 1)),
            (std::vector<std::string>{a, b, c}));

  // A fixed seed makes a failing round repeatable; pieces of 1 to 3000 bytes are drawn until they
  // cover all 8500 bytes.
  std::mt19937 random(7);
  for (int round = 0; round < 50; ++round) {
    std::vector<std::size_t> pieces;
    for (std::size_t total = 0; total < stream.size();) {
      pieces.push_back(1 + random() % 3000);
      total += pieces.back();
    }
    PeerFramer framer;
    ASSERT_EQ(Feed(framer, stream, pieces), (std::vector<std::string>{a, b, c})) << round;
  }
}

TEST(PeerFramer, AcceptsABodyOf8192BytesAndRefuses8193) {
  const std::string largest = PeerFrame(std::string(8192, 'x'));
  for (const std::vector<std::size_t>& pieces :
       {std::vector<std::size_t>{}, std::vector<std::size_t>{1, 4000}}) {
    PeerFramer framer;
    EXPECT_EQ(Feed(framer, largest, pieces), std::vector<std::string>{largest});
  }
  // A length field of 8193 is refused once both of its bytes are in, even when they come one per
  // chunk, and Refused reports that length.
  const std::string tooLong = pelnor::testing::Le(8193, 2) + std::string(8193, 'x');
  for (const std::vector<std::size_t>& pieces :
       {std::vector<std::size_t>{}, std::vector<std::size_t>{1, 1}}) {
    PeerFramer framer;
    EXPECT_EQ(Feed(framer, tooLong, pieces), std::vector<std::string>{"overrun"});
    EXPECT_EQ(framer.Refused(), 8193u);
  }
}

TEST(PeerFramer, AnnouncedLengthBeyondTheBytesWaitsForMore) {
  PeerFramer framer;
  const std::string partial = pelnor::testing::Le(100, 2) + std::string(10, 'x');
  EXPECT_TRUE(Feed(framer, partial, {}).empty());
  // Held counts the two length bytes plus the ten body bytes; Expected is the announced body
  // length.
  EXPECT_EQ(framer.Held(), 12u);
  EXPECT_EQ(framer.Expected(), 100u);
}

TEST(PeerFramer, EmptyBodyIsAFrameOfItsLengthFieldOnly) {
  PeerFramer framer;
  // Two zero bytes are a frame of length 0, returned as those two bytes, and framing goes on with
  // the next frame.
  EXPECT_EQ(Feed(framer, std::string(2, '\0') + PeerFrame("\x01"), {}),
            (std::vector<std::string>{std::string(2, '\0'), PeerFrame("\x01")}));
}

}  // namespace
