#pragma once
// Inputs made of SNACs for one logged-in client: records of a selector byte
// (which SNAC of the target's table, and bit 7 for the 0x8000 flag with its
// version block), a two-byte big-endian body length and the body. A record cut
// short by the end of the input carries what is left.

#include <array>
#include <cstdint>
#include <string>

#include "fuzz/harness/fuzz_client.h"
#include "fuzz/harness/fuzz_input.h"

namespace pelnor::fuzz {

struct SnacId {
  std::uint16_t family;
  std::uint16_t subtype;
};

template <std::size_t N>
void DeliverSnacRecords(FuzzClient& client, FuzzInput& in, const std::array<SnacId, N>& table) {
  while (in.Left() > 0) {
    const std::uint8_t selector = in.Byte();
    const std::size_t length = static_cast<std::size_t>(in.Byte()) << 8 | in.Byte();
    const SnacId id = table[(selector & 0x7F) % N];
    std::string body;
    if ((selector & 0x80) != 0) body.assign("\0\x06\0\x01\0\x02\0\x02", 8);
    body.append(in.Take(length));
    client.DeliverSnac(id.family, id.subtype, (selector & 0x80) != 0 ? 0x8000 : 0, body);
  }
}

}  // namespace pelnor::fuzz
