/*
 * Turns packet bytes into a text dump of hex and characters, and reads such text back into a raw
 * packet record. LoadPacket builds on LoadPacketRaw, which passes each file line to LoadLine.
 * LoadLine appends the decoded bytes one at a time through PktAddArrBuf. SnacToStr scans a fixed
 * table of family and subtype pairs.
 */
#include "icq/codec/packet_dump.h"

#include <fstream>
#include <string_view>

namespace icq {

namespace {

// Bytes 0 to 31 and 128 to 255 become '.'. Byte 127 passes through unchanged.
char Printable(std::uint8_t b) {
  return b < 32 || b > 127 ? '.' : static_cast<char>(b);
}

// Returns 0 to 15 for a hex digit in either case, or -1 so the caller can reject the pair.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Items sit at columns 0, 3, 6 and so on after the leading blanks, which matches DumpPacket's "
// xx" layout once its leading space is gone. Example: in "4a 01  J." the items "4a" and "01" load.
// Column 6 holds " J", which is skipped. The 16-item cap keeps the character column of a full line
// from being read as hex.
void LoadLine(TRawPkt& pkt, std::string_view line) {
  const auto first = line.find_first_not_of(" \t");
  if (first == std::string_view::npos) return;
  line.remove_prefix(first);
  for (std::size_t item = 0; item < 16 && item * 3 + 1 < line.size(); ++item) {
    const int high = HexDigit(line[item * 3]);
    const int low = HexDigit(line[item * 3 + 1]);
    // A pair that is not hex still uses up its column, so the items after it stay aligned.
    if (high < 0 || low < 0) continue;
    const auto byte = static_cast<std::uint8_t>(high * 16 + low);
    PktAddArrBuf(pkt, &byte, 1);
  }
}

struct SnacName {
  std::uint16_t family, subtype;
  const char* name;
};

constexpr SnacName kSnacNames[] = {
    // Client packets.
    {0x01, 0x02, "CLI_READY"},
    {0x01, 0x06, "CLI_RATESREQUEST"},
    {0x01, 0x08, "CLI_ACKRATES"},
    {0x01, 0x0E, "CLI_REQINFO"},
    {0x01, 0x17, "CLI_FAMILIES"},
    {0x01, 0x1E, "CLI_SETSTATUS"},
    {0x02, 0x02, "CLI_REQLOCATION"},
    {0x02, 0x04, "CLI_SETUSERINFO"},
    {0x03, 0x02, "CLI_REQBUDDY"},
    {0x03, 0x04, "CLI_ADDCONTACT"},
    {0x03, 0x05, "CLI_REMOVECONTACT"},
    {0x04, 0x02, "CLI_SETICBM"},
    {0x04, 0x04, "CLI_REQICBM"},
    {0x04, 0x06, "CLI_SENDMSG"},
    {0x04, 0x0B, "CLI_ACKMSG"},
    {0x04, 0x14, "TYPING_NOTIFICATION"},
    {0x09, 0x02, "CLI_REQBOS"},
    {0x09, 0x05, "CLI_ADDVISIBLE"},
    {0x09, 0x06, "CLI_REMVISIBLE"},
    {0x09, 0x07, "CLI_ADDINVISIBLE"},
    {0x09, 0x08, "CLI_REMINVISIBLE"},
    {0x13, 0x02, "CLI_REQUNKNOWN"},
    {0x13, 0x04, "CLI_REQROSTER2"},
    {0x13, 0x05, "CLI_REQROSTER"},
    {0x13, 0x07, "CLI_UNKNOWN1"},
    {0x13, 0x08, "CLI_ADDBUDDY"},
    {0x13, 0x09, "CLI_UPDATEGROUP"},
    {0x13, 0x0A, "CLI_DELETEBUDDY"},
    {0x13, 0x11, "CLI_ADDSTART"},
    {0x13, 0x12, "CLI_ADDEND"},
    {0x13, 0x18, "CLI_REQAUTH"},
    {0x13, 0x1A, "CLI_AUTHORIZE"},
    {0x15, 0x02, "CLI_TOICQSRV"},
    // Server packets.
    {0x01, 0x03, "SRV_FAMILIES"},
    {0x01, 0x07, "SRV_RATES"},
    {0x01, 0x0F, "SRV_REPLYINFO"},
    {0x01, 0x13, "SRV_MOTD"},
    {0x01, 0x18, "SRV_FAMILIES2"},
    {0x02, 0x03, "SRV_REPLYLOCATION"},
    {0x03, 0x03, "SRV_REPLYBUDDY"},
    {0x03, 0x0B, "SRV_USERONLINE"},
    {0x03, 0x0C, "SRV_USEROFFLINE"},
    {0x04, 0x05, "SRV_REPLYICBM"},
    {0x04, 0x07, "SRV_RECVMSG"},
    {0x04, 0x0C, "SRV_MSGACK_ADVANCED"},
    {0x09, 0x03, "SRV_REPLYBOS"},
    {0x13, 0x03, "SRV_REPLYUNKNOWN"},
    {0x13, 0x06, "SRV_REPLYROSTER"},
    {0x13, 0x0E, "SRV_UPDATEACK"},
    {0x13, 0x0F, "SRV_REPLYROSTEROK"},
    {0x13, 0x19, "SRV_AUTHORIZATION_REQUEST"},
    {0x13, 0x1C, "SRV_ADDEDYOU"},
    {0x15, 0x03, "SRV_FROMICQSRV"},
    {0x17, 0x01, "SRV_REGREFUSED"},
    {0x17, 0x05, "SRV_NEWUIN"},
};

}  // namespace

// For bytes {0x41, 0x0A} the result is " 41 0a", then 42 blanks (3 × 14 missing items), two blanks
// and "A.".
std::string DumpPacket(const void* bytes, std::size_t count) {
  static constexpr char kDigits[] = "0123456789abcdef";
  const auto* in = static_cast<const std::uint8_t*>(bytes);
  std::string dump;
  std::string chars;
  for (std::size_t i = 0; i < count; ++i) {
    dump += ' ';
    dump += kDigits[in[i] >> 4];
    dump += kDigits[in[i] & 0xF];
    chars += Printable(in[i]);
    if (chars.size() == 16) {
      dump += "  " + chars + "\r\n";
      chars.clear();
    }
  }
  if (!chars.empty()) dump += std::string(3 * (16 - chars.size()), ' ') + "  " + chars;
  return dump;
}

// The packet is reset before the open, so a failed open leaves it empty.
bool LoadPacketRaw(TRawPkt& pkt, const std::string& fileName) {
  PktInitRaw(pkt);
  std::ifstream file(fileName, std::ios::binary);
  if (!file) return false;
  std::string line;
  while (std::getline(file, line)) LoadLine(pkt, line);
  // getline's last attempt sets eof and fail. Only a hard stream error (badbit) counts as failure.
  return !file.bad();
}

// GetSnac runs even when loading failed, and then reads the empty packet. The result reports only
// the load.
bool LoadPacket(TRawPkt& pkt, const std::string& fileName, TSnacHdr& snac) {
  const bool loaded = LoadPacketRaw(pkt, fileName);
  pkt.Pos = static_cast<std::uint16_t>(TFLAPSZ);
  GetSnac(pkt, snac);
  return loaded;
}

// A linear scan that returns the first matching entry.
std::string SnacToStr(std::uint16_t family, std::uint16_t subtype) {
  for (const auto& entry : kSnacNames)
    if (entry.family == family && entry.subtype == subtype) return entry.name;
  return "unknown";
}

}  // namespace icq
