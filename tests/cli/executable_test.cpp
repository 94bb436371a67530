// The built executable, run as a user would on a machine without a display.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/child_command.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

struct Outcome {
  int exitCode = -1;  // the signal's number + 128 when killed
  std::string out;
  std::string err;
};

std::string ReadAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class ExecutableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::ofstream(dir_ / "pelnorICQ.txt", std::ios::binary) << "Q hi\r\nA hello\r\n";
  }

  // Runs the executable in the test's folder (or `folder`) with no display in
  // its environment, plus `env` ("NAME=value" each), and `input` on its
  // standard input.
  Outcome Run(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
              const std::string& input = "", const fs::path& folder = {}) const {
    const pelnor::testing::ChildCommand command(PELNOR_EXECUTABLE, args, env);

    const std::string outFile = (dir_ / "stdout").string();
    const std::string errFile = (dir_ / "stderr").string();
    const std::string inFile = (dir_ / "stdin").string();
    std::ofstream(inFile, std::ios::binary) << input;
    const std::string workDir = folder.empty() ? dir_.string() : folder.string();
    const pid_t child = fork();
    if (child == 0) {
      const int out = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int in = open(inFile.c_str(), O_RDONLY);
      if (out < 0 || err < 0 || in < 0 || chdir(workDir.c_str()) != 0) _exit(126);
      dup2(in, 0);
      dup2(out, 1);
      dup2(err, 2);
      execve(command.Path(), command.Argv(), command.Envp());
      _exit(127);
    }
    Outcome outcome;
    if (child < 0) {
      ADD_FAILURE() << "fork: " << std::strerror(errno);
      return outcome;
    }
    // A generous bound: a hung executable fails the test instead of hanging it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    int status = 0;
    while (waitpid(child, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << "the executable did not end";
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    outcome.out = ReadAll(outFile);
    outcome.err = ReadAll(errFile);
    return outcome;
  }

  const pelnor::testing::TempDir temp_;
  const fs::path dir_ = temp_.path();
};

bool ListsEveryMode(const std::string& usage) {
  for (const char* mode :
       {"использование: pelnor ", "pelnor --chat [--brain ФАЙЛ]", "pelnor --screenshot ПАПКА",
        "pelnor --headless --settings ФАЙЛ [--brain ФАЙЛ] [--server ХОСТ[:ПОРТ]]",
        "pelnor --version", "pelnor --help"}) {
    if (usage.find(mode) == std::string::npos) return false;
  }
  return true;
}

// The time before a line of the bot's own, shown as "@ ".
std::string Marked(const std::string& out) {
  static const std::regex stamp("(^|\n)\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d ");
  return std::regex_replace(out, stamp, "$1@ ");
}

TEST_F(ExecutableTest, VersionSaysTheVersion) {
  const Outcome version = Run({"--version"});
  EXPECT_EQ(version.exitCode, 0) << version.err;
  EXPECT_EQ(version.out, "pelnor 0.1\n");
  EXPECT_EQ(version.err, "");
}

// Control characters of the input and of the brain reach the terminal marked,
// on one line each, as in every log.
TEST_F(ExecutableTest, TheChatMarksControlCharacters) {
  std::ofstream(dir_ / "brain.txt", std::ios::binary) << "Q hi\r\nA he\x1b]0;x\x07llo\r\n";
  const Outcome chat = Run({"--chat", "--brain", "brain.txt"}, {}, "hi\x1b[2J\rthere\n");
  EXPECT_EQ(chat.exitCode, 0) << chat.err;
  EXPECT_EQ(chat.out, "hi¤[2J¶there\nQ hi\nhi¤[2J¶there\nhe¤]0;x¤llo\n");
}

TEST_F(ExecutableTest, HelpPrintsEveryModeAndEveryOptionAndSucceeds) {
  const Outcome help = Run({"--help"});
  EXPECT_EQ(help.exitCode, 0) << help.err;
  EXPECT_TRUE(ListsEveryMode(help.out)) << help.out;
  for (const char* option :
       {"--settings ФАЙЛ", "--brain ФАЙЛ", "--server ХОСТ[:ПОРТ]", "--explain", "--missed ФАЙЛ",
        "--threshold N", "--replies-per-minute N", "--loop-guard СЕКУНДЫ",
        "--loop-pause СЕКУНДЫ", "--reply-in-sender-form", "--reconnect-tick-ms N"}) {
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
  }
  EXPECT_EQ(help.err, "");
}

TEST_F(ExecutableTest, BadArgumentsPrintTheUsageAndExitWithTwo) {
  // Each with what the first line of the error names.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"--bogus"}, "«--bogus»"},
      {{"bogus"}, "«bogus»"},
      {{"--screenshot"}, "--screenshot"},
      {{"--screenshot", "a", "b"}, "--screenshot"},
      {{"--chat", "--bogus"}, "«--bogus»"},
      {{"--chat", "--brain"}, "--brain"},
      {{"--help", "--bogus"}, "--help"},
      {{"--version", "--bogus"}, "--version"},
      {{"--headless"}, "--settings"},  // the settings file is required
      {{"--headless", "--settings"}, "--settings"},
      {{"--headless", "--settings", "a.cfg", "--bogus"}, "«--bogus»"},
      {{"--headless", "--settings", "a.cfg", "--settings", "b.cfg"}, "--settings"},
      {{"--headless", "--settings", "a.cfg", "--server", ""}, "--server"},
      {{"--headless", "--settings", "a.cfg", "--server", "host:0"}, "«host:0»"},
      {{"--headless", "--settings", "a.cfg", "--server", "host:65536"}, "«host:65536»"},
      {{"--headless", "--settings", "a.cfg", "--server", "host:port"}, "«host:port»"},
      {{"--headless", "--settings", "a.cfg", "--server", ":5190"}, "«:5190»"},
      {{"--headless", "--settings", "a.cfg", "--server", "[::1"}, "«[::1»"},
      {{"--headless", "--settings", "a.cfg", "--reconnect-tick-ms", "0"}, "--reconnect-tick-ms"},
      {{"--headless", "--settings", "a.cfg", "--reconnect-tick-ms", "10x"}, "«10x»"},
  };
  for (const auto& [args, named] : cases) {
    std::string line;
    for (const auto& arg : args) line += " " + arg;
    SCOPED_TRACE(line);
    const Outcome bad = Run(args);
    EXPECT_EQ(bad.exitCode, 2) << bad.err;
    EXPECT_TRUE(ListsEveryMode(bad.err)) << bad.err;
    const std::string first = bad.err.substr(0, bad.err.find('\n'));
    EXPECT_EQ(first.rfind("pelnor: ", 0), 0u) << first;
    EXPECT_NE(first.find(named), std::string::npos) << first;
    // Said in Russian, as everything else the operator reads.
    EXPECT_NE(first.find_first_of("\xD0\xD1"), std::string::npos) << first;
    EXPECT_EQ(bad.out, "");
  }
}

