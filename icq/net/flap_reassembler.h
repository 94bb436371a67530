#pragma once
// Cuts a byte stream into whole FLAP packets. No sockets: bytes in, packets out.

#include <array>
#include <cstddef>
#include <cstdint>

#include "icq/codec/raw_packet.h"

namespace icq {

class TFlapReassembler {
 public:
  static constexpr std::size_t kMaxData = 8192;

  enum class Result {
    NeedMore,   // every byte given was taken; the packet is not complete yet
    Packet,     // a whole FLAP is ready: Header(), Packet(), Data()
    TooLong,    // the header declares more than 8192 data bytes
    BadMarker,  // a whole packet arrived whose first byte is not 0x2A
  };

  // Takes bytes from `data` until a packet completes, an error shows or the bytes
  // run out; `*consumed` says how many were taken. After an error the stream is
  // broken: every later byte is dropped until Reset().
  Result Feed(const std::uint8_t* data, std::size_t length, std::size_t* consumed);
  void Reset();

  // The packet just completed; valid until the next Feed() or Reset().
  const TFlapHdr& Header() const { return Completed; }
  const std::uint8_t* Packet() const { return FlapBuf.data(); }
  std::size_t PacketSize() const { return TFLAPSZ + Completed.Length; }
  const std::uint8_t* Data() const { return FlapBuf.data() + TFLAPSZ; }

 private:
  std::array<std::uint8_t, TFLAPSZ + kMaxData> FlapBuf{};
  std::uint16_t FlapCount = 0;
  TFlapHdr FlapHdr;  // Sequence and Length in host order
  TFlapHdr Completed;
  bool HdrParsed = false;
  bool Broken = false;
};

}  // namespace icq
