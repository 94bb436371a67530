#pragma once
// FLAP frames written by hand for tests.

#include <cstdint>
#include <string>

namespace pelnor::testing {

inline std::string Flap(std::uint8_t channel, std::uint16_t sequence, const std::string& data,
                        std::uint8_t marker = 0x2A) {
  std::string out;
  out += static_cast<char>(marker);
  out += static_cast<char>(channel);
  out += static_cast<char>(sequence >> 8);
  out += static_cast<char>(sequence & 0xFF);
  out += static_cast<char>(data.size() >> 8);
  out += static_cast<char>(data.size() & 0xFF);
  return out + data;
}

// A header that declares `length` data bytes, without them.
inline std::string FlapHeader(std::uint16_t length, std::uint8_t marker = 0x2A) {
  return Flap(2, 1, "", marker).substr(0, 4) + static_cast<char>(length >> 8) +
         static_cast<char>(length & 0xFF);
}

}  // namespace pelnor::testing
