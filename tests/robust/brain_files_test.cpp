// Brain files under faults: a save killed at random moments leaves the old file
// or the new one, whole; and files with zero bytes, a 10 MB line, no line break
// at all or only CRs load without harm and save back what was loaded.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/core/bot.h"
#include "app/core/brain_file.h"
#include "app/core/file_io.h"
#include "brain_save_child.h"
#include "support/temp_dir.h"

namespace pelnor::testing {
namespace {

using Clock = std::chrono::steady_clock;
using Lines = std::vector<std::string>;

// Starts this executable as a saving child.
pid_t StartSave(const std::string& path, int lines, int length) {
  const std::string count = std::to_string(lines), size = std::to_string(length);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::execl("/proc/self/exe", "test_robust", kSaveBrainFlag, path.c_str(), count.c_str(),
            size.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  return pid;
}

int Wait(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

TEST(BrainSave, KilledAtRandomMomentsLeavesTheOldOrTheNewFileWhole) {
  TempDir dir;
  const std::string path = dir.File("brain.txt");
  constexpr int kLength = 100;
  // Saves alternate between two brains of about 1 MB that differ in every line.
  const int sizes[2] = {10'000, 10'001};
  const std::string bytes[2] = {JoinBrainText(ChildBrain(sizes[0], kLength)),
                                JoinBrainText(ChildBrain(sizes[1], kLength))};

  // A whole save, start to end, gives the span that the kills fall into.
  const auto start = Clock::now();
  ASSERT_EQ(Wait(StartSave(path, sizes[0], kLength)), 0);
  const auto span = Clock::now() - start;
  ASSERT_EQ(ReadWholeFile(path), bytes[0]);

  std::mt19937 random(20261212);
  int current = 0, replaced = 0, kept = 0;
  for (int round = 0; round < 100; ++round) {
    const int next = 1 - current;
    const pid_t child = StartSave(path, sizes[next], kLength);
    ASSERT_GT(child, 0);
    std::this_thread::sleep_for(std::uniform_real_distribution<double>(0, 1.2)(random) * span);
    ::kill(child, SIGKILL);
    Wait(child);
    const std::optional<std::string> now = ReadWholeFile(path);
    ASSERT_TRUE(now.has_value());
    if (*now == bytes[next]) {
      current = next;
      ++replaced;
    } else {
      ASSERT_TRUE(*now == bytes[current])
          << "round " << round << ": a file of " << now->size() << " bytes, neither brain whole";
      ++kept;
    }
  }
  std::printf("killed saves: %d left the old brain, %d had replaced it\n", kept, replaced);
  // The kills fell both before and after the moment of replacement.
  EXPECT_GT(kept, 0);
  EXPECT_GT(replaced, 0);
  // What a killed save leaves behind is its temporary file, never the brain's name.
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(name == "brain.txt" || name.rfind("brain.txt.tmp-", 0) == 0) << name;
  }
}

class NullView final : public BotView {
 public:
  void AppendLog(const std::string& line) override { log.push_back(line); }
  void ShowScore(int) override {}
  void ShowLineCount(int32_t) override {}
  std::string QuestionEdit() const override { return {}; }
  void SetQuestionEdit(const std::string&) override {}
  std::string AnswerEdit() const override { return {}; }
  void SetAnswerEdit(const std::string&) override {}
  std::vector<std::string> log;
};

struct OddFile {
  const char* name;
  std::string bytes;
  Lines lines;  // as the format's rules read them
};

std::vector<OddFile> OddFiles() {
  const std::string longLine(10 * 1024 * 1024, 'x');
  const std::string unbroken(1024 * 1024, 'y');
  return {
      {"zero bytes", std::string("Q a\r\nA b\0c\r\nQ d\r\n\0\0A e", 21), {"Q a", "A b"}},
      {"zero byte first", std::string("\0Q a\r\nA b\r\n", 11), {}},
      {"a 10 MB line",
       "Q hi\r\nA " + longLine + "\r\nQ " + longLine,
       {"Q hi", "A " + longLine, "Q " + longLine}},
      {"no line break at all", "Q " + unbroken, {"Q " + unbroken}},
      {"only CRs", "Q hi\rA one\r\rA two\r", {"Q hi", "A one", "", "A two"}},
      {"CRs alone", "\r\r\r", {"", "", ""}},
  };
}

TEST(OddBrainFiles, LoadWithoutHarmAndSaveBackWhatWasLoaded) {
  TempDir dir;
  for (const OddFile& file : OddFiles()) {
    SCOPED_TRACE(file.name);
    const std::string path = dir.File("odd.txt");
    const std::string saved = dir.File("saved.txt");
    std::ofstream(path, std::ios::binary) << file.bytes;

    NullView view;
    Bot bot(view);
    bot.LoadBrain(path);
    EXPECT_EQ(bot.brain().Lines(), file.lines);
    bot.SaveBrain(saved);
    EXPECT_EQ(ReadWholeFile(saved), JoinBrainText(file.lines));
    Brain again;
    LoadBrainFile(saved, again);
    EXPECT_EQ(again.Lines(), file.lines);

    // The bot still answers from such a brain (or, empty, says why it cannot).
    if (file.lines.size() < 2 || file.bytes.size() > 2 * 1024 * 1024) continue;
    EXPECT_NO_THROW(bot.AnswerMessage("hi", "123", false));
  }
}

}  // namespace
}  // namespace pelnor::testing
