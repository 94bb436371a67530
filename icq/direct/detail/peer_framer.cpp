/*
 * Cuts a peer byte stream into frames, each a 2-byte little-endian body length and then that body.
 * A frame lying whole in the bytes given is handed out in place. One split across calls is
 * gathered in FBuf: first the two length bytes one at a time, then the body in chunks, until the
 * held count reaches 2 plus the announced body length.
 */
#include "icq/direct/detail/peer_framer.h"

#include <algorithm>
#include <cstring>

namespace icq::detail {

// Example: body 5 with 4 bytes given fails the in-place test (4 < 7), so the loop holds all 4 and
// answers NeedMore. A next call with 3 bytes copies min(3, 7 - 4) = 3, reaching 7, and returns the
// gathered frame.
PeerFramer::Result PeerFramer::Next(const std::uint8_t*& Data, std::size_t& Left) {
  FFrame = nullptr;
  FFrameLength = 0;
  // A whole frame at the front of the bytes given, with nothing held: in place.
  if (FHeld == 0 && Left >= 2) {
    const std::uint32_t body = Data[0] | (static_cast<std::uint32_t>(Data[1]) << 8);
    // Here the refused length bytes stay unconsumed and nothing is held; the slow path below
    // consumes them and resets instead.
    if (body > kPeerMaxBody) {
      FRefused = body;
      return Result::Overrun;
    }
    if (Left >= 2 + body) {
      FFrame = Data;
      FFrameLength = 2 + body;
      Data += FFrameLength;
      Left -= FFrameLength;
      return Result::Frame;
    }
  }
  while (Left > 0) {
    if (FHeld < 2) {
      FBuf[FHeld++] = *Data++;
      --Left;
      if (FHeld < 2) continue;
      FExpected = FBuf[0] | (static_cast<std::uint32_t>(FBuf[1]) << 8);
      if (FExpected > kPeerMaxBody) {
        FRefused = FExpected;
        FHeld = 0;
        FExpected = 0;
        return Result::Overrun;
      }
    } else {
      const std::size_t take = std::min<std::size_t>(Left, 2 + FExpected - FHeld);
      std::memcpy(FBuf.data() + FHeld, Data, take);
      FHeld += static_cast<std::uint32_t>(take);
      Data += take;
      Left -= take;
    }
    // A body length of 0 completes here right after the second length byte, giving a 2-byte frame.
    if (FHeld == 2 + FExpected) {
      FFrame = FBuf.data();
      FFrameLength = FHeld;
      FHeld = 0;
      FExpected = 0;
      return Result::Frame;
    }
  }
  return Result::NeedMore;
}

}  // namespace icq::detail
