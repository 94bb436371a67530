// Unscrambling a peer message packet of any length and version; and scrambling
// then unscrambling must give the check and the bytes back.
// Input: version byte, then the packet.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/harness/fuzz_input.h"
#include "icq/codec/clock.h"
#include "icq/codec/peer_packets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  pelnor::fuzz::FuzzInput in(data, size);
  const std::uint8_t version = in.Byte();
  const std::string_view packet = in.Rest();
  std::vector<std::uint8_t> bytes(packet.begin(), packet.end());
  icq::DecryptPak(bytes.data(), bytes.size(), version);

  // The round trip, with the scrambler's draws taken from the packet itself.
  std::vector<std::uint8_t> original(packet.begin(), packet.end());
  bytes = original;
  icq::ScriptedRandom random({packet.empty() ? 0u : static_cast<std::uint8_t>(packet.back()),
                              packet.size() > 1 ? static_cast<std::uint8_t>(packet[1]) : 0u});
  icq::EncryptPak(bytes.data(), bytes.size(), version, random);
  const std::size_t skip = version > 6 ? 1 : 0;  // the channel byte stays as it is
  const std::size_t area = bytes.size() > skip ? bytes.size() - skip : 0;
  if (area <= 10) {
    if (bytes != original) std::abort();
    return 0;
  }
  if (!icq::DecryptPak(bytes.data(), bytes.size(), version)) std::abort();
  // The first word of the area holds the check; the rest is restored.
  if (std::memcmp(bytes.data() + skip + 4, original.data() + skip + 4, area - 4) != 0 ||
      (skip == 1 && bytes[0] != original[0])) {
    std::abort();
  }
  return 0;
}
