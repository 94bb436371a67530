#include "icq/codec/codepage.h"

#include <gtest/gtest.h>

#include <string>

namespace cp = icq::codepage;

TEST(Codepage, EveryByteRoundTripsThroughUtf8) {
  std::string all;
  for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
  EXPECT_EQ(cp::fromUtf8(cp::toUtf8(all)), all);
}

namespace {

// Windows-1251 as the code page defines it: the characters of the bytes 0x80
// to 0xFF, in rows of sixteen. 0x98 is undefined there; it is read as the C1
// control U+0098 and written back as 0x98, so that any byte of a file or a
// packet passes through a conversion unchanged.
constexpr char32_t kUpperHalf[128] = {
    // 80: Ђ Ѓ ‚ ѓ „ … † ‡ € ‰ Љ ‹ Њ Ќ Ћ Џ
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,
    // 90: ђ ‘ ’ “ ” • – — (none) ™ љ › њ ќ ћ џ
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,
    // A0: NBSP Ў ў Ј ¤ Ґ ¦ § Ё © Є « ¬ SHY ® Ї
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,
    // B0: ° ± І і ґ µ ¶ · ё № є » ј Ѕ ѕ ї
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,
    // C0: А Б В Г Д Е Ж З И Й К Л М Н О П
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,
    // D0: Р С Т У Ф Х Ц Ч Ш Щ Ъ Ы Ь Э Ю Я
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,
    // E0: а б в г д е ж з и й к л м н о п
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,
    // F0: р с т у ф х ц ч ш щ ъ ы ь э ю я
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,
};

std::string Utf8Of(char32_t c) {
  if (c < 0x800) {
    return {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};
  }
  return {static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
          static_cast<char>(0x80 | (c & 0x3F))};
}

}  // namespace

TEST(Codepage, EveryUpperByteIsTheCodePagesCharacterBothWays) {
  for (int i = 0; i < 128; ++i) {
    const auto byte = static_cast<unsigned char>(0x80 + i);
    const std::string text(1, static_cast<char>(byte));
    const char32_t expected = kUpperHalf[i];
    SCOPED_TRACE("byte " + std::to_string(byte));
    EXPECT_EQ(cp::toUnicode(byte), expected);
    EXPECT_EQ(cp::fromUnicode(expected), byte);
    EXPECT_EQ(cp::toUtf8(text), Utf8Of(expected));
    EXPECT_EQ(cp::fromUtf8(Utf8Of(expected)), text);
  }
}

TEST(Codepage, CyrillicConvertsBothWays) {
  const std::string cp1251 = "\xcf\xf0\xe8\xe2\xe5\xf2 \xa8\xb8";  // "Привет Ёё"
  EXPECT_EQ(cp::toUtf8(cp1251), "Привет Ёё");
  EXPECT_EQ(cp::fromUtf8("Привет Ёё"), cp1251);
}

TEST(Codepage, MalformedOrUnmappableUtf8BecomesReplacement) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"\xff", "?"},                // not a lead byte
      {"\xd0", "?"},                // truncated sequence at the end
      {"\xc0\x80x", "?x"},          // overlong encoding of NUL
      {"\xe4\xb8\xad", "?"},        // a CJK letter the code page lacks
      {"a\xf0\x9f\x98\x80", "a?"},  // outside the BMP
  };
  for (const auto& c : cases) EXPECT_EQ(cp::fromUtf8(c.in), c.out) << c.in;
}

TEST(Codepage, FoldCaseMatchesLettersOfTheCodePage) {
  EXPECT_TRUE(cp::equalsIgnoreCase("Hello", "hELLO"));
  EXPECT_TRUE(cp::equalsIgnoreCase(cp::fromUtf8("ПРИВЕТ ЁЇІЎЄЈЅ"), cp::fromUtf8("привет ёїіўєјѕ")));
  EXPECT_FALSE(cp::equalsIgnoreCase(cp::fromUtf8("е"), cp::fromUtf8("ё")));
  EXPECT_FALSE(cp::equalsIgnoreCase("ab", "abc"));
  // Signs and digits fold to themselves.
  for (int b : {0x30, 0x40, 0x5B, 0xB9}) EXPECT_EQ(cp::foldCase(static_cast<unsigned char>(b)), b);
}
