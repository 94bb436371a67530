/*
 * Tests two strict number parsers, each answering with an empty optional instead of throwing.
 * ParseDecimal takes only an optional minus and decimal digits, within an inclusive low..high
 * range. ParseNetworkUin takes plain digits from 1 to 4294967295.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "app/core/network_uin.h"
#include "app/core/number_text.h"

namespace pelnor {
namespace {

// Both ends of the range count: "10" with high 10 passes and "11" fails. Leading zeros pass, while
// a plus sign, any whitespace, a hex prefix, a fraction or a doubled minus fails.
TEST(ParseDecimal, OnlyPlainDigitsWithinTheRange) {
  const struct {
    const char* text;
    std::int64_t low, high;
    std::optional<std::int64_t> value;
  } cases[] = {
      {"0", 0, 10, 0},
      {"007", 0, 10, 7},
      {"-5", -10, 10, -5},
      {"10", 0, 10, 10},
      {"11", 0, 10, std::nullopt},
      {"-1", 0, 10, std::nullopt},
      {"", 0, 10, std::nullopt},
      {"+5", 0, 10, std::nullopt},
      {" 5", 0, 10, std::nullopt},
      {"5 ", 0, 10, std::nullopt},
      {"5x", 0, 10, std::nullopt},
      {"0x5", 0, 10, std::nullopt},
      {"1.5", 0, 10, std::nullopt},
      {"--1", -10, 10, std::nullopt},
      // Too many digits for any integer: refused, not wrapped.
      {"99999999999999999999", 0, INT64_MAX, std::nullopt},
      {"18446744073709551617", 0, INT64_MAX, std::nullopt},
  };
  // The text is quoted in the failure message so that empty and space-padded cases can be told
  // apart.
  for (const auto& c : cases)
    EXPECT_EQ(ParseDecimal(c.text, c.low, c.high), c.value) << '"' << c.text << '"';
}

TEST(ParseNetworkUin, OneTo4294967295InPlainDigits) {
  EXPECT_EQ(ParseNetworkUin("1"), 1u);
  EXPECT_EQ(ParseNetworkUin("4294967295"), 4294967295u);
  // "4294967296" is one past the largest value. Both "0" and "-0" are refused, so zero is never
  // returned as a UIN.
  for (const char* text : {"0", "-0", "-1", "+1", " 1", "4294967296", "0x1", ""})
    EXPECT_EQ(ParseNetworkUin(text), std::nullopt) << '"' << text << '"';
}

}  // namespace
}  // namespace pelnor
