// The peer stream framer in chunk splits: it must cut the same frames, and
// refuse the same length, as with the stream in one piece; each frame must be
// the stream's own bytes, and what it holds between calls the start of the next.
// Input: one split seed byte (see ForEachChunk), then the received stream.
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/harness/fuzz_input.h"
#include "icq/direct/detail/peer_framer.h"

namespace {

using Result = icq::detail::PeerFramer::Result;

std::uint32_t Le16(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint8_t>(bytes[at]) | static_cast<std::uint8_t>(bytes[at + 1]) << 8;
}

// Every frame, then "refused N" when the stream broke off.
std::vector<std::string> Frames(std::string_view stream, std::uint8_t seed) {
  std::vector<std::string> out;
  icq::detail::PeerFramer framer;
  std::size_t start = 0;  // of the frame being gathered, in the stream
  std::size_t taken = 0;  // bytes of the stream handed over so far
  pelnor::fuzz::ForEachChunk(stream, seed, [&](std::string_view chunk) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(chunk.data());
    std::size_t left = chunk.size();
    for (;;) {
      const std::size_t before = left;
      const Result result = framer.Next(data, left);
      if (left > before) std::abort();
      taken += before - left;
      if (result == Result::Overrun) {
        if (stream.size() < start + 2 || framer.Refused() != Le16(stream, start) ||
            framer.Refused() <= icq::kPeerMaxBody) {
          std::abort();
        }
        out.push_back("refused " + std::to_string(framer.Refused()));
        return false;
      }
      if (result == Result::NeedMore) {
        const std::size_t held = taken - start;
        if (left != 0 || framer.Held() != held ||
            framer.Expected() != (held >= 2 ? Le16(stream, start) : 0)) {
          std::abort();
        }
        return true;
      }
      const std::string_view frame(reinterpret_cast<const char*>(framer.Frame()),
                                   framer.FrameLength());
      if (frame.size() < 2 || frame.size() != 2 + Le16(frame, 0) || start + frame.size() != taken ||
          frame != stream.substr(start, frame.size()) || framer.Held() != 0) {
        std::abort();
      }
      out.emplace_back(frame);
      start = taken;
    }
  });
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  pelnor::fuzz::FuzzInput in(data, size);
  const std::uint8_t seed = in.Byte();
  const std::string_view stream = in.Rest();
  if (Frames(stream, seed) != Frames(stream, 0)) std::abort();
  return 0;
}
