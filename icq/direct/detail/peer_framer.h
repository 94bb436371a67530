#pragma once
// Cuts a peer connection's byte stream into frames: a 2-byte little-endian body
// length, then that many body bytes (at most 8192). Bytes in, frames out; no
// socket. A frame that lies whole in the bytes given is handed out in place; one
// that spans several calls is gathered in the framer's own buffer. Nothing is
// read beyond the bytes given.

#include <array>
#include <cstddef>
#include <cstdint>

#include "icq/direct/direct_types.h"

namespace icq::detail {

class PeerFramer {
 public:
  enum class Result {
    NeedMore,  // every byte given was taken; no whole frame yet
    Frame,     // Frame()/FrameLength() hold one whole frame
    Overrun,   // the length field announced more than 8192 bytes: drop the stream
  };

  // Takes bytes from the front of [Data, Data + Left) (advancing both past what it
  // used) until it holds one whole frame or the bytes run out. The frame stays
  // valid until the next call or until the given bytes go away.
  Result Next(const std::uint8_t*& Data, std::size_t& Left);

  const std::uint8_t* Frame() const { return FFrame; }
  // Length field included.
  std::uint32_t FrameLength() const { return FFrameLength; }
  // Bytes of an unfinished frame held, and the body length it announced (0 while
  // the length field is incomplete).
  std::uint32_t Held() const { return FHeld; }
  std::uint32_t Expected() const { return FExpected; }
  // The body length that Overrun refused.
  std::uint32_t Refused() const { return FRefused; }

 private:
  std::array<std::uint8_t, 2 + kPeerMaxBody> FBuf{};
  std::uint32_t FHeld = 0;
  std::uint32_t FExpected = 0;
  std::uint32_t FRefused = 0;
  const std::uint8_t* FFrame = nullptr;
  std::uint32_t FFrameLength = 0;
};

}  // namespace icq::detail
