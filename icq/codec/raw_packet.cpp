/*
 * Builds and parses OSCAR packets in one fixed `TRawPkt` buffer, plus a few text and number
 * conversions. Every writer ends in `PktAddArrBuf` or `PktAddData`, which clamp to the buffer and
 * update `Pos` and `DataLen` through `Wrote`. Big-endian integers are the little-endian bytes from
 * `LeBytes` written in reverse. Readers check bounds with `IntFits` or `TextRoom` and always move
 * forward through `Advance`. To build a packet, call `PktInit`, then `PktSnac` and the fields,
 * then `PktFinal`; to parse, call `PktLoad` and then the `Get` functions.
 */
#include "icq/codec/raw_packet.h"

#include <algorithm>
#include <charconv>

namespace icq {

namespace {

// Value bytes, least significant first, whatever the host order.
std::array<std::uint8_t, 4> LeBytes(std::uint32_t value) {
  // Shifts rather than copying memory, so the order does not depend on the host: 0x12345678 gives
  // 78 56 34 12.
  return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
          static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
}

bool ValidIntSize(int size) {
  return size >= 1 && size <= 4;
}

// An integer may start at the read limit itself, so it can end 3 bytes above it.
bool IntFits(const TRawPkt& pkt, int size) {
  // With `Pos` 8100 and size 4, the read covers bytes 8100 to 8103; the `DataLen` test keeps it
  // inside the packet's data.
  return pkt.Pos <= kRawPktReadLimit &&
         pkt.Pos + static_cast<std::size_t>(size) <= pkt.DataLen;
}

// Text bytes are read one at a time while the position is not above the limit.
std::size_t TextRoom(const TRawPkt& pkt) {
  // With `DataLen` 50 and `Pos` 45, 5 bytes are readable; with `Pos` 60 the result is 0 rather
  // than an unsigned wrap.
  const std::size_t end = std::min<std::size_t>(pkt.DataLen, kRawPktReadLimit + 1);
  return pkt.Pos < end ? end - pkt.Pos : 0;
}

// Forward only, and never past the buffer: a parse loop sees progress on every
// read, including one that found nothing to read.
void Advance(TRawPkt& pkt, std::size_t count) {
  // A count beyond the room pins `Pos` at 8192, which still fits in 16 bits: `Pos` 8000 and count
  // 500 give 8192.
  if (pkt.Pos >= kRawPktSize) return;
  const std::size_t room = kRawPktSize - pkt.Pos;
  pkt.Pos = static_cast<std::uint16_t>(pkt.Pos + std::min(count, room));
}

void Wrote(TRawPkt& pkt, std::size_t count) {
  // Callers have already cut the count to the room left, so `Pos` stays at or below 8192.
  // `DataLen` only grows, so rewriting an earlier field after moving `Pos` back keeps the later
  // data counted.
  pkt.Pos = static_cast<std::uint16_t>(pkt.Pos + count);
  pkt.DataLen = std::max(pkt.DataLen, pkt.Pos);
}

// Writes at a fixed offset and moves neither `Pos` nor `DataLen`.
void PatchBE16(TRawPkt& pkt, std::size_t at, std::uint16_t value) {
  pkt.Bytes[at] = static_cast<std::uint8_t>(value >> 8);
  pkt.Bytes[at + 1] = static_cast<std::uint8_t>(value);
}

}  // namespace

void PktInitRaw(TRawPkt& pkt) {
  pkt.Pos = 0;
  pkt.DataLen = 0;
}

void PktInit(TRawPkt& pkt, std::uint8_t channel, std::uint16_t& seq) {
  PktInitRaw(pkt);
  PktInt(pkt, 0x2A, 1);
  PktInt(pkt, channel, 1);
  PktInt(pkt, seq, 2);
  // The length placeholder sits at offset 4, where `PktFinal` patches it; the packet carries `seq`
  // from before the increment.
  PktInt(pkt, 0, 2);
  ++seq;
}

void PktSnac(TRawPkt& pkt, std::uint16_t family, std::uint16_t subtype, std::uint16_t flags,
             std::uint32_t requestId) {
  PktInt(pkt, family, 2);
  PktInt(pkt, subtype, 2);
  PktInt(pkt, flags, 2);
  PktInt(pkt, requestId, 4);
}

void PktFinal(TRawPkt& pkt) {
  if (pkt.Pos < TFLAPSZ) return;
  // The length counts everything after the 6-byte FLAP header, so a 16-byte packet (FLAP plus a
  // bare SNAC) gets length 10.
  PatchBE16(pkt, 4, static_cast<std::uint16_t>(pkt.Pos - TFLAPSZ));
}

void PktAddArrBuf(TRawPkt& pkt, const void* src, std::size_t count) {
  if (count == 0 || pkt.Pos >= kRawPktSize) return;
  const std::size_t n = std::min(count, kRawPktSize - pkt.Pos);
  const auto* from = static_cast<const std::uint8_t*>(src);
  std::copy(from, from + n, pkt.Bytes.begin() + pkt.Pos);
  // Advances by `n`, not by `count`, so `Pos` matches the bytes really stored.
  Wrote(pkt, n);
}

void PktAddData(TRawPkt& pkt, const void* src, std::size_t count) {
  if (count == 0 || pkt.Pos >= kRawPktSize) return;
  const std::size_t n = std::min(count, kRawPktSize - pkt.Pos);
  const auto* from = static_cast<const std::uint8_t*>(src);
  // Reversing the little-endian bytes yields big-endian: `PktInt(0x1234, 2)` takes 34 12 and
  // stores 12 34.
  std::reverse_copy(from, from + n, pkt.Bytes.begin() + pkt.Pos);
  Wrote(pkt, n);
}

void PktInt(TRawPkt& pkt, std::uint32_t value, int size) {
  if (!ValidIntSize(size)) return;
  const auto bytes = LeBytes(value);
  // Only the first `size` little-endian bytes are taken, which are the low ones, so the higher
  // bytes are dropped before the reversal.
  PktAddData(pkt, bytes.data(), static_cast<std::size_t>(size));
}

void PktLInt(TRawPkt& pkt, std::uint32_t value, int size) {
  if (!ValidIntSize(size)) return;
  const auto bytes = LeBytes(value);
  PktAddArrBuf(pkt, bytes.data(), static_cast<std::size_t>(size));
}

void PktStr(TRawPkt& pkt, std::string_view text) {
  PktAddArrBuf(pkt, text.data(), text.size());
}

void PktLStr(TRawPkt& pkt, std::string_view text) {
  text = text.substr(0, 255);
  PktInt(pkt, static_cast<std::uint32_t>(text.size()), 1);
  PktStr(pkt, text);
}

void PktLStr(TRawPkt& pkt, std::uint32_t number) {
  PktLStr(pkt, IntToStr(number));
}

void PktWStr(TRawPkt& pkt, std::string_view text) {
  PktInt(pkt, static_cast<std::uint32_t>(text.size()), 2);
  PktStr(pkt, text);
}

void PktDWStr(TRawPkt& pkt, std::string_view text) {
  PktLInt(pkt, static_cast<std::uint32_t>(text.size()), 4);
  PktStr(pkt, text);
}

void PktLNTS(TRawPkt& pkt, std::string_view text) {
  if (text.empty()) {
    PktInt(pkt, 0, 2);
    return;
  }
  // The length includes the terminator: "ab" gives 03 00 'a' 'b' 00.
  PktLInt(pkt, static_cast<std::uint32_t>(text.size() + 1), 2);
  PktStr(pkt, text);
  PktInt(pkt, 0, 1);
}

void PktLLNTS(TRawPkt& pkt, std::string_view text) {
  if (text.empty()) {
    PktInt(pkt, 0, 2);
    return;
  }
  // The extra 3 covers the inner 2-byte length and the terminator: "ab" gives 05 00 03 00 'a' 'b'
  // 00.
  PktLInt(pkt, static_cast<std::uint32_t>(text.size() + 3), 2);
  PktLNTS(pkt, text);
}

void PktTLV(TRawPkt& pkt, std::uint16_t type, int size, std::uint32_t value) {
  // With size 0 the final `PktInt` writes nothing, so the TLV is just the type followed by 00 00.
  if (!ValidIntSize(size)) size = 0;
  PktInt(pkt, type, 2);
  PktInt(pkt, static_cast<std::uint32_t>(size), 2);
  PktInt(pkt, value, size);
}

void PktTLV(TRawPkt& pkt, std::uint16_t type, std::string_view text) {
  PktInt(pkt, type, 2);
  PktWStr(pkt, text);
}

void PktTLV(TRawPkt& pkt, std::uint16_t type, std::size_t count, const void* data) {
  PktInt(pkt, type, 2);
  PktInt(pkt, static_cast<std::uint32_t>(count), 2);
  PktAddArrBuf(pkt, data, count);
}

void PktLTLV(TRawPkt& pkt, std::uint16_t type, int size, std::uint32_t value) {
  if (!ValidIntSize(size)) size = 0;
  PktLInt(pkt, type, 2);
  PktLInt(pkt, static_cast<std::uint32_t>(size), 2);
  PktLInt(pkt, value, size);
}

void PktLTLV(TRawPkt& pkt, std::uint16_t type, std::string_view text) {
  PktLInt(pkt, type, 2);
  // Unlike `PktLNTS`, an empty text still gets a terminator: 03 00 01 00 00.
  PktLInt(pkt, static_cast<std::uint32_t>(text.size() + 3), 2);
  PktLInt(pkt, static_cast<std::uint32_t>(text.size() + 1), 2);
  PktStr(pkt, text);
  PktInt(pkt, 0, 1);
}

void PktLBTLV(TRawPkt& pkt, std::uint16_t type, std::string_view text, std::uint8_t flag) {
  PktLInt(pkt, type, 2);
  PktLInt(pkt, static_cast<std::uint32_t>(text.size() + 4), 2);
  PktLInt(pkt, static_cast<std::uint32_t>(text.size() + 1), 2);
  PktStr(pkt, text);
  PktInt(pkt, 0, 1);
  PktInt(pkt, flag, 1);
}

void PktLoad(TRawPkt& pkt, const void* data, std::size_t length) {
  PktInitRaw(pkt);
  // `Wrote` has set `DataLen` to the bytes copied; `Pos` is rewound so parsing starts at the first
  // byte.
  if (data != nullptr) PktAddArrBuf(pkt, data, length);
  pkt.Pos = 0;
}

std::size_t PktLeft(const TRawPkt& pkt) {
  return pkt.Pos < pkt.DataLen ? pkt.DataLen - pkt.Pos : 0;
}

std::uint32_t GetInt(TRawPkt& pkt, int size) {
  if (!ValidIntSize(size)) return 0;
  std::uint32_t value = 0;
  // Bytes are combined most significant first: 12 34 with size 2 gives 0x1234. When they do not
  // fit, 0 is returned but `Advance` still moves `Pos`.
  if (IntFits(pkt, size))
    for (int i = 0; i < size; ++i) value = (value << 8) | pkt.Bytes[pkt.Pos + i];
  Advance(pkt, static_cast<std::size_t>(size));
  return value;
}

std::uint32_t GetLInt(TRawPkt& pkt, int size) {
  if (!ValidIntSize(size)) return 0;
  std::uint32_t value = 0;
  if (IntFits(pkt, size))
    for (int i = size - 1; i >= 0; --i) value = (value << 8) | pkt.Bytes[pkt.Pos + i];
  Advance(pkt, static_cast<std::size_t>(size));
  return value;
}

std::string GetStr(TRawPkt& pkt, long long count) {
  if (count <= 0) return {};
  const auto wanted = static_cast<unsigned long long>(count);
  // `n` is what is present, but `Pos` advances by the requested count, capped at 8192. With
  // `DataLen` 10, `Pos` 8 and count 5, two bytes come back and `Pos` becomes 13.
  const auto n = static_cast<std::size_t>(std::min<unsigned long long>(wanted, TextRoom(pkt)));
  std::string text;
  if (n > 0) text.assign(pkt.Bytes.begin() + pkt.Pos, pkt.Bytes.begin() + pkt.Pos + n);
  Advance(pkt, static_cast<std::size_t>(std::min<unsigned long long>(wanted, kRawPktSize)));
  return text;
}

std::string GetLStr(TRawPkt& pkt) {
  return GetStr(pkt, GetInt(pkt, 1));
}

std::string GetWStr(TRawPkt& pkt) {
  return GetStr(pkt, GetInt(pkt, 2));
}

std::string GetDWStr(TRawPkt& pkt) {
  return GetStr(pkt, GetLInt(pkt, 4));
}

std::string GetLNTS(TRawPkt& pkt) {
  const long long length = GetLInt(pkt, 2);
  // A length of 0 asks for -1 bytes and gets ""; the terminator skip below still happens. A length
  // of 3 gives 2 text bytes.
  std::string text = GetStr(pkt, length - 1);
  PktSkip(pkt, 1);
  return text;
}

std::string GetTLVStr(TRawPkt& pkt, std::uint16_t& type) {
  type = static_cast<std::uint16_t>(GetInt(pkt, 2));
  return GetWStr(pkt);
}

std::uint32_t GetTLVInt(TRawPkt& pkt, std::uint16_t& type) {
  type = static_cast<std::uint16_t>(GetInt(pkt, 2));
  const std::uint32_t length = GetInt(pkt, 2);
  if (length >= 1 && length <= 4) return GetInt(pkt, static_cast<int>(length));
  // Any other length is skipped by its own value; a length of 0 skips nothing.
  PktSkip(pkt, length);
  return 0;
}

void GetSnac(TRawPkt& pkt, TSnacHdr& snac) {
  snac.Family = static_cast<std::uint16_t>(GetInt(pkt, 2));
  snac.Subtype = static_cast<std::uint16_t>(GetInt(pkt, 2));
  snac.Flags = static_cast<std::uint16_t>(GetInt(pkt, 2));
  snac.RequestId = GetInt(pkt, 4);
}

void PktSkip(TRawPkt& pkt, std::size_t count) {
  Advance(pkt, count);
}

std::uint16_t Swap16(std::uint16_t value) {
  // The shift is done in `int` and the cast keeps the low 16 bits: 0x1234 gives 0x3412.
  return static_cast<std::uint16_t>((value << 8) | (value >> 8));
}

std::uint32_t Swap32(std::uint32_t value) {
  return (value << 24) | ((value & 0xFF00u) << 8) | ((value >> 8) & 0xFF00u) | (value >> 24);
}

std::string IntToStr(std::uint32_t value) {
  return std::to_string(value);
}

bool TryStrToInt(std::string_view text, std::uint32_t& value) {
  // Only spaces are trimmed; a tab or a sign makes the parse fail, and a value above 32 bits fails
  // with `result_out_of_range`. " 42 " gives 42.
  const auto first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return false;
  // `find_last_not_of` cannot return npos here, because a non-space was already found.
  text = text.substr(first, text.find_last_not_of(' ') - first + 1);
  std::uint32_t parsed = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), parsed);
  if (ec != std::errc() || end != text.data() + text.size()) return false;
  value = parsed;
  return true;
}

