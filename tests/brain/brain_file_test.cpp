/*
 * Tests reading, splitting and writing brain text files. SplitBrainText and the incremental
 * BrainTextSplitter must agree on how CR, LF, CR LF and zero bytes divide bytes into lines,
 * wherever the input is cut. LoadBrainFile must rebuild the question index, and must leave the
 * brain as it was when it throws. WriteBrainFile must end every line with CR LF and, when it
 * fails, keep the old file and leave no extra entry in the directory. FileSizeLimit lowers
 * RLIMIT_FSIZE for its own lifetime so that a write fails part-way.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "app/core/bot_error.h"
#include "app/brain/brain_file.h"
#include "app/brain/brain_text.h"
#include "app/brain/line_kind.h"
#include "fake_view.h"
#include "icq/codec/codepage.h"
#include "support/temp_dir.h"

namespace pelnor {
namespace {

using testing::Cp;
using testing::ReadBytes;
using testing::TempDir;
using testing::WriteBytes;
using Lines = std::vector<std::string>;

// Each case pairs raw bytes with the expected lines. CR, LF or CR LF each end one line, and a
// trailing break adds no empty line. Empty input gives no lines, and bytes above 0x7F pass through
// unchanged.
TEST(BrainText, LineBreaksAndTheZeroByte) {
  const struct {
    std::string bytes;
    Lines lines;
  } cases[] = {
      {"Q hi\rA one\nA two", {"Q hi", "A one", "A two"}},
      {"x\r\n", {"x"}},
      {"x\r\n\r\ny", {"x", "", "y"}},
      {"x\n\ry", {"x", "", "y"}},  // LF CR is two breaks
      {"\r\n", {""}},
      {"", {}},
      // A zero byte is a blank: the lines after it stay.
      {std::string("a\nb\0c\nd", 7), {"a", "b c", "d"}},
      {std::string("\0abc\0", 5), {" abc "}},
      {"\xC0\xFF\x98 \r\r", {"\xC0\xFF\x98 ", ""}},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitBrainText(c.bytes), c.lines) << c.bytes;
}

// Builds heads of every length from 0 to 39 out of a repeating four-byte pattern, so each break
// style follows every kind of near-miss byte at every length.
TEST(BrainText, BreaksAtEveryOffset) {
  // Bytes that differ from CR and LF in one bit only must not break a line.
  for (std::size_t k = 0; k < 40; ++k) {
    std::string head;
    for (std::size_t i = 0; i < k; ++i) head += "x\x8A\x8D\x0B"[i % 4];
    for (const char* brk : {"\r\n", "\n", "\r"}) {
      // Each break style must give exactly two lines: the head, then the head followed by y.
      EXPECT_EQ(SplitBrainText(head + brk + head + "y"), Lines({head, head + "y"})) << k;
    }
  }
}

// Whatever the piece sizes, the incremental splitter must give the same lines and line-end style
// as the one-shot split.
TEST(BrainText, PiecesSplitAnywhereGiveTheSameLines) {
  const std::string texts[] = {"Q hi\r\nA one\r\nA two\r\n",
                               "a\rb\nc\r\n\r\nd\n\re",
                               "x\r",
                               "\r\n\r\n",
                               std::string("long line ") + std::string(100, 'z') + "\r\nend",
                               std::string("ab\r\ncd\0ef\r\ngh", 14),
                               "no break at all",
                               "lf\nonly\n"};
  // A fixed seed makes any failing round repeat.
  std::mt19937 rng(3);
  for (const auto& text : texts) {
    // The reference lines come from the one-shot split. The expected end is kLf only for a text
    // that has an LF and no CR. A text with any CR, or with no break at all, reports kCrLf.
    const Lines whole = SplitBrainText(text);
    // A CR LF split between two pieces is still one, and still not an LF alone.
    const LineEnd ends = text.find('\r') == std::string::npos && text.find('\n') != std::string::npos
                             ? LineEnd::kLf
                             : LineEnd::kCrLf;
    // Fifty rounds per text. The last piece may reach past the end; substr clamps it, and the loop
    // ends once at passes the size.
    for (int round = 0; round < 50; ++round) {
      BrainTextSplitter splitter;
      std::size_t at = 0;
      while (at < text.size()) {
        const std::size_t n = round == 0 ? 1 : 1 + rng() % 9;  // byte by byte first
        splitter.Feed(std::string_view(text).substr(at, n));
        at += n;
      }
      // Finish must also yield the last line when the text does not end in a break.
      ASSERT_EQ(splitter.Finish(), whole) << text << " round " << round;
      ASSERT_EQ(splitter.Ends(), ends) << text << " round " << round;
    }
  }
}

// With 30000 lines, the file spans several read pieces. Every third line is a question whose
// length changes with i % 97, so questions fall across piece boundaries.
TEST(BrainFile, LoadingBuildsTheQuestionIndex) {
  TempDir dir;
  const auto path = dir.File("b.txt");
  // Several read pieces, with questions across piece boundaries.
  Lines lines;
  for (int i = 0; i < 30000; ++i)
    lines.push_back(i % 3 == 0
                        ? "Q \xC0\xC1 question " + std::to_string(i) + std::string(i % 97, 'x')
                        : "A answer");
  lines.push_back("q not a question");
  WriteBrainFile(path, lines);
  Brain brain;
  // Filling the brain first checks that loading replaces its lines and index rather than adding to
  // them.
  brain.Assign({"Q old"});
  LoadBrainFile(path, brain);
  ASSERT_EQ(brain.Lines(), lines);
  std::vector<int32_t> questions;
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (IsQuestionLine(lines[i])) questions.push_back(static_cast<int32_t>(i));
  ASSERT_EQ(brain.QuestionLines(), questions);
  // Spot-checks every 997th question: the index holds each question's bytes folded by foldCase one
  // byte at a time.
  for (std::size_t k = 0; k < questions.size(); k += 997) {
    const std::string& line = lines[static_cast<std::size_t>(questions[k])];
    std::string folded;
    for (char c : line)
      folded += static_cast<char>(icq::codepage::foldCase(static_cast<unsigned char>(c)));
    EXPECT_EQ(brain.Questions().Folded(k), folded);
  }
  // A failed load leaves the brain and its index as they were.
  EXPECT_THROW(LoadBrainFile(dir.File("missing"), brain), BotError);
  EXPECT_THROW(LoadBrainFile(dir.path().string(), brain), BotError);
  EXPECT_EQ(brain.Lines(), lines);
  EXPECT_EQ(brain.QuestionLines(), questions);
}

TEST(BrainFile, RoundTripWritesCrLfAfterEveryLine) {
  TempDir dir;
  const auto path = dir.File("b.txt");
  WriteBytes(path, "Q hi\rA one\nA two");
  // Reading uses the same splitting rules as SplitBrainText, whatever the file's mix of breaks.
  const Lines lines = ReadBrainFile(path);
  EXPECT_EQ(lines, Lines({"Q hi", "A one", "A two"}));
  WriteBrainFile(path, lines);
  EXPECT_EQ(ReadBytes(path), "Q hi\r\nA one\r\nA two\r\n");
  // Writing no lines gives an empty file, not a lone CR LF.
  WriteBrainFile(path, {});
  EXPECT_EQ(ReadBytes(path), "");
}

TEST(BrainFile, ErrorsNameTheFile) {
  TempDir dir;
  const auto missing = dir.File("missing.txt");
  // The message shows the path inside the guillemets of the Windows-1251 text that Cp builds.
  try {
    ReadBrainFile(missing);
    FAIL();
  } catch (const BotError& e) {
    EXPECT_EQ(std::string(e.what()), Cp("Мозги «") + missing + Cp("»: файла нет"));
  }
  EXPECT_THROW(ReadBrainFile(dir.path().string()), BotError);  // a directory
  // The path lies under directories that do not exist, so the file cannot be created.
  const auto bad = dir.File("no/such/dir/b.txt");
  try {
    WriteBrainFile(bad, {"x"});
    FAIL();
  } catch (const BotError& e) {
    EXPECT_EQ(std::string(e.what()), Cp("Не удаётся записать файл «") + bad + Cp("»"));
  }
}

// Fails the write half-way, as a full disk would; unlike permissions, a file-size
// limit binds root too, so this runs in CI.
class FileSizeLimit {
 public:
  // Saves the current limits and ignores SIGXFSZ, so that going past the limit makes the write
  // fail with an error instead of ending the process. Only the soft limit is lowered.
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  // Restores the saved limits and the previous SIGXFSZ handler.
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, oldHandler_);
  }

 private:
  rlimit saved_{};
  void (*oldHandler_)(int) = nullptr;
};

// The 64-byte limit makes a 1000-byte line fail part-way. The limit ends with the inner block, so
// the reads afterwards are not limited.
TEST(BrainFile, FailedSaveKeepsTheOldFileAndLeavesNoTemporary) {
  TempDir dir;
  const auto path = dir.File("b.txt");
  WriteBrainFile(path, {"old"});
  {
    FileSizeLimit limit(64);
    EXPECT_THROW(WriteBrainFile(path, {std::string(1000, 'n')}), BotError);
  }
  EXPECT_EQ(ReadBytes(path), "old\r\n");
  // A single directory entry shows that no temporary file is left beside the target.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

// The target path is a non-empty directory, so replacing it fails. The directory and its contents
// survive, and no new entry appears.
TEST(BrainFile, FailedRenameLeavesNoTemporary) {
  TempDir dir;
  const auto path = dir.File("taken");
  std::filesystem::create_directories(path + "/inside");
  EXPECT_THROW(WriteBrainFile(path, {"x"}), BotError);
  EXPECT_TRUE(std::filesystem::is_directory(path + "/inside"));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

// A save through a symlink replaces the file the link points to and keeps the link itself. The
// target's owner-only permissions survive the save.
TEST(BrainFile, SaveReplacesThroughASymlinkAndKeepsPermissions) {
  TempDir dir;
  const auto target = dir.File("real.txt");
  const auto link = dir.File("link.txt");
  WriteBrainFile(target, {"old"});
  std::filesystem::permissions(
      target, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  std::filesystem::create_symlink(target, link);
  WriteBrainFile(link, {"new"});
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(ReadBytes(target), "new\r\n");
  // Masking with perms::all compares only the read, write and execute bits.
  EXPECT_EQ(std::filesystem::status(target).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

}  // namespace
}  // namespace pelnor
