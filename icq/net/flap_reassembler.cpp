/*
 * Turns a byte stream into whole FLAP packets, holding one at a time in FlapBuf. Feed copies the
 * header, parses it, then copies exactly the declared data length. It stops as soon as a packet
 * completes, so the caller can read it through the accessors before feeding the rest. After any
 * error the reassembler drops all input until Reset.
 */
#include "icq/net/flap_reassembler.h"

#include <algorithm>
#include <cstring>

namespace icq {

void TFlapReassembler::Reset() {
  FlapCount = 0;
  HdrParsed = false;
  Broken = false;
  FlapHdr = TFlapHdr{};
}

TFlapReassembler::Result TFlapReassembler::Feed(const std::uint8_t* data, std::size_t length,
                                                std::size_t* consumed) {
  *consumed = 0;
  // After an error every byte counts as consumed, so a caller looping until its input is used up
  // ends without further results.
  if (Broken) {
    *consumed = length;
    return Result::NeedMore;
  }
  while (*consumed < length) {
    // Copy as much as the current stage needs at once: the header first, then the
    // declared data.
    const std::size_t target = HdrParsed ? TFLAPSZ + FlapHdr.Length : TFLAPSZ;
    const std::size_t take = std::min(target - FlapCount, length - *consumed);
    std::memcpy(FlapBuf.data() + FlapCount, data + *consumed, take);
    FlapCount = static_cast<std::uint16_t>(FlapCount + take);
    *consumed += take;

    if (!HdrParsed && FlapCount == TFLAPSZ) {
      FlapHdr.Marker = FlapBuf[0];
      FlapHdr.Channel = FlapBuf[1];
      FlapHdr.Sequence = static_cast<std::uint16_t>(FlapBuf[2] << 8 | FlapBuf[3]);
      FlapHdr.Length = static_cast<std::uint16_t>(FlapBuf[4] << 8 | FlapBuf[5]);
      HdrParsed = true;
      // Rejected before any data is copied, so the copy target never passes the end of FlapBuf,
      // which holds TFLAPSZ plus kMaxData bytes.
      if (FlapHdr.Length > kMaxData) {
        Broken = true;
        return Result::TooLong;
      }
    }
    if (HdrParsed && FlapCount == TFLAPSZ + FlapHdr.Length) {
      // The marker is judged only once the declared length has arrived.
      if (FlapBuf[0] != 0x2A) {
        Broken = true;
        return Result::BadMarker;
      }
      Completed = FlapHdr;
      FlapHdr.Length = 0;
      FlapCount = 0;
      HdrParsed = false;
      return Result::Packet;
    }
  }
  return Result::NeedMore;
}

}  // namespace icq
