#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/core/bot_error.h"
#include "app/core/brain.h"
#include "app/core/brain_file.h"
#include "icq/codec/codepage.h"
#include "support/temp_dir.h"

namespace pelnor {
namespace {

using testing::ReadBytes;
using testing::TempDir;
using testing::WriteBytes;

std::string Cp(const char* utf8) {
  return icq::codepage::fromUtf8(utf8);
}

// Every kind of file comes back byte for byte after a load and a save, and the
// brain holds it in Windows-1251 meanwhile.
TEST(BrainEncoding, LoadAndSaveGiveTheSameBytes) {
  const std::string bom = "\xEF\xBB\xBF";
  const std::string utf8 = "Q Привет, как дела?\r\nA Хорошо — «спасибо» №1\r\n\r\nQ hi\r\n";
  const std::string cp1251 = Cp("Q Привет, как дела?\r\nA Хорошо — «спасибо» №1\r\n\r\nQ hi\r\n");
  const struct {
    const char* name;
    std::string bytes;
    BrainEncoding encoding;
    std::string firstLine;  // as the brain holds it
  } cases[] = {
      {"utf-8 with bom", bom + utf8, BrainEncoding::kUtf8Bom, Cp("Q Привет, как дела?")},
      {"utf-8", utf8, BrainEncoding::kUtf8, Cp("Q Привет, как дела?")},
      {"windows-1251", cp1251, BrainEncoding::kWindows1251, Cp("Q Привет, как дела?")},
      // Well-formed UTF-8 ("Ũ"), but "ЕЁ" reads better.
      {"windows-1251 that is valid utf-8", "Q \xC5\xA8\r\nA ok\r\n", BrainEncoding::kWindows1251,
       "Q \xC5\xA8"},
      {"ascii", "Q hi\r\nA yo\r\n", BrainEncoding::kWindows1251, "Q hi"},
      // A line that is valid UTF-8 beside ordinary Windows-1251 lines.
      {"windows-1251 with a line that is valid utf-8", Cp("Q ") + "\xC5\xA8\r\n" + Cp("A Ага\r\n"),
       BrainEncoding::kWindows1251, "Q \xC5\xA8"},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes(dir.File("in.txt"), c.bytes);
    Brain brain;
    LoadBrainFile(dir.File("in.txt"), brain);
    EXPECT_EQ(brain.Encoding(), c.encoding);
    ASSERT_GT(brain.Count(), 0);
    EXPECT_EQ(brain.Get(0), c.firstLine);
    // The selection's index is built on the converted lines.
    EXPECT_EQ(brain.QuestionLines().front(), 0);
    WriteBrainFile(dir.File("out.txt"), brain.Lines(), brain.Encoding());
    EXPECT_EQ(ReadBytes(dir.File("out.txt")), c.bytes);
  }
}

TEST(BrainEncoding, SampleBrainStaysWindows1251) {
  const char* top = std::getenv("PELNOR_SOURCE_DIR");
  if (top == nullptr) GTEST_SKIP() << "PELNOR_SOURCE_DIR not set";
  const std::string sample = std::string(top) + "/pelnorICQ.txt";
  TempDir dir;
  Brain brain;
  LoadBrainFile(sample, brain);
  EXPECT_EQ(brain.Encoding(), BrainEncoding::kWindows1251);
  EXPECT_EQ(brain.Lines(), ReadBrainFile(sample));
  WriteBrainFile(dir.File("out.txt"), brain.Lines(), brain.Encoding());
  EXPECT_EQ(ReadBytes(dir.File("out.txt")), ReadBytes(sample));
}

// Nothing is turned into "?": the load is refused, naming the line, and the
// brain stays as it was.
TEST(BrainEncoding, UnreadableCharacterRefusesTheLoadWithItsLine) {
  const struct {
    const char* name;
    std::string bytes;
    std::string says;
  } cases[] = {
      {"outside windows-1251", "Q Привет\r\nA да\r\nA Grüße\r\n",
       Cp("строка 3: символ U+00FC нельзя записать в Windows-1251")},
      {"outside the basic plane", "\xEF\xBB\xBFQ Привет\r\nA 😀\r\n",
       Cp("строка 2: символ U+1F600")},
      {"not utf-8 after a byte-order mark", "\xEF\xBB\xBFQ Привет\r\n\r\nA \xCF\xF0\xE8\r\n",
       Cp("строка 3: байты не в UTF-8")},
      // Without a mark: UTF-8 but for one line is neither guessed nor garbled.
      {"utf-8 with one windows-1251 line",
       "Q Привет\r\nA Здравствуй\r\n" + Cp("A Хорошо\r\n") + "Q Как дела?\r\nA Отлично\r\n",
       Cp("строка 3: байты не в UTF-8, хотя остальной файл в UTF-8")},
      {"utf-8 cut inside its last character", "Q Привет\r\nA Хорош\xD0",
       Cp("строка 2: байты не в UTF-8, хотя остальной файл в UTF-8")},
      {"utf-8 with a stray byte", "Q Привет\r\nA Здрав\xFFствуй\r\n",
       Cp("строка 2: байты не в UTF-8")},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes(dir.File("in.txt"), c.bytes);
    Brain brain;
    brain.Assign({"Q old", "A old"});
    try {
      LoadBrainFile(dir.File("in.txt"), brain);
      ADD_FAILURE() << "loaded";
    } catch (const BotError& e) {
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find("in.txt"), std::string::npos) << e.what();
    }
    EXPECT_EQ(brain.Lines(), (std::vector<std::string>{"Q old", "A old"}));
    EXPECT_EQ(brain.Encoding(), BrainEncoding::kWindows1251);
  }
}

}  // namespace
}  // namespace pelnor
