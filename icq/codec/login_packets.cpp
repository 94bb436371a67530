/*
 * Builds the client's sign-on, service set-up, presence and ICQ-extension packets into a
 * caller-owned TRawPkt, and holds the capability and x-status tables they draw on. Most builders
 * open a channel-2 FLAP and SNAC header through StartSnac, write fixed fields or TLVs and close
 * with PktFinal; the channel 1, 4 and 5 packets call PktInit directly. Nested values such as the
 * x-status block, registration data and direct-connection block are first built in a separate
 * TRawPkt, so their length is known before the enclosing TLV is written. CreateCLI_SETUSERINFO and
 * CreateCLI_SETSTATUS read the CAPS and update-time globals at call time, so changes to them show
 * only in packets built afterwards.
 */
#include "icq/codec/login_packets.h"

#include <algorithm>

#include "icq/codec/codepage.h"
#include "icq/codec/conversions.h"

namespace icq {

namespace {

// Nine 16-byte capabilities laid end to end. Where the literal is wrapped, its closing NUL is left
// out, giving 144 bytes.
constexpr char kBaseCapsBytes[] =
    "\x09\x46\x13\x4D\x4C\x7F\x11\xD1\x82\x22\x44\x45\x53\x54\x00\x00"  // ICQ interoperability
    "\x09\x46\x00\x00\x4C\x7F\x11\xD1\x82\x22\x44\x45\x53\x54\x00\x00"  // short form
    "\x09\x46\x13\x49\x4C\x7F\x11\xD1\x82\x22\x44\x45\x53\x54\x00\x00"  // server relay
    "\x09\x46\x13\x43\x4C\x7F\x11\xD1\x82\x22\x44\x45\x53\x54\x00\x00"  // file transfer
    "\x09\x46\x13\x44\x4C\x7F\x11\xD1\x82\x22\x44\x45\x53\x54\x00\x00"  // direct messages
    "\x09\x46\x13\x4E\x4C\x7F\x11\xD1\x82\x22\x44\x45\x53\x54\x00\x00"  // UTF-8 messages
    "\x09\x46\x13\x4C\x4C\x7F\x11\xD1\x82\x22\x44\x45\x53\x54\x00\x00"
    "\x56\x3F\xC8\x09\x0B\x6F\x41\xBD\x9F\x79\x42\x26\x09\xDF\xA2\xF3"   // typing
    "\x1A\x09\x3C\x6C\xD7\xFD\x4E\xC5\x9D\x51\xA6\x47\x4E\x34\xF5\xA0";  // x-status

void StartSnac(TRawPkt& pkt, std::uint16_t family, std::uint16_t subtype, std::uint32_t requestId,
               std::uint16_t& seq) {
  PktInit(pkt, 2, seq);
  PktSnac(pkt, family, subtype, 0, requestId);
}

// Used for requests whose SNAC has no body; the packet is only the FLAP and SNAC headers.
void EmptySnac(TRawPkt& pkt, std::uint16_t family, std::uint16_t subtype, std::uint32_t requestId,
               std::uint16_t& seq) {
  StartSnac(pkt, family, subtype, requestId, seq);
  PktFinal(pkt);
}

// Appends the fixed client-identity TLVs after the credentials in both login forms of
// CreateCLI_IDENT. All values come from the header's constants, so no setting changes them.
void WriteIdentity(TRawPkt& pkt) {
  PktTLV(pkt, 0x0003, kClientIdString);
  PktTLV(pkt, 0x0016, 2, kClientId);
  PktTLV(pkt, 0x0017, 2, kClientMajor);
  PktTLV(pkt, 0x0018, 2, kClientMinor);
  PktTLV(pkt, 0x0019, 2, kClientLesser);
  PktTLV(pkt, 0x001A, 2, kClientBuild);
  PktTLV(pkt, 0x0014, 4, kClientDistribution);
  // Language and country go twice: as integers, then as texts (same bytes).
  PktTLV(pkt, 0x000F, 2, 0x656E);
  PktTLV(pkt, 0x000E, 2, 0x7573);
  PktTLV(pkt, 0x000F, "en");
  PktTLV(pkt, 0x000E, "us");
}

// One entry of a ready message, written field by field in declaration order, 8 bytes each; the
// eleven entries of CreateCLI_READY give 88 bytes.
struct ServiceVersion {
  std::uint16_t family, version, toolId, toolVersion;
};

void WriteServices(TRawPkt& pkt, std::initializer_list<ServiceVersion> services) {
  for (const auto& s : services) {
    PktInt(pkt, s.family, 2);
    PktInt(pkt, s.version, 2);
    PktInt(pkt, s.toolId, 2);
    PktInt(pkt, s.toolVersion, 2);
  }
}

// Cuts UTF-8 text to at most `limit` bytes without splitting a character.
std::string_view CutUtf8(std::string_view utf8, std::size_t limit) {
  // Text already within the limit is returned whole, and a limit of 0 gives an empty view.
  if (utf8.size() <= limit) return utf8;
  std::size_t end = limit;
  while (end > 0 && (static_cast<std::uint8_t>(utf8[end]) & 0xC0) == 0x80) --end;
  return utf8.substr(0, end);
}

void WriteXStatusBlock(TRawPkt& pkt, std::string_view text, std::string_view mood,
                       std::uint16_t& seq) {
  // The item length is one byte, so the note is cut to what it can count.
  const std::string full = StrToUTF8(text);
  // The 4 leaves room for the note's 2-byte length and the two zero bytes after it, which the
  // length byte also counts, so a 251-byte note gives a length of 255.
  const std::string_view note = CutUtf8(full, 255 - 4);
  // Built in its own record so that its size is known when the 0x001D TLV is written.
  TRawPkt block;
  PktInt(block, 0x0002, 2);
  PktInt(block, 0x04, 1);
  PktInt(block, static_cast<std::uint32_t>(note.size() + 4), 1);
  PktWStr(block, note);
  PktInt(block, 0x0000, 2);
  PktInt(block, 0x000E, 2);
  PktInt(block, 0x00, 1);
  PktLStr(block, mood);
  StartSnac(pkt, 0x01, 0x1E, 0x1E, seq);
  PktTLV(pkt, 0x001D, block.Pos, block.Bytes.data());
  PktFinal(pkt);
}

}  // namespace

// Both wrap the literal without its terminating NUL. CAPS is a mutable copy of the same 144 bytes,
// while kBaseCaps keeps the original bytes.
extern const std::string_view kBaseCaps(kBaseCapsBytes, sizeof kBaseCapsBytes - 1);
std::string CAPS(kBaseCapsBytes, sizeof kBaseCapsBytes - 1);
// Written into the direct-connection block by CreateCLI_SETSTATUS, and 0 until assigned.
std::uint32_t InfoTime = 0;
std::uint32_t ExtInfoTime = 0;
std::uint32_t ExtStatusTime = 0;

// CreateCLI_SETUSERINFO reads only indexes 1 to kXStatusCount, so entry 0 is never sent.
extern const std::array<TGuid, kXStatusCount + 1> CapXStatus = {{
    {},
    {0x01, 0xD8, 0xD7, 0xEE, 0xAC, 0x3B, 0x49, 0x2A, 0xA5, 0x8D, 0xD3, 0xD8, 0x77, 0xE6, 0x6B,
     0x92},
    {0x5A, 0x58, 0x1E, 0xA1, 0xE5, 0x80, 0x43, 0x0C, 0xA0, 0x6F, 0x61, 0x22, 0x98, 0xB7, 0xE4,
     0xC7},
    {0x83, 0xC9, 0xB7, 0x8E, 0x77, 0xE7, 0x43, 0x78, 0xB2, 0xC5, 0xFB, 0x6C, 0xFC, 0xC3, 0x5B,
     0xEC},
    {0xE6, 0x01, 0xE4, 0x1C, 0x33, 0x73, 0x4B, 0xD1, 0xBC, 0x06, 0x81, 0x1D, 0x6C, 0x32, 0x3D,
     0x81},
    {0x8C, 0x50, 0xDB, 0xAE, 0x81, 0xED, 0x47, 0x86, 0xAC, 0xCA, 0x16, 0xCC, 0x32, 0x13, 0xC7,
     0xB7},
    {0x3F, 0xB0, 0xBD, 0x36, 0xAF, 0x3B, 0x4A, 0x60, 0x9E, 0xEF, 0xCF, 0x19, 0x0F, 0x6A, 0x5A,
     0x7F},
    {0xF8, 0xE8, 0xD7, 0xB2, 0x82, 0xC4, 0x41, 0x42, 0x90, 0xF8, 0x10, 0xC6, 0xCE, 0x0A, 0x89,
     0xA6},
    {0x80, 0x53, 0x7D, 0xE2, 0xA4, 0x67, 0x4A, 0x76, 0xB3, 0x54, 0x6D, 0xFD, 0x07, 0x5F, 0x5E,
     0xC6},
    {0xF1, 0x8A, 0xB5, 0x2E, 0xDC, 0x57, 0x49, 0x1D, 0x99, 0xDC, 0x64, 0x44, 0x50, 0x24, 0x57,
     0xAF},
    {0x1B, 0x78, 0xAE, 0x31, 0xFA, 0x0B, 0x4D, 0x38, 0x93, 0xD1, 0x99, 0x7E, 0xEE, 0xAF, 0xB2,
     0x18},
    {0x61, 0xBE, 0xE0, 0xDD, 0x8B, 0xDD, 0x47, 0x5D, 0x8D, 0xEE, 0x5F, 0x4B, 0xAA, 0xCF, 0x19,
     0xA7},
    {0x48, 0x8E, 0x14, 0x89, 0x8A, 0xCA, 0x4A, 0x08, 0x82, 0xAA, 0x77, 0xCE, 0x7A, 0x16, 0x52,
     0x08},
    {0x10, 0x7A, 0x9A, 0x18, 0x12, 0x32, 0x4D, 0xA4, 0xB6, 0xCD, 0x08, 0x79, 0xDB, 0x78, 0x0F,
     0x09},
    {0x6F, 0x49, 0x30, 0x98, 0x4F, 0x7C, 0x4A, 0xFF, 0xA2, 0x76, 0x34, 0xA0, 0x3B, 0xCE, 0xAE,
     0xA7},
    {0x12, 0x92, 0xE5, 0x50, 0x1B, 0x64, 0x4F, 0x66, 0xB2, 0x06, 0xB2, 0x9A, 0xF3, 0x78, 0xE4,
     0x8D},
    {0xD4, 0xA6, 0x11, 0xD0, 0x8F, 0x01, 0x4E, 0xC0, 0x92, 0x23, 0xC5, 0xB6, 0xBE, 0xC6, 0xCC,
     0xF0},
    {0x60, 0x9D, 0x52, 0xF8, 0xA2, 0x9A, 0x49, 0xA6, 0xB2, 0xA0, 0x25, 0x24, 0xC5, 0xE9, 0xD2,
     0x60},
    {0x63, 0x62, 0x73, 0x37, 0xA0, 0x3F, 0x49, 0xFF, 0x80, 0xE5, 0xF7, 0x09, 0xCD, 0xE0, 0xA4,
     0xEE},
    {0x1F, 0x7A, 0x40, 0x71, 0xBF, 0x3B, 0x4E, 0x60, 0xBC, 0x32, 0x4C, 0x57, 0x87, 0xB0, 0x4C,
     0xF1},
    {0x78, 0x5E, 0x8C, 0x48, 0x40, 0xD3, 0x4C, 0x65, 0x88, 0x6F, 0x04, 0xCF, 0x3F, 0x3F, 0x43,
     0xDF},
    {0xA6, 0xED, 0x55, 0x7E, 0x6B, 0xF7, 0x44, 0xD4, 0xA5, 0xD4, 0xD2, 0xE7, 0xD9, 0x5C, 0xE8,
     0x1F},
    {0x12, 0xD0, 0x7E, 0x3E, 0xF8, 0x85, 0x48, 0x9E, 0x8E, 0x97, 0xA7, 0x2A, 0x65, 0x51, 0xE5,
     0x8D},
    {0xBA, 0x74, 0xDB, 0x3E, 0x9E, 0x24, 0x43, 0x4B, 0x87, 0xB6, 0x2F, 0x6B, 0x8D, 0xFE, 0xE5,
     0x0F},
    {0x63, 0x4F, 0x6B, 0xD8, 0xAD, 0xD2, 0x4A, 0xA1, 0xAA, 0xB9, 0x11, 0x5B, 0xC2, 0x6D, 0x05,
     0xA1},
    {0x2C, 0xE0, 0xE4, 0xE5, 0x7C, 0x64, 0x43, 0x70, 0x9C, 0x3A, 0x7A, 0x1C, 0xE8, 0x78, 0xA7,
     0xDC},
    {0x10, 0x11, 0x17, 0xC9, 0xA3, 0xB0, 0x40, 0xF9, 0x81, 0xAC, 0x49, 0xE1, 0x59, 0xFB, 0xD5,
     0xD4},
    {0x16, 0x0C, 0x60, 0xBB, 0xDD, 0x44, 0x43, 0xF3, 0x91, 0x40, 0x05, 0x0F, 0x00, 0xE6, 0xC0,
     0x09},
    {0x64, 0x43, 0xC6, 0xAF, 0x22, 0x60, 0x45, 0x17, 0xB5, 0x8C, 0xD7, 0xDF, 0x8E, 0x29, 0x03,
     0x52},
    {0x16, 0xF5, 0xB7, 0x6F, 0xA9, 0xD2, 0x40, 0x35, 0x8C, 0xC5, 0xC0, 0x84, 0x70, 0x3C, 0x98,
     0xFA},
    {0x63, 0x14, 0x36, 0xFF, 0x3F, 0x8A, 0x40, 0xD0, 0xA5, 0xCB, 0x7B, 0x66, 0xE0, 0x51, 0xB3,
     0x64},
    {0xB7, 0x08, 0x67, 0xF5, 0x38, 0x25, 0x43, 0x27, 0xA1, 0xFF, 0xCF, 0x4C, 0xC1, 0x93, 0x97,
     0x97},
    {0xDD, 0xCF, 0x0E, 0xA9, 0x71, 0x95, 0x40, 0x48, 0xA9, 0xC6, 0x41, 0x32, 0x06, 0xD6, 0xF2,
     0x80},
    {0xD4, 0xE2, 0xB0, 0xBA, 0x33, 0x4E, 0x4F, 0xA5, 0x98, 0xD0, 0x11, 0x7D, 0xBF, 0x4D, 0x3C,
     0xC8},
    {0xCD, 0x56, 0x43, 0xA2, 0xC9, 0x4C, 0x47, 0x24, 0xB5, 0x2C, 0xDC, 0x01, 0x24, 0xA1, 0xD0,
     0xCD},
    {0x00, 0x72, 0xD9, 0x08, 0x4A, 0xD1, 0x43, 0xDD, 0x91, 0x99, 0x6F, 0x02, 0x69, 0x66, 0x02,
     0x6F},
}};

// Indexed in step with CapXStatus; the array size ties both to kXStatusCount.
extern const std::array<std::string_view, kXStatusCount + 1> nameXStatus = {
    "",
    "Angry",
    "Taking a bath",
    "Tired",
    "Party",
    "Drinking beer",
    "Thinking",
    "Eating",
    "Watching TV",
    "Meeting",
    "Coffee",
    "Listening to music",
    "Business",
    "Shooting",
    "Having fun",
    "On the phone",
    "Gaming",
    "Studying",
    "Shopping",
    "Feeling sick",
    "Sleeping",
    "Surfing",
    "Browsing",
    "Working",
    "Typing",
    "Picnic",
    "Cooking",
    "Smoking",
    "Im high",
    "On WC",
    "To be or not to be",
    "Watching pro7 on TV",
    "Love",
    "RuSearch",
    "RuLove",
    "RuJournal",
};

// Ordinal 20 appears twice; lookups take the first.
extern const std::array<TNewXStatusEntry, 37> NewXStatus = {{
    {X_SHOP, "icqmood0"},      {X_DUCK, "icqmood1"},       {X_TIRED, "icqmood2"},
    {X_PARTY, "icqmood3"},     {X_BEER, "icqmood4"},       {X_THINK, "icqmood5"},
    {X_EAT, "icqmood6"},       {X_TV, "icqmood7"},         {X_FRIENDS, "icqmood8"},
    {X_COFFEE, "icqmood9"},    {X_MUSIC, "icqmood10"},     {X_BUSINESS, "icqmood11"},
    {X_CINEMA, "icqmood12"},   {X_FUNNY, "icqmood13"},     {X_PHONE, "icqmood14"},
    {X_GAMES, "icqmood15"},    {X_COLLEGE, "icqmood16"},   {X_SICK, "icqmood17"},
    {X_SLEEP, "icqmood18"},    {X_SURFING, "icqmood19"},   {X_INTERNET, "icqmood20"},
    {X_WORK, "icqmood21"},     {X_TYPING, "icqmood22"},    {X_ANGRY, "icqmood23"},
    {X_UNK, "icqmood24"},      {X_PPC, "icqmood25"},       {X_MOBILE, "icqmood26"},
    {X_SLEEP, "icqmood27"},    {X_WC, "icqmood28"},        {X_SEARCH, "icqmood29"},
    {X_GEOMETRY, "icqmood30"}, {X_LOVE, "icqmood31"},      {X_RUSEARCH, "icqmood32"},
    {X_RULOVE, "icqmood33"},   {X_RUJOURNAL, "icqmood34"}, {X_SMOKE, "icqmood35"},
    {X_SEX, "icqmood36"},
}};

// Linear search in table order. X_NONE and X_MAN have no entry and give an empty view, which
// WriteXStatusBlock then sends as a zero-length mood.
std::string_view NewXStatusMood(T_NewXStatus status) {
  for (const auto& entry : NewXStatus)
    if (entry.Status == status) return entry.Mood;
  return {};
}

namespace {

// True only when every bit of mask is set in status; a mask of 0 always matches.
bool All(std::uint32_t status, std::uint32_t mask) {
  return (status & mask) == mask;
}

}  // namespace

// Reduces a status word to one base value by testing in a fixed order, where earlier tests win.
// For example, 0x10000005 matches 0x05 whole and gives 0x05. As another example, 0x0104 has no
// full combination and no 0x10 or 0x01 bit, so the 0x100 test gives 0x100 before the lone 0x04
// test is reached. A word with none of the tested bits gives 0.
std::uint32_t StatusToInt(std::uint32_t status) {
  if (status == 0xFFFFFFFFu) return 0xFFFFFFFFu;
  if (All(status, 0x13)) return 0x13;
  if (All(status, 0x11)) return 0x11;
  if (All(status, 0x05)) return 0x05;
  if (status & 0x10) return 0x11;
  if (All(status, 0x12)) return 0x13;
  if (status & 0x01) return 0x01;
  if (status & 0x100) return 0x100;
  if (status & 0x20) return 0x20;
  if (status & 0x04) return 0x05;
  return 0;
}

// Uses the same test order as StatusToInt, with names instead of values, so both agree on which
// bit wins; a word with none of the tested bits reads "Online".
std::string StatusToStr(std::uint32_t status) {
  if (All(status, 0x13)) return "DND";
  if (All(status, 0x11)) return "Occupied";
  if (All(status, 0x05)) return "N/A";
  if (status & 0x10) return "Occupied";
  if (All(status, 0x12)) return "DND";
  if (status & 0x01) return "Away";
  if (status & 0x100) return "Invisible";
  if (status & 0x20) return "FFC";
  if (status & 0x04) return "N/A";
  return "Online";
}

namespace {

// Exact whole-word values are matched first. Any other word falls to the same bit order as
// StatusToStr and then to tests of higher bits, which decide only when none of the low status bits
// is set. For example, 0x00004000 fails every earlier test and the All(0x5000) test, so the 0x4000
// test picks its name.
const char* RussianStatusName(std::uint32_t status) {
  switch (status) {
    case 0xFFFFFFFFu:
      return "Оффлайн";
    case 0x10005000u:
      return "Дома";
    case 0x10003000u:
      return "Злой";
    case 0x10004000u:
      return "Депрессия";
    case 0x10002001u:
      return "Кушаю";
    case 0x10006000u:
      return "На работе";
    case 0x10000004u:
      return "Недоступен";
    case 0x10000010u:
      return "Занят";
    case 0x10000002u:
      return "Не беспокоить";
    case 0x10000100u:
      return "Невидимый";
    default:
      break;
  }
  if (All(status, 0x13)) return "Не беспокоить";
  if (All(status, 0x11)) return "Занят";
  if (All(status, 0x05)) return "Недоступен";
  if (status & 0x10) return "Занят";
  if (All(status, 0x12)) return "Не беспокоить";
  if (status & 0x01) return "Отошёл";
  if (status & 0x100) return "Невидимый";
  if (status & 0x20) return "Готов поболтать";
  if (status & 0x04) return "Недоступен";
  if (All(status, 0x5000)) return "Дома";
  if (status & 0x4000) return "Депрессия";
  if (All(status, 0x2001)) return "Кушаю";
  if (All(status, 0x3000)) return "Злой";
  if (All(status, 0x6000)) return "На работе";
  return "Онлайн";
}

}  // namespace

// The names are UTF-8 literals; codepage::fromUtf8 turns them into the encoding the header states.
std::string StatusToStr_rus(std::uint32_t status) {
  return codepage::fromUtf8(RussianStatusName(status));
}

// Channel 1 with the 4-byte value 1 and nothing else; CreateCLI_COOKIE and the roasted login start
// the same way.
void CreateCLI_HELLO(TRawPkt& pkt, std::uint16_t& seq) {
  PktInit(pkt, 1, seq);
  PktInt(pkt, 1, 4);
  PktFinal(pkt);
}

void CreateCLI_IDENT(TRawPkt& pkt, std::uint32_t uin, std::string_view password, bool md5,
                     std::uint16_t& seq) {
  // The md5 form sends the password bytes unchanged in TLV 0x0025, so the caller passes the
  // finished digest. The other form roasts the plain password and uses FLAP channel 1.
  if (md5) {
    StartSnac(pkt, 0x17, 0x02, 0, seq);
    PktTLV(pkt, 0x0001, IntToStr(uin));
    PktTLV(pkt, 0x0025, password);
    PktTLV(pkt, 0x004C, "");
  } else {
    std::string roasted(password);
    // XOR with a table that repeats every 16 bytes, so byte 0 and byte 16 both use entry 0.
    // Applying it twice restores the text, and an empty password stays empty.
    for (std::size_t i = 0; i < roasted.size(); ++i)
      roasted[i] = static_cast<char>(roasted[i] ^ kRoastTable[i % kRoastTable.size()]);
    PktInit(pkt, 1, seq);
    PktInt(pkt, 1, 4);
    PktTLV(pkt, 0x0001, IntToStr(uin));
    PktTLV(pkt, 0x0002, roasted);
  }
  WriteIdentity(pkt);
  PktFinal(pkt);
}

void CreateCLI_MD5AUTHREQ(TRawPkt& pkt, std::string_view uin, std::uint16_t& seq) {
  StartSnac(pkt, 0x17, 0x06, 0, seq);
  PktTLV(pkt, 0x0001, uin);
  PktTLV(pkt, 0x004B, "");
  PktFinal(pkt);
}

void CreateCLI_COOKIE(TRawPkt& pkt, std::string_view cookie, std::uint16_t& seq) {
  PktInit(pkt, 1, seq);
  PktInt(pkt, 1, 4);
  PktTLV(pkt, 0x0006, cookie);
  PktFinal(pkt);
}

void CreateCLI_REGISTERUSER(TRawPkt& pkt, std::string_view password, std::uint16_t& seq) {
  // The registration data is built in its own record so that its length is known when TLV 0x0001
  // is written. The field order is fixed, and the password is the only variable part.
  TRawPkt inner;
  PktInt(inner, 0x00000000, 4);
  PktInt(inner, 0x28000300, 4);
  PktInt(inner, 0, 4);
  PktInt(inner, 0, 4);
  PktInt(inner, 0x9E270000, 4);
  PktInt(inner, 0x9E270000, 4);
  for (int i = 0; i < 4; ++i) PktInt(inner, 0, 4);
  PktLNTS(inner, password);
  PktInt(inner, 0x9E270000, 4);
  PktInt(inner, 0x0000, 2);
  PktInt(inner, 0x0302, 2);
  StartSnac(pkt, 0x17, 0x04, 0, seq);
  PktTLV(pkt, 0x0001, inner.Pos, inner.Bytes.data());
  PktFinal(pkt);
}

// Channel 4 here and channel 5 in CreateCLI_KEEPALIVE both carry only the FLAP header.
void CreateCLI_GOODBYE(TRawPkt& pkt, std::uint16_t& seq) {
  PktInit(pkt, 4, seq);
  PktFinal(pkt);
}

void CreateCLI_KEEPALIVE(TRawPkt& pkt, std::uint16_t& seq) {
  PktInit(pkt, 5, seq);
  PktFinal(pkt);
}

void CreateCLI_FAMILIES(TRawPkt& pkt, std::uint16_t& seq) {
  // Uses the same family/version pairs, in the same order, as CreateCLI_READY; a change to one
  // list belongs in the other.
  static constexpr std::uint16_t kFamilies[][2] = {{0x22, 1}, {0x01, 4}, {0x13, 4}, {0x02, 1},
                                                   {0x03, 1}, {0x15, 1}, {0x04, 1}, {0x06, 1},
                                                   {0x09, 1}, {0x0A, 1}, {0x0B, 1}};
  StartSnac(pkt, 0x01, 0x17, 0x17, seq);
  for (const auto& f : kFamilies) {
    PktInt(pkt, f[0], 2);
    PktInt(pkt, f[1], 2);
  }
  PktFinal(pkt);
}

void CreateCLI_RATESREQUEST(TRawPkt& pkt, std::uint16_t& seq) {
  EmptySnac(pkt, 0x01, 0x06, 6, seq);
}

void CreateCLI_ACKRATES(TRawPkt& pkt, std::uint16_t& seq) {
  StartSnac(pkt, 0x01, 0x08, 8, seq);
  // Acknowledges rate classes 1 to 5 at 2 bytes each, a 10-byte body.
  for (std::uint32_t rateClass = 1; rateClass <= 5; ++rateClass) PktInt(pkt, rateClass, 2);
  PktFinal(pkt);
}

void CreateCLI_REQINFO(TRawPkt& pkt, std::uint16_t& seq) {
  EmptySnac(pkt, 0x01, 0x0E, 0x0E, seq);
}

void CreateCLI_REQLISTS(TRawPkt& pkt, std::uint16_t& seq) {
  StartSnac(pkt, 0x13, 0x02, 2, seq);
  PktTLV(pkt, 0x000B, 2, 0x000F);
  PktFinal(pkt);
}

void CreateCLI_REQLOCATION(TRawPkt& pkt, std::uint16_t& seq) {
  EmptySnac(pkt, 0x02, 0x02, 0, seq);
}

void CreateCLI_REQBUDDY(TRawPkt& pkt, std::uint16_t& seq) {
  StartSnac(pkt, 0x03, 0x02, 0, seq);
  PktTLV(pkt, 0x0005, 2, 0x0003);
  PktFinal(pkt);
}

void CreateCLI_REQICBM(TRawPkt& pkt, std::uint16_t& seq) {
  EmptySnac(pkt, 0x04, 0x04, 0, seq);
}

void CreateCLI_REQBOS(TRawPkt& pkt, std::uint16_t& seq) {
  EmptySnac(pkt, 0x09, 0x02, 0, seq);
}

void CreateCLI_SETICBM(TRawPkt& pkt, std::uint16_t channel, bool typingNotifications,
                       std::uint16_t& seq) {
  StartSnac(pkt, 0x04, 0x02, 0, seq);
  PktInt(pkt, channel, 2);
  // 0x0B is written only for channel 1 with typing notifications on; every other case writes 0x03.
  PktInt(pkt, typingNotifications && channel == 1 ? 0x0000000B : 0x00000003, 4);
  PktInt(pkt, 8000, 2);  // maximum message size
  PktInt(pkt, 999, 2);   // maximum sender warning level
  PktInt(pkt, 999, 2);   // maximum receiver warning level
  PktInt(pkt, 0, 2);     // minimum message interval
  PktInt(pkt, 0, 2);
  PktFinal(pkt);
}

void CreateCLI_SETUSERINFO(TRawPkt& pkt, std::uint8_t xstatus, std::uint16_t& seq) {
  // Sent as CAPS with the x-status capability appended; building a copy leaves the
  // global as it was, as the capability block must be after every call.
  std::string caps = CAPS;
  // An xstatus of 0 or above kXStatusCount adds nothing. With CAPS at its 144 base bytes, xstatus
  // 3 gives a 160-byte TLV.
  if (xstatus >= 1 && xstatus <= kXStatusCount) {
    const auto& guid = CapXStatus[xstatus];
    caps.append(reinterpret_cast<const char*>(guid.data()), guid.size());
  }
  StartSnac(pkt, 0x02, 0x04, 0, seq);
  PktTLV(pkt, 0x0005, caps);
  PktFinal(pkt);
}

void CreateCLI_SETIDLETIME(TRawPkt& pkt, bool idle, std::uint16_t& seq) {
  StartSnac(pkt, 0x01, 0x11, 0, seq);
  PktInt(pkt, idle ? 60 : 0, 4);
  PktFinal(pkt);
}

void CreateCLI_SETSTATUS(TRawPkt& pkt, std::uint32_t status, TProxyType proxy, std::uint16_t& seq) {
  // Delegates with address, port and cookie 0, so the block keeps its full layout.
  CreateCLI_SETSTATUS(pkt, status, proxy, 0, 0, 0, seq);
}

void CreateCLI_SETSTATUS(TRawPkt& pkt, std::uint32_t status, TProxyType proxy,
                         std::uint32_t internalIp, std::uint16_t port, std::uint32_t cookie,
                         std::uint16_t& seq) {
  // Every proxied connection announces type 2, as the peer handshake does: through
  // a proxy or the HTTP tunnel this client cannot take direct connections.
  const std::uint8_t connectionType = proxy == P_NONE ? 4 : 2;
  // Built in its own record so its size is known for TLV 0x000C, which comes to 37 bytes in all.
  // The 16-bit port is widened to 4 bytes, and the three update times are read from the globals at
  // this moment.
  TRawPkt dc;
  PktInt(dc, internalIp, 4);
  PktInt(dc, port, 4);
  PktInt(dc, connectionType, 1);
  PktInt(dc, 0x000B, 2);  // protocol version
  PktInt(dc, cookie, 4);
  PktInt(dc, 0, 4);  // web front port
  PktInt(dc, 3, 4);  // client features
  PktInt(dc, InfoTime, 4);
  PktInt(dc, ExtInfoTime, 4);
  PktInt(dc, ExtStatusTime, 4);
  PktInt(dc, 0, 2);
  StartSnac(pkt, 0x01, 0x1E, 0, seq);
  // The status word goes as given, without reduction through StatusToInt.
  PktTLV(pkt, 0x0006, 4, status);
  PktTLV(pkt, 0x0008, 2, 0);
  PktTLV(pkt, 0x000C, dc.Pos, dc.Bytes.data());
  PktTLV(pkt, 0x001F, 2, 0);
  PktFinal(pkt);
}

void CreateCLI_SETSTATUS_SHORT(TRawPkt& pkt, std::uint32_t status, std::uint16_t& seq) {
  // Sends only the status TLV, without the direct-connection block and the two 2-byte TLVs of the
  // full form.
  StartSnac(pkt, 0x01, 0x1E, 0, seq);
  PktTLV(pkt, 0x0006, 4, status);
  PktFinal(pkt);
}

void CreateCLI_SETNEWXSTATUS(TRawPkt& pkt, T_NewXStatus status, std::string_view text,
                             std::uint16_t& seq) {
  WriteXStatusBlock(pkt, text, NewXStatusMood(status), seq);
}

void CreateCLI_SETNEWXSTATUS_icqmood(TRawPkt& pkt, std::uint8_t moodNumber, std::string_view text,
                                     std::uint16_t& seq) {
  // There is no range check, so any number from 0 to 255 becomes a mood name; 7 gives "icqmood7"
  // whether or not NewXStatus lists it.
  WriteXStatusBlock(pkt, text, "icqmood" + IntToStr(moodNumber), seq);
}

void CreateCLI_READY(TRawPkt& pkt, std::uint16_t& seq) {
  StartSnac(pkt, 0x01, 0x02, 0, seq);
  // Eleven 8-byte entries; only family 0x02 carries a different tool id.
  WriteServices(pkt, {{0x22, 1, 0x0110, 0x164F},
                      {0x01, 4, 0x0110, 0x164F},
                      {0x13, 4, 0x0110, 0x164F},
                      {0x02, 1, 0x0101, 0x164F},
                      {0x03, 1, 0x0110, 0x164F},
                      {0x15, 1, 0x0110, 0x164F},
                      {0x04, 1, 0x0110, 0x164F},
                      {0x06, 1, 0x0110, 0x164F},
                      {0x09, 1, 0x0110, 0x164F},
                      {0x0A, 1, 0x0110, 0x164F},
                      {0x0B, 1, 0x0110, 0x164F}});
  PktFinal(pkt);
}

void CreateCLI_SERVICExREQ(TRawPkt& pkt, std::uint16_t& seq) {
  StartSnac(pkt, 0x01, 0x04, 0, seq);
  PktInt(pkt, 0x0010, 2);  // the avatar service
  PktFinal(pkt);
}

void CreateCLI_EXT_SERV_READY(TRawPkt& pkt, std::uint16_t& seq) {
  StartSnac(pkt, 0x01, 0x02, 0, seq);
  WriteServices(pkt, {{0x01, 4, 0x0010, 0x08E4}, {0x10, 1, 0x0010, 0x08E4}});
  PktFinal(pkt);
}

void CreateCLI_REQ_AVATAR(TRawPkt& pkt, std::string_view uin, std::uint16_t iconId,
                          std::uint8_t iconFlags, std::string_view iconHash, std::uint16_t& seq) {
  StartSnac(pkt, 0x10, 0x06, 6, seq);
  // UIN and hash are each a length byte plus text. Between them come a 1-byte 1, the 2-byte icon
  // id and the flags byte.
  PktLStr(pkt, uin);
  PktInt(pkt, 1, 1);
  PktInt(pkt, iconId, 2);
  PktInt(pkt, iconFlags, 1);
  PktLStr(pkt, iconHash);
  PktFinal(pkt);
}

void CreateCLI_SSL_ACTIVATE(TRawPkt& pkt, std::uint16_t& seq) {
  EmptySnac(pkt, 0x13, 0x07, 0, seq);
}

void CreateCLI_REQROSTER(TRawPkt& pkt, std::uint16_t& seq) {
  // The request ids here and in CreateCLI_CHECKROSTER carry the subtype in their low 16 bits.
  EmptySnac(pkt, 0x13, 0x04, 0x00010004, seq);
}

void CreateCLI_CHECKROSTER(TRawPkt& pkt, std::uint16_t& seq) {
  StartSnac(pkt, 0x13, 0x05, 0x00010005, seq);
  // These are fixed values, so every call sends the same 6 bytes whatever the stored list holds.
  PktInt(pkt, 0x3C36D709, 4);  // list time stamp
  PktInt(pkt, 0x0000, 2);      // item count
  PktFinal(pkt);
}

void CreateCLI_TOICQSRV(TRawPkt& pkt, std::uint32_t uin, std::uint16_t command, const void* data,
                        std::size_t count, std::uint16_t& seq, std::uint16_t& requestSeq) {
  StartSnac(pkt, 0x15, 0x02, 0x00010002, seq);
  // A payload the record cannot hold is cut here, so both lengths state what is sent.
  count = std::min(count, kRawPktSize - (TFLAPSZ + TSNACSZ + 4 + 10));
  // In the cap above, the 4 is this TLV's type and length, and the 10 is the inner length, UIN,
  // command and request fields.
  PktInt(pkt, 0x0001, 2);
  // The TLV length counts the payload plus those 10 bytes, while the little-endian inner length
  // leaves out its own 2 bytes. With 20 payload bytes, the TLV says 30 and the inner field says
  // 28.
  PktInt(pkt, static_cast<std::uint32_t>(count + 10), 2);
  PktLInt(pkt, static_cast<std::uint32_t>(count + 8), 2);
  PktLInt(pkt, uin, 4);
  PktLInt(pkt, command, 2);
  PktLInt(pkt, requestSeq, 2);
  PktAddArrBuf(pkt, data, count);
  PktFinal(pkt);
  // Incremented only after writing, so the packet carries the old value; 65535 wraps to 0.
  ++requestSeq;
}

}  // namespace icq
