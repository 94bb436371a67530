#pragma once
// Diagnostics: hex dumps of packets, loading packets back from such dumps, and
// the names of SNACs.

#include <cstddef>
#include <cstdint>
#include <string>

#include "icq/codec/raw_packet.h"

namespace icq {

// Each byte as " xx"; after every 16th byte two blanks, the 16 bytes as
// characters ("." below 32 and above 127) and "\r\n". A short last line is padded
// to the character column and carries no line break.
std::string DumpPacket(const void* bytes, std::size_t count);

// Appends to `pkt` (from position 0) the bytes of a text file of dumps: up to 16
// items per line, each two hex digits and one separator; pairs that are not hex
// are skipped. Leading blanks of a line are ignored, so DumpPacket's output loads
// back. Returns false, with the packet empty, when the file cannot be read.
bool LoadPacketRaw(TRawPkt& pkt, const std::string& fileName);
// LoadPacketRaw, then reads the SNAC header at offset 6.
bool LoadPacket(TRawPkt& pkt, const std::string& fileName, TSnacHdr& snac);

// Diagnostic name of a client or server SNAC; "unknown" for any other pair.
std::string SnacToStr(std::uint16_t family, std::uint16_t subtype);

}  // namespace icq
