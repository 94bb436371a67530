#pragma once
// A reader over received bytes that never reads past them: a field that is not
// all there reads as 0 or "", moves to the end and marks the reader as failed.
// Unlike the packet record's readers it has no read limit below its data, so a
// text near the end of a full-size packet is read whole. It does not own the
// bytes: they must outlive it.

#include <cstddef>
#include <cstdint>
#include <string>

namespace icq {

class TByteReader {
 public:
  TByteReader(const std::uint8_t* data, std::size_t size) : FData(data), FSize(size) {}

  bool Ok() const { return FOk; }
  std::size_t Pos() const { return FPos; }
  std::size_t Left() const { return FSize - FPos; }

  bool Skip(std::size_t count) {
    if (!Need(count)) return false;
    FPos += count;
    return true;
  }
  void Seek(std::size_t pos) {
    if (pos > FSize) {
      FOk = false;
      pos = FSize;
    }
    FPos = pos;
  }
  std::uint32_t U8() { return Int(1, false); }
  std::uint32_t U16() { return Int(2, false); }
  std::uint32_t U32() { return Int(4, false); }
  std::uint32_t U16Le() { return Int(2, true); }
  std::uint32_t U32Le() { return Int(4, true); }
  std::string Bytes(std::size_t count) {
    if (!Need(count)) return {};
    std::string out(reinterpret_cast<const char*>(FData + FPos), count);
    FPos += count;
    return out;
  }
  // 1-byte length, bytes.
  std::string Bstr() { return Bytes(U8()); }
  // 4-byte little-endian length, bytes.
  std::string DWStrLe() { return Bytes(U32Le()); }
  // 2-byte little-endian length counting a terminating zero, the text, the zero.
  // Zeros at the end of the text (some peers count two) are dropped.
  std::string Lnts() {
    const std::uint32_t length = U16Le();
    std::string text = Bytes(length);
    while (!text.empty() && text.back() == '\0') text.pop_back();
    return text;
  }

 private:
  bool Need(std::size_t count) {
    if (FOk && count <= FSize - FPos) return true;
    FOk = false;
    FPos = FSize;
    return false;
  }
  std::uint32_t Int(std::size_t width, bool littleEndian) {
    if (!Need(width)) return 0;
    std::uint32_t value = 0;
    for (std::size_t k = 0; k < width; ++k) {
      const std::uint32_t byte = FData[FPos + k];
      value |= littleEndian ? byte << (8 * k) : byte << (8 * (width - 1 - k));
    }
    FPos += width;
    return value;
  }

  const std::uint8_t* FData;
  std::size_t FSize;
  std::size_t FPos = 0;
  bool FOk = true;
};

}  // namespace icq
