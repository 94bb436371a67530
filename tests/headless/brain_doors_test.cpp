// Every way a brain file comes in takes the same files and refuses the same
// ones, for the same reason: the start (the window's, the chat's and the
// service's), "Мозги из текста", and reading it again on SIGHUP. A refused
// file leaves the brain that was there.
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
#include <string>
#include <thread>
#include <vector>

#include "app/brain/bot.h"
#include "app/core/bot_error.h"
#include "app/headless/brain_reload.h"
#include "brain/fake_view.h"
#include "support/recording_driver.h"
#include "support/socket_file.h"
#include "support/temp_dir.h"

namespace pelnor {
namespace {

using testing::Cp;
using Lines = std::vector<std::string>;

using ReloadView = testing::RecordingDriverView;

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
       Cp("в файле нет ни одной строки вопроса «Q ...»")},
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
    Bot started(view);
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
    Bot loaded(view);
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

    // SIGHUP.
    ReloadView reloadView;
    Bot reloaded(reloadView);
    reloaded.brain().Assign(old);
    const bool taken = ReloadBrain(reloaded, path, reloadView);
    EXPECT_EQ(taken, c.refusal.empty());
    if (c.refusal.empty()) {
      EXPECT_EQ(reloaded.brain().Count(), c.lines);
      EXPECT_EQ(reloadView.errors, Lines{});
    } else {
      ASSERT_EQ(reloadView.errors.size(), 1u);
      const std::string& said = reloadView.errors[0];
      EXPECT_TRUE(Contains(said, Cp("Мозги из «") + path + Cp("» не приняты: ") + c.refusal) &&
                  Contains(said, Cp("; отвечают прежние мозги (строк: 2)")))
          << said;
      EXPECT_EQ(reloaded.brain().Lines(), old);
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
