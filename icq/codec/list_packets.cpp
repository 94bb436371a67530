#include "icq/codec/list_packets.h"

#include "icq/codec/conversions.h"

namespace icq {

namespace {

void StartSnac(TRawPkt& pkt, std::uint16_t family, std::uint16_t subtype, std::uint32_t requestId,
               std::uint16_t& seq) {
  PktInit(pkt, 2, seq);
  PktSnac(pkt, family, subtype, 0, requestId);
}

void UinTexts(TRawPkt& pkt, std::uint16_t family, std::uint16_t subtype,
              std::span<const std::string> uins, std::uint16_t& seq) {
  StartSnac(pkt, family, subtype, 0, seq);
  for (const auto& uin : uins) PktLStr(pkt, uin);
  PktFinal(pkt);
}

void OneUin(TRawPkt& pkt, std::uint16_t family, std::uint16_t subtype, std::uint32_t uin,
            std::uint16_t& seq) {
  StartSnac(pkt, family, subtype, 0, seq);
  PktLStr(pkt, uin);
  PktFinal(pkt);
}

void ItemHeader(TRawPkt& pkt, std::string_view name, std::uint16_t groupId, std::uint16_t itemId,
                std::uint16_t itemType) {
  PktWStr(pkt, StrToUTF8(name));
  PktInt(pkt, groupId, 2);
  PktInt(pkt, itemId, 2);
  PktInt(pkt, itemType, 2);
}

void Item(TRawPkt& pkt, std::uint16_t subtype, std::string_view name, std::string_view nick,
          std::string_view smsNumber, std::uint16_t groupId, std::uint16_t itemId,
          std::uint16_t itemType, bool awaitingAuth, bool forceLength, std::uint16_t& seq) {
  StartSnac(pkt, 0x13, subtype, itemId != 0 ? itemId : groupId, seq);
  TRawPkt extra;
  if (!nick.empty()) PktTLV(extra, 0x0131, StrToUTF8(nick));
  if (awaitingAuth) PktTLV(extra, 0x0066, "");
  if (!smsNumber.empty()) PktTLV(extra, 0x013A, StrToUTF8(smsNumber));
  ItemHeader(pkt, name, groupId, itemId, itemType);
  const bool omitLength = subtype == 0x0A && extra.Pos == 0 && !forceLength;
  if (!omitLength) PktInt(pkt, extra.Pos, 2);
  PktAddArrBuf(pkt, extra.Bytes.data(), extra.Pos);
  PktFinal(pkt);
}

}  // namespace

void CreateCLI_ADDCONTACT(TRawPkt& pkt, std::string_view uin, std::uint16_t& seq) {
  StartSnac(pkt, 0x03, 0x04, 0, seq);
  PktLStr(pkt, uin);
  PktFinal(pkt);
}

void CreateCLI_ADDCONTACT_MULTI(TRawPkt& pkt, std::span<const std::uint32_t> uins,
                                std::uint16_t& seq) {
  StartSnac(pkt, 0x03, 0x04, 0, seq);
  for (std::uint32_t uin : uins) PktLStr(pkt, uin);
  PktFinal(pkt);
}

void CreateCLI_REMOVECONTACT(TRawPkt& pkt, std::uint32_t uin, std::uint16_t& seq) {
  OneUin(pkt, 0x03, 0x05, uin, seq);
}

void CreateCLI_ADDVISIBLE(TRawPkt& pkt, std::span<const std::string> uins, std::uint16_t& seq) {
  UinTexts(pkt, 0x09, 0x05, uins, seq);
}

void CreateCLI_REMVISIBLE(TRawPkt& pkt, std::uint32_t uin, std::uint16_t& seq) {
  OneUin(pkt, 0x09, 0x06, uin, seq);
}

void CreateCLI_ADDINVISIBLE(TRawPkt& pkt, std::span<const std::string> uins, std::uint16_t& seq) {
  UinTexts(pkt, 0x09, 0x07, uins, seq);
}

void CreateCLI_REMINVISIBLE(TRawPkt& pkt, std::uint32_t uin, std::uint16_t& seq) {
  OneUin(pkt, 0x09, 0x08, uin, seq);
}

void CreateCLI_ADDSTART(TRawPkt& pkt, bool flag, std::uint16_t& seq) {
  StartSnac(pkt, 0x13, 0x11, 0x11, seq);
  if (flag) PktInt(pkt, 0x00010000, 4);
  PktFinal(pkt);
}

void CreateCLI_ADDEND(TRawPkt& pkt, std::uint16_t& seq) {
  StartSnac(pkt, 0x13, 0x12, 0x12, seq);
  PktFinal(pkt);
}

void CreateCLI_ADDBUDDY(TRawPkt& pkt, std::string_view name, std::string_view nick,
                        std::string_view smsNumber, std::uint16_t groupId, std::uint16_t itemId,
                        std::uint16_t itemType, bool awaitingAuth, std::uint16_t& seq) {
  Item(pkt, 0x08, name, nick, smsNumber, groupId, itemId, itemType, awaitingAuth, false, seq);
}

void CreateCLI_UPDATEBUDDY(TRawPkt& pkt, std::string_view name, std::string_view nick,
                           std::string_view smsNumber, std::uint16_t groupId, std::uint16_t itemId,
                           std::uint16_t itemType, bool awaitingAuth, std::uint16_t& seq) {
  Item(pkt, 0x09, name, nick, smsNumber, groupId, itemId, itemType, awaitingAuth, false, seq);
}

void CreateCLI_DELETEBUDDY(TRawPkt& pkt, std::string_view name, std::string_view nick,
                           std::string_view smsNumber, std::uint16_t groupId, std::uint16_t itemId,
                           std::uint16_t itemType, bool awaitingAuth, bool forceLength,
                           std::uint16_t& seq) {
  Item(pkt, 0x0A, name, nick, smsNumber, groupId, itemId, itemType, awaitingAuth, forceLength, seq);
}

void CreateCLI_UPDATEGROUP(TRawPkt& pkt, std::string_view name, std::uint16_t groupId,
                           std::span<const std::string> memberIds, std::uint16_t& seq) {
  StartSnac(pkt, 0x13, 0x09, 0, seq);
  ItemHeader(pkt, name, groupId, 0, 1);
  TRawPkt members;
  for (const auto& id : memberIds) PktInt(members, StrToInt(id), 2);
  PktInt(pkt, static_cast<std::uint32_t>(members.Pos + 4), 2);
  PktTLV(pkt, 0x00C8, members.Pos, members.Bytes.data());
  PktFinal(pkt);
}

}  // namespace icq