std::uint32_t StrToInt(std::string_view text) {
  std::uint32_t value = 0;
  return TryStrToInt(text, value) ? value : 0;
}

std::string IntToHex(std::uint32_t value, int digits) {
  static constexpr char kDigits[] = "0123456789abcdef";
  if (digits <= 0) return {};
  std::string text(static_cast<std::size_t>(digits), '0');
  // The loop stops once `value` is 0, since the remaining places are already '0'. Places run out
  // before high digits: `IntToHex(0x1AB, 2)` gives "ab".
  for (int i = digits - 1; i >= 0 && value != 0; --i) {
    text[static_cast<std::size_t>(i)] = kDigits[value & 0xF];
    value >>= 4;
  }
  return text;
}

std::uint32_t HexToInt(std::string_view text) {
  static constexpr std::string_view kDigits = "0123456789abcdef";
  std::uint32_t value = 0;
  for (char c : text) {
    const auto at = kDigits.find(c);
    const std::uint32_t digit =
        at == std::string_view::npos ? 0xFFFFFFFFu : static_cast<std::uint32_t>(at);
    value = value * 16 + digit;
  }
  return value;
}

std::string iif(bool condition, std::string_view ifTrue, std::string_view ifFalse) {
  return std::string(condition ? ifTrue : ifFalse);
}

std::string StrToHexStr(std::string_view bytes) {
  std::string hex;
  hex.reserve(bytes.size() * 2);
  // The cast to unsigned stops a byte such as 0xFF from sign-extending where `char` is signed, so
  // it becomes "ff".
  for (char c : bytes) hex += IntToHex(static_cast<std::uint8_t>(c), 2);
  return hex;
}

std::string HexStrToStr(std::string_view hex) {
  std::string bytes;
  bytes.reserve(hex.size() / 2);
  // The `i + 1` test stops before a lone trailing character: "4a5" yields one byte.
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    char pair[2];
    for (std::size_t k = 0; k < 2; ++k) {
      const char c = hex[i + k];
      // Uppercase is folded because `HexToInt` only knows lowercase digits; the `& 0xFF` below
      // keeps a result with a bad digit within one byte.
      pair[k] = (c >= 'A' && c <= 'F') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    bytes += static_cast<char>(HexToInt(std::string_view(pair, 2)) & 0xFF);
  }
  return bytes;
}

}  // namespace icq
