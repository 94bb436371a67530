#include "icq/codec/conversions.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

using namespace icq;
using std::string_literals::operator""s;

// "Привет" in Windows-1251 and in UTF-8.
const std::string kPrivet1251 = "\xcf\xf0\xe8\xe2\xe5\xf2";
const std::string kPrivetUtf8 = "Привет";

TEST(Utf8, ConvertsBothWaysAndMarksWhatTheCodePageLacks) {
  EXPECT_EQ(StrToUTF8(kPrivet1251), kPrivetUtf8);
  EXPECT_EQ(UTF8ToStr(kPrivetUtf8), kPrivet1251);
  EXPECT_EQ(UTF8ToStr("a\xe4\xb8\xad"
                      "b"),
            "a?b");  // a CJK letter
  EXPECT_EQ(UTF8ToStr(""), "");
}

TEST(Utf8, MyUTF8DecodeKeepsTextsThatAreNotUtf8) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {"plain", "plain"},
      {kPrivetUtf8, kPrivet1251},
      {kPrivet1251, kPrivet1251},                        // already 8-bit
      {"ok\xd0", "ok\xd0"},                              // cut short
      {"\xc0\x80", "\xc0\x80"},                          // overlong
      {"\xed\xa0\x80", "\xed\xa0\x80"},                  // a surrogate
      {"\xf8\x88\x80\x80\x80", "\xf8\x88\x80\x80\x80"},  // obsolete 5-byte form
      {"x\xf0\x9f\x98\x80", "x?"},                       // valid, outside the code page
  };
  for (const auto& c : cases) EXPECT_EQ(MyUTF8Decode(c.in), c.out) << c.in;
}

TEST(Utf8, SmartDecodingOfMixedTexts) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {"A" + kPrivetUtf8 + "!", "A" + kPrivet1251 + "!"},
      {"\xa8 \xd0\x9f", "\xa8 \xcf"},  // a stray 8-bit "Ё" next to UTF-8 "П"
      {"ab\xe2\x82", "ab"},            // a sequence cut by the end is dropped
      {"ab\xf0\x9f\x98", "ab"},
      {kPrivet1251, kPrivet1251},  // 8-bit letters are kept, the last one too
      {"\xdf", "\xdf"},
      {"\xd0\xd0\x9f", "\xd0\xcf"},  // a lead byte followed by a new sequence
      {"\xf0\x9f\x98\x80", "?"},
  };
  for (const auto& c : cases) EXPECT_EQ(UTF8ToStrSmart(c.in), c.out) << c.in;
}

TEST(Ucs2, BigEndianUnitsToCodePage) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"\x00\x41\x00\x42"s, "AB"},
      {"\x00\x41\x00"s, "A"},  // trailing odd byte
      {"", ""},
      {"\x00"s, ""},
      {"\x04\x1f\x04\x51"s, "\xcf\xb8"},  // П ё
      {"\x4e\x2d"s, "?"},
  };
  for (const auto& c : cases) EXPECT_EQ(UCS2BEToStr(c.in), c.out);
  EXPECT_EQ(UnicodeCharCode2ANSIString(0x0416), "\xc6");
  EXPECT_EQ(UnicodeCharCode2ANSIString(0x2122), "\x99");
  EXPECT_EQ(UnicodeCharCode2ANSIString(0xD800), "?");
}

TEST(Ucs2, ProbablyUcs2Heuristic) {
  struct Case {
    std::string in;
    bool ucs2;
  } cases[] = {
      {"\x00H\x00"
       "e\x00l\x00l\x00o"s,
       true},
      {"\x04\x1f\x04\x40\x04\x38\x04\x32\x04\x35\x04\x42"s, true},  // Привет
      {"\x00H\x00i\x00\x00"s, true},                                // terminated
      {"", false},
      {"\x00H\x00"s, false},  // odd length
      {"ABCD", false},
      {"AB\x00\x00"s, false},       // 8-bit ASCII with a terminator
      {"\xd8\x3d\xde\x00"s, true},  // a surrogate pair        // 8-bit ASCII
      {kPrivet1251, false},
      {"\x00H\x00\x01"s, false},  // control character
      {"\xd8\x00\x00H"s, false},  // lone surrogate
      {"\x00\x00\x00H"s, false},  // NUL inside
  };
  for (const auto& c : cases) EXPECT_EQ(IsStringProbablyUCS2BE(c.in), c.ucs2) << c.in;
}

