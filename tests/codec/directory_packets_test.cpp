/*
 * Checks the byte layout of directory and profile requests built into a TRawPkt. Each builder
 * wraps its payload in a 30-byte envelope: a big-endian FLAP header, a SNAC header, TLV 1, and a
 * little-endian chunk header holding the UIN, 2000 and the request sequence. The payload then
 * starts with a two-byte subcommand, followed by little-endian TLVs or, for the password and
 * unregister requests, plain fields. The tests compare payload hex with golden strings. They check
 * that both sequence counters advance by one per packet, and that every length field stays exact
 * when the texts overflow the packet.
 */
#include "icq/codec/directory_packets.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "packet_hex.h"

namespace icq {
namespace {

using test::Hex;
using test::HexOf;
using test::Norm;
using test::Written;
using std::string_literals::operator""s;

// FLAP, SNAC, TLV header and chunk header of the envelope.
constexpr std::size_t kEnvelopeSize = 30;

// The golden payload strings start at the subcommand, so the 30 envelope bytes are dropped before
// hex-encoding.
std::string PayloadHex(const TRawPkt& pkt) {
  return Hex(Written(pkt).substr(kEnvelopeSize));
}

TEST(DirectoryPackets, TravelInTheExtensionEnvelope) {
  TRawPkt pkt;
  std::uint16_t seq = 0x10, requestSeq = 5;
  CreateCLI_METAREQINFO(pkt, 0x01020304, 123456, seq, requestSeq);
  // Traced: seq 0x10 is the FLAP sequence. 001E = 30 counts the bytes after the 6-byte FLAP
  // header, 0010 = 16 those after TLV 1's header, and 0E00 = 14 the chunk bytes after its own
  // little-endian length. 04030201 is 0x01020304 and 40E20100 is 123456 (0x1E240), both
  // little-endian, and 0500 is requestSeq 5.
  EXPECT_EQ(HexOf(pkt), Norm("2A 02 0010 001E  0015 0002 0000 00010002  0001 0010"
                             " 0E00 04030201 D007 0500  B204 40E20100"));
  // Both counters are in-out: the packet carries the old values 0x10 and 5, and the builder leaves
  // them one higher.
  EXPECT_EQ(seq, 0x11);
  EXPECT_EQ(requestSeq, 6);

  CreateCLI_UNREGUIN(pkt, 123456, "pw", seq, requestSeq);
  // CreateCLI_UNREGUIN takes no separate own UIN, so the UIN being unregistered also fills the
  // chunk header's UIN field at offsets 22 to 25.
  EXPECT_EQ(Hex(Written(pkt).substr(22, 4)), Norm("40E20100"));  // the UIN unregistering
}

// Each case gets fresh counters through build's reference parameters; name only labels failures.
struct Case {
  const char* name;
  std::function<void(TRawPkt&, std::uint16_t&, std::uint16_t&)> build;
  const char* payload;
};

TEST(DirectoryPackets, PayloadGoldenBytes) {
  // Assigned from std::string: assigning a literal trips a false GCC 12 -Wrestrict
  // warning at -O3.
  TWhitePagesQuery full;
  full.FirstName = "f"s;
  full.Gender = 2;
  full.MinAge = 18;
  full.MaxAge = 30;
  full.City = "c"s;
  full.Country = 7;
  full.Language = 38;
  full.Occupation = 5;
  full.Interest = 100;
  full.InterestKeywords = "k"s;
  // PastKeywords stays empty, so the golden row shows FE01 0400 2C01 0000: 300 little-endian, then
  // a zero string length with no terminator.
  full.Past = 300;
  full.OnlineOnly = true;

  TWhitePagesQuery texts;
  texts.Gender = 5;   // not a gender: left out
  texts.MinAge = 18;  // without a maximum: left out
  texts.Company = "co"s;
  texts.Department = "d"s;
  texts.Position = "p"s;
  texts.Keywords = "kw"s;

  TMetaGeneral general;
  general.Nick = "n"s;
  general.Email = "e"s;
  general.Phone = "1"s;
  general.Country = 7;
  general.TimeZone = 0xFD;
  general.PublishEmail = true;

  // The golden rows show each language as its own 8601 TLV, the 0 included. 1990 is written as
  // C607 in the 3A02 TLV, followed by month and day as 16-bit values. In noBirthday, year 0 drops
  // that TLV, gender 3 is written as 00, and the empty home page still sends a terminator-only
  // string.
  TMetaMore more;
  more.Age = 30;
  more.Gender = 1;
  more.HomePage = "h"s;
  more.BirthYear = 1990;
  more.BirthMonth = 5;
  more.BirthDay = 6;
  more.Languages = {38, 12, 0};
  TMetaMore noBirthday = more;
  noBirthday.BirthYear = 0;
  noBirthday.Gender = 3;
  noBirthday.HomePage = ""s;

  // The golden row shows LanguageNames turned into codes in the given order: Russian as 2600 (38),
  // the unrecognised name as 0000 and English as 0C00 (12), matching TMetaMore's numeric
  // languages.
  TSelfInfo self;
  self.General.Nick = "n"s;
  self.General.Street = "s"s;
  self.General.Country = 7;
  self.General.TimeZone = 3;
  self.Age = 20;
  self.Gender = 2;
  self.BirthYear = 2000;
  self.BirthMonth = 1;
  self.BirthDay = 2;
  self.LanguageNames = {"Russian"s, "Klingon"s, "English"s};
  self.About = "a"s;
  self.AuthorizationRequired = true;

  // A NUL, then 'x': the pointer-and-length overload sends both bytes (0300 0078 00), where a C
  // string would stop at the NUL.
  const std::string rawPassword("\0x", 2);
  // In the by-mail row, TLV 5E01 has length 6: a two-byte string length of 4 that counts the
  // terminator, the three letters and 00. An empty mail keeps its TLV with length 0. Empty search
  // names drop their TLVs entirely, so the nothing row is the bare subcommand 5F05.
  const std::vector<Case> cases = {
      {"info", [](auto& p, auto& s, auto& r) { CreateCLI_METAREQINFO(p, 1, 123456, s, r); },
       "B204 40E20100"},
      {"short info",
       [](auto& p, auto& s, auto& r) { CreateCLI_METAREQINFO_SHORT(p, 1, 123456, s, r); },
       "BA04 40E20100"},
      {"by UIN", [](auto& p, auto& s, auto& r) { CreateCLI_SEARCHBYUIN(p, 1, 123456, s, r); },
       "6905 3601 0400 40E20100"},
      {"by mail", [](auto& p, auto& s, auto& r) { CreateCLI_SEARCHBYMAIL(p, 1, "a@b", s, r); },
       "7305 5E01 0600 0400 614062 00"},
      {"by empty mail", [](auto& p, auto& s, auto& r) { CreateCLI_SEARCHBYMAIL(p, 1, "", s, r); },
       "7305 5E01 0000"},
      {"by name, nothing",
       [](auto& p, auto& s, auto& r) { CreateCLI_SEARCHBYNAME(p, 1, "", "", "", "", s, r); },
       "5F05"},
      {"by name, nick only",
       [](auto& p, auto& s, auto& r) { CreateCLI_SEARCHBYNAME(p, 1, "", "", "ab", "", s, r); },
       "5F05 5401 0500 0300 6162 00"},
      {"by name, all",
       [](auto& p, auto& s, auto& r) { CreateCLI_SEARCHBYNAME(p, 1, "a", "b", "c", "d", s, r); },
       "5F05 4001 0400 0200 61 00 4A01 0400 0200 62 00 5401 0400 0200 63 00"
       " 5E01 0400 0200 64 00"},
      {"random", [](auto& p, auto& s, auto& r) { CreateCLI_SEARCHRANDOM(p, 1, 3, s, r); },
       "4E07 0300"},
      {"white pages, codes",
       [&](auto& p, auto& s, auto& r) { CreateCLI_SEARCHWP(p, 1, full, s, r); },
       "5F05 4001 0400 0200 66 00  7C01 0100 02  6801 0400 1200 1E00  9001 0400 0200 63 00"
       " A401 0200 0700  8601 0200 2600  CC01 0200 0500  D601 0600 6400 0200 6B 00"
       " FE01 0400 2C01 0000  3002 0100 01"},
      {"white pages, texts",
       [&](auto& p, auto& s, auto& r) { CreateCLI_SEARCHWP(p, 1, texts, s, r); },
       "5F05 AE01 0500 0300 636F 00  B801 0400 0200 64 00  C201 0400 0200 70 00"
       " 2602 0500 0300 6B77 00"},
      {"general", [&](auto& p, auto& s, auto& r) { CreateCLI_METASETGENERAL(p, 1, general, s, r); },
       "3A0C 5401 0400 0200 6E 00  4001 0300 0100 00  4A01 0300 0100 00"
       " 5E01 0500 0200 65 00 00  9001 0300 0100 00  9A01 0300 0100 00  7602 0400 0200 31 00"
       " 8002 0300 0100 00  6202 0300 0100 00  8A02 0300 0100 00  6C02 0300 0100 00"
       " A401 0200 0700  1603 0100 FD"},
      {"more", [&](auto& p, auto& s, auto& r) { CreateCLI_METASETMORE(p, 1, more, s, r); },
       "3A0C 7201 0200 1E00  3A02 0600 C607 0500 0600  8601 0200 2600  8601 0200 0C00"
       " 8601 0200 0000  1302 0400 0200 68 00  7C01 0100 01"},
      {"more, no birthday",
       [&](auto& p, auto& s, auto& r) { CreateCLI_METASETMORE(p, 1, noBirthday, s, r); },
       "3A0C 7201 0200 1E00  8601 0200 2600  8601 0200 0C00  8601 0200 0000"
       " 1302 0300 0100 00  7C01 0100 00"},
      {"about", [](auto& p, auto& s, auto& r) { CreateCLI_METASETABOUT(p, 1, "hi", s, r); },
       "3A0C 5802 0500 0300 6869 00"},
      // The authorization byte is 0 when it is required; the web-aware byte is 1
      // when the user is web-aware.
      {"permissions, both set",
       [](auto& p, auto& s, auto& r) { CreateCLI_METASETPERMISSIONS(p, 1, true, true, s, r); },
       "3A0C F802 0100 00 0C03 0100 01"},
      {"permissions, both clear",
       [](auto& p, auto& s, auto& r) { CreateCLI_METASETPERMISSIONS(p, 1, false, false, s, r); },
       "3A0C F802 0100 01 0C03 0100 00"},
      {"permissions, web-aware only",
       [](auto& p, auto& s, auto& r) { CreateCLI_METASETPERMISSIONS(p, 1, false, true, s, r); },
       "3A0C F802 0100 01 0C03 0100 01"},
      {"self info", [&](auto& p, auto& s, auto& r) { CreateCLI_SETSELFINFO(p, 1, self, s, r); },
       "3A0C 5401 0400 0200 6E 00  4001 0300 0100 00  4A01 0300 0100 00"
       " 5E01 0400 0100 00 01  9001 0300 0100 00  6202 0400 0200 73 00  9A01 0300 0100 00"
       " 7602 0300 0100 00  8002 0300 0100 00  8A02 0300 0100 00  6C02 0300 0100 00"
       " A401 0200 0700  1603 0100 03  7201 0200 1400  3A02 0600 D007 0100 0200"
       " 8601 0200 2600  8601 0200 0000  8601 0200 0C00  1302 0300 0100 00  7C01 0100 02"
       " 5802 0400 0200 61 00  F802 0100 00  0C03 0100 00"},
      {"password", [](auto& p, auto& s, auto& r) { CreateCLI_METASETPASS(p, 1, "pw", s, r); },
       "2E04 0300 7077 00"},
      {"empty password", [](auto& p, auto& s, auto& r) { CreateCLI_METASETPASS(p, 1, "", s, r); },
       "2E04 0000"},
      {"password bytes",
       [&](auto& p, auto& s, auto& r) { CreateCLI_METASETPASS(p, 1, rawPassword.data(), 2, s, r); },
       "2E04 0300 0078 00"},
      {"password, 0 bytes",
       [&](auto& p, auto& s, auto& r) { CreateCLI_METASETPASS(p, 1, rawPassword.data(), 0, s, r); },
       "2E04 0000"},
      {"unregister", [](auto& p, auto& s, auto& r) { CreateCLI_UNREGUIN(p, 123456, "pw", s, r); },
       "C404 40E20100 0300 7077 00"},
  };
  // Each case starts both counters at 1, so a builder that skipped or doubled an increment shows
  // up by name.
  for (const auto& c : cases) {
    TRawPkt pkt;
    std::uint16_t seq = 1, requestSeq = 1;
    c.build(pkt, seq, requestSeq);
    EXPECT_EQ(PayloadHex(pkt), Norm(c.payload)) << c.name;
    EXPECT_EQ(seq, 2) << c.name;
    EXPECT_EQ(requestSeq, 2) << c.name;
  }
}

TEST(DirectoryPackets, LongTextsAreCutSoEveryLengthStaysTrue) {
  TRawPkt pkt;
  std::uint16_t seq = 0, requestSeq = 0;
  // A 20000-byte about text forces the builder to cut; the checks below read the packet's own
  // bytes to see that every length agrees with the cut.
  CreateCLI_METASETABOUT(pkt, 1, std::string(20000, 'x'), seq, requestSeq);
  ASSERT_LE(pkt.Pos, kRawPktSize);
  const auto at = [&](std::size_t i) { return static_cast<std::size_t>(pkt.Bytes[i]); };
  // The FLAP length sits big-endian at offsets 4 and 5 and counts everything after the 6-byte FLAP
  // header.
  EXPECT_EQ(at(4) << 8 | at(5), pkt.Pos - 6u);         // FLAP length
  EXPECT_EQ(at(18) << 8 | at(19), pkt.Pos - 20u);      // TLV 1 length
  // Offset 30 holds the subcommand and 32 the TLV type, so the about TLV's little-endian length is
  // at 34 and 35.
  const std::size_t tlvLength = at(34) | at(35) << 8;  // the about TLV
  // The 32 bytes up to the TLV, its 4-byte header and its data must add up to Pos exactly, so
  // nothing trails the TLV and nothing is missing.
  EXPECT_EQ(kEnvelopeSize + 2 + 4 + tlvLength, pkt.Pos);
  EXPECT_EQ(at(pkt.Pos - 1), 0u);  // the text's terminator made it in

  TSelfInfo self;
  self.General.Nick = std::string(9000, 'n');
  self.About = "tail";
  // WebAware makes the final flag byte 01, so the check below can tell the last TLV from stray
  // bytes.
  self.WebAware = true;
  CreateCLI_SETSELFINFO(pkt, 1, self, seq, requestSeq);
  // Cut inside the nick, never at the end: the last TLV is still the web-aware flag.
  EXPECT_EQ(Hex(Written(pkt).substr(pkt.Pos - 5)), Norm("0C03 0100 01"));
}

// Every request whose payload is a chain of little-endian TLVs, with every text
// far longer than a packet: all lengths still state exactly what follows them.
TEST(DirectoryPackets, EveryLengthIsTrueWhateverTheTexts) {
  const std::string huge(9000, '\xcf');
  TWhitePagesQuery query;
  for (std::string* text : {&query.FirstName, &query.LastName, &query.Nick, &query.Email,
                            &query.City, &query.Company, &query.Department, &query.Position,
                            &query.InterestKeywords, &query.PastKeywords, &query.Keywords}) {
    *text = huge;
  }
  query.MinAge = 18;
  query.MaxAge = 99;
  query.Gender = 2;
  query.Country = 7;
  query.Language = 1;
  query.Occupation = 3;
  query.Interest = 100;
  query.Past = 300;
  query.OnlineOnly = true;
  TSelfInfo self;
  for (std::string* text :
       {&self.General.Nick, &self.General.FirstName, &self.General.LastName, &self.General.Email,
        &self.General.City, &self.General.State, &self.General.Phone, &self.General.Fax,
        &self.General.Street, &self.General.Cellular, &self.General.Zip, &self.HomePage,
        &self.About}) {
    *text = huge;
  }
  self.BirthYear = 1980;
  self.BirthMonth = 5;
  self.BirthDay = 6;
  TMetaMore more;
  more.HomePage = huge;
  more.BirthYear = 1980;
  more.BirthMonth = 5;
  more.BirthDay = 6;
  const std::vector<std::pair<const char*, std::function<void(TRawPkt&)>>> builders = {
      {"SEARCHBYMAIL",
       [&](TRawPkt& p) {
         // Fresh counters per build; their values are not checked in this test.
         std::uint16_t a = 0, b = 0;
         CreateCLI_SEARCHBYMAIL(p, 1, huge, a, b);
       }},
      {"SEARCHBYNAME",
       [&](TRawPkt& p) {
         std::uint16_t a = 0, b = 0;
         CreateCLI_SEARCHBYNAME(p, 1, huge, huge, huge, huge, a, b);
       }},
      {"SEARCHWP",
       [&](TRawPkt& p) {
         std::uint16_t a = 0, b = 0;
         CreateCLI_SEARCHWP(p, 1, query, a, b);
       }},
      {"METASETGENERAL",
       [&](TRawPkt& p) {
         std::uint16_t a = 0, b = 0;
         CreateCLI_METASETGENERAL(p, 1, self.General, a, b);
       }},
      {"METASETMORE",
       [&](TRawPkt& p) {
         std::uint16_t a = 0, b = 0;
         CreateCLI_METASETMORE(p, 1, more, a, b);
       }},
      {"SETSELFINFO",
       [&](TRawPkt& p) {
         std::uint16_t a = 0, b = 0;
         CreateCLI_SETSELFINFO(p, 1, self, a, b);
       }},
  };
  for (const auto& [name, build] : builders) {
    TRawPkt pkt;
    build(pkt);
    const std::string bytes = Written(pkt);
    // Masking with 0xFF stops a signed char such as 0xCF from sign-extending into the length
    // arithmetic; at() also throws rather than reading past the end.
    const auto at = [&](std::size_t i) { return static_cast<std::size_t>(bytes.at(i) & 0xFF); };
    ASSERT_LE(bytes.size(), kRawPktSize) << name;
    EXPECT_EQ(at(4) << 8 | at(5), bytes.size() - 6) << name;     // FLAP
    EXPECT_EQ(at(18) << 8 | at(19), bytes.size() - 20) << name;  // TLV 1
    // The chunk length is little-endian at offsets 20 and 21 and counts everything after itself.
    EXPECT_EQ(at(20) | at(21) << 8, bytes.size() - 22) << name;  // chunk
    std::size_t pos = kEnvelopeSize + 2;                         // after the subcommand
    int tlvs = 0;
    // The walk starts at offset 32. A length that overshoots pushes pos past the end and stops the
    // loop, and a tail shorter than a TLV header leaves pos short; either way the check below
    // fails.
    while (pos + 4 <= bytes.size()) {
      const std::size_t length = at(pos + 2) | at(pos + 3) << 8;
      pos += 4 + length;
      ++tlvs;
    }
    EXPECT_EQ(pos, bytes.size()) << name << ": the TLVs end where the packet does";
    EXPECT_GE(tlvs, 1) << name;
  }
}

TEST(DirectoryPackets, DiagnosticNames) {
  // Pairs without a name fall back to command/sub in decimal. 2010/1232 shows that the name
  // depends on both numbers, since 2000/1232 has one.
  const std::tuple<int, int, const char*> names[] = {
      {2000, 1232, "CLI_METAREQINFO"},
      {2000, 5250, "CLI_SENDSMS"},
      {2010, 1, "SRV_SMSREFUSED"},
      {2010, 880, "SRV_METARANDOMDONE"},
      {60, 0, "CLI_REQOFFLINEMSGS"},
      {66, 1234, "SRV_DONEOFFLINEMSGS"},
      {2010, 1232, "2010/1232"},
      {2000, 100, "2000/100"},
      {0, 0, "0/0"},
  };
  for (const auto& [command, sub, name] : names)
    EXPECT_EQ(SrvMetaToStr(static_cast<std::uint16_t>(command), static_cast<std::uint16_t>(sub)),
              name);
}

}  // namespace
}  // namespace icq
