#pragma once
// Error kinds reported by the network, client and direct-connection layers, and
// the numbered error texts in the five built-in languages. Each language's text
// is 8-bit in that language's own code page (Windows-1251 Russian, Windows-1250
// Hungarian, Windows-1252 the others).

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace icq {

enum TErrorType : std::uint8_t {
  ERR_SOCKET,
  ERR_INTERNAL,
  ERR_WARNING,
  ERR_PROXY,
  ERR_PROTOCOL,
  ERR_CONNTIMEOUT,
  ERR_LOGIN,
  ERR_LOGIN_BAD_UINORPASSW,
};

enum TICQLangType : std::uint8_t {
  LANG_EN,
  LANG_RU,
  LANG_HU,
  LANG_NO,
  LANG_DE,
};

// Message numbers run from 1 to 26; any other number gives an empty text.
using TTranslateFunction = std::string (*)(std::uint32_t number);

std::string LangEn(std::uint32_t number);
std::string LangRu(std::uint32_t number);
std::string LangHu(std::uint32_t number);
std::string LangNo(std::uint32_t number);
std::string LangDe(std::uint32_t number);

struct TICQLangNode {
  TICQLangType Lang;
  TTranslateFunction Func;
};

// Indexed by TICQLangType: ICQLanguages[lang].Func(number).
inline constexpr std::array<TICQLangNode, 5> ICQLanguages = {{
    {LANG_EN, &LangEn},
    {LANG_RU, &LangRu},
    {LANG_HU, &LangHu},
    {LANG_NO, &LangNo},
    {LANG_DE, &LangDe},
}};

// Message numbers the error sites use by name.
enum TErrorMessage : std::uint32_t {
  ERRMSG_PACKET_TOO_LONG = 1,
  ERRMSG_HTTP_INIT = 2,
  ERRMSG_MALFORMED_PACKET = 3,
  ERRMSG_FT_ADD_USER = 4,
  ERRMSG_MALFORMED_LOGIN = 5,
  ERRMSG_BAD_PASSWORD = 6,
  ERRMSG_RATE_LIMITED = 7,
  ERRMSG_DC_UNKNOWN_PROXY = 8,
  ERRMSG_CONN_TIMEOUT = 9,
  ERRMSG_SEND = 10,
  ERRMSG_RESOLVE = 11,
  ERRMSG_CONNECT = 12,
  ERRMSG_RECV = 13,
  ERRMSG_SOCKET = 14,
  ERRMSG_SOCKS4_CONNECT = 15,
  ERRMSG_SOCKS5_METHODS = 16,
  ERRMSG_SOCKS5_AUTH = 17,
  ERRMSG_SOCKS5_CONNECT = 18,
  ERRMSG_HTTP_STATUS = 19,  // the caller appends the proxy's status line
  ERRMSG_HTTP_OVERFLOW = 20,
  ERRMSG_ACCEPT = 21,
  ERRMSG_BIND = 22,
  ERRMSG_LISTEN = 23,
  ERRMSG_DB_OPEN = 24,
  ERRMSG_DB_VERSION = 25,
  ERRMSG_OTHER_LOCATION = 26,
};

// Where ShowMessage texts go. The codec opens no windows: the application installs
// a sink that shows a box captioned "Message"; without one the text goes to stderr.
// The sink may be called from any thread.
using TMessageSink = std::function<void(const std::string& text)>;

// Installs `sink` (an empty function restores the stderr default); returns the
// previous sink so that a caller can put it back.
TMessageSink SetMessageSink(TMessageSink sink);

void ShowMessage(std::string_view text);
void ShowMessage(std::int64_t number);

// Appends `text` as one line to `fileName`, creating the file when it is missing.
// Returns false when the file cannot be opened or written.
bool LogText(const std::string& fileName, std::string_view text);

}  // namespace icq
