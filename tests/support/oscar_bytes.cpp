/*
 * Writers build big- and little-endian integers, length-prefixed texts, TLVs, SNAC headers and
 * FLAP frames by concatenating strings. Reader walks its own copy of the bytes with a position and
 * an ok flag. Each read first calls Need, which on a short read clears the flag and jumps to the
 * end. Every later read then also fails and returns 0 or an empty string. ParseTlvs and FindTlv
 * are built on Reader and return nullopt instead of partial results.
 */
#include "support/oscar_bytes.h"

#include "support/hex.h"

namespace pelnor::testing::oscar {

std::string U8(std::uint8_t value) {
  return std::string(1, static_cast<char>(value));
}

std::string U16(std::uint16_t value) {
  return {static_cast<char>(value >> 8), static_cast<char>(value & 0xFF)};
}

std::string U32(std::uint32_t value) {
  // The high half goes first: 0x01020304 gives 01 02 03 04.
  return U16(static_cast<std::uint16_t>(value >> 16)) +
         U16(static_cast<std::uint16_t>(value & 0xFFFF));
}

std::string U16Le(std::uint16_t value) {
  return {static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)};
}

std::string U32Le(std::uint32_t value) {
  return U16Le(static_cast<std::uint16_t>(value & 0xFFFF)) +
         U16Le(static_cast<std::uint16_t>(value >> 16));
}

std::string Bstr(std::string_view text) {
  return U8(static_cast<std::uint8_t>(text.size())) + std::string(text);
}

std::string Wstr(std::string_view text) {
  return U16(static_cast<std::uint16_t>(text.size())) + std::string(text);
}

std::string Lnts(std::string_view text) {
  // The length counts the trailing zero: "ab" gives 03 00 'a' 'b' 00.
  return U16Le(static_cast<std::uint16_t>(text.size() + 1)) + std::string(text) + '\0';
}

std::string Tlv(std::uint16_t type, std::string_view value) {
  return U16(type) + Wstr(value);
}

std::string SnacHeader(std::uint16_t family, std::uint16_t subtype, std::uint32_t requestId,
                       std::uint16_t flags) {
  // Flags come before the request id on the wire, although they follow it in the parameters.
  return U16(family) + U16(subtype) + U16(flags) + U32(requestId);
}

std::string Flap(std::uint8_t channel, std::uint16_t sequence, std::string_view data) {
  // The frame is laid out as the byte 0x2A, the channel, the sequence, then the data with its
  // 16-bit length.
  return U8(0x2A) + U8(channel) + U16(sequence) + Wstr(data);
}

std::string Hex(std::string_view bytes) {
  return HexOf(bytes);
}

bool Reader::Need(std::size_t count) {
  if (ok_ && Left() >= count) return true;
  ok_ = false;
  // Jumping to the end makes AtEnd true, so loops such as ParseTlvs stop after a failed read.
  pos_ = bytes_.size();
  return false;
}

std::uint8_t Reader::U8() {
  if (!Need(1)) return 0;
  return static_cast<std::uint8_t>(bytes_[pos_++]);
}

std::uint16_t Reader::U16() {
  if (!Need(2)) return 0;
  const auto hi = static_cast<std::uint8_t>(bytes_[pos_]);
  const auto lo = static_cast<std::uint8_t>(bytes_[pos_ + 1]);
  pos_ += 2;
  return static_cast<std::uint16_t>(hi << 8 | lo);
}

std::uint32_t Reader::U32() {
  // All four bytes are checked first, so a 3-byte remainder fails without consuming two of them.
  if (!Need(4)) return 0;
  const std::uint32_t hi = U16();
  return hi << 16 | U16();
}

std::uint16_t Reader::U16Le() {
  const std::uint16_t v = U16();
  // Swaps the bytes of a big-endian read, so the bytes 34 12 give 0x1234. A failed read still
  // gives 0.
  return static_cast<std::uint16_t>(v >> 8 | (v & 0xFF) << 8);
}

std::uint32_t Reader::U32Le() {
  if (!Need(4)) return 0;
  const std::uint32_t lo = U16Le();
  return static_cast<std::uint32_t>(U16Le()) << 16 | lo;
}

std::string Reader::Bytes(std::size_t count) {
  if (!Need(count)) return {};
  std::string out(bytes_.substr(pos_, count));
  pos_ += count;
  return out;
}

std::string Reader::Bstr() {
  return Bytes(U8());
}

std::string Reader::Wstr() {
  return Bytes(U16());
}

std::string Reader::Lnts() {
  const std::uint16_t length = U16Le();
  if (length == 0) return {};
  // The length counts the zero, so a length of 1 reads an empty text. A length of 0 returns empty
  // and reads nothing more.
  std::string text = Bytes(length - 1u);
  Skip(1);
  return text;
}

bool Reader::Skip(std::size_t count) {
  if (!Need(count)) return false;
  pos_ += count;
  return true;
}

std::string Reader::Rest() {
  return Bytes(Left());
}

std::optional<TlvList> ParseTlvs(std::string_view bytes) {
  Reader r{std::string(bytes)};
  TlvList out;
  while (!r.AtEnd()) {
    const std::uint16_t type = r.U16();
    std::string value = r.Wstr();
    // One check covers both reads, because a failed U16 makes Wstr fail too.
    if (!r.Ok()) return std::nullopt;
    out.emplace_back(type, std::move(value));
  }
  return out;
}

std::optional<std::string> FindTlv(const TlvList& tlvs, std::uint16_t type) {
  for (const auto& [t, value] : tlvs) {
    // The first match wins, and later TLVs of the same type are ignored.
    if (t == type) return value;
  }
  return std::nullopt;
}

}  // namespace pelnor::testing::oscar
