#pragma once
// Bodies of the packets of a direct (peer-to-peer) connection, and the scrambling
// of peer message packets. The connection layer frames each body with its 2-byte
// little-endian length; the builders produce only the body, from position 0.
// Integers are little-endian unless a comment says otherwise.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "icq/codec/clock.h"
#include "icq/codec/proxy_type.h"
#include "icq/codec/raw_packet.h"

namespace icq {

// Protocol version of the peer handshake and of the scrambling.
inline constexpr std::uint8_t kPeerProtocolVersion = 8;

// Peer message commands.
inline constexpr std::uint16_t PEER_CMD_MSG = 0x07EE;
inline constexpr std::uint16_t PEER_CMD_ACK = 0x07DA;

// The peer-packet check table of the protocol (256 bytes).
extern const std::array<std::uint8_t, 256> kPeerCheckTable;

// A file offer being sent, from the request to the last file.
struct TSendFileRec {
  std::uint32_t UIN = 0;
  std::string Nick;
  std::vector<std::string> Files;  // full file names
  std::uint32_t CurrentFile = 0;   // index into Files
  std::uint32_t FileCount = 0;
  std::string FilePath;  // of the current file
  std::string FileName;  // of the current file, without its path
  std::string Description;
  std::uint32_t FileSize = 0;   // of the current file
  std::uint32_t TotalSize = 0;  // of all files
  std::uint16_t Port = 0;
  std::uint8_t Speed = 100;
};

// --- Handshake ---

// The connecting side's own cookie, the one it announced in its online
// information, goes out in both inits of a connection, low byte first; the
// addresses (host order here) go out high byte first, as in the online
// information; ports low byte first.
void CreatePEER_INIT(TRawPkt& pkt, std::uint32_t cookie, std::uint32_t destUin,
                     std::uint32_t ownUin, std::uint32_t ownPort, std::uint32_t extIp,
                     std::uint32_t intIp, TProxyType proxyType);
void CreatePEER_INIT2(TRawPkt& pkt, bool outgoing);
void CreatePEER_ACK(TRawPkt& pkt);

// --- Message packets, each scrambled as its last step ---
// The builders that take the counter by reference answer its value and increment
// it; those that take it by value answer it.

// The longest text CreatePEER_MSG carries whole; a longer one is cut.
std::size_t PeerMessageTextRoom(bool richText);
std::uint16_t CreatePEER_MSG(TRawPkt& pkt, std::string_view text, bool richText, std::uint16_t& seq,
                             Random& random = SystemRandom());
void CreatePEER_MSGACK(TRawPkt& pkt, std::uint16_t seq, Random& random = SystemRandom());
// `typeWord` is the request's type/flags word as read (little-endian).
void CreatePEER_AUTOMSG_ACK(TRawPkt& pkt, std::string_view awayText, std::uint16_t typeWord,
                            std::uint16_t seq, Random& random = SystemRandom());
// `contacts` are lines of UIN, "=" and nick.
std::uint16_t CreatePEER_CONTACTS(TRawPkt& pkt, const std::vector<std::string>& contacts,
                                  std::uint16_t& seq, Random& random = SystemRandom());
std::uint16_t CreatePEER_CONTACTREQ(TRawPkt& pkt, std::string_view reason, std::uint16_t& seq,
                                    Random& random = SystemRandom());
// Offers the record's files: description, current file name, total size, port.
std::uint16_t CreatePEER_MSG_FILE(TRawPkt& pkt, const TSendFileRec& file, std::uint16_t seq,
                                  Random& random = SystemRandom());
// Answer to a file offer; `marker` selects 00 00 (set, as the client always sends)
// or 54 01 before the file name.
std::uint16_t CreatePEER_FILEINIT(TRawPkt& pkt, bool marker, std::string_view description,
                                  std::string_view fileName, std::uint16_t port,
                                  std::uint32_t fileSize, std::uint16_t seq,
                                  std::string_view reason, bool accept,
                                  Random& random = SystemRandom());

// --- File-transfer session packets (not scrambled) ---

void CreatePEER_FILE_INIT(TRawPkt& pkt, std::uint32_t fileCount, std::uint32_t totalBytes,
                          std::uint32_t speed, std::string_view nick);
void CreatePEER_FILEINITACK(TRawPkt& pkt, std::uint32_t speed, std::string_view nick);
void CreatePEER_FILE_START(TRawPkt& pkt, std::string_view fileName, std::uint32_t fileSize,
                           std::uint32_t speed);
// Written in the order B, C, A.
void CreatePEER_FILE_INIT2(TRawPkt& pkt, std::uint32_t a, std::uint32_t b, std::uint32_t c);
// Data beyond what the packet record holds is cut.
void CreatePEER_FILE_DATA(TRawPkt& pkt, const void* data, std::size_t count);

// --- Scrambling ---

// Scrambles a message packet in place; versions above 6 leave the first byte (the
// channel) alone. An area of 10 bytes or less has no room for the check and is
// left as it is.
void EncryptPak(void* buffer, std::size_t length, std::uint8_t version,
                Random& random = SystemRandom());
// Unscrambles in place and answers whether the check holds. Any length is safe.
bool DecryptPak(void* buffer, std::size_t length, std::uint8_t version);
// The same for a packet of `length` bytes of which only the first `held` are in
// the buffer (a frame longer than the record that holds it): the key depends on
// the whole length, while the keyed words and the checked byte lie in the first
// quarter. False when those are not all held.
bool DecryptPak(void* buffer, std::size_t held, std::size_t length, std::uint8_t version);

// Diagnostic name of a peer packet's first byte; empty for unknown ones.
std::string PeerCmdToStr(std::uint8_t command);

}  // namespace icq
