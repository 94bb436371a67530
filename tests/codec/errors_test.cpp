/*
 * Checks the translated error-text tables, the replaceable message sink and the log-file writer.
 * Each text row is decoded with iconv in the code page chosen by codePageOf and compared with
 * UTF-8, so the tables are measured against an outside decoder. The sink tests install a capturing
 * sink with SetMessageSink and later restore the sink it returned; one of them swaps sinks while
 * other threads call ShowMessage. LogText runs in a fresh mkdtemp directory that is removed
 * afterwards.
 */
#include "icq/codec/errors.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <stdlib.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <thread>
#include <vector>

#include "icq/codec/codepage.h"

namespace {

using namespace icq;

// Decodes an 8-bit text of the given code page with glibc's iconv, independent of
// the tables under test.
std::string toUtf8Via(const char* codePage, const std::string& text) {
  iconv_t cd = iconv_open("UTF-8", codePage);
  // Returning a marker rather than failing lets the comparison print which converter could not be
  // opened.
  if (cd == reinterpret_cast<iconv_t>(-1)) return "<no iconv " + std::string(codePage) + ">";
  // iconv advances non-const char pointers, so the input is copied into a mutable string.
  std::string in = text;
  // Each byte of these single-byte code pages becomes at most three UTF-8 bytes, so four per byte
  // plus a margin cannot run out.
  std::string out(in.size() * 4 + 4, '\0');
  char* src = in.data();
  char* dst = out.data();
  std::size_t srcLeft = in.size(), dstLeft = out.size();
  const std::size_t rc = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
  iconv_close(cd);
  // iconv returns -1 when a byte has no mapping in the code page; the tests below treat that
  // marker as an undecodable row.
  if (rc == static_cast<std::size_t>(-1)) return "<undecodable>";
  // dstLeft counts the unused tail, which is trimmed off.
  out.resize(out.size() - dstLeft);
  return out;
}

// Russian uses 1251, Hungarian 1250, and every other language, English, Norwegian and German
// included, 1252.
const char* codePageOf(TICQLangType lang) {
  switch (lang) {
    case LANG_RU:
      return "CP1251";
    case LANG_HU:
      return "CP1250";
    default:
      return "CP1252";
  }
}

// Row 26 in Hungarian, Norwegian and German equals this English text, so those rows fall back to
// English.
constexpr const char* kOtherLocation =
    "You have been disconnected from the ICQ network because you logged on from another "
    "location using the same ICQ number";

TEST(ErrorTexts, SampleRowsInEachLanguageAndCodePage) {
  struct Case {
    TICQLangType lang;
    std::uint32_t number;
    std::string utf8;
  } cases[] = {
      {LANG_EN, 1, "Length of incoming packet exceeds maximum supported by protocol"},
      {LANG_EN, 19, "Http proxy returned invalid status: "},
      {LANG_EN, 26, kOtherLocation},
      {LANG_RU, 7, "Вход в сеть ICQ происходит слишком часто, подождите 10 минут"},
      {LANG_RU, 19, "HTTP прокси вернула неверный статус: "},
      {LANG_RU, 26,
       "Соединение прервано сервером по причине использования данного UIN другим ICQ-клиентом"},
      {LANG_HU, 9, "Időtúllépési hiba, kapcsolódás közben"},
      {LANG_HU, 19, "A Http proxy a következő érvénytelen állapotjelzést adta vissza: "},
      {LANG_HU, 25, "Érvénytelen Dat verzió"},
      {LANG_HU, 26, kOtherLocation},
      {LANG_NO, 1,
       "Størrelsen på en innkommende datapakke overskrider maksimum størrelse støttet av "
       "protokollen"},
      {LANG_NO, 26, kOtherLocation},
      {LANG_DE, 16, "Anmeldemethode wird nicht vom SOCKS5 Server unterstüzt"},
      {LANG_DE, 20, "Http Proxy Puffer überlauf"},
      {LANG_DE, 26, kOtherLocation},
  };
  for (const auto& c : cases) {
    // ICQLanguages is indexed by TICQLangType, and Func maps a 1-based error number to the text's
    // bytes in that language's code page.
    const std::string text = ICQLanguages[c.lang].Func(c.number);
    EXPECT_EQ(toUtf8Via(codePageOf(c.lang), text), c.utf8) << int{c.lang} << "/" << c.number;
  }
  // The Russian bytes also read back through the system's own code-page module.
  EXPECT_EQ(codepage::toUtf8(LangRu(6)), "Неверный пароль");
}

TEST(ErrorTexts, EveryLanguageHasEveryNumberAndNothingElse) {
  for (std::size_t i = 0; i < ICQLanguages.size(); ++i) {
    const auto& node = ICQLanguages[i];
    // Each slot's Lang must equal its index, or a lookup by enum value would return another
    // language's table.
    EXPECT_EQ(node.Lang, static_cast<TICQLangType>(i));
    for (std::uint32_t n = 1; n <= 26; ++n) {
      const std::string text = node.Func(n);
      EXPECT_FALSE(text.empty()) << i << "/" << n;
      EXPECT_NE(toUtf8Via(codePageOf(node.Lang), text), "<undecodable>") << i << "/" << n;
    }
    // Numbers outside 1 to 26 give an empty string, the largest uint32 included.
    for (std::uint32_t n : {0u, 27u, 1000u, std::numeric_limits<std::uint32_t>::max()})
      EXPECT_EQ(node.Func(n), "") << i << "/" << n;
  }
  // Translations really differ from English where the table has them.
  EXPECT_NE(LangDe(25), LangEn(25));
  EXPECT_NE(LangNo(25), LangEn(25));
}

TEST(ShowMessage, GoesToTheInstalledSinkAndTheDefaultComesBack) {
  std::vector<std::string> seen;
  // SetMessageSink returns the sink it replaces; restoring it at 725 matters because the stderr
  // check at 732 relies on the default sink being back.
  auto previous = SetMessageSink([&](const std::string& text) { seen.push_back(text); });
  ShowMessage("hello");
  // An int64 arrives as decimal text, and the string_view keeps its embedded NUL, giving three
  // bytes.
  ShowMessage(std::int64_t{-42});
  ShowMessage(std::string_view("a\0b", 3));
  SetMessageSink(previous);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0], "hello");
  EXPECT_EQ(seen[1], "-42");
  EXPECT_EQ(seen[2], std::string("a\0b", 3));

  ::testing::internal::CaptureStderr();
  ShowMessage("to stderr");
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("to stderr"), std::string::npos);
}

