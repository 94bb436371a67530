#pragma once
// Reads for parsers that must not mistake missing bytes for zeros: a field is
// read only when all its bytes are there. The packet record reads zeros past
// its data and refuses text past its read limit; both count as missing here.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "icq/codec/raw_packet.h"

namespace icq {

// Bytes from Pos that every reader returns as they are.
inline std::size_t Readable(const TRawPkt& pkt) {
  const std::size_t end = std::min<std::size_t>(pkt.DataLen, kRawPktReadLimit + 1);
  return pkt.Pos < end ? end - pkt.Pos : 0;
}

// A text after a big-endian length of `lengthSize` bytes; nothing (and Pos
// somewhere past the field) when any of it is missing.
inline std::optional<std::string> ReadWhole(TRawPkt& pkt, int lengthSize) {
  if (Readable(pkt) < static_cast<std::size_t>(lengthSize)) return std::nullopt;
  const std::uint32_t length = GetInt(pkt, lengthSize);
  if (Readable(pkt) < length) return std::nullopt;
  return GetStr(pkt, length);
}

}  // namespace icq
