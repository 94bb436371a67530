#include "icq/codec/peer_packets.h"

#include <algorithm>

#include "icq/codec/message_packets.h"

namespace icq {

const std::array<std::uint8_t, 256> kPeerCheckTable = {
    0x41, 0x73, 0x20, 0x70, 0x61, 0x72, 0x74, 0x20, 0x6F, 0x66, 0x20, 0x74, 0x68, 0x69, 0x73, 0x20,
    0x73, 0x6F, 0x66, 0x74, 0x77, 0x61, 0x72, 0x65, 0x20, 0x62, 0x65, 0x74, 0x61, 0x20, 0x76, 0x65,
    0x72, 0x73, 0x69, 0x6F, 0x6E, 0x20, 0x4D, 0x69, 0x72, 0x61, 0x62, 0x69, 0x6C, 0x69, 0x73, 0x20,
    0x69, 0x73, 0x20, 0x67, 0x72, 0x61, 0x6E, 0x74, 0x69, 0x6E, 0x67, 0x20, 0x61, 0x20, 0x6C, 0x69,
    0x6D, 0x69, 0x74, 0x65, 0x64, 0x20, 0x61, 0x63, 0x63, 0x65, 0x73, 0x73, 0x20, 0x74, 0x6F, 0x20,
    0x74, 0x68, 0x65, 0x20, 0x49, 0x43, 0x51, 0x20, 0x6E, 0x65, 0x74, 0x77, 0x6F, 0x72, 0x6B, 0x2C,
    0x20, 0x73, 0x65, 0x72, 0x76, 0x65, 0x72, 0x73, 0x2C, 0x20, 0x64, 0x69, 0x72, 0x65, 0x63, 0x74,
    0x6F, 0x72, 0x69, 0x65, 0x73, 0x2C, 0x20, 0x6C, 0x69, 0x73, 0x74, 0x69, 0x6E, 0x67, 0x73, 0x2C,
    0x20, 0x69, 0x6E, 0x66, 0x6F, 0x72, 0x6D, 0x61, 0x74, 0x69, 0x6F, 0x6E, 0x20, 0x61, 0x6E, 0x64,
    0x20, 0x64, 0x61, 0x74, 0x61, 0x62, 0x61, 0x73, 0x65, 0x73, 0x20, 0x28, 0x22, 0x49, 0x43, 0x51,
    0x20, 0x53, 0x65, 0x72, 0x76, 0x69, 0x63, 0x65, 0x73, 0x20, 0x61, 0x6E, 0x64, 0x20, 0x49, 0x6E,
    0x66, 0x6F, 0x72, 0x6D, 0x61, 0x74, 0x69, 0x6F, 0x6E, 0x22, 0x29, 0x2E, 0x20, 0x54, 0x68, 0x65,
    0x20, 0x49, 0x43, 0x51, 0x20, 0x53, 0x65, 0x72, 0x76, 0x69, 0x63, 0x65, 0x20, 0x61, 0x6E, 0x64,
    0x20, 0x49, 0x6E, 0x66, 0x6F, 0x72, 0x6D, 0x61, 0x74, 0x69, 0x6F, 0x6E, 0x20, 0x6D, 0x61, 0x79,
    0x20, 0x64, 0x61, 0x74, 0x61, 0x62, 0x61, 0x73, 0x65, 0x73, 0x20, 0x28, 0x22, 0x49, 0x43, 0x51,
    0x20, 0x53, 0x65, 0x72, 0x76, 0x69, 0x63, 0x65, 0x73, 0x20, 0x61, 0x6E, 0x64, 0x20, 0x49, 0x6E,
};

namespace {

constexpr std::uint16_t kTypePlain = 0x0100;   // type 01, flags 00
constexpr std::uint16_t kTypePlugin = 0x1A00;  // type 1A, flags 00

// Channel, check word, command, header length, sequence, reserved, type and
// flags (high byte first), status.
void peerHeader(TRawPkt& pkt, std::uint16_t command, std::uint16_t typeWord, bool flag,
                std::uint16_t seq) {
  PktInitRaw(pkt);
  PktInt(pkt, 0x02, 1);
  PktInt(pkt, 0, 4);
  PktLInt(pkt, command, 2);
  PktLInt(pkt, 14, 2);
  PktLInt(pkt, seq, 2);
  for (int i = 0; i < 3; ++i) PktInt(pkt, 0, 4);
  PktInt(pkt, typeWord, 2);
  PktLInt(pkt, flag ? 0 : 1, 2);
}

// The part of `text` that fits the record after a length field of `lengthField`
// bytes with `after` bytes still to follow, so that no length states more than
// was written.
std::string_view fit(const TRawPkt& pkt, std::string_view text, std::size_t lengthField,
                     std::size_t after) {
  const std::size_t used = pkt.Pos + lengthField + after;
  const std::size_t room = used < kRawPktSize ? kRawPktSize - used : 0;
  return text.substr(0, std::min(room, text.size()));
}

// A little-endian length placeholder, patched by endBlock with the byte count
// written after it.
std::size_t beginBlock(TRawPkt& pkt, int size) {
  const std::size_t at = pkt.Pos;
  PktInt(pkt, 0, size);
  return at;
}

void endBlock(TRawPkt& pkt, std::size_t at, int size) {
  const auto width = static_cast<std::size_t>(size);
  if (at + width > pkt.Pos) return;  // the placeholder itself was cut
  const std::size_t count = pkt.Pos - at - width;
  for (std::size_t k = 0; k < width; ++k)
    pkt.Bytes[at + k] = static_cast<std::uint8_t>(count >> (8 * k));
}

// Length + 1, text, 0x00: also for an empty text (01 00 00).
void terminatedText(TRawPkt& pkt, std::string_view text, std::size_t after) {
  text = fit(pkt, text, 3, after);
  PktLInt(pkt, static_cast<std::uint32_t>(text.size() + 1), 2);
  PktStr(pkt, text);
  PktInt(pkt, 0, 1);
}

void lengthText32(TRawPkt& pkt, std::string_view text) {
  PktLInt(pkt, static_cast<std::uint32_t>(text.size()), 4);
  PktStr(pkt, text);
}

// The plugin header of contact messages: GUID, a word, the name, fixed fields.
void contactsPluginHeader(TRawPkt& pkt, std::uint16_t word, std::string_view name) {
  const std::size_t block = beginBlock(pkt, 2);
  PktAddArrBuf(pkt, kGuidContacts.data(), kGuidContacts.size());
  PktLInt(pkt, word, 2);
  lengthText32(pkt, name);
  PktInt(pkt, 0, 4);
  PktInt(pkt, 0x0001, 2);
  PktInt(pkt, 0, 4);
  PktInt(pkt, 0, 4);
  PktInt(pkt, 0, 1);
  endBlock(pkt, block, 2);
}

// A text preceded by its length + 4 and by its own length.
void pluginText(TRawPkt& pkt, std::string_view text) {
  text = fit(pkt, text, 8, 0);
  PktLInt(pkt, static_cast<std::uint32_t>(text.size() + 4), 4);
  lengthText32(pkt, text);
}

// The contact-list text of as many leading contacts as the record holds after
// its two length fields. The count at its head says how many it carries: a text
// merely cut at the end would announce contacts that never come.
std::string fittingContacts(const TRawPkt& pkt, const std::vector<std::string>& contacts) {
  const std::size_t used = pkt.Pos + 8;
  const std::size_t room = used < kRawPktSize ? kRawPktSize - used : 0;
  std::string text = MakeContactsStr(contacts);
  if (text.size() <= room) return text;
  std::vector<std::string> kept;
  std::size_t entries = 0;  // bytes of the kept entries, without the count
  for (const std::string& line : contacts) {
    // A line the list skips makes "0" and the separator alone.
    const std::size_t entry = MakeContactsStr({line}).size() - 2;
    if (entry == 0) continue;
    const std::size_t count = IntToStr(static_cast<std::uint32_t>(kept.size() + 1)).size() + 1;
    if (count + entries + entry > room) break;
    kept.push_back(line);
    entries += entry;
  }
  return MakeContactsStr(kept);
}

constexpr std::size_t kFilePluginBlockSize = 2 + 41;

void filePluginBlock(TRawPkt& pkt) {
  const std::size_t block = beginBlock(pkt, 2);
  PktAddArrBuf(pkt, kGuidFileTransfer.data(), kGuidFileTransfer.size());
  PktInt(pkt, 0, 2);
  lengthText32(pkt, "File");
  PktInt(pkt, 0x00000100, 4);
  PktInt(pkt, 0x00010000, 4);
  PktInt(pkt, 0, 4);
  PktInt(pkt, 0, 2);
  PktInt(pkt, 0, 1);
  endBlock(pkt, block, 2);
}

// Bytes of the details block besides its two texts.
constexpr std::size_t kFileDetailsFixedSize = 4 + 4 + 2 + 2 + 2 + 2 + 4 + 4;

// Description, port (high byte first), marker word, file name, size, port. The
// description is the peer's text when we answer an offer: it is cut to leave room
// for the file name, which the transfer cannot do without.
void fileDetailsBlock(TRawPkt& pkt, std::string_view description, std::uint16_t port,
                      std::uint16_t markerWord, std::string_view fileName, std::uint32_t fileSize) {
  const std::size_t block = beginBlock(pkt, 4);
  const std::size_t nameRoom = fit(pkt, fileName, 4, kFileDetailsFixedSize - 8).size();
  lengthText32(pkt, fit(pkt, description, 4, kFileDetailsFixedSize - 8 + nameRoom));
  PktInt(pkt, port, 2);
  PktInt(pkt, markerWord, 2);
  fileName = fit(pkt, fileName, 2, 10);
  PktLInt(pkt, static_cast<std::uint32_t>(fileName.size() + 2), 2);
  PktStr(pkt, fileName);
  PktInt(pkt, 0, 2);
  PktLInt(pkt, fileSize, 4);
  PktLInt(pkt, port, 4);
  endBlock(pkt, block, 4);
}

void scramble(TRawPkt& pkt, Random& random) {
  EncryptPak(pkt.Bytes.data(), pkt.Pos, kPeerProtocolVersion, random);
}

std::uint32_t wordAt(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

void setWordAt(std::uint8_t* p, std::uint32_t value) {
  for (int k = 0; k < 4; ++k) p[k] = static_cast<std::uint8_t>(value >> (8 * k));
}

std::uint32_t checkBase(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[4]) << 24 | static_cast<std::uint32_t>(p[6]) << 16 |
         static_cast<std::uint32_t>(p[4]) << 8 | p[6];
}

// Only the words in the first quarter of the area are keyed.
void applyKey(std::uint8_t* p, std::size_t length, std::uint32_t key, std::size_t first) {
  for (std::size_t i = first; i < (length + 3) / 4; i += 4)
    setWordAt(p + i, wordAt(p + i) ^ (key + kPeerCheckTable[i % 256]));
}

// The factor the protocol's other clients key versions 7 and 8 with; their
// messages do not unscramble with any other.
constexpr std::uint32_t kKeyFactor = 0x67657268;

}  // namespace

void CreatePEER_INIT(TRawPkt& pkt, std::uint32_t cookie, std::uint32_t destUin,
                     std::uint32_t ownUin, std::uint32_t ownPort, std::uint32_t extIp,
                     std::uint32_t intIp, TProxyType proxyType) {
  PktInitRaw(pkt);
  PktInt(pkt, 0xFF, 1);
  PktLInt(pkt, kPeerProtocolVersion, 2);
  PktLInt(pkt, 43, 2);  // bytes that follow
  PktLInt(pkt, destUin, 4);
  PktInt(pkt, 0, 2);
  PktLInt(pkt, ownPort, 4);
  PktLInt(pkt, ownUin, 4);
  // Addresses as the online information carries them (high byte first), the
  // cookie low byte first: what the protocol's other clients send and expect.
  PktInt(pkt, extIp, 4);
  PktInt(pkt, intIp, 4);
  PktInt(pkt, proxyType == P_NONE ? 4 : 2, 1);
  PktLInt(pkt, ownPort, 4);
  PktLInt(pkt, cookie, 4);
  PktLInt(pkt, 0x50, 4);
  PktLInt(pkt, 0x03, 4);
  PktLInt(pkt, 0, 4);
}

void CreatePEER_INIT2(TRawPkt& pkt, bool outgoing) {
  PktInitRaw(pkt);
  PktInt(pkt, 0x03, 1);
  PktLInt(pkt, 0x0A, 4);
  PktLInt(pkt, 0x01, 4);
  const std::uint32_t words[2][6] = {{0, 0, 0, 0, 0, 0x00040001}, {1, 0, 0, 0x00040001, 0, 0}};
  for (std::uint32_t w : words[outgoing ? 1 : 0]) PktLInt(pkt, w, 4);
}

void CreatePEER_ACK(TRawPkt& pkt) {
  PktInitRaw(pkt);
  PktLInt(pkt, 1, 4);
}

std::size_t PeerMessageTextRoom(bool richText) {
  // Header, priority, text length, terminator, colours, and the rich-text marker.
  const std::size_t fixed = 27 + 2 + 2 + 1 + 8 + (richText ? 4 + kRichTextMarker.size() : 0);
  return kRawPktSize - fixed;
}

std::uint16_t CreatePEER_MSG(TRawPkt& pkt, std::string_view text, bool richText, std::uint16_t& seq,
                             Random& random) {
  const std::uint16_t used = seq++;
  peerHeader(pkt, PEER_CMD_MSG, kTypePlain, true, used);
  PktInt(pkt, 0, 2);  // priority
  terminatedText(pkt, text, 8 + (richText ? 4 + kRichTextMarker.size() : 0));
  PktInt(pkt, 0x00000000, 4);  // text colour
  PktInt(pkt, 0xFFFFFF00, 4);  // background colour
  if (richText) {
    PktLInt(pkt, static_cast<std::uint32_t>(kRichTextMarker.size()), 4);
    PktStr(pkt, kRichTextMarker);
  }
  scramble(pkt, random);
  return used;
}

void CreatePEER_MSGACK(TRawPkt& pkt, std::uint16_t seq, Random& random) {
  peerHeader(pkt, PEER_CMD_ACK, kTypePlain, true, seq);
  PktInt(pkt, 0, 2);
  terminatedText(pkt, "", 0);
  PktInt(pkt, 0x00000000, 4);
  PktInt(pkt, 0xFFFFFF00, 4);
  scramble(pkt, random);
}

void CreatePEER_AUTOMSG_ACK(TRawPkt& pkt, std::string_view awayText, std::uint16_t typeWord,
                            std::uint16_t seq, Random& random) {
  peerHeader(pkt, PEER_CMD_ACK, Swap16(typeWord), true, seq);
  PktInt(pkt, 0, 2);
  terminatedText(pkt, awayText, 0);  // 01 00 00 when empty, like every message text
  scramble(pkt, random);
}

std::uint16_t CreatePEER_CONTACTS(TRawPkt& pkt, const std::vector<std::string>& contacts,
                                  std::uint16_t& seq, Random& random) {
  const std::uint16_t used = seq++;
  peerHeader(pkt, PEER_CMD_MSG, kTypePlugin, true, used);
  PktInt(pkt, 0, 2);
  terminatedText(pkt, "", 0);
  contactsPluginHeader(pkt, 0x0000, "Contacts");
  pluginText(pkt, fittingContacts(pkt, contacts));
  scramble(pkt, random);
  return used;
}

std::uint16_t CreatePEER_CONTACTREQ(TRawPkt& pkt, std::string_view reason, std::uint16_t& seq,
                                    Random& random) {
  const std::uint16_t used = seq++;
  peerHeader(pkt, PEER_CMD_MSG, kTypePlugin, true, used);
  PktInt(pkt, 0, 2);
  terminatedText(pkt, "", 0);
  contactsPluginHeader(pkt, 0x0002, "Request For Contacts");
  pluginText(pkt, reason);
  scramble(pkt, random);
  return used;
}

std::uint16_t CreatePEER_MSG_FILE(TRawPkt& pkt, const TSendFileRec& file, std::uint16_t seq,
                                  Random& random) {
  peerHeader(pkt, PEER_CMD_MSG, kTypePlugin, true, seq);
  PktInt(pkt, 0, 2);
  terminatedText(pkt, "", 0);
  filePluginBlock(pkt);
  fileDetailsBlock(pkt, file.Description, file.Port, 0x5401, file.FileName, file.TotalSize);
  scramble(pkt, random);
  return seq;
}

std::uint16_t CreatePEER_FILEINIT(TRawPkt& pkt, bool marker, std::string_view description,
                                  std::string_view fileName, std::uint16_t port,
                                  std::uint32_t fileSize, std::uint16_t seq,
                                  std::string_view reason, bool accept, Random& random) {
  peerHeader(pkt, PEER_CMD_ACK, kTypePlugin, accept, seq);
  // Only an acceptance carries the priority word. The requester recognises an
  // acceptance by the plugin name at a fixed offset, so a refusal must not put it
  // there, or the refused transfer would start.
  if (accept) PktInt(pkt, 0, 2);
  terminatedText(pkt, reason, kFilePluginBlockSize + kFileDetailsFixedSize + fileName.size());
  filePluginBlock(pkt);
  fileDetailsBlock(pkt, description, port, marker ? 0x0000 : 0x5401, fileName, fileSize);
  scramble(pkt, random);
  return seq;
}

void CreatePEER_FILE_INIT(TRawPkt& pkt, std::uint32_t fileCount, std::uint32_t totalBytes,
                          std::uint32_t speed, std::string_view nick) {
  PktInitRaw(pkt);
  PktInt(pkt, 0x00, 1);
  PktInt(pkt, 0, 4);
  PktLInt(pkt, fileCount, 4);
  PktLInt(pkt, totalBytes, 4);
  PktLInt(pkt, speed, 4);
  PktLNTS(pkt, fit(pkt, nick, 3, 0));
}

void CreatePEER_FILEINITACK(TRawPkt& pkt, std::uint32_t speed, std::string_view nick) {
  PktInitRaw(pkt);
  PktInt(pkt, 0x01, 1);
  PktLInt(pkt, speed, 4);
  PktLNTS(pkt, fit(pkt, nick, 3, 0));
}

void CreatePEER_FILE_START(TRawPkt& pkt, std::string_view fileName, std::uint32_t fileSize,
                           std::uint32_t speed) {
  PktInitRaw(pkt);
  PktInt(pkt, 0x02, 1);
  PktInt(pkt, 0x00, 1);
  PktLNTS(pkt, fit(pkt, fileName, 3, 15));
  terminatedText(pkt, "", 0);
  PktLInt(pkt, fileSize, 4);
  PktLInt(pkt, 0x3D60ACDF, 4);
  PktLInt(pkt, speed, 4);
}

void CreatePEER_FILE_INIT2(TRawPkt& pkt, std::uint32_t a, std::uint32_t b, std::uint32_t c) {
  PktInitRaw(pkt);
  PktInt(pkt, 0x03, 1);
  PktInt(pkt, 0, 4);
  PktLInt(pkt, b, 4);
  PktLInt(pkt, c, 4);
  PktLInt(pkt, a, 4);
}

void CreatePEER_FILE_DATA(TRawPkt& pkt, const void* data, std::size_t count) {
  PktInitRaw(pkt);
  PktInt(pkt, 0x06, 1);
  if (data != nullptr) PktAddArrBuf(pkt, data, count);
}

void EncryptPak(void* buffer, std::size_t length, std::uint8_t version, Random& random) {
  auto* p = static_cast<std::uint8_t*>(buffer);
  if (version > 6) {
    if (length == 0) return;
    ++p;
    --length;
  }
  if (length <= 10) return;

  const std::uint32_t m1 =
      10 + random.Below(length > 254 ? 245 : static_cast<std::uint32_t>(length - 10));
  const std::uint8_t x1 = p[m1];
  const std::uint32_t m2 = random.Below(220);
  const std::uint8_t x2 = kPeerCheckTable[m2];
  const std::uint32_t b1 = m1 << 24 | static_cast<std::uint32_t>(~x1 & 0xFF) << 16 | m2 << 8 |
                           static_cast<std::uint32_t>(~x2 & 0xFF);
  const std::uint32_t check = b1 ^ checkBase(p);
  const std::uint32_t key = kKeyFactor * static_cast<std::uint32_t>(length) + check;
  applyKey(p, length, key, 0);
  setWordAt(p, check);
}

bool DecryptPak(void* buffer, std::size_t length, std::uint8_t version) {
  return DecryptPak(buffer, length, length, version);
}

bool DecryptPak(void* buffer, std::size_t held, std::size_t length, std::uint8_t version) {
  auto* p = static_cast<std::uint8_t*>(buffer);
  if (held > length) held = length;
  if (version > 6) {
    if (held == 0) return false;
    ++p;
    --held;
    --length;
  }
  if (length <= 10) return false;  // too short to carry a check
  // The keyed words must be among the bytes held; the checked byte is below.
  if (held < std::min(length, (length + 3) / 4 + 3)) return false;

  const std::uint32_t check = wordAt(p);
  const std::uint32_t key = kKeyFactor * static_cast<std::uint32_t>(length) + check;
  applyKey(p, length, key, 4);
  const std::uint32_t b1 = check ^ checkBase(p);
  const std::uint32_t m1 = b1 >> 24;
  if (m1 < 10 || m1 >= length || m1 >= held) return false;
  if (((b1 >> 16) & 0xFF) != (~p[m1] & 0xFFu)) return false;
  const std::uint32_t m2 = (b1 >> 8) & 0xFF;
  if (m2 > 219) return true;
  return ((b1 & 0xFF) + kPeerCheckTable[m2]) % 256 == 0xFF;
}

std::string PeerCmdToStr(std::uint8_t command) {
  switch (command) {
    case 0:
      return "PEER_FILE_INIT";
    case 1:
      return "PEER_INIT_ACK";
    case 2:
      return "PEER_MSG";
    case 3:
      return "PEER_INIT2";
    case 6:
      return "PEER_FILEDATA";
    case 255:
      return "PEER_INIT";
    default:
      return {};
  }
}

}  // namespace icq
