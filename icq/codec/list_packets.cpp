/*
 * Builds outgoing buddy-list and server-stored-list packets into a caller-owned TRawPkt. Each
 * builder opens a channel-2 FLAP and SNAC header through StartSnac, appends its body and closes
 * with PktFinal. UIN lists pass through WholeEntries, which stops before the first entry that
 * would overflow the record and reports how many it took, so the caller sends the rest in later
 * packets. Server-stored items are sized in full before anything is written, and they are refused
 * when they would exceed kRawPktSize.
 */
#include "icq/codec/list_packets.h"

#include <algorithm>

#include "icq/codec/conversions.h"

namespace icq {

namespace {

// FLAP and SNAC headers.
constexpr std::size_t kHeaders = TFLAPSZ + TSNACSZ;

// Opens a channel-2 FLAP with the caller's counter, then writes the SNAC header with flags 0 and
// the given request id.
void StartSnac(TRawPkt& pkt, std::uint16_t family, std::uint16_t subtype, std::uint32_t requestId,
               std::uint16_t& seq) {
  PktInit(pkt, 2, seq);
  PktSnac(pkt, family, subtype, 0, requestId);
}

// Appends byte-length entries while a whole one still fits; returns how many.
template <class Entries, class Text>
std::size_t WholeEntries(TRawPkt& pkt, const Entries& entries, Text text) {
  std::size_t count = 0;
  for (const auto& entry : entries) {
    const std::string value = text(entry);
    // Each entry costs its one-byte length plus the text capped at 255 bytes. For example, with
    // Pos at kRawPktSize - 5, the text "123456" needs 7 bytes, so the loop stops and that text and
    // the rest are left for a later packet.
    const std::size_t size = 1 + std::min<std::size_t>(value.size(), 255);
    // At least one entry always goes, and one always fits (256 bytes at most).
    if (count > 0 && pkt.Pos + size > kRawPktSize) break;
    PktLStr(pkt, value);
    ++count;
  }
  return count;
}

// Shared by the visible and invisible list builders. Texts go as given, one length-prefixed entry
// each, and the returned count tells the caller where the next call resumes.
std::size_t UinTexts(TRawPkt& pkt, std::uint16_t family, std::uint16_t subtype,
                     std::span<const std::string> uins, std::uint16_t& seq) {
  StartSnac(pkt, family, subtype, 0, seq);
  const std::size_t count = WholeEntries(pkt, uins, [](const std::string& uin) { return uin; });
  PktFinal(pkt);
  return count;
}

void OneUin(TRawPkt& pkt, std::uint16_t family, std::uint16_t subtype, std::uint32_t uin,
            std::uint16_t& seq) {
  StartSnac(pkt, family, subtype, 0, seq);
  PktLStr(pkt, uin);
  PktFinal(pkt);
}

// Name, group id, item id and type: the head of every server-stored item.
std::size_t ItemHeadSize(const std::string& nameUtf8) {
  // The 2 is the name's length field from PktWStr and the 6 is the three 2-byte ids, in the order
  // ItemHead writes them; the name "12345" gives 13 bytes.
  return 2 + nameUtf8.size() + 6;
}

void ItemHead(TRawPkt& pkt, const std::string& nameUtf8, std::uint16_t groupId,
              std::uint16_t itemId, std::uint16_t itemType) {
  PktWStr(pkt, nameUtf8);
  PktInt(pkt, groupId, 2);
  PktInt(pkt, itemId, 2);
  PktInt(pkt, itemType, 2);
}

// Resets the record with PktInitRaw, which takes no counter, so a refused packet leaves no partial
// bytes and uses no sequence number.
void Refuse(TRawPkt& pkt) {
  PktInitRaw(pkt);
}

bool Item(TRawPkt& pkt, std::uint16_t subtype, std::string_view name, std::string_view nick,
          std::string_view smsNumber, std::uint16_t groupId, std::uint16_t itemId,
          std::uint16_t itemType, bool awaitingAuth, bool forceLength, std::uint16_t& seq) {
  const std::string nameUtf8 = StrToUTF8(name);
  const std::string nickUtf8 = StrToUTF8(nick);
  const std::string smsUtf8 = StrToUTF8(smsNumber);
  // Each optional TLV costs a 4-byte header plus its value. A nick "Bob" gives 7, and awaiting
  // auth adds an empty TLV of 4, so extra is 11, which is the length written after the item head.
  const std::size_t extra = (nickUtf8.empty() ? 0 : 4 + nickUtf8.size()) + (awaitingAuth ? 4 : 0) +
                            (smsUtf8.empty() ? 0 : 4 + smsUtf8.size());
  // Only a delete (0x0A) with no optional TLV may drop the length field, and forceLength keeps it
  // even then. Add and update always carry it, written as 0 when there is nothing after it.
  const bool omitLength = subtype == 0x0A && extra == 0 && !forceLength;
  // The check runs before StartSnac, so a refused item writes nothing. The 2 is the length field
  // when it is present.
  if (kHeaders + ItemHeadSize(nameUtf8) + (omitLength ? 0 : 2) + extra > kRawPktSize) {
    Refuse(pkt);
    return false;
  }
  // An item id of 0 falls back to the group id as the request id; when both are 0 the request id
  // is 0.
  StartSnac(pkt, 0x13, subtype, itemId != 0 ? itemId : groupId, seq);
  ItemHead(pkt, nameUtf8, groupId, itemId, itemType);
  if (!omitLength) PktInt(pkt, static_cast<std::uint32_t>(extra), 2);
  if (!nickUtf8.empty()) PktTLV(pkt, 0x0131, nickUtf8);
  if (awaitingAuth) PktTLV(pkt, 0x0066, std::string_view());
  if (!smsUtf8.empty()) PktTLV(pkt, 0x013A, smsUtf8);
  PktFinal(pkt);
  return true;
}

}  // namespace

void CreateCLI_ADDCONTACT(TRawPkt& pkt, std::string_view uin, std::uint16_t& seq) {
  StartSnac(pkt, 0x03, 0x04, 0, seq);
  PktLStr(pkt, uin);
  PktFinal(pkt);
}

std::size_t CreateCLI_ADDCONTACT_MULTI(TRawPkt& pkt, std::span<const std::uint32_t> uins,
                                       std::uint16_t& seq) {
  StartSnac(pkt, 0x03, 0x04, 0, seq);
  // UINs become decimal texts before sizing, so 1234567 costs 8 bytes: its length byte and seven
  // digits.
  const std::size_t count =
      WholeEntries(pkt, uins, [](std::uint32_t uin) { return IntToStr(uin); });
  PktFinal(pkt);
  return count;
}

void CreateCLI_REMOVECONTACT(TRawPkt& pkt, std::uint32_t uin, std::uint16_t& seq) {
  OneUin(pkt, 0x03, 0x05, uin, seq);
}

std::size_t CreateCLI_ADDVISIBLE(TRawPkt& pkt, std::span<const std::string> uins,
                                 std::uint16_t& seq) {
  return UinTexts(pkt, 0x09, 0x05, uins, seq);
}

void CreateCLI_REMVISIBLE(TRawPkt& pkt, std::uint32_t uin, std::uint16_t& seq) {
  OneUin(pkt, 0x09, 0x06, uin, seq);
}

std::size_t CreateCLI_ADDINVISIBLE(TRawPkt& pkt, std::span<const std::string> uins,
                                   std::uint16_t& seq) {
  return UinTexts(pkt, 0x09, 0x07, uins, seq);
}

void CreateCLI_REMINVISIBLE(TRawPkt& pkt, std::uint32_t uin, std::uint16_t& seq) {
  OneUin(pkt, 0x09, 0x08, uin, seq);
}

void CreateCLI_ADDSTART(TRawPkt& pkt, bool flag, std::uint16_t& seq) {
  StartSnac(pkt, 0x13, 0x11, 0x11, seq);
  // Without the flag the SNAC carries no body.
  if (flag) PktInt(pkt, 0x00010000, 4);
  PktFinal(pkt);
}

void CreateCLI_ADDEND(TRawPkt& pkt, std::uint16_t& seq) {
  StartSnac(pkt, 0x13, 0x12, 0x12, seq);
  PktFinal(pkt);
}

bool CreateCLI_ADDBUDDY(TRawPkt& pkt, std::string_view name, std::string_view nick,
                        std::string_view smsNumber, std::uint16_t groupId, std::uint16_t itemId,
                        std::uint16_t itemType, bool awaitingAuth, std::uint16_t& seq) {
  return Item(pkt, 0x08, name, nick, smsNumber, groupId, itemId, itemType, awaitingAuth, false,
              seq);
}

bool CreateCLI_UPDATEBUDDY(TRawPkt& pkt, std::string_view name, std::string_view nick,
                           std::string_view smsNumber, std::uint16_t groupId, std::uint16_t itemId,
                           std::uint16_t itemType, bool awaitingAuth, std::uint16_t& seq) {
  return Item(pkt, 0x09, name, nick, smsNumber, groupId, itemId, itemType, awaitingAuth, false,
              seq);
}

bool CreateCLI_DELETEBUDDY(TRawPkt& pkt, std::string_view name, std::string_view nick,
                           std::string_view smsNumber, std::uint16_t groupId, std::uint16_t itemId,
                           std::uint16_t itemType, bool awaitingAuth, bool forceLength,
                           std::uint16_t& seq) {
  return Item(pkt, 0x0A, name, nick, smsNumber, groupId, itemId, itemType, awaitingAuth,
              forceLength, seq);
}

bool CreateCLI_UPDATEGROUP(TRawPkt& pkt, std::string_view name, std::uint16_t groupId,
                           std::span<const std::string> memberIds, std::uint16_t& seq) {
  const std::string nameUtf8 = StrToUTF8(name);
  const std::size_t members = 2 * memberIds.size();
  if (kHeaders + ItemHeadSize(nameUtf8) + 2 + 4 + members > kRawPktSize) {
    Refuse(pkt);
    return false;
  }
  StartSnac(pkt, 0x13, 0x09, 0, seq);
  ItemHead(pkt, nameUtf8, groupId, 0, 1);
  // The item's data length covers the 0x00C8 TLV, meaning its 4-byte header plus 2 bytes per
  // member id. Three members give 10 here and 6 as the TLV length, with ids parsed by StrToInt and
  // written in span order.
  PktInt(pkt, static_cast<std::uint32_t>(4 + members), 2);
  PktInt(pkt, 0x00C8, 2);
  PktInt(pkt, static_cast<std::uint32_t>(members), 2);
  for (const auto& id : memberIds) PktInt(pkt, StrToInt(id), 2);
  PktFinal(pkt);
  return true;
}

}  // namespace icq
