#pragma once
// Sign-on, service set-up, presence and keep-alive packets, the capability and
// extended-status tables, status words, and the envelope of ICQ-specific requests.
// Every builder fills `pkt` completely (send its first Pos bytes), takes the FLAP
// send counter last and increments it; none can fail.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "icq/codec/proxy_type.h"
#include "icq/codec/raw_packet.h"

namespace icq {

using TGuid = std::array<std::uint8_t, 16>;

// --- Client identity, fixed whatever the settings ---
inline constexpr std::string_view kClientIdString = "ICQ Client";
inline constexpr std::uint16_t kClientId = 0x010A;
inline constexpr std::uint16_t kClientMajor = 6, kClientMinor = 5, kClientLesser = 0,
                               kClientBuild = 0x0068;
inline constexpr std::uint32_t kClientDistribution = 0x00000753;

// OSCAR password-roasting table; byte i of the password is XORed with entry i mod 16.
inline constexpr std::array<std::uint8_t, 16> kRoastTable = {
    0xF3, 0x26, 0x81, 0xC4, 0x39, 0x86, 0xDB, 0x92, 0x71, 0xA3, 0xB9, 0xE6, 0x53, 0x7A, 0x95, 0x7C};

// --- Process-wide presence state (main thread only) ---
// The nine base capabilities (144 bytes).
extern const std::string_view kBaseCaps;
// The capability block sent with the user info; starts as kBaseCaps.
extern std::string CAPS;
// Update times announced in the direct-connection block; 0 at start.
extern std::uint32_t InfoTime;
extern std::uint32_t ExtInfoTime;
extern std::uint32_t ExtStatusTime;

// --- Extended statuses ---
enum T_NewXStatus : std::uint8_t {
  X_NONE,
  X_ANGRY,
  X_DUCK,
  X_TIRED,
  X_PARTY,
  X_BEER,
  X_THINK,
  X_EAT,
  X_TV,
  X_FRIENDS,
  X_COFFEE,
  X_MUSIC,
  X_BUSINESS,
  X_CINEMA,
  X_FUNNY,
  X_PHONE,
  X_GAMES,
  X_COLLEGE,
  X_SHOP,
  X_SICK,
  X_SLEEP,
  X_SURFING,
  X_INTERNET,
  X_WORK,
  X_TYPING,
  X_UNK,
  X_PPC,
  X_MOBILE,
  X_MAN,
  X_WC,
  X_SMOKE,
  X_SEX,
  X_SEARCH,
  X_GEOMETRY,
  X_LOVE,
  X_RUSEARCH,
  X_RULOVE,
  X_RUJOURNAL,
};

inline constexpr int kXStatusCount = 35;
// Indexed 1 to 35 by the old-style x-status number; entry 0 (no x-status) is
// all zeros and an empty name.
extern const std::array<TGuid, kXStatusCount + 1> CapXStatus;
extern const std::array<std::string_view, kXStatusCount + 1> nameXStatus;

struct TNewXStatusEntry {
  T_NewXStatus Status;
  std::string_view Mood;
};
extern const std::array<TNewXStatusEntry, 37> NewXStatus;
// The mood name of the first NewXStatus entry with that status, or "".
std::string_view NewXStatusMood(T_NewXStatus status);

// --- Status words ---
std::uint32_t StatusToInt(std::uint32_t status);
std::string StatusToStr(std::uint32_t status);
// Russian name in Windows-1251.
std::string StatusToStr_rus(std::uint32_t status);

// --- Sign-on ---
void CreateCLI_HELLO(TRawPkt& pkt, std::uint16_t& seq);
// Roasted password on FLAP channel 1, or (md5) the 16-byte digest in SNAC 0x17/0x02.
void CreateCLI_IDENT(TRawPkt& pkt, std::uint32_t uin, std::string_view password, bool md5,
                     std::uint16_t& seq);
void CreateCLI_MD5AUTHREQ(TRawPkt& pkt, std::string_view uin, std::uint16_t& seq);
void CreateCLI_COOKIE(TRawPkt& pkt, std::string_view cookie, std::uint16_t& seq);
void CreateCLI_REGISTERUSER(TRawPkt& pkt, std::string_view password, std::uint16_t& seq);
void CreateCLI_GOODBYE(TRawPkt& pkt, std::uint16_t& seq);
void CreateCLI_KEEPALIVE(TRawPkt& pkt, std::uint16_t& seq);

// --- Service set-up ---
void CreateCLI_FAMILIES(TRawPkt& pkt, std::uint16_t& seq);
void CreateCLI_RATESREQUEST(TRawPkt& pkt, std::uint16_t& seq);
void CreateCLI_ACKRATES(TRawPkt& pkt, std::uint16_t& seq);
void CreateCLI_REQINFO(TRawPkt& pkt, std::uint16_t& seq);
void CreateCLI_REQLISTS(TRawPkt& pkt, std::uint16_t& seq);
void CreateCLI_REQLOCATION(TRawPkt& pkt, std::uint16_t& seq);
void CreateCLI_REQBUDDY(TRawPkt& pkt, std::uint16_t& seq);
void CreateCLI_REQICBM(TRawPkt& pkt, std::uint16_t& seq);
void CreateCLI_REQBOS(TRawPkt& pkt, std::uint16_t& seq);
void CreateCLI_SETICBM(TRawPkt& pkt, std::uint16_t channel, bool typingNotifications,
                       std::uint16_t& seq);
// CAPS, plus CapXStatus[xstatus] for 1 to 35 (CAPS itself is left unchanged).
void CreateCLI_SETUSERINFO(TRawPkt& pkt, std::uint8_t xstatus, std::uint16_t& seq);
void CreateCLI_SETIDLETIME(TRawPkt& pkt, bool idle, std::uint16_t& seq);
// The direct-connection block announces no endpoint (address, port, cookie 0).
void CreateCLI_SETSTATUS(TRawPkt& pkt, std::uint32_t status, TProxyType proxy, std::uint16_t& seq);
// The block announces where peers reach us: `internalIp` in host order
// (0x7F000001 is 127.0.0.1), the port and the cookie, all big-endian.
void CreateCLI_SETSTATUS(TRawPkt& pkt, std::uint32_t status, TProxyType proxy,
                         std::uint32_t internalIp, std::uint16_t port, std::uint32_t cookie,
                         std::uint16_t& seq);
void CreateCLI_SETSTATUS_SHORT(TRawPkt& pkt, std::uint32_t status, std::uint16_t& seq);
void CreateCLI_SETNEWXSTATUS(TRawPkt& pkt, T_NewXStatus status, std::string_view text,
                             std::uint16_t& seq);
void CreateCLI_SETNEWXSTATUS_icqmood(TRawPkt& pkt, std::uint8_t moodNumber, std::string_view text,
                                     std::uint16_t& seq);
void CreateCLI_READY(TRawPkt& pkt, std::uint16_t& seq);
void CreateCLI_SERVICExREQ(TRawPkt& pkt, std::uint16_t& seq);
void CreateCLI_EXT_SERV_READY(TRawPkt& pkt, std::uint16_t& seq);
void CreateCLI_REQ_AVATAR(TRawPkt& pkt, std::string_view uin, std::uint16_t iconId,
                          std::uint8_t iconFlags, std::string_view iconHash, std::uint16_t& seq);
void CreateCLI_SSL_ACTIVATE(TRawPkt& pkt, std::uint16_t& seq);
void CreateCLI_REQROSTER(TRawPkt& pkt, std::uint16_t& seq);
void CreateCLI_CHECKROSTER(TRawPkt& pkt, std::uint16_t& seq);

// --- ICQ extension envelope (SNAC 0x15/0x02) ---
inline constexpr std::uint16_t kIcqReqOfflineMsgs = 60;
inline constexpr std::uint16_t kIcqAckOfflineMsgs = 62;
inline constexpr std::uint16_t kIcqMetaRequest = 2000;
// Uses the request counter's current value and then increments it.
void CreateCLI_TOICQSRV(TRawPkt& pkt, std::uint32_t uin, std::uint16_t command, const void* data,
                        std::size_t count, std::uint16_t& seq, std::uint16_t& requestSeq);

}  // namespace icq
