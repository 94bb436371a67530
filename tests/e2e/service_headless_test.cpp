// The real executable in headless mode as a service runs it: SIGHUP reads the
// brain again without leaving the session (a broken file is refused and the old
// brain answers on), and under a notify socket of the test's own it says when it
// is ready, how it stands, and feeds the watchdog from its main thread only.
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "headless_bot_test.h"
#include "notify_socket.h"

namespace pelnor::testing {
namespace {

using Lines = std::vector<std::string>;

class HeadlessService : public HeadlessBotTest {
 protected:
  void WriteBrain(const std::string& bytes) const {
    // Replaced, as an editor or a package does, so the bot never reads half a file.
    std::ofstream(dir_ / "brain.new", std::ios::binary) << bytes;
    std::filesystem::rename(dir_ / "brain.new", dir_ / "pelnorICQ.txt");
  }
  // Sends `text` as the user and waits for the reply; the reply, or "" without one.
  std::string Ask(OscarPeer& user, const std::string& text) {
    const std::size_t heard = user.Heard.size();
    user.Client->SendICQMessage(kHeadlessBot, text);
    if (!WaitUntil([&] { return user.Heard.size() > heard; }, BotProcess::kWait)) return "";
    return user.Heard.back();
  }
  bool BotSaidErr(const std::string& line) {
    return WaitUntil([&] { return bot_->HasErrLine(line); }, BotProcess::kWait);
  }
};

TEST_F(HeadlessService, SighupReplacesTheBrainWithoutLoggingInAgain) {
  Start();
  StartBot();
  ASSERT_TRUE(BotOnline()) << Trace();
  OscarPeer user(*server_, kHeadlessUser);
  ASSERT_TRUE(user.LogIn()) << Trace();
  EXPECT_EQ(Ask(user, "hi"), "1001: hello there") << Trace();
  EXPECT_EQ(Ask(user, Cp1251("привет бот")), "1001: " + Cp1251("Здравствуй, человек")) << Trace();

  WriteBrain("Q hi\r\nA fresh answer\r\nQ bye\r\nA so long\r\nA see you\r\n");
  bot_->Signal(SIGHUP);
  ASSERT_TRUE(BotNoted("Мозги перечитаны из «pelnorICQ.txt», строк: 5")) << Trace();
  // Nothing scores: answered as by a bot started on the new brain, not from the
  // line the old brain's last question stood on.
  EXPECT_EQ(Ask(user, "zzz"), "1001: fresh answer") << Trace();

  // Refused: the old brain (the second one) answers on.
  const struct {
    const char* name;
    const char* bytes;  // nullptr: no file at all
    const char* refusal;
  } broken[] = {
      {"no question line", "just some text\r\nA an answer\r\n",
       "Мозги из «pelnorICQ.txt» не приняты: в файле нет ни одной строки вопроса «Q ...»; "
       "отвечают прежние мозги (строк: 5)"},
      {"empty", "",
       "Мозги из «pelnorICQ.txt» не приняты: файл пуст; отвечают прежние мозги (строк: 5)"},
      {"missing", nullptr,
       "Мозги из «pelnorICQ.txt» не приняты: файла нет; отвечают прежние мозги (строк: 5)"},
      {"utf-8 but for one line", "Q hi\r\nA Привет\r\nA \xCF\xF0\xE8\xE2\xE5\xF2\r\nA Пока\r\n",
       "Мозги из «pelnorICQ.txt» не приняты: строка 3: байты не в UTF-8, хотя остальной "
       "файл в UTF-8; сохраните файл целиком в UTF-8 или целиком в Windows-1251; отвечают прежние "
       "мозги (строк: 5)"},
  };
  for (const auto& c : broken) {
    SCOPED_TRACE(c.name);
    if (c.bytes != nullptr) {
      WriteBrain(c.bytes);
    } else {
      std::filesystem::remove(dir_ / "pelnorICQ.txt");
    }
    bot_->Signal(SIGHUP);
    ASSERT_TRUE(BotReasoned(c.refusal)) << Trace();
    EXPECT_EQ(Ask(user, "hi"), "1001: fresh answer") << Trace();
  }

  // One session throughout; each message answered once.
  EXPECT_EQ(server_->Logins(kHeadlessBot), 1) << Trace();
  EXPECT_EQ(FromBot().size(), 7u) << Trace();
  EXPECT_EQ(user.Heard.size(), 7u);
  StopBot();
  user.Client->LogOff();
}

TEST_F(HeadlessService, TellsTheServiceManagerItIsReadyHowItStandsAndThatItLives) {
#ifndef PELNOR_HAVE_LIBSYSTEMD
  GTEST_SKIP() << "built without libsystemd";
#endif
  Start();
  NotifySocket notify;
  const std::string fifo = (dir_ / "stall").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
  // Keep-alives every 100 ms.
  StartBot({}, {"NOTIFY_SOCKET=" + notify.Path(), "WATCHDOG_USEC=200000",
                "PELNOR_TEST_STALL_FIFO=" + fifo},
           PELNOR_TEST_EXECUTABLE);
  ASSERT_TRUE(notify.Wait("READY=1")) << Trace();
  ASSERT_TRUE(notify.Wait("WATCHDOG=1")) << Trace();
  ASSERT_TRUE(BotOnline()) << Trace();
  // Ready once the login is done, with the brain's size in the status.
  const auto ready = std::find(notify.got.begin(), notify.got.end(), "READY=1");
  ASSERT_NE(ready, notify.got.begin());
  EXPECT_EQ(*(ready - 1), "STATUS=В сети; ответов: 0; ждут отправки: 0; строк в мозгах: 4");
  OscarPeer user(*server_, kHeadlessUser);
  ASSERT_TRUE(user.LogIn()) << Trace();
  user.Client->SendICQMessage(kHeadlessBot, "hi");
  EXPECT_TRUE(notify.Wait("STATUS=В сети; ответов: 1; ждут отправки: 0; строк в мозгах: 4"))
      << Trace();

  // A reload is announced and ends ready again.
  notify.got.clear();
  bot_->Signal(SIGHUP);
  ASSERT_TRUE(BotNoted("Мозги перечитаны из «pelnorICQ.txt», строк: 4")) << Trace();
  ASSERT_TRUE(notify.Wait("READY=1")) << Trace();
  const auto reloading = std::find(notify.got.begin(), notify.got.end(), "RELOADING=1");
  EXPECT_LT(reloading - std::find(notify.got.begin(), notify.got.end(), "READY=1"), 0);

  // The main thread stuck: whatever it sent before is in the socket already,
  // and nothing follows for ten keep-alive periods.
  bot_->Signal(SIGUSR1);
  ASSERT_TRUE(BotSaidErr("pelnor: test: main thread stalled")) << Trace();
  notify.Drain();
  notify.got.clear();
  EXPECT_FALSE(notify.Wait("WATCHDOG=1", std::chrono::seconds(1))) << Trace();
  EXPECT_EQ(notify.got, Lines{});
  // Let go, it lives again.
  const int writer = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(writer, 0) << std::strerror(errno);
  ::close(writer);
  EXPECT_TRUE(notify.Wait("WATCHDOG=1")) << Trace();

  StopBot();
  EXPECT_TRUE(notify.Has("STOPPING=1"));
  user.Client->LogOff();
}

}  // namespace
}  // namespace pelnor::testing
