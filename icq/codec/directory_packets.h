#pragma once
// Directory and account requests to the ICQ extension service. Each builds a
// little-endian payload that starts with its subcommand and wraps it with
// CreateCLI_TOICQSRV (command 2000), which uses and increments both counters.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "icq/codec/raw_packet.h"

namespace icq {

// Subcommands of meta requests (command 2000).
inline constexpr std::uint16_t META_SET_FULLINFO = 0x0C3A;
inline constexpr std::uint16_t META_SET_PASSWORD = 0x042E;
inline constexpr std::uint16_t META_REQ_INFO_SHORT = 0x04BA;
inline constexpr std::uint16_t META_UNREGISTER = 0x04C4;
inline constexpr std::uint16_t META_REQ_INFO = 0x04B2;
inline constexpr std::uint16_t META_SEARCH_WP = 0x055F;
inline constexpr std::uint16_t META_SEARCH_UIN = 0x0569;
inline constexpr std::uint16_t META_SEARCH_MAIL = 0x0573;
inline constexpr std::uint16_t META_SEARCH_RANDOM = 0x074E;

// The own general information, in the order the server reports it.
struct TMetaGeneral {
  std::string Nick, FirstName, LastName, Email, City, State, Phone, Fax, Street, Cellular, Zip;
  std::uint16_t Country = 0;
  std::uint8_t TimeZone = 0;
  bool PublishEmail = false;
};

// The own further information; languages as codes.
struct TMetaMore {
  std::uint16_t Age = 0;
  std::uint8_t Gender = 0;  // 1 female, 2 male, anything else unspecified
  std::string HomePage;
  std::uint16_t BirthYear = 0;
  std::uint8_t BirthMonth = 0;
  std::uint8_t BirthDay = 0;
  std::array<std::uint8_t, 3> Languages{};
};

// Everything at once; languages as names of the language table.
struct TSelfInfo {
  TMetaGeneral General;
  std::uint16_t Age = 0;
  std::uint8_t Gender = 0;
  std::string HomePage;
  std::uint16_t BirthYear = 0;
  std::uint8_t BirthMonth = 0;
  std::uint8_t BirthDay = 0;
  std::array<std::string, 3> LanguageNames;
  std::string About;
  bool AuthorizationRequired = false;
  bool WebAware = false;
};

// White-pages search; empty texts and zero codes are left out of the request.
struct TWhitePagesQuery {
  std::string FirstName, LastName, Nick, Email;
  std::uint16_t MinAge = 0, MaxAge = 0;  // only when both are non-zero
  std::uint8_t Gender = 0;
  std::string City;
  std::uint16_t Country = 0;
  std::uint16_t Language = 0;
  std::string Company;     // TLV 0x01AE
  std::string Department;  // TLV 0x01B8
  std::uint16_t Occupation = 0;
  std::string Position;  // TLV 0x01C2
  std::uint16_t Interest = 0;
  std::string InterestKeywords;
  std::uint16_t Past = 0;
  std::string PastKeywords;
  std::string Keywords;  // TLV 0x0226
  bool OnlineOnly = false;
};

void CreateCLI_METAREQINFO(TRawPkt& pkt, std::uint32_t ownUin, std::uint32_t uin,
                           std::uint16_t& seq, std::uint16_t& requestSeq);
void CreateCLI_METAREQINFO_SHORT(TRawPkt& pkt, std::uint32_t ownUin, std::uint32_t uin,
                                 std::uint16_t& seq, std::uint16_t& requestSeq);
void CreateCLI_SEARCHBYUIN(TRawPkt& pkt, std::uint32_t ownUin, std::uint32_t uin,
                           std::uint16_t& seq, std::uint16_t& requestSeq);
void CreateCLI_SEARCHBYMAIL(TRawPkt& pkt, std::uint32_t ownUin, std::string_view email,
                            std::uint16_t& seq, std::uint16_t& requestSeq);
void CreateCLI_SEARCHBYNAME(TRawPkt& pkt, std::uint32_t ownUin, std::string_view firstName,
                            std::string_view lastName, std::string_view nick,
                            std::string_view email, std::uint16_t& seq, std::uint16_t& requestSeq);
void CreateCLI_SEARCHRANDOM(TRawPkt& pkt, std::uint32_t ownUin, std::uint16_t group,
                            std::uint16_t& seq, std::uint16_t& requestSeq);
void CreateCLI_SEARCHWP(TRawPkt& pkt, std::uint32_t ownUin, const TWhitePagesQuery& query,
                        std::uint16_t& seq, std::uint16_t& requestSeq);

void CreateCLI_METASETGENERAL(TRawPkt& pkt, std::uint32_t ownUin, const TMetaGeneral& info,
                              std::uint16_t& seq, std::uint16_t& requestSeq);
void CreateCLI_METASETMORE(TRawPkt& pkt, std::uint32_t ownUin, const TMetaMore& info,
                           std::uint16_t& seq, std::uint16_t& requestSeq);
void CreateCLI_METASETABOUT(TRawPkt& pkt, std::uint32_t ownUin, std::string_view about,
                            std::uint16_t& seq, std::uint16_t& requestSeq);
void CreateCLI_METASETPERMISSIONS(TRawPkt& pkt, std::uint32_t ownUin, bool authorizationRequired,
                                  bool webAware, std::uint16_t& seq, std::uint16_t& requestSeq);
void CreateCLI_SETSELFINFO(TRawPkt& pkt, std::uint32_t ownUin, const TSelfInfo& info,
                           std::uint16_t& seq, std::uint16_t& requestSeq);

// The new password as text (PktLNTS form), or as raw bytes.
void CreateCLI_METASETPASS(TRawPkt& pkt, std::uint32_t ownUin, std::string_view password,
                           std::uint16_t& seq, std::uint16_t& requestSeq);
void CreateCLI_METASETPASS(TRawPkt& pkt, std::uint32_t ownUin, const void* password,
                           std::uint16_t count, std::uint16_t& seq, std::uint16_t& requestSeq);

void CreateCLI_UNREGUIN(TRawPkt& pkt, std::uint32_t uin, std::string_view password,
                        std::uint16_t& seq, std::uint16_t& requestSeq);

// Diagnostic name of an extension-service request or reply; otherwise
// "command/subcommand" in decimal.
std::string SrvMetaToStr(std::uint16_t command, std::uint16_t subcommand);

}  // namespace icq
