// Where the window and the chat find a brain nobody named: the working folder's,
// else the user's own copy, which the first run makes from the sample.
#include <stdlib.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/core/start_brain.h"
#include "brain/fake_view.h"
#include "support/temp_dir.h"

namespace pelnor {
namespace {

namespace fs = std::filesystem;
using testing::Cp;
using testing::ReadBytes;
using testing::WriteBytes;

class StartBrainTest : public ::testing::Test {
 protected:
  StartBrainTest() {
    fs::create_directories(dir_.path() / "work");
    fs::create_directories(dir_.path() / "share/pelnor");
    WriteBytes(sample_, "Q hi\r\nA hello\r\n");
    places_.workingFile = dir_.File("work/pelnorICQ.txt");
    places_.dataFolder = dir_.File("home/.local/share/pelnor");
    places_.samples = {dir_.File("nowhere/pelnor/pelnorICQ.txt"), sample_};
  }

  const testing::TempDir dir_;
  const std::string sample_ = dir_.File("share/pelnor/pelnorICQ.txt");
  const std::string copy_ = dir_.File("home/.local/share/pelnor/pelnorICQ.txt");
  BrainPlaces places_;
};

TEST_F(StartBrainTest, TheFirstRunCopiesTheSampleAndLaterRunsUseTheCopy) {
  const StartBrain first = FindStartBrain(places_);
  EXPECT_EQ(first.path, copy_);
  EXPECT_EQ(first.folder, places_.dataFolder);
  EXPECT_EQ(first.note, Cp("Первый запуск: образец мозгов «") + sample_ + Cp("» скопирован в «") +
                            copy_ + Cp("»"));
  EXPECT_EQ(ReadBytes(copy_), "Q hi\r\nA hello\r\n");

  // The copy is the user's from now on, trained or not, and stays as it is.
  WriteBytes(copy_, "Q trained\r\nA yes\r\n");
  const StartBrain second = FindStartBrain(places_);
  EXPECT_EQ(second.path, copy_);
  EXPECT_EQ(second.folder, places_.dataFolder);
  EXPECT_EQ(second.note, Cp("Мозги из «") + copy_ + Cp("»"));
  EXPECT_EQ(ReadBytes(copy_), "Q trained\r\nA yes\r\n");

  // The working folder's file comes first, with nothing to say.
  WriteBytes(places_.workingFile, "Q here\r\nA yes\r\n");
  const StartBrain working = FindStartBrain(places_);
  EXPECT_EQ(working.path, places_.workingFile);
  EXPECT_EQ(working.folder, "");
  EXPECT_EQ(working.note, "");
}

TEST_F(StartBrainTest, WithoutACopyToMakeTheSampleItselfIsRead) {
  // No home to keep a copy in.
  BrainPlaces homeless = places_;
  homeless.dataFolder.clear();
  const StartBrain noHome = FindStartBrain(homeless);
  EXPECT_EQ(noHome.path, sample_);
  EXPECT_EQ(noHome.folder, "");
  EXPECT_EQ(noHome.note, Cp("Мозги из образца «") + sample_ +
                             Cp("»: папки для своей копии нет (не задан HOME)"));

  // A file stands where the folder would go.
  WriteBytes(dir_.File("home"), "");
  const StartBrain blocked = FindStartBrain(places_);
  EXPECT_EQ(blocked.path, sample_);
  EXPECT_EQ(blocked.folder, "");
  EXPECT_EQ(blocked.note, Cp("Мозги из образца «") + sample_ + Cp("»: копию в «") +
                              places_.dataFolder + Cp("» записать не удалось"));
  EXPECT_EQ(ReadBytes(sample_), "Q hi\r\nA hello\r\n");
}

TEST_F(StartBrainTest, WithoutASampleNothingIsFoundAndTheNoteSaysWhereItWasLookedFor) {
  places_.samples = {dir_.File("nowhere/pelnor/pelnorICQ.txt")};
  const StartBrain none = FindStartBrain(places_);
  EXPECT_EQ(none.path, "");
  EXPECT_EQ(none.note, Cp("Мозги не найдены: нет «") + places_.workingFile +
                           Cp("» ни в рабочей папке, ни в «") + places_.dataFolder +
                           Cp("», и нет образца мозгов, который ставится с программой"));
  EXPECT_FALSE(fs::exists(dir_.path() / "home"));
}

// The variables as desktops read them for data folders.
class Environment {
 public:
  void Set(const char* name, const char* value) {
    const char* old = ::getenv(name);
    saved_.push_back({name, old != nullptr ? std::optional<std::string>(old) : std::nullopt});
    if (value != nullptr) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~Environment() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) {
        ::setenv(it->first, it->second->c_str(), 1);
      } else {
        ::unsetenv(it->first);
      }
    }
  }

 private:
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

TEST(UserBrainPlaces, FromTheEnvironment) {
  Environment env;
  env.Set("HOME", "/home/u");
  env.Set("XDG_DATA_HOME", nullptr);
  env.Set("XDG_DATA_DIRS", "/opt/share:relative/share::/usr/share/");
  BrainPlaces places = UserBrainPlaces("brain.txt");
  EXPECT_EQ(places.workingFile, "brain.txt");
  EXPECT_EQ(places.dataFolder, "/home/u/.local/share/pelnor");
  // Beside this executable first (share/ next to its folder), then each folder
  // of the list that is absolute.
  const fs::path self = fs::read_symlink("/proc/self/exe");
  EXPECT_EQ(places.samples,
            (std::vector<std::string>{
                (self.parent_path().parent_path() / "share/pelnor/brain.txt").string(),
                "/opt/share/pelnor/brain.txt", "/usr/share/pelnor/brain.txt"}));

  env.Set("XDG_DATA_HOME", "/data");
  env.Set("XDG_DATA_DIRS", "");
  places = UserBrainPlaces("brain.txt");
  EXPECT_EQ(places.dataFolder, "/data/pelnor");
  EXPECT_EQ(places.samples.size(), 3u);
  EXPECT_EQ(places.samples[1], "/usr/local/share/pelnor/brain.txt");
  EXPECT_EQ(places.samples[2], "/usr/share/pelnor/brain.txt");

  env.Set("XDG_DATA_HOME", "data");  // relative: as if unset
  EXPECT_EQ(UserBrainPlaces("brain.txt").dataFolder, "/home/u/.local/share/pelnor");
  env.Set("XDG_DATA_HOME", nullptr);
  env.Set("HOME", nullptr);
  EXPECT_EQ(UserBrainPlaces("brain.txt").dataFolder, "");
}

}  // namespace
}  // namespace pelnor
