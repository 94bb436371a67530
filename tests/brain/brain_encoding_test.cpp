#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/core/bot_error.h"
#include "app/brain/brain.h"
#include "app/brain/brain_file.h"
#include "support/oscar_text.h"
#include "support/temp_dir.h"

namespace pelnor {
namespace {

using testing::ReadBytes;
using testing::TempDir;
using testing::WriteBytes;

std::string Cp(const char* utf8) {
  return testing::oscar::Utf8ToCp1251(utf8);
}

// Every encoding with every kind of line end. A file of CR LF, or of LF alone,
// comes back byte for byte after a load and a save; one of lone CRs, or of
// several kinds, comes back with CR LF. The brain holds Windows-1251 meanwhile.
TEST(BrainEncoding, LoadAndSaveKeepTheEncodingAndTheLineEnds) {
  const std::string bom = "\xEF\xBB\xBF";
  const std::vector<std::string> utf8 = {"Q Привет, как дела?", "A Хорошо — «спасибо» №1", "",
                                         "Q hi"};
  std::vector<std::string> cp1251;
  for (const std::string& line : utf8) cp1251.push_back(Cp(line.c_str()));
  const struct {
    const char* name;
    std::vector<std::string> lines;  // the file's, without their ends
    BrainEncoding encoding;
    std::string firstLine;  // as the brain holds it
  } encodings[] = {
      {"utf-8 with bom", {bom + utf8[0], utf8[1], utf8[2], utf8[3]}, BrainEncoding::kUtf8Bom,
       Cp("Q Привет, как дела?")},
      {"utf-8", utf8, BrainEncoding::kUtf8, Cp("Q Привет, как дела?")},
      {"windows-1251", cp1251, BrainEncoding::kWindows1251, Cp("Q Привет, как дела?")},
      // Well-formed UTF-8 ("Ũ"), but "ЕЁ" reads better.
      {"windows-1251 that is valid utf-8", {"Q \xC5\xA8", "A ok"}, BrainEncoding::kWindows1251,
       "Q \xC5\xA8"},
      {"ascii", {"Q hi", "A yo"}, BrainEncoding::kWindows1251, "Q hi"},
      // A line that is valid UTF-8 beside ordinary Windows-1251 lines.
      {"windows-1251 with a line that is valid utf-8", {Cp("Q ") + "\xC5\xA8", Cp("A Ага")},
       BrainEncoding::kWindows1251, "Q \xC5\xA8"},
  };
  const struct {
    const char* name;
    std::vector<const char*> ends;  // of line 1, 2, ..., the last repeated
    bool kept;
  } endings[] = {
      {"CR LF", {"\r\n"}, true},
      {"LF", {"\n"}, true},
      {"CR", {"\r"}, false},
      {"CR LF and LF", {"\r\n", "\n"}, false},
      {"LF and CR", {"\n", "\r"}, false},
  };
  const auto join = [](const std::vector<std::string>& lines, std::vector<const char*> ends) {
    std::string bytes;
    for (std::size_t i = 0; i < lines.size(); ++i)
      bytes += lines[i] + ends[std::min(i, ends.size() - 1)];
    return bytes;
  };
  TempDir dir;
  for (const auto& e : encodings) {
    for (const auto& ending : endings) {
      SCOPED_TRACE(std::string(e.name) + ", " + ending.name);
      const std::string bytes = join(e.lines, ending.ends);
      WriteBytes(dir.File("in.txt"), bytes);
      Brain brain;
      LoadBrainFile(dir.File("in.txt"), brain);
      EXPECT_EQ(brain.Encoding(), e.encoding);
      EXPECT_FALSE(brain.Changed());
      ASSERT_EQ(brain.Count(), static_cast<int32_t>(e.lines.size()));
      EXPECT_EQ(brain.Get(0), e.firstLine);
      // The selection's index is built on the converted lines.
      EXPECT_EQ(brain.QuestionLines().front(), 0);
      WriteBrainFile(dir.File("out.txt"), brain.Lines(), brain.Encoding(), brain.LineEnds());
      EXPECT_EQ(ReadBytes(dir.File("out.txt")), ending.kept ? bytes : join(e.lines, {"\r\n"}));
    }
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
  WriteBrainFile(dir.File("out.txt"), brain.Lines(), brain.Encoding(), brain.LineEnds());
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
