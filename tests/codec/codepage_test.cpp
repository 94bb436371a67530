#include "icq/codec/codepage.h"

#include <gtest/gtest.h>

namespace cp = icq::codepage;

TEST(Codepage, EveryByteRoundTripsThroughUtf8) {
  std::string all;
  for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
  EXPECT_EQ(cp::fromUtf8(cp::toUtf8(all)), all);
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
