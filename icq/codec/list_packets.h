#pragma once
// Client-side buddy list (family 3), visible/invisible lists (family 9) and the
// server-stored list (family 0x13). Builders take the FLAP counter last; texts of
// server-stored items go as UTF-8.
//
// Every length a builder writes states exactly the bytes that follow it. A list
// of UINs that does not fit one packet is carried over several: each call takes
// as many whole entries from the front as fit and says how many. A server-stored
// item that cannot fit one packet at all is refused: the builder returns false,
// leaves the record empty (Pos 0) and the counter unchanged, so nothing cut short
// is ever sent.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "icq/codec/raw_packet.h"

namespace icq {

void CreateCLI_ADDCONTACT(TRawPkt& pkt, std::string_view uin, std::uint16_t& seq);
// Returns how many UINs from the front the packet carries: all that fit, at least
// one when any is given; an empty list gives a packet without entries.
std::size_t CreateCLI_ADDCONTACT_MULTI(TRawPkt& pkt, std::span<const std::uint32_t> uins,
                                       std::uint16_t& seq);
void CreateCLI_REMOVECONTACT(TRawPkt& pkt, std::uint32_t uin, std::uint16_t& seq);
// As CreateCLI_ADDCONTACT_MULTI for UIN texts (a text is cut to 255 bytes).
std::size_t CreateCLI_ADDVISIBLE(TRawPkt& pkt, std::span<const std::string> uins,
                                 std::uint16_t& seq);
void CreateCLI_REMVISIBLE(TRawPkt& pkt, std::uint32_t uin, std::uint16_t& seq);
std::size_t CreateCLI_ADDINVISIBLE(TRawPkt& pkt, std::span<const std::string> uins,
                                   std::uint16_t& seq);
void CreateCLI_REMINVISIBLE(TRawPkt& pkt, std::uint32_t uin, std::uint16_t& seq);

// Start and end of a server-stored list change.
void CreateCLI_ADDSTART(TRawPkt& pkt, bool flag, std::uint16_t& seq);
void CreateCLI_ADDEND(TRawPkt& pkt, std::uint16_t& seq);

// Server-stored items; the request id is the item id, or the group id when the
// item id is 0. Nick and SMS number are sent only when non-empty. False (nothing
// written) when the item does not fit one packet.
bool CreateCLI_ADDBUDDY(TRawPkt& pkt, std::string_view name, std::string_view nick,
                        std::string_view smsNumber, std::uint16_t groupId, std::uint16_t itemId,
                        std::uint16_t itemType, bool awaitingAuth, std::uint16_t& seq);
bool CreateCLI_UPDATEBUDDY(TRawPkt& pkt, std::string_view name, std::string_view nick,
                           std::string_view smsNumber, std::uint16_t groupId, std::uint16_t itemId,
                           std::uint16_t itemType, bool awaitingAuth, std::uint16_t& seq);
// Without additional data the length field is left out unless forceLength is set.
bool CreateCLI_DELETEBUDDY(TRawPkt& pkt, std::string_view name, std::string_view nick,
                           std::string_view smsNumber, std::uint16_t groupId, std::uint16_t itemId,
                           std::uint16_t itemType, bool awaitingAuth, bool forceLength,
                           std::uint16_t& seq);
// A group with its member item ids (decimal texts; a text that is not a number
// counts as 0). The members replace the group's, so they are never split over
// packets: false (nothing written) when they do not fit one.
bool CreateCLI_UPDATEGROUP(TRawPkt& pkt, std::string_view name, std::uint16_t groupId,
                           std::span<const std::string> memberIds, std::uint16_t& seq);

}  // namespace icq