TEST(ShowMessage, SinkMayBeSwappedWhileOtherThreadsShowMessages) {
  std::atomic<int> shown{0};
  auto previous = SetMessageSink([&](const std::string&) { ++shown; });
  std::vector<std::thread> threads;
  for (int t = 0; t < 2; ++t)
    threads.emplace_back([] {
      for (int i = 0; i < 200; ++i) ShowMessage(std::int64_t{i});
    });
  // Every replacement sink also increments shown, so 2 threads × 200 messages give 400 whichever
  // sink each message reaches; a lost or doubled message during a swap changes the count.
  for (int i = 0; i < 50; ++i) SetMessageSink([&](const std::string&) { ++shown; });
  for (auto& t : threads) t.join();
  SetMessageSink(previous);
  EXPECT_EQ(shown.load(), 400);
}

TEST(LogText, CreatesTheFileThenAppendsOneLinePerCall) {
  std::string pattern = (std::filesystem::temp_directory_path() / "errors_test_XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place, so pattern becomes the new directory's name.
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const std::filesystem::path dir = pattern;
  const auto file = (dir / "log.txt").string();

  // The first call creates the file; each call appends its text and a newline, as the read-back
  // below shows.
  EXPECT_TRUE(LogText(file, "first"));
  EXPECT_TRUE(LogText(file, "\xcf\xf0\xe8\xe2\xe5\xf2"));  // 8-bit text kept as bytes
  std::ifstream in(file, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  EXPECT_EQ(all.str(), "first\n\xcf\xf0\xe8\xe2\xe5\xf2\n");

  // LogText returns false when the path is a directory or its parent folder does not exist; it
  // creates no folders.
  EXPECT_FALSE(LogText(dir.string(), "a directory is not a file"));
  EXPECT_FALSE(LogText((dir / "missing" / "log.txt").string(), "no such folder"));
  std::filesystem::remove_all(dir);
}

}  // namespace