TEST(Rtf, ToPlainText) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"{\\rtf1 Hello\\par World}", "Hello\r\nWorld"},
      {"plain text {\\rtf1 x}", "plain text {\\rtf1 x}"},
      {"{\\rtf1 Hello", "{\\rtf1 Hello"},  // unbalanced
      {"{\\rtf1 a}}b{", "{\\rtf1 a}}b{"},  // closes too early
      {"{\\rtf1\\ansi{\\fonttbl{\\f0\\fswiss Arial;}}{\\colortbl ;\\red255\\green0\\blue0;}"
       "\\f0\\fs20 Hi\\tab there\\line}",
       "Hi\tthere\r\n"},
      {"{\\rtf1\\ansi{\\fonttbl\\f0\\fnil Tahoma;}\\f0 x}", "x"},  // table entry dropped
      {"{\\rtf1 a;}", ""},  // "a;" just before the end reads as a table entry
      {"{\\rtf1 a;\\par}", "a;\r\n"},
      {"{\\rtf1 \\'cf\\'F0\\'zz}", "\xcf\xf0'zz"},  // hex escapes, upper case too
      {"{\\rtf1 \\u1087?\\u-3913?}", "\xef?"},      // П-lowercase; U+F0B7 not in the page
      {"{\\rtf1 {\\*\\generator Msftedit 5.41;}x\\~y}", "x y"},
      {"{\\rtf1 a\\{b\\}c\\\\d}", "a{b}c\\d"},
      {"{\\rtf1 line1\r\n\\par\r\nline2\r\n\\par\r\n}", "line1\r\nline2\r\n"},
      {"{\\rtf1 a\r\nb\\'e0\r\nc}",
       "ab\xe0"
       "c"},
      {"{\\rtf1 {a{b}c}d}", "abcd"},
      {"{\\rtf1\\pard\\plain x}", "x"},
  };
  for (const auto& c : cases) EXPECT_EQ(RTF2Plain(c.in), c.out) << c.in;
}

TEST(Rtf, DeepNestingAndEveryPrefixAreSafe) {
  std::string deep = "{\\rtf1 ";
  deep += std::string(200000, '{') + "x" + std::string(200001, '}');
  EXPECT_EQ(RTF2Plain(deep), "x");

  const std::string doc =
      "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}{\\*\\g x;}\\u-3913?\\'e0\\par \\~\\{a\\'";
  for (std::size_t len = 0; len <= doc.size(); ++len) {
    const std::string prefix = doc.substr(0, len);
    RTF2Plain(prefix);
    RTF2Plain(prefix + "}");
    RTF2Plain(prefix + "}}}");
  }
}

TEST(Xml, EntryBetweenTheFirstTags) {
  struct Case {
    std::string tag, text, out;
  } cases[] = {
      {"text", "<a>1</a><text>hi</text><text>2</text>", "hi"},
      {"text", "<text></text>", ""},
      {"text", "<text>open only", ""},
      {"text", "close only</text>", ""},
      {"text", "</text>x<text>y</text>", "y"},  // a closing tag before the opening one
      {"a", "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(GetXMLEntry(c.tag, c.text), c.out) << c.text;
}

TEST(DateTime, UnixSecondsToDays) {
  EXPECT_DOUBLE_EQ(UnixDateTimeToDateTime(0), 25569.0);
  EXPECT_DOUBLE_EQ(UnixDateTimeToDateTime(86400), 25570.0);
  EXPECT_DOUBLE_EQ(UnixDateTimeToDateTime(43200), 25569.5);
  EXPECT_DOUBLE_EQ(UnixDateTimeToDateTime(0xFFFFFFFF), 4294967295.0 / 86400 + 25569);
}

// Random bytes and random mixes of the syntax the decoders look at; run under the
// sanitizers this shows any read out of bounds.
TEST(Robustness, DecodersAcceptAnyBytes) {
  std::mt19937 rng(12345);
  const std::string pieces[] = {"{",    "}",   "\\",   "\\'",  "\\*",  "\\u",  "-",
                                "7",    "a",   ";",    " ",    "\r",   "\xd0", "\x9f",
                                "\xf0", "<t>", "</t>", "\xff", "\\par"};
  for (int round = 0; round < 3000; ++round) {
    std::string s = round % 2 ? "{\\rtf" : "";
    const int len = static_cast<int>(rng() % 40);
    for (int k = 0; k < len; ++k) {
      if (rng() % 2)
        s += pieces[rng() % std::size(pieces)];
      else
        s += static_cast<char>(rng() % 256);
    }
    RTF2Plain(s);
    UTF8ToStrSmart(s);
    MyUTF8Decode(s);
    UTF8ToStr(s);
    UCS2BEToStr(s);
    IsStringProbablyUCS2BE(s);
    GetXMLEntry("t", s);
    EXPECT_LE(RTF2Plain(s).size(), s.size());
  }
}

}  // namespace
