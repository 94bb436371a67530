#pragma once
// The fixed packet record and the primitives that write and read OSCAR packets.
// Nothing here allocates (except text results), throws or reports errors: writes
// are cut at the end of the buffer, reads past the packet's data give 0 or a
// short text. Big-endian for OSCAR framing and SNAC bodies, little-endian for
// ICQ-specific data ("L" forms). A record has no shared state: one thread at a
// time may use it; text results are the caller's own copies.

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
// DataLen is how many leading bytes of Bytes are the packet's real data; readers
// never read at or beyond it. PktLoad sets it to what it copied; every writer
// extends it to Pos when it writes past it, and PktInit / PktInitRaw empty it, so
// a record that was built and then rewound (Pos set back) reads exactly what was
// written. Bytes stored into Bytes directly do not count: fill a record for
// reading with PktLoad or the writers.
struct TRawPkt {
  std::array<std::uint8_t, kRawPktSize> Bytes{};
  std::uint16_t Pos = 0;
  std::uint16_t DataLen = 0;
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

// Starts an empty record: Pos and DataLen 0.
void PktInitRaw(TRawPkt& pkt);
// Starts an empty record, then writes a FLAP header with a zero length placeholder;
// the counter is incremented (wraps).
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

// --- Reading a received packet ---

// Copies the first min(length, 8192) bytes of `data` into the record, sets Pos to 0
// and DataLen to the bytes copied. `data` may be null only when length is 0.
void PktLoad(TRawPkt& pkt, const void* data, std::size_t length);
// Bytes between Pos and DataLen; 0 once Pos is at or past DataLen.
std::size_t PktLeft(const TRawPkt& pkt);

// --- Reading: each reader reads at Pos and advances it. ---
// Only bytes below DataLen are read, and none above the read limit. A read moves
// Pos forward by what it asked for even when the bytes are not there (never past
// the end of the buffer, never backwards), so a loop bounded by PktLeft or by a
// position up to 8192 always ends.

// Reads `size` bytes (1 to 4); 0 when they are not all below DataLen or Pos is
// above the read limit. A size outside 1 to 4 gives 0 and leaves Pos unchanged.
std::uint32_t GetInt(TRawPkt& pkt, int size);
std::uint32_t GetLInt(TRawPkt& pkt, int size);
// The bytes of the next `count` that lie below DataLen and not above the read
// limit (so possibly fewer); Pos advances by `count`. count <= 0 gives "".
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
// parsers that skip fields cannot wrap the 16-bit position around. DataLen is
// unchanged: skipping is not writing.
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
