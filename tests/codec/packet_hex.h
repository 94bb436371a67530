#pragma once
// Hex helpers for golden-byte tests: packets compare as "2A 02 00 01" texts so a
// failure shows where the bytes part.

#include <cstdint>
#include <string>
#include <string_view>

#include "icq/codec/raw_packet.h"
#include "support/hex.h"

namespace icq::test {

// "2a 02 0001" -> bytes; blanks and line breaks are ignored.
using pelnor::testing::Unhex;

// Bytes -> "2A 02 00 01".
inline std::string Hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (char c : bytes) {
    const auto b = static_cast<std::uint8_t>(c);
    if (!text.empty()) text += ' ';
    text += kDigits[b >> 4];
    text += kDigits[b & 0xF];
  }
  return text;
}

// The first Pos bytes of a packet (what a sender transmits).
inline std::string Written(const TRawPkt& pkt) {
  return std::string(reinterpret_cast<const char*>(pkt.Bytes.data()), pkt.Pos);
}

inline std::string HexOf(const TRawPkt& pkt) {
  return Hex(Written(pkt));
}

// Normalises a hand-written expectation ("2a 02 0001") to Hex()'s layout.
inline std::string Norm(std::string_view hex) {
  return Hex(Unhex(hex));
}

// A whole FLAP packet in Hex() layout: header with `seq` and the length of the
// hand-written body, then the body.
inline std::string FlapHex(std::uint16_t seq, int channel, std::string_view bodyHex) {
  const std::string body = Unhex(bodyHex);
  const std::string header = {'\x2A',
                              static_cast<char>(channel),
                              static_cast<char>(seq >> 8),
                              static_cast<char>(seq),
                              static_cast<char>(body.size() >> 8),
                              static_cast<char>(body.size())};
  return Hex(header + body);
}

// A record whose first bytes are `bytes`, read position 0.
inline TRawPkt PacketOf(std::string_view bytes) {
  TRawPkt pkt;
  PktStr(pkt, bytes);
  pkt.Pos = 0;
  return pkt;
}

}  // namespace icq::test
