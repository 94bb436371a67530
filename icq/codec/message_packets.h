#pragma once
// Messages sent through the server: plain (ICBM channel 1), URL and "you were
// added" (channel 4), advanced (channel 2: text, away-message requests, contacts,
// contact requests, file replies), the file decline, authorization, typing, the
// offline-message acknowledgement and SMS; and the contact-list text carried in
// messages. Builders take the FLAP counter last (then, where a cookie needs the
// time, the clock) and cannot fail.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "icq/codec/clock.h"
#include "icq/codec/login_packets.h"
#include "icq/codec/raw_packet.h"

namespace icq {

// Plugin GUIDs in wire order.
inline constexpr TGuid kGuidFileTransfer = {0xF0, 0x2D, 0x12, 0xD9, 0x30, 0x91, 0xD3, 0x11,
                                            0x8D, 0xD7, 0x00, 0x10, 0x4B, 0x06, 0x46, 0x2E};
inline constexpr TGuid kGuidContacts = {0x2A, 0x0E, 0x7D, 0x46, 0x76, 0x76, 0xD4, 0x11,
                                        0xBC, 0xE6, 0x00, 0x04, 0xAC, 0x96, 0x1E, 0xA6};
inline constexpr TGuid kGuidServerRelay = {0x09, 0x46, 0x13, 0x49, 0x4C, 0x7F, 0x11, 0xD1,
                                           0x82, 0x22, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00};
inline constexpr std::string_view kRichTextMarker = "{97B12751-243C-4334-AD22-D6ABF73F1492}";

// Vocabulary for recognising incoming plugin messages.
extern const std::array<TGuid, 3> MCAP_GUIDs;
extern const std::array<TGuid, 3> PSIG_GUIDs;
extern const std::array<TGuid, 8> MessageGUIDs;

// Message types and flags of advanced messages.
inline constexpr std::uint8_t kMsgPlain = 0x01;
inline constexpr std::uint8_t kMsgPlugin = 0x1A;
inline constexpr std::uint8_t kMsgFlagsNormal = 0x00;
inline constexpr std::uint8_t kMsgFlagsAutoRequest = 0x03;

// --- Channel 1 and 4 ---
void CreateCLI_SENDMSG(TRawPkt& pkt, std::uint32_t cookieHigh, std::uint32_t cookieLow,
                       std::uint32_t uin, std::string_view text, std::uint16_t& seq);
// The same with the text's character set: 0 ASCII, 2 UCS-2 big-endian, 3 the 8-bit
// local code page (which servers that re-encode texts leave alone).
void CreateCLI_SENDMSG(TRawPkt& pkt, std::uint32_t cookieHigh, std::uint32_t cookieLow,
                       std::uint32_t uin, std::string_view text, std::uint16_t charset,
                       std::uint16_t& seq);
void CreateCLI_SENDURL(TRawPkt& pkt, std::uint32_t cookieHigh, std::uint32_t cookieLow,
                       std::uint32_t ownUin, std::uint32_t uin, std::string_view url,
                       std::string_view description, std::uint16_t& seq);
void CreateCLI_SEND_YOU_WERE_ADDED(TRawPkt& pkt, std::uint32_t cookieHigh, std::uint32_t cookieLow,
                                   std::uint32_t uin, std::uint32_t ownUin, std::uint16_t& seq);

// --- Channel 2; the cookie starts with the clock's millisecond tick ---
void CreateCLI_SENDMSG_ADVANCED(TRawPkt& pkt, std::uint32_t status, std::uint16_t messageId,
                                std::uint32_t uin, std::string_view text, bool richText,
                                std::uint16_t& seq, const Clock& clock = SystemClock());
void CreateCLI_REQAWAYMSG(TRawPkt& pkt, std::uint32_t status, std::uint16_t messageId,
                          std::uint32_t uin, std::uint8_t messageType, std::uint16_t& seq,
                          const Clock& clock = SystemClock());
// `contacts`: lines "UIN=nick".
void CreateCLI_SENDCONTACTS(TRawPkt& pkt, std::uint32_t status, std::uint16_t messageId,
                            std::uint32_t uin, const std::vector<std::string>& contacts,
                            std::uint16_t& seq, const Clock& clock = SystemClock());
void CreateCLI_SENDCONTACTS_REQ(TRawPkt& pkt, std::uint32_t status, std::uint16_t messageId,
                                std::uint32_t uin, std::string_view reason, std::uint16_t& seq,
                                const Clock& clock = SystemClock());
// Accepts a file request; `requestSeq` is the sequence of the request answered.
void CreateCLI_SENDMSG_FILEACK(TRawPkt& pkt, std::uint32_t status, std::uint16_t requestSeq,
                               std::uint16_t messageId, std::uint32_t uin, std::uint32_t fileSize,
                               std::string_view reason, std::string_view fileName,
                               std::uint16_t port, std::uint16_t& seq,
                               const Clock& clock = SystemClock());
// Declines a file request (SNAC 0x04/0x0B); only the low 16 bits of cookieLow are sent.
void CreateCLI_SENDMSG_FILEDECLINE(TRawPkt& pkt, std::uint16_t requestSeq, std::uint32_t cookieHigh,
                                   std::uint32_t cookieLow, std::uint32_t uin,
                                   std::uint32_t fileSize, std::string_view blockText,
                                   std::string_view fileName, std::string_view messageText,
                                   std::uint16_t port, std::uint16_t& seq);

// --- Authorization and typing ---
// decision 1 grants (the reason is then not sent); anything else denies.
void CreateCLI_AUTHORIZE(TRawPkt& pkt, std::uint32_t uin, std::uint8_t decision,
                         std::string_view reason, std::uint16_t& seq);
void CreateCLI_REQAUTH(TRawPkt& pkt, std::uint32_t uin, std::string_view text, std::uint16_t& seq);
void CreateCLI_TYPING_NOTIFICATION(TRawPkt& pkt, std::string_view uin,
                                   std::uint16_t notificationType, std::uint16_t& seq);

// --- Through the ICQ envelope ---
void CreateCLI_ACKOFFLINEMSGS(TRawPkt& pkt, std::uint32_t ownUin, std::uint16_t& seq,
                              std::uint16_t& requestSeq);
// The destination and the text (8-bit, sent as UTF-8) go into XML elements with
// "&", "<" and ">" written as entities.
void CreateCLI_SENDSMS(TRawPkt& pkt, std::uint32_t ownUin, std::string_view destination,
                       std::string_view text, std::uint16_t codePage, std::string_view timeText,
                       std::uint16_t& seq, std::uint16_t& requestSeq);

// UTC time stamps of SMS: "07 Dec 2026 01:30:00 GMT" and "01:30:00".
std::string GetSMSTime(const Clock& clock = SystemClock());
std::string STime(const Clock& clock = SystemClock());

// --- Contact lists inside messages ---
// Count, 0xFE, then UIN 0xFE nick 0xFE per line (nick defaults to the UIN); lines
// without a UIN before "=" are skipped.
std::string MakeContactsStr(const std::vector<std::string>& lines);
// The reverse: lines "UIN=nick" for every pair with both parts. Any bytes are accepted.
std::vector<std::string> ParseContacts(std::string_view text);
// The parts of a line before and after its first "="; both empty without "=".
std::string ExtractName(std::string_view line);
std::string ExtractValue(std::string_view line);

}  // namespace icq
