#pragma once
// Byte helpers of the test OSCAR service, written from the wire layouts and kept apart from the
// client's packet code: big-endian (and a few little-endian) integers, length-prefixed texts,
// TLVs, SNAC headers, FLAP frames, and a reader that checks every read against the end.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pelnor::testing::oscar {

std::string U8(std::uint8_t value);
std::string U16(std::uint16_t value);  // big-endian
std::string U32(std::uint32_t value);  // big-endian
std::string U16Le(std::uint16_t value);
std::string U32Le(std::uint32_t value);
std::string Bstr(std::string_view text);  // 1-byte length, bytes
std::string Wstr(std::string_view text);  // 2-byte big-endian length, bytes
// 2-byte little-endian length (text + 1), the text, a zero byte.
std::string Lnts(std::string_view text);
std::string Tlv(std::uint16_t type, std::string_view value);
std::string SnacHeader(std::uint16_t family, std::uint16_t subtype, std::uint32_t requestId,
                       std::uint16_t flags = 0);
std::string Flap(std::uint8_t channel, std::uint16_t sequence, std::string_view data);
// Hex digits of the bytes, blank-separated (for failure messages).
std::string Hex(std::string_view bytes);

// Reads from its own copy of the bytes (so a temporary is safe to read from); a read past the
// end yields 0 or "" and marks the reader as failed.
class Reader {
 public:
  explicit Reader(std::string bytes) : bytes_(std::move(bytes)) {}

  std::uint8_t U8();
  std::uint16_t U16();
  std::uint32_t U32();
  std::uint16_t U16Le();
  std::uint32_t U32Le();
  std::string Bytes(std::size_t count);
  std::string Bstr();
  std::string Wstr();
  std::string Lnts();
  bool Skip(std::size_t count);
  std::string Rest();

  bool Ok() const { return ok_; }
  bool AtEnd() const { return pos_ >= bytes_.size(); }
  std::size_t Left() const { return bytes_.size() - pos_; }
  std::size_t Pos() const { return pos_; }

 private:
  bool Need(std::size_t count);

  std::string bytes_;
  std::size_t pos_ = 0;
  bool ok_ = true;
};

using TlvList = std::vector<std::pair<std::uint16_t, std::string>>;

// Every TLV up to the end; nullopt when the last one is cut short.
std::optional<TlvList> ParseTlvs(std::string_view bytes);
// The value of the first TLV of that type.
std::optional<std::string> FindTlv(const TlvList& tlvs, std::uint16_t type);

}  // namespace pelnor::testing::oscar
