/*
 * Builds the directory requests a client sends: profile and password updates, searches,
 * information requests and unregistration. Each builder resets a local payload with begin, which
 * writes the subcommand word. It then appends its fields in a fixed order and hands the payload to
 * send, which wraps it into `pkt` with CreateCLI_TOICQSRV, passing along the caller's `seq` and
 * `requestSeq`. Each text first goes through fit, which measures the room left from the payload's
 * current position, so fields written earlier shrink the room for later texts. SrvMetaToStr maps
 * command and subcommand numbers back to names.
 */
#include "icq/codec/directory_packets.h"

#include <algorithm>
#include <map>
#include <utility>

#include "icq/codec/code_tables.h"
#include "icq/codec/login_packets.h"

namespace icq {
namespace {

// What the envelope leaves of the packet record: FLAP and SNAC headers, the TLV
// header and the chunk header (length, UIN, command, sequence).
constexpr std::size_t kPayloadLimit = kRawPktSize - (6 + 10 + 4 + 10);
// Room kept for the fields after any text, so that a long text is cut rather
// than the fields behind it and no length states more than is sent.
constexpr std::size_t kTailReserve = 256;

// Room is what kPayloadLimit leaves after the current position, the field's own framing and
// kTailReserve, clamped at 0, and the text is cut to that room. At Pos 2 with overhead 7, a text
// keeps at most kPayloadLimit − 265 bytes. Once Pos + overhead + 256 reaches the limit, every text
// becomes empty.
std::string_view fit(const TRawPkt& payload, std::string_view text, std::size_t overhead) {
  const std::size_t used = payload.Pos + overhead + kTailReserve;
  const std::size_t room = used < kPayloadLimit ? kPayloadLimit - used : 0;
  return text.substr(0, std::min(room, text.size()));
}

// PktInitRaw comes first, so each payload starts at position 0 with the subcommand as its first
// two bytes.
void begin(TRawPkt& payload, std::uint16_t subcommand) {
  PktInitRaw(payload);
  PktLInt(payload, subcommand, 2);
}

// The length is capped at kPayloadLimit, so a payload longer than the limit is passed only up to
// it.
void send(TRawPkt& pkt, std::uint32_t ownUin, const TRawPkt& payload, std::uint16_t& seq,
          std::uint16_t& requestSeq) {
  CreateCLI_TOICQSRV(pkt, ownUin, kIcqMetaRequest, payload.Bytes.data(),
                     std::min<std::size_t>(payload.Pos, kPayloadLimit), seq, requestSeq);
}

// Always writes the TLV, an empty one for an empty text. fit is told of 7 bytes of framing beyond
// the text.
void textTLV(TRawPkt& p, std::uint16_t type, std::string_view text) {
  PktLTLV(p, type, fit(p, text, 7));
}

// Search keyword: type, then the doubly length-prefixed text.
void keywordTLV(TRawPkt& p, std::uint16_t type, std::string_view text) {
  PktLInt(p, type, 2);
  PktLLNTS(p, fit(p, text, 7));
}

// An empty text leaves the keyword out of the payload altogether instead of sending it empty.
void keywordIfAny(TRawPkt& p, std::uint16_t type, std::string_view text) {
  if (!text.empty()) keywordTLV(p, type, text);
}

void wordTLV(TRawPkt& p, std::uint16_t type, std::uint32_t value) {
  PktLTLV(p, type, 2, value);
}
void byteTLV(TRawPkt& p, std::uint16_t type, std::uint32_t value) {
  PktLTLV(p, type, 1, value);
}

// Maps true to 0 and false to 1, so a published e-mail or a required authorization is sent as 0.
std::uint8_t inverted(bool flag) {
  return flag ? 0 : 1;
}

// Passes only 1 and 2; any other value becomes 0. The search builder treats 0 as absent, and the
// profile builders send it as it is.
std::uint8_t genderByte(std::uint8_t gender) {
  return gender == 1 || gender == 2 ? gender : 0;
}

// fit counts 8 bytes of framing here, one more than for a plain text TLV, because the publish flag
// travels in the same TLV.
void emailTLV(TRawPkt& p, std::string_view email, bool publish) {
  PktLBTLV(p, 0x015E, fit(p, email, 8), inverted(publish));
}

void nameTLVs(TRawPkt& p, const TMetaGeneral& g) {
  textTLV(p, 0x0154, g.Nick);
  textTLV(p, 0x0140, g.FirstName);
  textTLV(p, 0x014A, g.LastName);
  emailTLV(p, g.Email, g.PublishEmail);
}

// A date with any part at 0 is left out entirely. Otherwise the field is type 0x023A, length 6,
// then year, month and day as words.
void birthday(TRawPkt& p, std::uint16_t year, std::uint8_t month, std::uint8_t day) {
  if (year == 0 || month == 0 || day == 0) return;
  PktLInt(p, 0x023A, 2);
  PktLInt(p, 6, 2);
  PktLInt(p, year, 2);
  PktLInt(p, month, 2);
  PktLInt(p, day, 2);
}

// A code with its keywords: type, length, code, keywords in PktLNTS form.
void codeWithKeywords(TRawPkt& p, std::uint16_t type, std::uint16_t code,
                      std::string_view keywords) {
  // Code 0 leaves the whole field out. The length word counts the two code bytes plus the keywords
  // as PktLNTS writes them, taken as 2 bytes when empty and size + 3 otherwise: "ab" gives 5 and a
  // stated length of 7.
  if (code == 0) return;
  keywords = fit(p, keywords, 9);
  const std::size_t lntsSize = keywords.empty() ? 2 : keywords.size() + 3;
  PktLInt(p, type, 2);
  PktLInt(p, static_cast<std::uint32_t>(2 + lntsSize), 2);  // little-endian like every TLV here
  PktLInt(p, code, 2);
  PktLNTS(p, keywords);
}

}  // namespace

void CreateCLI_METAREQINFO(TRawPkt& pkt, std::uint32_t ownUin, std::uint32_t uin,
                           std::uint16_t& seq, std::uint16_t& requestSeq) {
  TRawPkt p;
  begin(p, META_REQ_INFO);
  PktLInt(p, uin, 4);
  send(pkt, ownUin, p, seq, requestSeq);
}

void CreateCLI_METAREQINFO_SHORT(TRawPkt& pkt, std::uint32_t ownUin, std::uint32_t uin,
                                 std::uint16_t& seq, std::uint16_t& requestSeq) {
  TRawPkt p;
  begin(p, META_REQ_INFO_SHORT);
  PktLInt(p, uin, 4);
  send(pkt, ownUin, p, seq, requestSeq);
}

void CreateCLI_SEARCHBYUIN(TRawPkt& pkt, std::uint32_t ownUin, std::uint32_t uin,
                           std::uint16_t& seq, std::uint16_t& requestSeq) {
  TRawPkt p;
  begin(p, META_SEARCH_UIN);
  // The UIN travels in a four-byte TLV here, not as a bare number as in the information requests.
  PktLTLV(p, 0x0136, 4, uin);
  send(pkt, ownUin, p, seq, requestSeq);
}

void CreateCLI_SEARCHBYMAIL(TRawPkt& pkt, std::uint32_t ownUin, std::string_view email,
                            std::uint16_t& seq, std::uint16_t& requestSeq) {
  TRawPkt p;
  begin(p, META_SEARCH_MAIL);
  // Uses keywordTLV, not keywordIfAny, so an empty e-mail still sends the field.
  keywordTLV(p, 0x015E, email);
  send(pkt, ownUin, p, seq, requestSeq);
}

void CreateCLI_SEARCHBYNAME(TRawPkt& pkt, std::uint32_t ownUin, std::string_view firstName,
                            std::string_view lastName, std::string_view nick,
                            std::string_view email, std::uint16_t& seq, std::uint16_t& requestSeq) {
  TRawPkt p;
  begin(p, META_SEARCH_WP);
  keywordIfAny(p, 0x0140, firstName);
  keywordIfAny(p, 0x014A, lastName);
  keywordIfAny(p, 0x0154, nick);
  keywordIfAny(p, 0x015E, email);
  send(pkt, ownUin, p, seq, requestSeq);
}

void CreateCLI_SEARCHRANDOM(TRawPkt& pkt, std::uint32_t ownUin, std::uint16_t group,
                            std::uint16_t& seq, std::uint16_t& requestSeq) {
  TRawPkt p;
  begin(p, META_SEARCH_RANDOM);
  PktLInt(p, group, 2);
  send(pkt, ownUin, p, seq, requestSeq);
}

void CreateCLI_SEARCHWP(TRawPkt& pkt, std::uint32_t ownUin, const TWhitePagesQuery& q,
                        std::uint16_t& seq, std::uint16_t& requestSeq) {
  TRawPkt p;
  begin(p, META_SEARCH_WP);
  keywordIfAny(p, 0x0140, q.FirstName);
  keywordIfAny(p, 0x014A, q.LastName);
  keywordIfAny(p, 0x0154, q.Nick);
  keywordIfAny(p, 0x015E, q.Email);
  // Gender, like every numeric criterion below, goes in only when nonzero.
  if (const std::uint8_t gender = genderByte(q.Gender); gender != 0) byteTLV(p, 0x017C, gender);
  // The age range needs both bounds; with either at 0, neither is sent. It is written by hand as
  // type 0x0168, length 4 and two words.
  if (q.MinAge != 0 && q.MaxAge != 0) {
    PktLInt(p, 0x0168, 2);
    PktLInt(p, 4, 2);
    PktLInt(p, q.MinAge, 2);
    PktLInt(p, q.MaxAge, 2);
  }
  keywordIfAny(p, 0x0190, q.City);
  if (q.Country != 0) wordTLV(p, 0x01A4, q.Country);
  if (q.Language != 0) wordTLV(p, 0x0186, q.Language);
  keywordIfAny(p, 0x01AE, q.Company);
  keywordIfAny(p, 0x01B8, q.Department);
  if (q.Occupation != 0) wordTLV(p, 0x01CC, q.Occupation);
  keywordIfAny(p, 0x01C2, q.Position);
  // Interest and past go in only with a nonzero code, and their keywords are carried in the same
  // field.
  codeWithKeywords(p, 0x01D6, q.Interest, q.InterestKeywords);
  codeWithKeywords(p, 0x01FE, q.Past, q.PastKeywords);
  keywordIfAny(p, 0x0226, q.Keywords);
  if (q.OnlineOnly) byteTLV(p, 0x0230, 1);
  send(pkt, ownUin, p, seq, requestSeq);
}

void CreateCLI_METASETGENERAL(TRawPkt& pkt, std::uint32_t ownUin, const TMetaGeneral& g,
                              std::uint16_t& seq, std::uint16_t& requestSeq) {
  TRawPkt p;
  begin(p, META_SET_FULLINFO);
  // Every text is sent even when empty, and country and time zone are always sent, so this request
  // carries each of these fields whatever their values.
  nameTLVs(p, g);
  textTLV(p, 0x0190, g.City);
  textTLV(p, 0x019A, g.State);
  textTLV(p, 0x0276, g.Phone);
  textTLV(p, 0x0280, g.Fax);
  textTLV(p, 0x0262, g.Street);
  textTLV(p, 0x028A, g.Cellular);
  textTLV(p, 0x026C, g.Zip);
  wordTLV(p, 0x01A4, g.Country);
  byteTLV(p, 0x0316, g.TimeZone);
  send(pkt, ownUin, p, seq, requestSeq);
}

void CreateCLI_METASETMORE(TRawPkt& pkt, std::uint32_t ownUin, const TMetaMore& m,
                           std::uint16_t& seq, std::uint16_t& requestSeq) {
  TRawPkt p;
  begin(p, META_SET_FULLINFO);
  // Age and gender are always sent, and each entry of Languages adds its own 0x0186 word, in
  // order.
  wordTLV(p, 0x0172, m.Age);
  birthday(p, m.BirthYear, m.BirthMonth, m.BirthDay);
  for (std::uint8_t language : m.Languages) wordTLV(p, 0x0186, language);
  textTLV(p, 0x0213, m.HomePage);
  byteTLV(p, 0x017C, genderByte(m.Gender));
  send(pkt, ownUin, p, seq, requestSeq);
}

void CreateCLI_METASETABOUT(TRawPkt& pkt, std::uint32_t ownUin, std::string_view about,
                            std::uint16_t& seq, std::uint16_t& requestSeq) {
  TRawPkt p;
  begin(p, META_SET_FULLINFO);
  textTLV(p, 0x0258, about);
  send(pkt, ownUin, p, seq, requestSeq);
}

void CreateCLI_METASETPERMISSIONS(TRawPkt& pkt, std::uint32_t ownUin, bool authorizationRequired,
                                  bool webAware, std::uint16_t& seq, std::uint16_t& requestSeq) {
  TRawPkt p;
  begin(p, META_SET_FULLINFO);
  // Inverted: requiring authorization sends 0, and not requiring it sends 1.
  byteTLV(p, 0x02F8, inverted(authorizationRequired));
  byteTLV(p, 0x030C, webAware ? 1 : 0);  // 1: web-aware
  send(pkt, ownUin, p, seq, requestSeq);
}

void CreateCLI_SETSELFINFO(TRawPkt& pkt, std::uint32_t ownUin, const TSelfInfo& s,
                           std::uint16_t& seq, std::uint16_t& requestSeq) {
  const TMetaGeneral& g = s.General;
  TRawPkt p;
  begin(p, META_SET_FULLINFO);
  nameTLVs(p, g);
  // The street follows the city here, unlike in the general-information request.
  textTLV(p, 0x0190, g.City);
  textTLV(p, 0x0262, g.Street);
  textTLV(p, 0x019A, g.State);
  textTLV(p, 0x0276, g.Phone);
  textTLV(p, 0x0280, g.Fax);
  textTLV(p, 0x028A, g.Cellular);
  textTLV(p, 0x026C, g.Zip);
  wordTLV(p, 0x01A4, g.Country);
  byteTLV(p, 0x0316, g.TimeZone);
  wordTLV(p, 0x0172, s.Age);
  birthday(p, s.BirthYear, s.BirthMonth, s.BirthDay);
  // Each name is looked up in the language table; a name not found gives code 0, which is still
  // sent.
  for (const std::string& name : s.LanguageNames) wordTLV(p, 0x0186, StrToLanguageI(name));
  textTLV(p, 0x0213, s.HomePage);
  byteTLV(p, 0x017C, genderByte(s.Gender));
  textTLV(p, 0x0258, s.About);
  byteTLV(p, 0x02F8, inverted(s.AuthorizationRequired));
  byteTLV(p, 0x030C, s.WebAware ? 1 : 0);
  send(pkt, ownUin, p, seq, requestSeq);
}

void CreateCLI_METASETPASS(TRawPkt& pkt, std::uint32_t ownUin, std::string_view password,
                           std::uint16_t& seq, std::uint16_t& requestSeq) {
  TRawPkt p;
  begin(p, META_SET_PASSWORD);
  PktLNTS(p, fit(p, password, 3));
  send(pkt, ownUin, p, seq, requestSeq);
}

void CreateCLI_METASETPASS(TRawPkt& pkt, std::uint32_t ownUin, const void* password,
                           std::uint16_t count, std::uint16_t& seq, std::uint16_t& requestSeq) {
  TRawPkt p;
  begin(p, META_SET_PASSWORD);
  // A null pointer gives an empty text without reading `count`; otherwise fit may shorten the
  // bytes.
  const std::string_view bytes =
      password == nullptr ? std::string_view()
                          : fit(p, std::string_view(static_cast<const char*>(password), count), 3);
  // When empty, only a zero length word is written, whose byte order does not matter. Otherwise
  // the length also counts the terminating zero byte, so 5 bytes give a length of 6.
  if (bytes.empty()) {
    PktInt(p, 0, 2);
  } else {
    PktLInt(p, static_cast<std::uint32_t>(bytes.size() + 1), 2);
    PktStr(p, bytes);
    PktInt(p, 0, 1);
  }
  send(pkt, ownUin, p, seq, requestSeq);
}

void CreateCLI_UNREGUIN(TRawPkt& pkt, std::uint32_t uin, std::string_view password,
                        std::uint16_t& seq, std::uint16_t& requestSeq) {
  TRawPkt p;
  begin(p, META_UNREGISTER);
  PktLInt(p, uin, 4);
  PktLNTS(p, fit(p, password, 3));
  // The account being removed is also the sender passed to send.
  send(pkt, uin, p, seq, requestSeq);
}

std::string SrvMetaToStr(std::uint16_t command, std::uint16_t subcommand) {
  static const std::map<std::pair<int, int>, std::string_view> kNames = {
      {{2000, 1002}, "CLI_METASETGENERAL"}, {{2000, 1021}, "CLI_METASETMORE"},
      {{2000, 1030}, "CLI_METASETABOUT"},   {{2000, 1060}, "CLI_SETAUTH"},
      {{2000, 1070}, "CLI_METASETPASS"},    {{2000, 1210}, "CLI_METAREQINFO_SHORT"},
      {{2000, 1220}, "CLI_METAUNREG"},      {{2000, 1232}, "CLI_METAREQINFO"},
      {{2000, 1331}, "CLI_SEARCHWP"},       {{2000, 1375}, "CLI_SEARCHBYPERSINF"},
      {{2000, 1385}, "CLI_SEARCHBYUIN"},    {{2000, 1395}, "CLI_SEARCHBYMAIL"},
      {{2000, 1870}, "CLI_SEARCHRANDOM"},   {{2000, 1880}, "CLI_METASETRANDOM"},
      {{2000, 2200}, "CLI_REQXML"},         {{2000, 5250}, "CLI_SENDSMS"},
      {{2010, 1}, "SRV_SMSREFUSED"},        {{2010, 100}, "SRV_METAGENERALDONE"},
      {{2010, 120}, "SRV_METAMOREDONE"},    {{2010, 130}, "SRV_METAABOUTDONE"},
      {{2010, 150}, "SRV_SMSACK"},          {{2010, 160}, "SRV_AUTHDONE"},
      {{2010, 170}, "SRV_METAPASSDONE"},    {{2010, 180}, "SRV_METAUNREG"},
      {{2010, 200}, "SRV_METAGENERAL"},     {{2010, 210}, "SRV_METAWORK"},
      {{2010, 220}, "SRV_METAMORE"},        {{2010, 230}, "SRV_METAABOUT"},
      {{2010, 235}, "SRV_METAMOREEMAIL"},   {{2010, 240}, "SRV_METAINTEREST"},
      {{2010, 250}, "SRV_METABACKGROUND"},  {{2010, 260}, "SRV_METAINFO"},
      {{2010, 270}, "SRV_META270"},         {{2010, 420}, "SRV_METAFOUND"},
      {{2010, 430}, "SRV_METALAST"},        {{2010, 870}, "SRV_METARANDOM"},
      {{2010, 880}, "SRV_METARANDOMDONE"},
  };
  // These four commands are named whatever the subcommand, before the table is consulted.
  switch (command) {
    case 60:
      return "CLI_REQOFFLINEMSGS";
    case 62:
      return "CLI_ACKOFFLINEMSGS";
    case 65:
      return "SRV_OFFLINEMSG";
    case 66:
      return "SRV_DONEOFFLINEMSGS";
    default:
      break;
  }
  const auto it = kNames.find({command, subcommand});
  if (it != kNames.end()) return std::string(it->second);
  // An unknown pair comes back as its numbers; for example, 2010 and 999 give "2010/999".
  return std::to_string(command) + "/" + std::to_string(subcommand);
}

}  // namespace icq
