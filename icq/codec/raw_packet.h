#pragma once
// The fixed packet record and the primitives that write and read OSCAR packets.
// Nothing here allocates (except text results), throws or reports errors: writes
// are cut at the end of the buffer, reads past the readable area give 0 or a
// short text. Big-endian for OSCAR framing and SNAC bodies, little-endian for
// ICQ-specific data ("L" forms).

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace icq {

inline constexpr std::size_t kRawPktSize = 8192;
// Reads are refused above this position, so no read touches bytes past 8103.
inline constexpr std::size_t kRawPktReadLimit = 8100;
inline constexpr std::size_t TFLAPSZ = 6;
inline constexpr std::size_t TSNACSZ = 10;

// Pos is the write position while building and the read position while parsing.
struct TRawPkt {
  std::array<std::uint8_t, kRawPktSize> Bytes{};
  std::uint16_t Pos = 0;
};
using PRawPkt = TRawPkt*;

// Fields in host order; on the wire all four are big-endian.
struct TFlapHdr {
  std::uint8_t Marker = 0x2A;
  std::uint8_t Channel = 0;
  std::uint16_t Sequence = 0;
  std::uint16_t Length = 0;
};
using PFlapHdr = TFlapHdr*;

struct TSnacHdr {
  std::uint16_t Family = 0;
  std::uint16_t Subtype = 0;
  std::uint16_t Flags = 0;
  std::uint32_t RequestId = 0;
};
using PSnacHdr = TSnacHdr*;

// --- Writing: each writer appends at Pos and advances Pos by what it wrote. ---

void PktInitRaw(TRawPkt& pkt);
// FLAP header with a zero length placeholder; the counter is incremented (wraps).
void PktInit(TRawPkt& pkt, std::uint8_t channel, std::uint16_t& seq);
void PktSnac(TRawPkt& pkt, std::uint16_t family, std::uint16_t subtype, std::uint16_t flags,
             std::uint32_t requestId);
// Stores Pos - 6 in the FLAP length; a record shorter than a FLAP header is left alone.
void PktFinal(TRawPkt& pkt);

// Copies `count` bytes unchanged, cut at the end of the buffer.
void PktAddArrBuf(TRawPkt& pkt, const void* src, std::size_t count);
// Copies the first `count` source bytes in reverse order, cut like PktAddArrBuf.
void PktAddData(TRawPkt& pkt, const void* src, std::size_t count);

// Low `size` bytes of the value (size 1 to 4; other sizes write nothing).
void PktInt(TRawPkt& pkt, std::uint32_t value, int size);
void PktLInt(TRawPkt& pkt, std::uint32_t value, int size);

void PktStr(TRawPkt& pkt, std::string_view text);
// One length byte: a text longer than 255 bytes is cut to 255 so the length never lies.
void PktLStr(TRawPkt& pkt, std::string_view text);
// A number as decimal text in byte-length form.
void PktLStr(TRawPkt& pkt, std::uint32_t number);
void PktWStr(TRawPkt& pkt, std::string_view text);
void PktDWStr(TRawPkt& pkt, std::string_view text);
// LE length = text length + 1, text, 0x00; an empty text writes only 00 00.
void PktLNTS(TRawPkt& pkt, std::string_view text);
// LE length = text length + 3, then the PktLNTS form; an empty text writes only 00 00.
void PktLLNTS(TRawPkt& pkt, std::string_view text);

// OSCAR TLVs (big-endian type and length). An integer size outside 1 to 4 gives
// an empty value (length 0), so the length always matches the bytes.
void PktTLV(TRawPkt& pkt, std::uint16_t type, int size, std::uint32_t value);
void PktTLV(TRawPkt& pkt, std::uint16_t type, std::string_view text);
void PktTLV(TRawPkt& pkt, std::uint16_t type, std::size_t count, const void* data);

// Little-endian TLVs of ICQ directory data.
void PktLTLV(TRawPkt& pkt, std::uint16_t type, int size, std::uint32_t value);
// Length = text length + 3, then always-terminated LNTS (also for an empty text).
void PktLTLV(TRawPkt& pkt, std::uint16_t type, std::string_view text);
// As the text PktLTLV with one flag byte after the terminator (length + 4).
void PktLBTLV(TRawPkt& pkt, std::uint16_t type, std::string_view text, std::uint8_t flag);

// --- Reading: each reader reads at Pos and advances it. ---

// 0 and Pos unchanged when size is not 1 to 4 or Pos is above the read limit.
std::uint32_t GetInt(TRawPkt& pkt, int size);
std::uint32_t GetLInt(TRawPkt& pkt, int size);
// Byte by byte, stopping as soon as Pos passes the read limit; count <= 0 gives "".
std::string GetStr(TRawPkt& pkt, long long count);
std::string GetLStr(TRawPkt& pkt);
std::string GetWStr(TRawPkt& pkt);
std::string GetDWStr(TRawPkt& pkt);
// LE length L, L - 1 bytes of text, then always one terminator byte skipped.
std::string GetLNTS(TRawPkt& pkt);
std::string GetTLVStr(TRawPkt& pkt, std::uint16_t& type);
// A value of 1 to 4 bytes is read big-endian; any other length is skipped and gives 0.
std::uint32_t GetTLVInt(TRawPkt& pkt, std::uint16_t& type);
void GetSnac(TRawPkt& pkt, TSnacHdr& snac);
// Advances Pos by `count` without reading, never past the end of the buffer, so
// parsers that skip fields cannot wrap the 16-bit position around.
void PktSkip(TRawPkt& pkt, std::size_t count);

// --- Small conversions ---

std::uint16_t Swap16(std::uint16_t value);
std::uint32_t Swap32(std::uint32_t value);
std::string IntToStr(std::uint32_t value);
// Decimal digits, blanks around them allowed; anything else, or a value beyond
// 32 bits, gives 0 (TryStrToInt tells the two apart).
std::uint32_t StrToInt(std::string_view text);
bool TryStrToInt(std::string_view text, std::uint32_t& value);
// Lowercase, exactly `digits` digits: leading zeros kept, higher digits dropped.
std::string IntToHex(std::uint32_t value, int digits);
// Lowercase hex; a character outside 0-9a-f counts as -1 at its place (mod 2^32).
std::uint32_t HexToInt(std::string_view text);
std::string iif(bool condition, std::string_view ifTrue, std::string_view ifFalse);
// Two lowercase hex digits per byte, and back (pairs read case-insensitively;
// a trailing odd character is ignored).
std::string StrToHexStr(std::string_view bytes);
std::string HexStrToStr(std::string_view hex);

}  // namespace icq
