// Brain files under faults: a save killed at each of its steps leaves the old
// file or the new one, whole; and files with zero bytes, a 10 MB line, no line break
// at all or only CRs load without harm and save back what was loaded.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "app/brain/brain_in_use.h"
#include "app/core/bot_error.h"
#include "app/brain/brain_file.h"
#include "app/core/file_io.h"
#include "brain_save_child.h"
#include "support/temp_dir.h"

namespace pelnor::testing {
namespace {

using Lines = std::vector<std::string>;

// Starts this executable as a saving child; with `stop`, the child holds the
// save at that step and says so on `fd`.
pid_t StartSave(const std::string& path, int lines, int length, int stop = -1, int fd = -1) {
  const std::string count = std::to_string(lines), size = std::to_string(length);
  const std::string step = std::to_string(stop), out = std::to_string(fd);
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (stop < 0) {
      ::execl("/proc/self/exe", "test_robust", kSaveBrainFlag, path.c_str(), count.c_str(),
              size.c_str(), static_cast<char*>(nullptr));
    } else {
      ::execl("/proc/self/exe", "test_robust", kSaveBrainFlag, path.c_str(), count.c_str(),
              size.c_str(), step.c_str(), out.c_str(), static_cast<char*>(nullptr));
    }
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

// Starts a save held at `stop` and kills it there once it has arrived; false when
// the child never got there.
bool KillSaveAt(const std::string& path, int lines, int length, ReplaceStep stop) {
  int fds[2];
  if (::pipe(fds) != 0) return false;
  const pid_t child = StartSave(path, lines, length, static_cast<int>(stop), fds[1]);
  ::close(fds[1]);
  char reached = 0;
  ssize_t n;
  do {
    n = ::read(fds[0], &reached, 1);
  } while (n < 0 && errno == EINTR);
  ::close(fds[0]);
  if (child > 0) {
    ::kill(child, SIGKILL);
    Wait(child);
  }
  return child > 0 && n == 1;
}

TEST(BrainSave, AKilledSaveLeavesTheOldFileBeforeTheRenameAndTheNewOneAfter) {
  TempDir dir;
  const std::string path = dir.File("brain.txt");
  constexpr int kLength = 100;
  // Saves alternate between two brains of about 1 MB that differ in every line.
  const int sizes[2] = {10'000, 10'001};
  std::string bytes[2];
  for (int i = 0; i < 2; ++i) {
    for (const std::string& line : ChildBrain(sizes[i], kLength)) bytes[i] += line + "\r\n";
  }
  ASSERT_EQ(Wait(StartSave(path, sizes[0], kLength)), 0);
  ASSERT_EQ(ReadWholeFile(path), bytes[0]);

  const struct {
    ReplaceStep step;
    const char* name;
    bool replaced;
  } kills[] = {
      {ReplaceStep::kTempCreated, "temporary file created", false},
      {ReplaceStep::kHalfWritten, "half written", false},
      {ReplaceStep::kWritten, "written", false},
      {ReplaceStep::kSynced, "on disk", false},
      {ReplaceStep::kRenamed, "renamed", true},
  };
  int current = 0;
  for (const auto& kill : kills) {
    // Twice, so that each brain is the old one once.
    for (int round = 0; round < 2; ++round) {
      SCOPED_TRACE(std::string(kill.name) + ", round " + std::to_string(round));
      const int next = 1 - current;
      ASSERT_TRUE(KillSaveAt(path, sizes[next], kLength, kill.step));
      const std::optional<std::string> now = ReadWholeFile(path);
      ASSERT_TRUE(now.has_value());
      if (kill.replaced) current = next;
      ASSERT_TRUE(*now == bytes[current]) << "a file of " << now->size() << " bytes";
    }
  }
  // What a killed save leaves behind is its temporary file, never the brain's name.
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(name == "brain.txt" || name.rfind("brain.txt.tmp-", 0) == 0) << name;
  }
}

struct OddFile {
  const char* name;
  std::string bytes;
  Lines lines;  // as the format's rules read them
};

std::vector<OddFile> OddFiles() {
  const std::string longLine(10 * 1024 * 1024, 'x');
  const std::string unbroken(1024 * 1024, 'y');
  return {
      {"zero bytes",
       std::string("Q a\r\nA b\0c\r\nQ d\r\n\0\0A e", 22),
       {"Q a", "A b c", "Q d", "  A e"}},
      {"zero byte first", std::string("\0Q a\r\nA b\r\n", 11), {" Q a", "A b"}},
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

    BrainInUse bot;
    LoadBrainFile(path, bot.brain());
    EXPECT_EQ(bot.brain().Lines(), file.lines);
    bot.Save(saved);
    EXPECT_EQ(ReadWholeFile(saved), JoinBrainText(file.lines));
    Brain again;
    LoadBrainFile(saved, again);
    EXPECT_EQ(again.Lines(), file.lines);

    // "Мозги из текста" takes such a brain when it has a question to answer
    // from, and the bot answers from it; without one it is refused as such.
    BrainInUse loaded;
    if (!bot.CanAnswer()) {
      EXPECT_THROW(loaded.Load(path), BotError);
      EXPECT_EQ(loaded.brain().Count(), 0);
      continue;
    }
    if (file.lines.size() < 2 || file.bytes.size() > 2 * 1024 * 1024) continue;
    loaded.Load(path);
    EXPECT_EQ(loaded.brain().Lines(), file.lines);
    EXPECT_NO_THROW(loaded.Respond("hi"));
  }
}

}  // namespace
}  // namespace pelnor::testing
