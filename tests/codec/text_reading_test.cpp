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

// A capital followed by a sign Russian writing never puts after a letter reads
// as UTF-8 (see OneLetterUtf8MessagesAreDecoded); these stay as they are.
TEST(TextReading, ShortCapitalsAndPunctuationStay8Bit) {
  // Each is well-formed UTF-8; written here in Windows-1251 bytes.
  const char* cases[] = {
      "\xc5\xa8",                  // ЕЁ
      "\xd0\xa8",                  // РЁ (UTF-8 would be Ш)
      "\xd0\xb8",                  // Рё
      "\xd1\x85",                  // С… (UTF-8 would be х)
      "\xd1\x97",                  // С— (UTF-8 would be ї, rare)
      "\xc4\xb8",                  // Дё
      "\xdf\xb9",                  // Я№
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
      {"OK »", "OK \xbb"},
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

// Every Russian letter and the common signs, each sent alone as UTF-8, arrive
// as that one character: their 8-bit readings are a capital followed by a sign
// no Russian text puts right after a letter. Three stay as sent, their 8-bit
// readings being plausible writing: Ш ("РЁ") and и ("Рё"), two letters, and х
// ("С…", a word cut short).
TEST(TextReading, OneLetterUtf8MessagesAreDecoded) {
  struct Case {
    const char* utf8;
    const char* cp1251;
  } cases[] = {
      {"\xD0\x90", "\xC0"},  // А
      {"\xD0\x91", "\xC1"},  // Б
      {"\xD0\x92", "\xC2"},  // В
      {"\xD0\x93", "\xC3"},  // Г
      {"\xD0\x94", "\xC4"},  // Д
      {"\xD0\x95", "\xC5"},  // Е
      {"\xD0\x81", "\xA8"},  // Ё
      {"\xD0\x96", "\xC6"},  // Ж
      {"\xD0\x97", "\xC7"},  // З
      {"\xD0\x98", "\xC8"},  // И
      {"\xD0\x99", "\xC9"},  // Й
      {"\xD0\x9A", "\xCA"},  // К
      {"\xD0\x9B", "\xCB"},  // Л
      {"\xD0\x9C", "\xCC"},  // М
      {"\xD0\x9D", "\xCD"},  // Н
      {"\xD0\x9E", "\xCE"},  // О
      {"\xD0\x9F", "\xCF"},  // П
      {"\xD0\xA0", "\xD0"},  // Р
      {"\xD0\xA1", "\xD1"},  // С
      {"\xD0\xA2", "\xD2"},  // Т
      {"\xD0\xA3", "\xD3"},  // У
      {"\xD0\xA4", "\xD4"},  // Ф
      {"\xD0\xA5", "\xD5"},  // Х
      {"\xD0\xA6", "\xD6"},  // Ц
      {"\xD0\xA7", "\xD7"},  // Ч
      {"\xD0\xA8", "\xD0\xA8"},  // Ш, as sent
      {"\xD0\xA9", "\xD9"},  // Щ
      {"\xD0\xAA", "\xDA"},  // Ъ
      {"\xD0\xAB", "\xDB"},  // Ы
      {"\xD0\xAC", "\xDC"},  // Ь
      {"\xD0\xAD", "\xDD"},  // Э
      {"\xD0\xAE", "\xDE"},  // Ю
      {"\xD0\xAF", "\xDF"},  // Я
      {"\xD0\xB0", "\xE0"},  // а
      {"\xD0\xB1", "\xE1"},  // б
      {"\xD0\xB2", "\xE2"},  // в
      {"\xD0\xB3", "\xE3"},  // г
      {"\xD0\xB4", "\xE4"},  // д
      {"\xD0\xB5", "\xE5"},  // е
      {"\xD1\x91", "\xB8"},  // ё
      {"\xD0\xB6", "\xE6"},  // ж
      {"\xD0\xB7", "\xE7"},  // з
      {"\xD0\xB8", "\xD0\xB8"},  // и, as sent
      {"\xD0\xB9", "\xE9"},  // й
      {"\xD0\xBA", "\xEA"},  // к
      {"\xD0\xBB", "\xEB"},  // л
      {"\xD0\xBC", "\xEC"},  // м
      {"\xD0\xBD", "\xED"},  // н
      {"\xD0\xBE", "\xEE"},  // о
      {"\xD0\xBF", "\xEF"},  // п
      {"\xD1\x80", "\xF0"},  // р
      {"\xD1\x81", "\xF1"},  // с
      {"\xD1\x82", "\xF2"},  // т
      {"\xD1\x83", "\xF3"},  // у
      {"\xD1\x84", "\xF4"},  // ф
      {"\xD1\x85", "\xD1\x85"},  // х, as sent
      {"\xD1\x86", "\xF6"},  // ц
      {"\xD1\x87", "\xF7"},  // ч
      {"\xD1\x88", "\xF8"},  // ш
      {"\xD1\x89", "\xF9"},  // щ
      {"\xD1\x8A", "\xFA"},  // ъ
      {"\xD1\x8B", "\xFB"},  // ы
      {"\xD1\x8C", "\xFC"},  // ь
      {"\xD1\x8D", "\xFD"},  // э
      {"\xD1\x8E", "\xFE"},  // ю
      {"\xD1\x8F", "\xFF"},  // я
      {"\xC2\xAB", "\xAB"},  // «
      {"\xC2\xBB", "\xBB"},  // »
      {"\xE2\x80\x94", "\x97"},  // —
      {"\xE2\x80\x93", "\x96"},  // –
      {"\xE2\x80\x9E", "\x84"},  // „
      {"\xE2\x80\x9C", "\x93"},  // “
      {"\xE2\x80\x9D", "\x94"},  // ”
      {"\xE2\x80\x98", "\x91"},  // ‘
      {"\xE2\x80\x99", "\x92"},  // ’
      {"\xE2\x80\xA6", "\x85"},  // …
      {"\xE2\x84\x96", "\xB9"},  // №
      {"\xC2\xB0", "\xB0"},  // °
      {"\xE2\x82\xAC", "\x88"},  // €
  };
  for (const auto& c : cases) EXPECT_EQ(MyUTF8Decode(c.utf8), c.cp1251) << c.utf8;
}

}  // namespace
