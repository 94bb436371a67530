#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>

#include "app/core/bot_error.h"
#include "app/settings/settings_file.h"
#include "brain/fake_view.h"
#include "support/temp_dir.h"

namespace pelnor {
namespace {

using testing::ReadBytes;
using testing::TempDir;
using testing::WriteBytes;

ConnectionSettings Defaults() {
  ConnectionSettings s;
  s.name = "Tuglin";
  s.password = "secret";
  s.uin = "123456789";
  s.icqPort = "443";
  s.proxyIndex = 0;
  s.proxyHost = "EditPHost";
  s.proxyPort = "EditPPort";
  s.proxyUser = "EditPUser";
  s.proxyPass = "EditPPass";
  s.secured = false;
  return s;
}

bool Same(const ConnectionSettings& a, const ConnectionSettings& b) {
  return a.name == b.name && a.password == b.password && a.uin == b.uin && a.icqPort == b.icqPort &&
         a.proxyIndex == b.proxyIndex && a.proxyHost == b.proxyHost && a.proxyPort == b.proxyPort &&
         a.proxyUser == b.proxyUser && a.proxyPass == b.proxyPass && a.secured == b.secured &&
         a.server == b.server;
}

TEST(SettingsFile, WritesElevenCrLfLinesAndReadsThemBack) {
  TempDir dir;
  const auto path = dir.File("s.cfg");
  SaveSettings(path, Defaults());
  EXPECT_EQ(ReadBytes(path),
            "Tuglin\r\nsecret\r\n123456789\r\n443\r\n0\r\nEditPHost\r\nEditPPort\r\n"
            "EditPUser\r\nEditPPass\r\n0\r\n\r\n");
  ConnectionSettings loaded;
  loaded.server = "old.example";
  ASSERT_TRUE(LoadSettings(path, loaded));
  EXPECT_TRUE(Same(loaded, Defaults()));

  ConnectionSettings withHost = Defaults();
  withHost.server = "127.0.0.1";
  SaveSettings(path, withHost);
  EXPECT_EQ(ReadBytes(path),
            "Tuglin\r\nsecret\r\n123456789\r\n443\r\n0\r\nEditPHost\r\nEditPPort\r\n"
            "EditPUser\r\nEditPPass\r\n0\r\n127.0.0.1\r\n");
  ASSERT_TRUE(LoadSettings(path, loaded));
  EXPECT_TRUE(Same(loaded, withHost));
}

TEST(SettingsFile, TheHostLine) {
  TempDir dir;
  const auto path = dir.File("s.cfg");
  const std::string ten = "n\r\np\r\nu\r\n443\r\n2\r\nh\r\npp\r\nus\r\npw\r\n1\r\n";
  const struct {
    std::string bytes;
    const char* server;  // what a field holding "old.example" ends with
  } cases[] = {
      {ten, ""},  // a file from before the host: the default host
      {ten + "\r\n\r\n", ""},
      {ten + " srv.example \r\n", "srv.example"},
      {ten + "srv.example", "srv.example"},  // no line end after the last value
      {ten + "srv.example\r\n\r\n \r\n", "srv.example"},
      {"n p u 443 2 h pp us pw 1 srv.example", "srv.example"},  // item by item
      {"n p u 443 2 h pp us pw 1", ""},
      {"n\r\n\r\np u 443 2 h pp us pw 1\r\n\r\nsrv.example\r\nmore", "srv.example"},
      {"n p u 443 2 h pp us", "old.example"},  // short: the rest keeps its value
  };
  for (const auto& c : cases) {
    WriteBytes(path, c.bytes);
    ConnectionSettings s = Defaults();
    s.server = "old.example";
    ASSERT_TRUE(LoadSettings(path, s));
    EXPECT_EQ(s.server, c.server) << c.bytes;
    EXPECT_EQ(s.proxyIndex, 2) << c.bytes;  // the first ten keep their meaning
    EXPECT_EQ(s.proxyUser, "us") << c.bytes;
  }
}

TEST(SettingsFile, EveryEditValueRoundTrips) {
  TempDir dir;
  const auto path = dir.File("s.cfg");
  ConnectionSettings s = Defaults();
  s.proxyHost = "my host";
  s.proxyUser = "";
  s.password = " lead and trail ";
  s.name = testing::Cp("Бот Тuglin");
  s.proxyPass = std::string(300, 'p');
  s.proxyIndex = 4;
  s.secured = true;
  SaveSettings(path, s);
  ConnectionSettings loaded;
  ASSERT_TRUE(LoadSettings(path, loaded));
  EXPECT_TRUE(Same(loaded, s));
  s.proxyIndex = -1;
  SaveSettings(path, s);
  ASSERT_TRUE(LoadSettings(path, loaded));
  EXPECT_EQ(loaded.proxyIndex, -1);
}

TEST(SettingsFile, NumbersOnTheirLines) {
  TempDir dir;
  const auto path = dir.File("s.cfg");
  const struct {
    const char* combo;
    const char* secured;
    int proxyIndex;
    bool isSecured;
  } cases[] = {
      {"2", "1", 2, true},    {" 3 ", " 1\t", 3, true},  // blanks around numbers
      {"5", "2", 1, false},   // out of range keeps the index; only 1 checks
      {"x", "yes", 1, true},  // not numbers: both unchanged
      {"-1", "0", -1, false}, {"", "", 1, true},
  };
  for (const auto& c : cases) {
    WriteBytes(path, std::string("n\r\np\r\nu\r\n443\r\n") + c.combo +
                         "\r\nh\r\npp\r\nus\r\npw\r\n" + c.secured + "\r\n");
    ConnectionSettings s = Defaults();
    s.proxyIndex = 1;
    s.secured = true;
    ASSERT_TRUE(LoadSettings(path, s));
    EXPECT_EQ(s.proxyIndex, c.proxyIndex) << c.combo;
    EXPECT_EQ(s.secured, c.isSecured) << c.secured;
    EXPECT_EQ(s.proxyPass, "pw");
  }
}

// The UIN and the ports lose the blanks and tabs around them, as the item reader
// leaves them; the texts keep theirs.
TEST(SettingsFile, TheUinAndThePortsAreReadWithoutBlanks) {
  TempDir dir;
  const auto path = dir.File("s.cfg");
  WriteBytes(path, "n \r\n p\r\n111111 \r\n\t5190\t\r\n2\r\nh\r\n 1080 \r\nus\r\npw\r\n0\r\n");
  ConnectionSettings s = Defaults();
  ASSERT_TRUE(LoadSettings(path, s));
  EXPECT_EQ(s.uin, "111111");
  EXPECT_EQ(s.icqPort, "5190");
  EXPECT_EQ(s.proxyPort, "1080");
  EXPECT_EQ(s.name, "n ");
  EXPECT_EQ(s.password, " p");
}

// The file holds the passwords in clear: it is written for its owner only, and a
// file that was stricter stays so.
TEST(SettingsFile, IsWrittenReadableByItsOwnerOnly) {
  TempDir dir;
  const auto path = dir.File("s.cfg");
  const auto mode = [&] {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0);
    return st.st_mode & 07777;
  };
  SaveSettings(path, Defaults());
  EXPECT_EQ(mode(), 0600u);
  ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
  SaveSettings(path, Defaults());
  EXPECT_EQ(mode(), 0600u);
  ASSERT_EQ(::chmod(path.c_str(), 0400), 0);
  SaveSettings(path, Defaults());
  EXPECT_EQ(mode(), 0400u);
}

TEST(SettingsFile, ShortFilesAreReadItemByItem) {
  TempDir dir;
  const auto path = dir.File("s.cfg");
  // Old hand-written layout: all on one line, ended by Ctrl-Z.
  WriteBytes(path, "n p u 5190 2 host 1080 user pass 1\x1AGarbage\r\n");
  ConnectionSettings s = Defaults();
  ASSERT_TRUE(LoadSettings(path, s));
  EXPECT_EQ(s.name, "n");
  EXPECT_EQ(s.icqPort, "5190");
  EXPECT_EQ(s.proxyIndex, 2);
  EXPECT_EQ(s.proxyHost, "host");
  EXPECT_EQ(s.proxyPass, "pass");
  EXPECT_TRUE(s.secured);

  // A file that ends early leaves the rest as it was.
  WriteBytes(path, "only\r\ntwo\r\n");
  s = Defaults();
  ASSERT_TRUE(LoadSettings(path, s));
  EXPECT_EQ(s.name, "only");
  EXPECT_EQ(s.password, "two");
  EXPECT_EQ(s.uin, "123456789");
  EXPECT_EQ(s.proxyHost, "EditPHost");

  // 'my host' written by hand on fewer than ten lines shifts, as it always did.
  WriteBytes(path, "n p u 443 0 my host pp us pw 0");
  s = Defaults();
  s.secured = true;
  ASSERT_TRUE(LoadSettings(path, s));
  EXPECT_EQ(s.proxyHost, "my");
  EXPECT_EQ(s.proxyPort, "host");
  EXPECT_EQ(s.proxyUser, "pp");
  EXPECT_EQ(s.proxyPass, "us");
  EXPECT_TRUE(s.secured);  // 'pw' is not a number

  // Values parted by empty lines, or a file that goes on after ten lines, are
  // hand-made: read item by item as they always were. Blank lines after the
  // tenth do not count.
  for (const char* layout : {"n\r\n\r\np\r\n\r\nu\r\n\r\n443\r\n\r\n4\r\n\r\nh\r\n\r\n"
                             "pp\r\n\r\nus\r\n\r\npw\r\n\r\n1\r\n",
                             "n\r\np\r\nu\r\n443\r\n4\r\nh\r\npp\r\nus\r\n"
                             "pw\r\n1\r\n\r\n \t\r\n"}) {
    WriteBytes(path, layout);
    s = Defaults();
    ASSERT_TRUE(LoadSettings(path, s));
    EXPECT_EQ(s.password, "p") << layout;
    EXPECT_EQ(s.proxyIndex, 4) << layout;
    EXPECT_EQ(s.proxyHost, "h") << layout;
    EXPECT_EQ(s.proxyPass, "pw") << layout;
    EXPECT_TRUE(s.secured) << layout;
  }

  // Items longer than 255 bytes stay whole.
  WriteBytes(path, "n " + std::string(400, 'x') + " u");
  ASSERT_TRUE(LoadSettings(path, s));
  EXPECT_EQ(s.password, std::string(400, 'x'));
}

TEST(SettingsFile, UnreadableFileChangesNothingAndUnwritableIsReported) {
  TempDir dir;
  ConnectionSettings s = Defaults();
  EXPECT_FALSE(LoadSettings(dir.File("missing.cfg"), s));
  EXPECT_TRUE(Same(s, Defaults()));
  const auto bad = dir.File("no/dir/s.cfg");
  try {
    SaveSettings(bad, s);
    FAIL();
  } catch (const BotError& e) {
    EXPECT_EQ(std::string(e.what()), testing::Cp("Не удаётся записать файл «") + bad + testing::Cp("»"));
  }
}

}  // namespace
}  // namespace pelnor