TEST_F(ExecutableTest, ScreenshotDrawsOffscreenByItself) {
  const Outcome shot = Run({"--screenshot", "shots"});
  EXPECT_EQ(shot.exitCode, 0) << shot.err;
  for (const char* name : {"settings.png", "main.png", "editor.png"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(ReadAll(dir_ / "shots" / name).substr(0, 8), "\x89PNG\r\n\x1a\n");
  }
}

// Without a window nothing could be corrected later, so the headless mode refuses
// what cannot work at start, says why and ends with 1, before any connection.
TEST_F(ExecutableTest, HeadlessRefusesUnusableSettingsAndBrainAtStart) {
  const std::string good =
      "Tuglin\r\npw\r\n1001\r\n5190\r\n0\r\nh\r\np\r\nu\r\npp\r\n0\r\n127.0.0.1\r\n";
  std::ofstream(dir_ / "good.cfg", std::ios::binary) << good;
  std::ofstream(dir_ / "short.cfg", std::ios::binary) << "Tuglin\r\npw\r\n1001\r\n5190\r\n";
  std::ofstream(dir_ / "uin.cfg", std::ios::binary)
      << "Tuglin\r\npw\r\nabc\r\n5190\r\n0\r\nh\r\np\r\nu\r\npp\r\n0\r\n";
  std::ofstream(dir_ / "type.cfg", std::ios::binary)
      << "Tuglin\r\npw\r\n1001\r\n5190\r\nx\r\nh\r\np\r\nu\r\npp\r\n0\r\n";
  std::ofstream(dir_ / "host.cfg", std::ios::binary)
      << "Tuglin\r\npw\r\n1001\r\n5190\r\n1\r\n\r\n1080\r\nu\r\npp\r\n0\r\n";
  std::ofstream(dir_ / "port.cfg", std::ios::binary)
      << "Tuglin\r\npw\r\n1001\r\n99999\r\n0\r\nh\r\np\r\nu\r\npp\r\n0\r\n";
  fs::create_directory(dir_ / "folder");
  struct Row {
    std::vector<std::string> args;
    std::string message;
    int code = 1;
  };
  const std::string noBrain = "pelnor: Мозги «missing.txt»: файла нет (рабочая папка: " +
                              dir_.string() + "); бот не запущен\n";
  const std::vector<Row> rows = {
      {{"--settings", "missing.cfg"},
       "pelnor: не удаётся прочитать файл настроек missing.cfg: файла нет\n"},
      {{"--settings", "folder"},
       "pelnor: не удаётся прочитать файл настроек folder: это папка, а не файл\n"},
      {{"--settings", "short.cfg"},
       "pelnor: файл настроек short.cfg: нет значения или не число: тип прокси, адрес прокси, "
       "порт прокси, пользователь прокси, пароль прокси, Secured\n"},
      // One field for the file's wording; every field and its line: the driver's tests.
      {{"--settings", "uin.cfg"},
       "pelnor: файл настроек uin.cfg, строка 3: Поле «UIN»: «abc» — не число от 1 до "
       "4294967295\n"},
      {{"--settings", "type.cfg"},
       "pelnor: файл настроек type.cfg: нет значения или не число: тип прокси\n"},
      // The proxy's host is checked only once a proxy is chosen.
      {{"--settings", "host.cfg"},
       "pelnor: файл настроек host.cfg, строка 6: Поле «Proxy» пусто: нужно имя или адрес "
       "прокси-сервера\n"},
      // The port given with --server replaces the file's, so it is the one checked.
      {{"--settings", "port.cfg", "--server", "127.0.0.1:5190", "--brain", "missing.txt"},
       noBrain, 4},
      {{"--settings", "uin.cfg", "--server", "127.0.0.1:5190"},
       "pelnor: файл настроек uin.cfg, строка 3: Поле «UIN»: «abc» — не число от 1 до "
       "4294967295\n"},
      {{"--settings", "good.cfg", "--brain", "missing.txt"}, noBrain, 4},
  };
  for (const Row& row : rows) {
    std::vector<std::string> args = {"--headless"};
    args.insert(args.end(), row.args.begin(), row.args.end());
    SCOPED_TRACE(row.args[1]);
    const Outcome bad = Run(args);
    EXPECT_EQ(bad.exitCode, row.code) << bad.err;
    EXPECT_EQ(bad.err, row.message);
    EXPECT_EQ(bad.out, "");
  }
  // The terminal chat refuses the same brain with the same code.
  const Outcome chat = Run({"--chat", "--brain", "missing.txt"});
  EXPECT_EQ(chat.exitCode, 4) << chat.err;
  EXPECT_EQ(chat.err, "Мозги «missing.txt»: файла нет\n");
  EXPECT_EQ(chat.out, "");
}

// Started where there is no brain, as from the desktop menu in a new home: the
// first run copies the sample that comes with the program into the user's data
// folder and answers from it; the next run answers from the copy.
TEST_F(ExecutableTest, TheFirstChatCopiesTheSampleAndTheNextOneUsesTheCopy) {
  const char* top = std::getenv("PELNOR_SOURCE_DIR");
  if (top == nullptr) GTEST_SKIP() << "PELNOR_SOURCE_DIR not set";
  // The sample where a system's data folders hold it (XDG_DATA_DIRS), as the
  // package puts it under /usr/share; the build tree has none beside the
  // executable.
  const fs::path share = dir_ / "share";
  fs::create_directories(share / "pelnor");
  fs::copy_file(fs::path(top) / "pelnorICQ.txt", share / "pelnor/pelnorICQ.txt");
  const std::string sample = ReadAll(share / "pelnor/pelnorICQ.txt");
  const fs::path home = dir_ / "home";
  const fs::path work = dir_ / "work";
  fs::create_directories(home);
  fs::create_directories(work);
  const std::vector<std::string> env = {"HOME=" + home.string(), "XDG_DATA_HOME=",
                                        "XDG_DATA_DIRS=" + share.string()};
  const fs::path copy = home / ".local/share/pelnor/pelnorICQ.txt";

  const Outcome first = Run({"--chat"}, env, "привет\n", work);
  EXPECT_EQ(first.exitCode, 0) << first.err;
  EXPECT_EQ(Marked(first.err), "@ Первый запуск: образец мозгов «" +
                           (share / "pelnor/pelnorICQ.txt").string() + "» скопирован в «" +
                           copy.string() + "»\n");
  EXPECT_EQ(first.out.substr(0, first.out.find('\n', first.out.find('\n') + 1) + 1),
            "привет\nQ привет\n");
  EXPECT_EQ(ReadAll(copy), sample);
  EXPECT_TRUE(fs::is_empty(work));

  std::ofstream(copy, std::ios::binary | std::ios::trunc)
      << "Q \xEF\xF0\xE8\xE2\xE5\xF2\r\nA \xEA\xEE\xEF\xE8\xFF\r\n";  // "привет", "копия"
  const Outcome second = Run({"--chat"}, env, "привет\n", work);
  EXPECT_EQ(second.exitCode, 0) << second.err;
  EXPECT_EQ(Marked(second.err), "@ Мозги из «" + copy.string() + "»\n");

  // A copy that is refused is said, and not claimed as the brain's origin.
  std::ofstream(copy, std::ios::binary | std::ios::trunc) << "";
  const Outcome refused = Run({"--chat"}, env, "", work);
  EXPECT_EQ(refused.err, "Мозги «" + copy.string() + "»: файл пуст\n");
  EXPECT_EQ(second.out, "привет\nQ привет\nпривет\nкопия\n");

  // Nowhere a brain: said once, and every line is told why it gets no answer.
  fs::remove(copy);
  fs::remove(share / "pelnor/pelnorICQ.txt");
  const Outcome none = Run({"--chat"}, env, "привет\n", work);
  EXPECT_EQ(none.exitCode, 0) << none.err;
  EXPECT_EQ(none.err, "Мозги не найдены: нет «pelnorICQ.txt» ни в рабочей папке, ни в «" +
                          (home / ".local/share/pelnor").string() +
                          "», и нет образца мозгов, который ставится с программой\n");
  EXPECT_EQ(Marked(none.out),
            "привет\n@ Без ответа: в мозгах нет вопросов — укажите файл мозгов: pelnor --chat "
            "--brain ФАЙЛ\n");
}

// The tests' hooks are in the tests' copy of the executable only: the one that
// is installed knows nothing of them, and SIGUSR1 keeps its default there.
TEST_F(ExecutableTest, TheInstalledExecutableHasNoTestHook) {
  const std::string hook = "PELNOR_TEST_STALL_FIFO";
  EXPECT_EQ(ReadAll(PELNOR_EXECUTABLE).find(hook), std::string::npos);
  EXPECT_NE(ReadAll(PELNOR_TEST_EXECUTABLE).find(hook), std::string::npos);
}

TEST_F(ExecutableTest, WindowsWithoutADisplaySaySoInsteadOfAborting) {
  const Outcome windows = Run({});
  EXPECT_EQ(windows.exitCode, 1) << windows.err;
  EXPECT_EQ(windows.err.substr(0, windows.err.find('\n')),
            "pelnor: нет дисплея, на котором открыть окно (DISPLAY не задан)");
}

}  // namespace
