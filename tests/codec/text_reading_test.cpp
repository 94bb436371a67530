// Which reading of incoming bytes is taken: 8-bit texts that happen to be
// well-formed UTF-8 stay as they are, and UTF-8 texts are decoded.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "icq/codec/codepage.h"
#include "icq/codec/conversions.h"

namespace {

using namespace icq;

std::filesystem::path SourceDir() {
  if (const char* top = std::getenv("PELNOR_SOURCE_DIR")) return top;
  return std::filesystem::path(__FILE__).parent_path().parent_path().parent_path();
}

// The question and answer lines of the sample brain, without their markers.
std::vector<std::string> BrainLines() {
  std::ifstream in(SourceDir() / "pelnorICQ.txt", std::ios::binary);
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() > 2 && (line[0] == 'Q' || line[0] == 'A') && line[1] == ' ')
      lines.push_back(line.substr(2));
  }
  return lines;
}

TEST(TextReading, EveryLineOfTheSampleBrainArrivesUnchangedAs8BitAndAsUtf8) {
  const std::vector<std::string> lines = BrainLines();
  ASSERT_GT(lines.size(), 50u);
  for (const std::string& line : lines) {
    EXPECT_EQ(MyUTF8Decode(line), line) << codepage::toUtf8(line);
    EXPECT_EQ(MyUTF8Decode(codepage::toUtf8(line)), line) << codepage::toUtf8(line);
    // And as a message of its own: the line's words one by one.
    std::size_t start = 0;
    while (start < line.size()) {
      std::size_t end = line.find(' ', start);
      if (end == std::string::npos) end = line.size();
      const std::string word = line.substr(start, end - start);
      EXPECT_EQ(MyUTF8Decode(word), word) << codepage::toUtf8(word);
      start = end + 1;
    }
  }
}

TEST(TextReading, ShortCapitalsAndPunctuationStay8Bit) {
  // Each is well-formed UTF-8; written here in Windows-1251 bytes.
  const char* cases[] = {
      "\xc5\xa8",                  // ЕЁ
      "\xd0\xa8",                  // РЁ (UTF-8 would be Ш)
      "\xd0\xb8",                  // Рё
      "\xc2\xab",                  // В«
      "\xc2\xbb",                  // В»
      "\xd0\xbb",                  // Р»
      "\xd0\x97",                  // Р—
      "\xd0\xb9",                  // Р№
      "\xd1\x97",                  // С—
      "\xc4\xb8",                  // Дё
      "\xdf\xb9",                  // Я№
      "OK \xc2\xbb",               // OK В»
      "\xd2\x97 \xd0\xab \xc5\xa8", // Т— Р« ЕЁ
  };
  for (const char* c : cases) {
    EXPECT_FALSE(IsProbablyUTF8(c)) << codepage::toUtf8(c);
    EXPECT_EQ(MyUTF8Decode(c), c) << codepage::toUtf8(c);
  }
}

TEST(TextReading, ShortUtf8RepliesAreDecoded) {
  struct Case {
    const char* utf8;
    const char* cp1251;
  } cases[] = {
      {"Да", "\xc4\xe0"},
      {"Нет", "\xcd\xe5\xf2"},
      {"я", "\xff"},
      // One letter or sign whose 8-bit reading ends in an opening quote.
      {"ё", "\xb8"},
      {"№", "\xb9"},
      {"ф", "\xf4"},
      {"Б", "\xc1"},
      {"№5", "\xb9" "5"},
      {"ok, ну", "ok, \xed\xf3"},
      {"«Да»", "\xab\xc4\xe0\xbb"},
      {"Ёлка — №1", "\xa8\xeb\xea\xe0 \x97 \xb9" "1"},
      {"Привет 😀", "\xcf\xf0\xe8\xe2\xe5\xf2 ?"},  // outside the code page: marked
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(IsProbablyUTF8(c.utf8)) << c.utf8;
    EXPECT_EQ(MyUTF8Decode(c.utf8), c.cp1251) << c.utf8;
  }
  EXPECT_FALSE(IsProbablyUTF8("plain ASCII"));
  EXPECT_FALSE(IsProbablyUTF8(""));
  EXPECT_FALSE(IsProbablyUTF8("ok\xd0"));  // cut short
}

}  // namespace
