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

// Whatever a stranger's message holds, each log line stays one line: a line
// break shows as "¶" and every other control character as "¤", so nothing
// starts a line of its own or reaches the terminal. The same marks show in the
// window (OneLogLine).
TEST(HeadlessParts, LogLinesAreOneUtf8LineWithTheirControlCharactersMarked) {
  const struct {
    std::string line;  // Windows-1251
    const char* shown;
  } rows[] = {
      {"\xCF\xF0\xE8\xE2\xE5\xF2", "Привет\n"},
      {"100010 \xE4\xEE\xE1\xF0\xEE\xE5 \xF3\xF2\xF0\xEE\n\xEA\xE0\xEA "
       "\xEF\xEE\xE6\xE8\xE2\xE0\xE5\xF8\xFC",
       "100010 доброе утро¶как поживаешь\n"},
      {"a\r\nb\rc\nd", "a¶b¶c¶d\n"},
      {"a\n\rb", "a¶¶b\n"},  // LF CR: two breaks
      {"a\r\n\r\nb", "a¶¶b\n"},
      {"\r\nhi\r\n", "¶hi¶\n"},
      {"d\te", "d¤e\n"},
      {"x\x1B[2Jy\x07\x7F", "x¤[2Jy¤¤\n"},
      {std::string("a\0b", 3), "a¤b\n"},
      {"\x98", "¤\n"},              // the undefined byte, a control character in Unicode
      {"\x9B[31m", "›[31m\n"},       // a Windows-1251 letter, no escape
      {"\xB6\xA4", "¶¤\n"},          // the marks themselves, as typed
      {"", "\n"},
  };
  for (const auto& row : rows) EXPECT_EQ(LogLineUtf8(row.line), row.shown) << row.shown;
}

}  // namespace
}  // namespace pelnor
