/*
 * Builds the client's outgoing message packets into a TRawPkt. Each builder opens a frame with
 * PktInit and PktSnac, appends its body with the Pkt helpers and closes it with PktFinal, or else
 * hands a payload to CreateCLI_TOICQSRV. The channel-2 builders fill an AdvancedMessage and pass
 * it to BuildAdvancedMessage. That function writes the inner headers and text, wraps them in a
 * rendezvous TLV and wraps that in TLV 5; contacts and file plugin bodies are built first into a
 * separate packet that the message points at. Variable texts are cut with CutTo and RoomAfter so
 * the packet fits kRawPktSize, and helpers at the end format SMS time stamps and convert contact
 * lists to and from 0xFE-separated text.
 */
#include "icq/codec/message_packets.h"

#include <algorithm>
#include <ctime>

#include "icq/codec/conversions.h"

namespace icq {

extern const std::array<TGuid, 3> MCAP_GUIDs = {{
    kGuidServerRelay,
    {0x09, 0x46, 0x13, 0x44, 0x4C, 0x7F, 0x11, 0xD1, 0x82, 0x22, 0x44, 0x45, 0x53, 0x54, 0x00,
     0x00},
    {0x09, 0x46, 0x13, 0x43, 0x4C, 0x7F, 0x11, 0xD1, 0x82, 0x22, 0x44, 0x45, 0x53, 0x54, 0x00,
     0x00},
}};

extern const std::array<TGuid, 3> PSIG_GUIDs = {{
    {},
    {0xA0, 0xE9, 0x3F, 0x37, 0x4F, 0xE9, 0xD3, 0x11, 0xBC, 0xD2, 0x00, 0x04, 0xAC, 0x96, 0xDD,
     0x96},
    {0x10, 0xCF, 0x40, 0xD1, 0x4F, 0xE9, 0xD3, 0x11, 0xBC, 0xD2, 0x00, 0x04, 0xAC, 0x96, 0xDD,
     0x96},
}};

extern const std::array<TGuid, 8> MessageGUIDs = {{
    {0xBE, 0x6B, 0x73, 0x05, 0x0F, 0xC2, 0x10, 0x4F, 0xA6, 0xDE, 0x4D, 0xB1, 0xE3, 0x56, 0x4B,
     0x0E},
    {0x81, 0x1A, 0x18, 0xBC, 0x0E, 0x6C, 0x18, 0x47, 0xA5, 0x91, 0x6F, 0x18, 0xDC, 0xC7, 0x6F,
     0x1A},
    kGuidFileTransfer,
    {0x37, 0x1C, 0x58, 0x72, 0xE9, 0x87, 0xD4, 0x11, 0xA4, 0xC1, 0x00, 0xD0, 0xB7, 0x59, 0xB1,
     0xD9},
    kGuidContacts,
    {0x01, 0xE5, 0x3B, 0x48, 0x2A, 0xE4, 0xD1, 0x11, 0xB6, 0x79, 0x00, 0x60, 0x97, 0xE1, 0xE2,
     0x94},
    {0xBF, 0xF7, 0x20, 0xB2, 0x37, 0x8E, 0xD4, 0x11, 0xBD, 0x28, 0x00, 0x04, 0xAC, 0x96, 0xD9,
     0x05},
    {0x3B, 0x60, 0xB3, 0xEF, 0xD8, 0x2A, 0x6C, 0x45, 0xA4, 0xE0, 0x9C, 0x5A, 0x5E, 0x67, 0xE8,
     0x65},
}};

namespace {

// The default sequence written into both inner headers when a message answers no earlier request;
// only the file acknowledgement replaces it.
constexpr std::uint16_t kNoSequence = 0xFFFF;

// Everything of an advanced message but its text and what follows the text: FLAP
// and SNAC headers, cookie, channel, the longest recipient, the rendezvous block
// with its TLV headers, the trailing TLV 3 and the inner headers up to the text.
constexpr std::size_t kAdvancedFixed = 16 + 8 + 2 + 11 + 48 + 51;
// An empty text of an advanced message: 01 00 00.
constexpr std::size_t kEmptyText = 3;

// The first bytes of `text` that fit in `room`. Long texts are cut rather than
// cut off by the end of the record, which would leave lengths promising more than
// is sent and a packet the server cannot parse.
std::string_view CutTo(std::string_view text, std::size_t room) {
  // A room of 0 yields an empty view; a text shorter than the room is returned whole.
  return text.substr(0, std::min(text.size(), room));
}

std::size_t RoomAfter(std::size_t used) {
  // Gives zero rather than a wrapped-around size_t when the fixed parts alone fill the record, so
  // CutTo then keeps no text.
  return used < kRawPktSize ? kRawPktSize - used : 0;
}

void AddGuid(TRawPkt& pkt, const TGuid& guid) {
  PktAddArrBuf(pkt, guid.data(), guid.size());
}

void AddZeros(TRawPkt& pkt, int count) {
  // Writes one zero byte per iteration; a count of 0 or less writes nothing.
  for (int i = 0; i < count; ++i) PktInt(pkt, 0, 1);
}

void AddBlock(TRawPkt& pkt, std::uint16_t type, const TRawPkt& block) {
  // Only the first Pos bytes of the block are written, Pos being how far it has been filled.
  PktTLV(pkt, type, block.Pos, block.Bytes.data());
}

// ICBM header: SNAC 0x04/0x06, cookie, channel, recipient.
void StartIcbm(TRawPkt& pkt, std::uint32_t cookieHigh, std::uint32_t cookieLow,
               std::uint16_t channel, std::uint32_t uin, std::uint16_t& seq) {
  PktInit(pkt, 2, seq);
  PktSnac(pkt, 0x04, 0x06, 0, 0);
  PktInt(pkt, cookieHigh, 4);
  PktInt(pkt, cookieLow, 4);
  PktInt(pkt, channel, 2);
  PktLStr(pkt, uin);
}

// Empty texts go as length 1 and a lone terminator.
void AddMessageText(TRawPkt& pkt, std::string_view text) {
  if (text.empty()) {
    // These three bytes are what kEmptyText counts.
    PktLInt(pkt, 1, 2);
    PktInt(pkt, 0, 1);
  } else {
    PktLNTS(pkt, text);
  }
}

// Plugin header: GUID, a 16-bit value, the plugin name, then `tail`.
void AddPluginHeader(TRawPkt& pkt, const TGuid& guid, std::uint16_t afterGuid,
                     std::string_view name, std::string_view tail) {
  // The header is built apart so that its length can be written before it.
  TRawPkt header;
  AddGuid(header, guid);
  PktInt(header, afterGuid, 2);
  PktDWStr(header, name);
  PktStr(header, tail);
  PktLInt(pkt, header.Pos, 2);
  PktAddArrBuf(pkt, header.Bytes.data(), header.Pos);
}

using namespace std::string_view_literals;

void AddContactsPlugin(TRawPkt& pkt, std::uint16_t afterGuid, std::string_view name,
                       std::string_view text) {
  // Plugin header (2 + 16 + 2 + 4 + name + 15) and the two text lengths.
  text = CutTo(text, RoomAfter(kAdvancedFixed + kEmptyText + 39 + name.size() + 8));
  AddPluginHeader(pkt, kGuidContacts, afterGuid, name,
                  "\x00\x00\x00\x00"
                  "\x00\x01\x00\x00"
                  "\x00\x00\x00\x00"
                  "\x00\x00"
                  "\x00"sv);
  // The outer length is the text's size plus 4, so a 10-byte text gives 14.
  PktLInt(pkt, static_cast<std::uint32_t>(text.size() + 4), 4);
  PktDWStr(pkt, text);
}

void AddFilePlugin(TRawPkt& pkt, std::string_view reason, std::string_view fileName,
                   std::uint32_t fileSize, std::uint16_t port) {
  // The plugin header (2 + 50) and the fixed fields of the second block.
  constexpr std::size_t kFixed = kAdvancedFixed + kEmptyText + 52 + 4 + 4 + 4 + 3 + 8;
  // kFixed is 214 bytes. The reason gets at most half of what remains, and the file name takes
  // what the reason left: with 100 bytes free, a 90-byte reason is cut to 50 and the name may use
  // 50.
  reason = CutTo(reason, RoomAfter(kFixed) / 2);
  fileName = CutTo(fileName, RoomAfter(kFixed + reason.size()));
  // The 13-character name and the 15-byte tail below are part of the 52 header bytes counted in
  // kFixed.
  AddPluginHeader(pkt, kGuidFileTransfer, 0x0000, "File Transfer",
                  "\x00\x00\x01\x01"
                  "\x00\x00\x00\x00\x00\x00\x00\x00"
                  "\x00\x00"
                  "\x00"sv);
  TRawPkt block;
  PktDWStr(block, reason);
  // The port is written twice: here in 2 bytes, and again as the block's last 4 bytes.
  PktInt(block, port, 2);
  PktInt(block, 0, 2);
  PktLNTS(block, fileName);
  PktLInt(block, fileSize, 4);
  PktLInt(block, port, 4);
  // The block goes in after a 4-byte length, which is why it is built apart first.
  PktLInt(pkt, block.Pos, 4);
  PktAddArrBuf(pkt, block.Bytes.data(), block.Pos);
}

struct AdvancedMessage {
  std::uint32_t status = 0;
  std::uint16_t messageId = 0;
  std::uint32_t uin = 0;
  std::uint8_t type = kMsgPlain;
  std::uint8_t flags = kMsgFlagsNormal;
  // Written as TLV 0x000A of the rendezvous block; the file acknowledgement sets 2.
  std::uint16_t ackValue = 1;
  std::string_view text;
  const TRawPkt* plugin = nullptr;  // appended instead of the colours for non-plain types
  bool richText = false;
  // Goes into both inner headers; it stays kNoSequence unless a request is being answered.
  std::uint16_t sequence = kNoSequence;
};

void BuildAdvancedMessage(TRawPkt& pkt, const AdvancedMessage& m, std::uint16_t& seq,
                          const Clock& clock) {
  // One tick serves both the ICBM cookie and the rendezvous block, so the two carry the same
  // value.
  const std::uint32_t tick = clock.TickMs();
  // cookieLow holds messageId in its upper 16 bits, with zeros below.
  StartIcbm(pkt, tick, static_cast<std::uint32_t>(m.messageId) << 16, 0x0002, m.uin, seq);
  // Bytes that follow the text: 8 colour bytes for plain messages, the plugin's length for plugin
  // messages, nothing for other types, plus the rich-text marker and its 4-byte length when asked
  // for.
  const std::size_t afterText =
      (m.type == kMsgPlain ? 8 : (m.plugin != nullptr ? m.plugin->Pos : 0)) +
      (m.richText ? 4 + kRichTextMarker.size() : 0);
  const std::string_view text = CutTo(m.text, RoomAfter(kAdvancedFixed + kEmptyText + afterText));

  // The inner part is finished before the rendezvous block, and that before the packet, because
  // each is written as a TLV whose length must be known.
  TRawPkt inner;
  PktLInt(inner, 27, 2);  // length of the first header
  PktLInt(inner, 11, 2);  // protocol version
  AddZeros(inner, 16);    // no plugin
  PktInt(inner, 0, 2);
  PktLInt(inner, 3, 4);  // client features
  PktInt(inner, 0, 1);
  PktInt(inner, m.sequence, 2);
  PktLInt(inner, 14, 2);  // length of the second header
  PktInt(inner, m.sequence, 2);
  AddZeros(inner, 12);
  PktInt(inner, m.type, 1);
  PktInt(inner, m.flags, 1);
  PktLInt(inner, StatusToInt(m.status), 2);
  // Priority is 1 only for auto-requests such as away-message requests, and 0 otherwise.
  PktLInt(inner, m.flags == kMsgFlagsAutoRequest ? 1 : 0, 2);  // priority
  AddMessageText(inner, text);
  // Other types without a plugin, such as away requests, end at the text.
  if (m.type == kMsgPlain) {
    PktInt(inner, 0x00000000, 4);  // text colour
    PktInt(inner, 0xFFFFFF00, 4);  // background colour
  } else if (m.plugin != nullptr) {
    PktAddArrBuf(inner, m.plugin->Bytes.data(), m.plugin->Pos);
  }
  if (m.richText) {
    PktLInt(inner, static_cast<std::uint32_t>(kRichTextMarker.size()), 4);
    PktStr(inner, kRichTextMarker);
  }

  TRawPkt rendezvous;
  PktInt(rendezvous, 0, 2);  // request
  PktInt(rendezvous, tick, 4);
  PktInt(rendezvous, m.messageId, 2);
  PktInt(rendezvous, 0, 2);
  AddGuid(rendezvous, kGuidServerRelay);
  PktTLV(rendezvous, 0x000A, 2, m.ackValue);
  PktTLV(rendezvous, 0x000F, "");
  AddBlock(rendezvous, 0x2711, inner);

  AddBlock(pkt, 0x0005, rendezvous);
  PktTLV(pkt, 0x0003, "");  // ask the server for an acknowledgement
  PktFinal(pkt);
}

}  // namespace

void CreateCLI_SENDMSG(TRawPkt& pkt, std::uint32_t cookieHigh, std::uint32_t cookieLow,
                       std::uint32_t uin, std::string_view text, std::uint16_t& seq) {
  // Forwards with character set 0.
  CreateCLI_SENDMSG(pkt, cookieHigh, cookieLow, uin, text, 0x0000, seq);
}

void CreateCLI_SENDMSG(TRawPkt& pkt, std::uint32_t cookieHigh, std::uint32_t cookieLow,
                       std::uint32_t uin, std::string_view text, std::uint16_t charset,
                       std::uint16_t& seq) {
  StartIcbm(pkt, cookieHigh, cookieLow, 0x0001, uin, seq);
  // TLV 2 header, capabilities fragment, text fragment header and character set,
  // and the trailing TLV 6.
  text = CutTo(text, RoomAfter(pkt.Pos + 4 + 5 + 4 + 4 + 4));
  TRawPkt fragments;
  PktTLV(fragments, 0x0501, 1, 0x01);  // required capabilities
  PktInt(fragments, 0x0101, 2);
  // The length covers the charset and subset words before the text: "hi" gives 6.
  PktInt(fragments, static_cast<std::uint32_t>(text.size() + 4), 2);
  PktInt(fragments, charset, 2);
  PktInt(fragments, 0x0000, 2);  // character subset
  PktStr(fragments, text);
  AddBlock(pkt, 0x0002, fragments);
  PktTLV(pkt, 0x0006, "");  // store while the recipient is offline
  PktFinal(pkt);
}

void CreateCLI_SENDURL(TRawPkt& pkt, std::uint32_t cookieHigh, std::uint32_t cookieLow,
                       std::uint32_t ownUin, std::uint32_t uin, std::string_view url,
                       std::string_view description, std::uint16_t& seq) {
  StartIcbm(pkt, cookieHigh, cookieLow, 0x0004, uin, seq);
  TRawPkt data;
  PktLInt(data, ownUin, 4);
  PktInt(data, 0x04, 1);  // URL message
  PktInt(data, 0x00, 1);
  // Description and URL travel as one string, joined by a 0xFE byte.
  PktLNTS(data, std::string(description) + '\xFE' + std::string(url));
  AddBlock(pkt, 0x0005, data);
  PktTLV(pkt, 0x0006, "");
  PktFinal(pkt);
}

void CreateCLI_SEND_YOU_WERE_ADDED(TRawPkt& pkt, std::uint32_t cookieHigh, std::uint32_t cookieLow,
                                   std::uint32_t uin, std::uint32_t ownUin, std::uint16_t& seq) {
  StartIcbm(pkt, cookieHigh, cookieLow, 0x0004, uin, seq);
  TRawPkt data;
  PktLInt(data, ownUin, 4);
  PktInt(data, 0x0C000000, 4);  // "you were added", no flags
  PktInt(data, 0x0000, 2);
  AddBlock(pkt, 0x0005, data);
  PktTLV(pkt, 0x0006, "");
  PktFinal(pkt);
}

void CreateCLI_SENDMSG_ADVANCED(TRawPkt& pkt, std::uint32_t status, std::uint16_t messageId,
                                std::uint32_t uin, std::string_view text, bool richText,
                                std::uint16_t& seq, const Clock& clock) {
  AdvancedMessage m;
  m.status = status;
  m.messageId = messageId;
  m.uin = uin;
  m.text = text;
  m.richText = richText;
  BuildAdvancedMessage(pkt, m, seq, clock);
}

void CreateCLI_REQAWAYMSG(TRawPkt& pkt, std::uint32_t status, std::uint16_t messageId,
                          std::uint32_t uin, std::uint8_t messageType, std::uint16_t& seq,
                          const Clock& clock) {
  AdvancedMessage m;
  m.status = status;
  m.messageId = messageId;
  m.uin = uin;
  m.type = messageType;
  // Auto-request flags make the priority 1. The text stays empty, so AddMessageText sends the lone
  // terminator.
  m.flags = kMsgFlagsAutoRequest;
  BuildAdvancedMessage(pkt, m, seq, clock);
}

void CreateCLI_SENDCONTACTS(TRawPkt& pkt, std::uint32_t status, std::uint16_t messageId,
                            std::uint32_t uin, const std::vector<std::string>& contacts,
                            std::uint16_t& seq, const Clock& clock) {
  TRawPkt plugin;
  // The plugin is built before the message so its size is known when the text is cut. m.plugin
  // points at this local, which lives until BuildAdvancedMessage returns.
  AddContactsPlugin(plugin, 0x0000, "Contacts", MakeContactsStr(contacts));
  AdvancedMessage m;
  m.status = status;
  m.messageId = messageId;
  m.uin = uin;
  m.type = kMsgPlugin;
  m.plugin = &plugin;
  BuildAdvancedMessage(pkt, m, seq, clock);
}

void CreateCLI_SENDCONTACTS_REQ(TRawPkt& pkt, std::uint32_t status, std::uint16_t messageId,
                                std::uint32_t uin, std::string_view reason, std::uint16_t& seq,
                                const Clock& clock) {
  TRawPkt plugin;
  // The same contacts plugin, with a different value after the GUID, a different name, and the
  // reason where the contact list would go.
  AddContactsPlugin(plugin, 0x0200, "Request For Contacts", reason);
  AdvancedMessage m;
  m.status = status;
  m.messageId = messageId;
  m.uin = uin;
  m.type = kMsgPlugin;
  m.plugin = &plugin;
  BuildAdvancedMessage(pkt, m, seq, clock);
}

void CreateCLI_SENDMSG_FILEACK(TRawPkt& pkt, std::uint32_t status, std::uint16_t requestSeq,
                               std::uint16_t messageId, std::uint32_t uin, std::uint32_t fileSize,
                               std::string_view reason, std::string_view fileName,
                               std::uint16_t port, std::uint16_t& seq, const Clock& clock) {
  TRawPkt plugin;
  AddFilePlugin(plugin, reason, fileName, fileSize, port);
  AdvancedMessage m;
  m.status = status;
  m.messageId = messageId;
  m.uin = uin;
  m.type = kMsgPlugin;
  m.ackValue = 2;
  m.plugin = &plugin;
  // Both inner headers carry the answered request's sequence instead of kNoSequence.
  m.sequence = requestSeq;
  BuildAdvancedMessage(pkt, m, seq, clock);
}

void CreateCLI_SENDMSG_FILEDECLINE(TRawPkt& pkt, std::uint16_t requestSeq, std::uint32_t cookieHigh,
                                   std::uint32_t cookieLow, std::uint32_t uin,
                                   std::uint32_t fileSize, std::string_view blockText,
                                   std::string_view fileName, std::string_view messageText,
                                   std::uint16_t port, std::uint16_t& seq) {
  // Unlike the other channel-2 builders, this one writes the inner headers straight into the
  // packet, with protocol version 8 inside a SNAC 0x04/0x0B frame.
  PktInit(pkt, 2, seq);
  PktSnac(pkt, 0x04, 0x0B, 0, 0);
  PktInt(pkt, cookieHigh, 4);
  PktInt(pkt, cookieLow, 2);
  PktInt(pkt, 0, 2);
  PktInt(pkt, 0x0002, 2);  // channel
  PktLStr(pkt, uin);
  PktInt(pkt, 0x0003, 2);  // reason: channel-specific data follows
  PktLInt(pkt, 27, 2);
  PktLInt(pkt, 8, 2);  // protocol version
  AddZeros(pkt, 16);
  PktInt(pkt, 0, 2);
  PktInt(pkt, 0x03, 1);
  PktInt(pkt, 0, 4);
  PktInt(pkt, requestSeq, 2);
  PktLInt(pkt, 14, 2);
  PktInt(pkt, requestSeq, 2);
  AddZeros(pkt, 12);
  PktInt(pkt, kMsgPlugin, 1);
  PktInt(pkt, kMsgFlagsNormal, 1);
  PktLInt(pkt, 1, 2);  // status
  PktLInt(pkt, 0, 2);  // priority
  // The file plugin follows: its header (2 + 50), its second block's fixed fields.
  AddMessageText(pkt, CutTo(messageText, RoomAfter(pkt.Pos + kEmptyText + 52 + 27 +
                                                   blockText.size() + fileName.size())));
  AddFilePlugin(pkt, blockText, fileName, fileSize, port);
  PktFinal(pkt);
}

void CreateCLI_AUTHORIZE(TRawPkt& pkt, std::uint32_t uin, std::uint8_t decision,
                         std::string_view reason, std::uint16_t& seq) {
  PktInit(pkt, 2, seq);
  PktSnac(pkt, 0x13, 0x1A, 0, 0x1A);
  PktLStr(pkt, uin);
  PktInt(pkt, decision, 1);
  PktWStr(pkt, decision == 1 ? std::string_view() : reason);
  PktInt(pkt, 0, 2);
  PktFinal(pkt);
}

void CreateCLI_REQAUTH(TRawPkt& pkt, std::uint32_t uin, std::string_view text, std::uint16_t& seq) {
  PktInit(pkt, 2, seq);
  PktSnac(pkt, 0x13, 0x18, 0, 0x18);
  PktLStr(pkt, uin);
  // The text is converted to UTF-8 before it is written.
  PktWStr(pkt, StrToUTF8(text));
  PktInt(pkt, 0, 2);
  PktFinal(pkt);
}

void CreateCLI_TYPING_NOTIFICATION(TRawPkt& pkt, std::string_view uin,
                                   std::uint16_t notificationType, std::uint16_t& seq) {
  PktInit(pkt, 2, seq);
  PktSnac(pkt, 0x04, 0x14, 0, 0);
  // The cookie is left zero, the channel is 1, and the recipient is given as text rather than a
  // number.
  AddZeros(pkt, 8);  // cookie
  PktInt(pkt, 0x0001, 2);
  PktLStr(pkt, uin);
  PktInt(pkt, notificationType, 2);
  PktFinal(pkt);
}

void CreateCLI_ACKOFFLINEMSGS(TRawPkt& pkt, std::uint32_t ownUin, std::uint16_t& seq,
                              std::uint16_t& requestSeq) {
  // Nothing is sent beyond the envelope: a null payload with length 0.
  CreateCLI_TOICQSRV(pkt, ownUin, kIcqAckOfflineMsgs, nullptr, 0, seq, requestSeq);
}

namespace {

// Element content of the SMS request: a "<" or "&" of the user's text would end
// the element or start an entity, and the server would refuse or cut the request.
std::string XmlEscaped(std::string_view text) {
  std::string out;
  // The reservation covers the unescaped size; each entity only grows the string.
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace

void CreateCLI_SENDSMS(TRawPkt& pkt, std::uint32_t ownUin, std::string_view destination,
                       std::string_view text, std::uint16_t codePage, std::string_view timeText,
                       std::uint16_t& seq, std::uint16_t& requestSeq) {
  std::string xml = "<icq_sms_message><destination>";
  xml += XmlEscaped(destination);
  xml += "</destination><text>";
  // The text is converted to UTF-8 first and then escaped, so the entities land in the final
  // bytes.
  xml += XmlEscaped(StrToUTF8(text));
  xml += "</text><codepage>" + IntToStr(codePage) + "</codepage><senders_UIN>" + IntToStr(ownUin) +
         "</senders_UIN><senders_name>TICQClient</senders_name>"
         "<delivery_receipt>Yes</delivery_receipt><time>";
  xml += timeText;
  xml += "</time></icq_sms_message>";
  // The explicit NUL becomes part of the string, so TLV 0 carries the terminator too.
  xml += '\0';

  TRawPkt payload;
  // The subcommand is the only field of this payload written with PktLInt.
  PktLInt(payload, 0x1482, 2);  // subcommand
  PktInt(payload, 0x0001, 2);
  PktInt(payload, 0x0016, 2);
  AddZeros(payload, 16);
  PktTLV(payload, 0x0000, xml);
  CreateCLI_TOICQSRV(pkt, ownUin, kIcqMetaRequest, payload.Bytes.data(), payload.Pos, seq,
                     requestSeq);
}

namespace {

std::tm UtcNow(const Clock& clock) {
  const std::time_t now = std::chrono::system_clock::to_time_t(clock.Now());
  std::tm utc{};
  // gmtime_r, the POSIX re-entrant form, fills the local tm rather than a shared static buffer.
  gmtime_r(&now, &utc);
  return utc;
}

std::string TwoDigits(int value) {
  // Keeps the last two decimal digits: 7 gives "07", and 123 gives "23".
  return {static_cast<char>('0' + value / 10 % 10), static_cast<char>('0' + value % 10)};
}

std::string TimeOfDay(const std::tm& t) {
  return TwoDigits(t.tm_hour) + ":" + TwoDigits(t.tm_min) + ":" + TwoDigits(t.tm_sec);
}

}  // namespace

std::string GetSMSTime(const Clock& clock) {
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::tm t = UtcNow(clock);
  // tm_mon % 12 keeps the index inside kMonths, and tm_year counts from 1900.
  return TwoDigits(t.tm_mday) + " " + kMonths[t.tm_mon % 12] + " " +
         IntToStr(static_cast<std::uint32_t>(t.tm_year + 1900)) + " " + TimeOfDay(t) + " GMT";
}

std::string STime(const Clock& clock) {
  return TimeOfDay(UtcNow(clock));
}

std::string ExtractName(std::string_view line) {
  const auto eq = line.find('=');
  // Only the first "=" splits the line: "12=a=b" gives the name "12" and the value "a=b".
  return eq == std::string_view::npos ? std::string() : std::string(line.substr(0, eq));
}

std::string ExtractValue(std::string_view line) {
  const auto eq = line.find('=');
  return eq == std::string_view::npos ? std::string() : std::string(line.substr(eq + 1));
}

std::string MakeContactsStr(const std::vector<std::string>& lines) {
  std::string body;
  std::uint32_t count = 0;
  for (const auto& line : lines) {
    const std::string uin = ExtractName(line);
    if (uin.empty()) continue;
    const std::string nick = ExtractValue(line);
    // An empty nick falls back to the UIN, and count includes only kept lines. So {"123=Bob",
    // "=x", "456"} gives 1, 0xFE, 123, 0xFE, Bob, 0xFE.
    body += uin + '\xFE' + (nick.empty() ? uin : nick) + '\xFE';
    ++count;
  }
  return IntToStr(count) + '\xFE' + body;
}

std::vector<std::string> ParseContacts(std::string_view text) {
  std::vector<std::string> lines;
  // The leading count is skipped, not checked; text without any 0xFE yields no lines.
  const auto countEnd = text.find('\xFE');
  if (countEnd == std::string_view::npos) return lines;
  std::string uin, nick;
  bool inNick = false;
  for (char c : text.substr(countEnd + 1)) {
    if (c != '\xFE') {
      (inNick ? nick : uin) += c;
    } else if (!inNick) {
      inNick = true;
    } else {
      // A pair ends at its second 0xFE. A pair with an empty part is dropped but still resets the
      // state, and a trailing pair without its closing 0xFE is never emitted.
      if (!uin.empty() && !nick.empty()) lines.push_back(uin + '=' + nick);
      uin.clear();
      nick.clear();
      inNick = false;
    }
  }
  return lines;
}

}  // namespace icq
