// FLAP reassembly in chunk splits: the reassembler alone and the server
// connection around it must cut the same packets, and stop at the same fault, as
// the reassembler does with the stream in one piece.
// Input: one split seed byte (see ForEachChunk), then the received stream.
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/harness/fuzz_client.h"
#include "fuzz/harness/fuzz_input.h"
#include "icq/net/flap_reassembler.h"
#include "icq/net/icq_net.h"

namespace {

using pelnor::fuzz::ForEachChunk;
using Result = icq::TFlapReassembler::Result;

// "channel:sequence:data" per packet, then the fault, if any.
std::vector<std::string> Reassemble(std::string_view stream, std::uint8_t seed) {
  std::vector<std::string> out;
  icq::TFlapReassembler flap;
  ForEachChunk(stream, seed, [&](std::string_view chunk) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(chunk.data());
    // offset walks through the chunk. Feed can return a packet before using all of it, so the loop
    // calls Feed again on what remains.
    std::size_t offset = 0;
    while (offset < chunk.size()) {
      std::size_t used = 0;
      const Result result = flap.Feed(data + offset, chunk.size() - offset, &used);
      // Feed must never claim more bytes than it was given, or offset would run past the end of
      // the chunk.
      if (used > chunk.size() - offset) std::abort();
      offset += used;
      if (result == Result::Packet) {
        const icq::TFlapHdr& h = flap.Header();
        // A packet counts as whole only if its Length is within kMaxData, it starts with the 0x2A
        // marker, its size is the header size plus Length, and its data begins 6 bytes in, right
        // after the header.
        if (h.Length > icq::TFlapReassembler::kMaxData || flap.Packet()[0] != 0x2A ||
            flap.PacketSize() != icq::TFLAPSZ + h.Length || flap.Data() != flap.Packet() + 6) {
          std::abort();
        }
        out.push_back(std::to_string(h.Channel) + ":" + std::to_string(h.Sequence) + ":" +
                      std::string(reinterpret_cast<const char*>(flap.Data()), h.Length));
      } else if (result != Result::NeedMore) {
        // Any other result is a fault. Returning false stops ForEachChunk, so no later chunk is
        // fed after the fault.
        out.push_back(result == Result::TooLong ? "too long" : "bad marker");
        return false;
      }
    }
    return true;
  });
  return out;
}

std::vector<std::string> ThroughConnection(std::string_view stream, std::uint8_t seed) {
  std::vector<std::string> out;
  icq::TICQNet net;
  // Delivered packets are recorded in the same "channel:sequence:data" form as in Reassemble, so
  // the two lists can be compared directly.
  net.OnHandlePkt = [&](const icq::TFlapHdr& h, const std::uint8_t* data) {
    out.push_back(std::to_string(h.Channel) + ":" + std::to_string(h.Sequence) + ":" +
                  std::string(reinterpret_cast<const char*>(data), h.Length));
  };
  bool broken = false;
  net.OnError = [&](void*, icq::TErrorType, const std::string&) { broken = true; };
  ForEachChunk(stream, seed, [&](std::string_view chunk) {
    net.HandleFlapData(reinterpret_cast<const std::uint8_t*>(chunk.data()), chunk.size());
    // Once OnError has fired, no further chunk is delivered, which matches Reassemble stopping at
    // its fault.
    return !broken;
  });
  if (broken) out.push_back("fault");
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  pelnor::fuzz::EnsureApplication();
  pelnor::fuzz::FuzzInput in(data, size);
  const std::uint8_t seed = in.Byte();
  const std::string_view stream = in.Rest();
  // The run with seed 0 is the reference that both split runs must match.
  std::vector<std::string> whole = Reassemble(stream, 0);
  if (Reassemble(stream, seed) != whole) std::abort();
  // The connection reports only that it failed, not which fault occurred, so both fault kinds
  // become "fault" before the comparison.
  if (!whole.empty() && (whole.back() == "too long" || whole.back() == "bad marker")) {
    whole.back() = "fault";
  }
  if (ThroughConnection(stream, seed) != whole) std::abort();
  return 0;
}
