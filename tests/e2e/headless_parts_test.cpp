// The headless mode's own pieces that the executable's runs do not reach
// easily: the server address forms and the log line made safe for a terminal.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/headless/headless_options.h"
#include "app/headless/headless_view.h"

namespace pelnor {
namespace {

TEST(HeadlessParts, ServerAddressForms) {
  struct Row {
    const char* text;
    std::optional<std::pair<std::string, std::optional<std::string>>> expected;
  };
  const std::vector<Row> rows = {
      {"icq.example.org", {{"icq.example.org", std::nullopt}}},
      {"127.0.0.1:5190", {{"127.0.0.1", "5190"}}},
      {"[::1]:443", {{"::1", "443"}}},
      {"[::1]", {{"::1", std::nullopt}}},
      {"::1", {{"::1", std::nullopt}}},  // more than one colon: a bare IPv6 address
      {"host:65535", {{"host", "65535"}}},
      {"host:", std::nullopt},
      {"host:0", std::nullopt},
      {"host:+5", std::nullopt},
      {"[::1]x", std::nullopt},
      {"[]:5190", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    const auto address = ParseServerAddress(row.text);
    ASSERT_EQ(address.has_value(), row.expected.has_value());
    if (!address) continue;
    EXPECT_EQ(address->host, row.expected->first);
    EXPECT_EQ(address->port, row.expected->second);
  }
}

// A stranger's message reaches the log: its line breaks start lines as in the
// window, and no control character reaches the terminal.
TEST(HeadlessParts, LogLinesAreUtf8AndCarryNoControlCharacters) {
  EXPECT_EQ(LogLineUtf8("\xCF\xF0\xE8\xE2\xE5\xF2"), "Привет\n");
  EXPECT_EQ(LogLineUtf8("a\r\nb\rc\nd\te"), "a\nb\nc\nd\te\n");
  EXPECT_EQ(LogLineUtf8("x\x1B[2Jy\x07\x7F"), "x?[2Jy??\n");
  EXPECT_EQ(LogLineUtf8(""), "\n");
}

}  // namespace
}  // namespace pelnor
