#pragma once
// Reads replies whose fields must all be there. Every read first checks that
// its bytes lie in the packet; the first one that does not marks the reader
// failed, and it and every later read give 0 or an empty text. Nothing is ever
// read past the packet's data, so a reply cut short is told apart from zeros.

#include <cstddef>
#include <cstdint>
#include <string>

#include "icq/client/detail/whole_reads.h"
#include "icq/codec/raw_packet.h"

namespace icq {

class TFieldReader {
 public:
  explicit TFieldReader(TRawPkt& pkt) : FPkt(pkt) {}

  bool Ok() const { return !FFailed; }
  std::size_t Left() const { return FFailed ? 0 : Readable(FPkt); }

  std::uint8_t Byte() { return Need(1) ? static_cast<std::uint8_t>(GetInt(FPkt, 1)) : 0; }
  std::uint16_t Word() { return Need(2) ? static_cast<std::uint16_t>(GetInt(FPkt, 2)) : 0; }
  std::uint16_t LWord() { return Need(2) ? static_cast<std::uint16_t>(GetLInt(FPkt, 2)) : 0; }
  std::uint32_t LDWord() { return Need(4) ? GetLInt(FPkt, 4) : 0; }
  std::string Bytes(std::size_t count) { return Need(count) ? GetStr(FPkt, count) : std::string(); }
  bool Skip(std::size_t count) {
    if (!Need(count)) return false;
    PktSkip(FPkt, count);
    return true;
  }
  // Bytes up to the end of the data, past the primitives' read limit too: for
  // the large blocks (pictures) that fill a packet.
  std::string Block(std::size_t count) {
    if (FFailed || FPkt.Pos > FPkt.DataLen ||
        static_cast<std::size_t>(FPkt.DataLen - FPkt.Pos) < count) {
      FFailed = true;
      return {};
    }
    std::string out(reinterpret_cast<const char*>(FPkt.Bytes.data()) + FPkt.Pos, count);
    PktSkip(FPkt, count);
    return out;
  }
  // A byte length, then the bytes.
  std::string LStr() { return Bytes(Byte()); }
  // A big-endian 16-bit length, then the bytes.
  std::string WStr() { return Bytes(Word()); }
  // A little-endian 16-bit length that counts the terminating zero, the text,
  // the zero; a length of 0 is an empty text with no terminator.
  std::string LNTS() {
    const std::uint16_t length = LWord();
    if (length == 0) return {};
    std::string text = Bytes(length - 1u);
    Skip(1);
    return Ok() ? text : std::string();
  }

 private:
  bool Need(std::size_t count) {
    if (!FFailed && Readable(FPkt) < count) FFailed = true;
    return !FFailed;
  }

  TRawPkt& FPkt;
  bool FFailed = false;
};

}  // namespace icq
