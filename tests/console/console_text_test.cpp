// What the pages show of a text: markup as text, one line.
#include <gtest/gtest.h>

#include "app/console/console_text.h"
#include "icq/codec/codepage.h"

namespace pelnor::console {
namespace {

TEST(ConsoleTextTest, HtmlEscapeLeavesNoMarkupNorAnAttributeEnd) {
  const std::pair<const char*, const char*> cases[] = {
      {"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
      {"a & b", "a &amp; b"},
      {"\" onmouseover='x'", "&quot; onmouseover=&#39;x&#39;"},
      {"&amp;", "&amp;amp;"},
      {"Привет", "Привет"},
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(HtmlEscape(in), out) << in;
}

TEST(ConsoleTextTest, ANetworkTextIsOneUtf8Line) {
  // "Да\r\nнет\x1b[2J" in Windows-1251.
  const std::string text = "\xC4\xE0\r\n\xED\xE5\xF2\x1B[2J";
  EXPECT_EQ(Utf8Line(text), "Да¶нет¤[2J");
}

TEST(ConsoleTextTest, LabelEscapeKeepsTheLabelClosed) {
  EXPECT_EQ(LabelEscape("a\\b\"c\nd"), "a\\\\b\\\"c\\nd");
}

}  // namespace
}  // namespace pelnor::console
