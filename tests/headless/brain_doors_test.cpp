// Every way a brain file comes in takes the same files and refuses the same
// ones, for the same reason: the window's start, "Мозги из текста", reading it
// again on SIGHUP, the terminal chat and the headless start, which both end
// with exit code 4 and say why. A refused file leaves the brain that was there.
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/ui/chat_presenter.h"
#include "app/chat/console_chat.h"
#include "app/core/bot_error.h"
#include "app/headless/brain_reload.h"
#include "app/headless/headless_run.h"
#include "brain/fake_view.h"
#include "ui/fake_chat_view.h"
#include "support/oscar_text.h"
#include "support/recording_driver.h"
#include "support/socket_file.h"
#include "support/temp_dir.h"

namespace pelnor {
namespace {

using testing::Cp;
using Lines = std::vector<std::string>;

using ReloadView = testing::RecordingBotView;

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Takes from the calling thread, and from it only, root's power to read what
// the permissions forbid (access() looks at the permitted set, so it goes
// from there too): root then meets the refusal anyone else meets. False when
// the kernel refuses.
bool DropReadOverride() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
  if (::syscall(SYS_capget, &header, data) != 0) return false;
  for (const int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) {
    const auto keep = ~(1u << (cap % 32));
    auto& set = data[cap / 32];
    set.effective &= keep;
    set.permitted &= keep;
    set.inheritable &= keep;
  }
  return ::syscall(SYS_capset, &header, data) == 0;
}

struct BrainCase {
  const char* name;
  // How the file is made in `path`; false when it cannot be made.
  std::function<bool(const std::string& path)> make;
  // Loaded with this many lines, the first of them this one (Windows-1251)...
  int lines = 0;
  std::string first;
  // ... or refused with these words, the file named before them.
  std::string refusal;
  // Refused, but read: "Мозги из текста" takes it for marking when asked.
  bool forEditing = false;
};

std::vector<BrainCase> Cases() {
  const auto bytes = [](std::string content) {
    return [content](const std::string& path) {
      testing::WriteBytes(path, content);
      return true;
    };
  };
  const char* top = std::getenv("PELNOR_SOURCE_DIR");
  const std::string sample = top != nullptr ? std::string(top) + "/pelnorICQ.txt" : "";
  const std::string sampleBytes = sample.empty() ? "" : testing::ReadBytes(sample);
  const auto sampleLines =
      static_cast<int>(std::count(sampleBytes.begin(), sampleBytes.end(), '\n'));
  return {
      {"missing", [](const std::string&) { return true; }, 0, "", Cp("файла нет")},
      {"unreadable", [](const std::string& path) { return testing::MakeSocketFile(path); }, 0, "",
       Cp("файл не читается")},
      {"without the right to read it",
       [](const std::string& path) {
         testing::WriteBytes(path, "Q hi\r\nA hello\r\n");
         std::filesystem::permissions(path, std::filesystem::perms::none);
         return true;
       },
       0, "", Cp("нет прав на чтение файла")},
      {"a folder", [](const std::string& path) { return std::filesystem::create_directory(path); },
       0, "", Cp("это папка, а не файл")},
      {"empty", bytes(""), 0, "", Cp("файл пуст")},
      {"no question line", bytes("A one\r\n\r\nq lower case\r\n"), 0, "",
       Cp("в файле нет ни одной строки вопроса «Q ...»"), true},
      // A file cut short while it was written: its only question is its last line.
      {"a lone question on the last line", bytes("Q hi"), 0, "",
       Cp("ни у одного вопроса «Q ...» нет строки ответа «A ...» под ним"), true},
      {"questions without answers", bytes("Q hi\r\nQ bye\r\nnote\r\n"), 0, "",
       Cp("ни у одного вопроса «Q ...» нет строки ответа «A ...» под ним"), true},
      // One answer, drawn from the line right after the question: the note.
      {"an answer out of reach behind a note", bytes("Q hi\r\nnote\r\nA one\r\n"), 0, "",
       Cp("ни у одного вопроса «Q ...» нет строки ответа «A ...» под ним"), true},
      {"two answers behind a note, the second within reach",
       bytes("Q hi\r\nnote\r\nA one\r\nA two\r\n"), 4, "Q hi", ""},
      {"the windows-1251 sample", bytes(sampleBytes), sampleLines, Cp("Q привет"), ""},
      {"utf-8", bytes("Q Привет\r\nA Здравствуй\r\n"), 2, Cp("Q Привет"), ""},
      {"utf-8 with a byte-order mark", bytes("\xEF\xBB\xBFQ Привет\r\nA Здравствуй\r\n"), 2,
       Cp("Q Привет"), ""},
      {"utf-8 with one windows-1251 line",
       bytes("Q Привет\r\nA Здравствуй\r\n" + Cp("A Хорошо\r\n") + "Q Как дела?\r\nA Отлично\r\n"),
       0, "", Cp("строка 3: байты не в UTF-8, хотя остальной файл в UTF-8")},
      {"utf-8 cut inside its last character", bytes("Q Привет\r\nA Хорош\xD0"), 0, "",
       Cp("строка 2: байты не в UTF-8, хотя остальной файл в UTF-8")},
  };
}

void ExpectEachDoorAlike(const std::vector<BrainCase>& cases) {
  const Lines old = {"Q old", "A old"};
  for (const BrainCase& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    const std::string path = dir.File("brain.txt");
    ASSERT_TRUE(c.make(path)) << std::strerror(errno);

    // Start.
    testing::FakeView view;
    ChatPresenter started(view);
    std::optional<std::string> error;
    try {
      started.Startup(path);
    } catch (const BotError& e) {
      error = e.what();
    }
    if (c.refusal.empty()) {
      ASSERT_FALSE(error) << *error;
      EXPECT_EQ(started.brain().Count(), c.lines);
      EXPECT_EQ(started.brain().Get(0), c.first);
    } else {
      ASSERT_TRUE(error);
      EXPECT_TRUE(Contains(*error, c.refusal) && Contains(*error, Cp("Мозги «") + path)) << *error;
      EXPECT_EQ(started.brain().Count(), 0);
    }

    // "Мозги из текста".
    ChatPresenter loaded(view);
    loaded.brain().Assign(old);
    error.reset();
    try {
      loaded.LoadBrain(path);
    } catch (const BotError& e) {
      error = e.what();
    }
    if (c.refusal.empty()) {
      ASSERT_FALSE(error) << *error;
      EXPECT_EQ(loaded.brain().Count(), c.lines);
      EXPECT_EQ(loaded.brain().Get(0), c.first);
    } else {
      ASSERT_TRUE(error);
      EXPECT_TRUE(Contains(*error, c.refusal) &&
                  Contains(*error, Cp("\nМозги остались прежними, строк: 2")))
          << *error;
      EXPECT_EQ(loaded.brain().Lines(), old);
    }
    // Asked for, a file that reads but cannot answer is taken for marking in
    // the editor, the operator told why it cannot answer; no other is.
    std::string told;
    try {
      loaded.LoadBrain(path, [&](const std::string& reason) {
        told = reason;
        return true;
      });
    } catch (const BotError&) {
    }
    if (c.forEditing) {
      EXPECT_EQ(told, c.refusal);
      EXPECT_GT(loaded.brain().Count(), 0);
    } else {
      EXPECT_EQ(told, "");
    }

    // SIGHUP.
    ReloadView reloadView;
    BrainInUse reloaded;
    reloaded.brain().Assign(old);
    const bool taken = ReloadBrain(reloaded, path, reloadView);
    EXPECT_EQ(taken, c.refusal.empty());
    // The reasons, marked "! ", are the only lines of the story.
    if (c.refusal.empty()) {
      EXPECT_EQ(reloaded.brain().Count(), c.lines);
      EXPECT_EQ(reloadView.story, Lines{});
    } else {
      ASSERT_EQ(reloadView.story.size(), 1u);
      const std::string& said = reloadView.story[0];
      EXPECT_TRUE(Contains(said, Cp("Мозги из «") + path + Cp("» не приняты: ") + c.refusal) &&
                  Contains(said, Cp("; отвечают прежние мозги (строк: 2)")))
          << said;
      EXPECT_EQ(reloaded.brain().Lines(), old);
    }

    // The terminal chat.
    std::istringstream chatIn("hi\n");
    std::ostringstream chatOut, chatErr;
    const int chatCode = RunConsoleChat(chatIn, chatOut, chatErr, path);
    if (c.refusal.empty()) {
      EXPECT_EQ(chatCode, 0) << chatErr.str();
      EXPECT_EQ(chatErr.str(), "");
    } else {
      EXPECT_EQ(chatCode, 4);
      EXPECT_EQ(chatOut.str(), "");
      EXPECT_TRUE(Contains(chatErr.str(), testing::oscar::Cp1251ToUtf8(c.refusal)) &&
                  Contains(chatErr.str(), "Мозги «" + path))
          << chatErr.str();
    }

    // The headless start; one that loads goes online, which the e2e tests run.
    if (!c.refusal.empty()) {
      const std::string settings = dir.File("bot.cfg");
      testing::WriteBytes(settings,
                          "Tuglin\r\nsecret\r\n123456789\r\n5190\r\n0\r\n"
                          "h\r\n1\r\nu\r\np\r\n0\r\n");
      HeadlessOptions options;
      options.settingsPath = settings;
      options.brainPath = path;
      std::ostringstream headlessOut, headlessErr;
      EXPECT_EQ(RunHeadless(options, headlessOut, headlessErr, {}), 4);
      EXPECT_TRUE(Contains(headlessErr.str(), testing::oscar::Cp1251ToUtf8(c.refusal)) &&
                  Contains(headlessErr.str(), "Мозги «" + path))
          << headlessErr.str();
    }
  }
}

TEST(BrainDoors, EachFileLoadsOrIsRefusedAlikeAtStartLoadAndReload) {
  if (std::getenv("PELNOR_SOURCE_DIR") == nullptr) GTEST_SKIP() << "PELNOR_SOURCE_DIR not set";
  const std::vector<BrainCase> cases = Cases();
  // The tests often run as root: the doors are tried on a thread without root's
  // power over permissions, so that the file without the right to read it is
  // refused there too.
  std::thread doors([&] {
    ASSERT_TRUE(DropReadOverride()) << std::strerror(errno);
    ExpectEachDoorAlike(cases);
  });
  doors.join();
}

}  // namespace
}  // namespace pelnor
