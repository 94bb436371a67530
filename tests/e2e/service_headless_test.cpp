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
  ASSERT_TRUE(BotSaid("Мозги перечитаны из «pelnorICQ.txt», строк: 5")) << Trace();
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
       "pelnor: Мозги из «pelnorICQ.txt» не приняты: в файле нет ни одной строки вопроса «Q ...»; "
       "отвечают прежние мозги (строк: 5)"},
      {"empty", "",
       "pelnor: Мозги из «pelnorICQ.txt» не приняты: в файле нет ни одной строки вопроса «Q ...»; "
       "отвечают прежние мозги (строк: 5)"},
      {"missing", nullptr,
       "pelnor: Мозги из «pelnorICQ.txt» не приняты: Cannot open file pelnorICQ.txt; "
       "отвечают прежние мозги (строк: 5)"},
  };
  for (const auto& c : broken) {
    SCOPED_TRACE(c.name);
    if (c.bytes != nullptr) {
      WriteBrain(c.bytes);
    } else {
      std::filesystem::remove(dir_ / "pelnorICQ.txt");
    }
    bot_->Signal(SIGHUP);
    ASSERT_TRUE(BotSaidErr(c.refusal)) << Trace();
    EXPECT_EQ(Ask(user, "hi"), "1001: fresh answer") << Trace();
  }

  // One session throughout; each message answered once.
  EXPECT_EQ(server_->Logins(kHeadlessBot), 1) << Trace();
  EXPECT_EQ(FromBot().size(), 6u) << Trace();
  EXPECT_EQ(user.Heard.size(), 6u);
  StopBot();
  user.Client->LogOff();
}

// A Unix datagram socket standing in for the service manager's. It lives in the
// abstract namespace under a name the kernel picks, so neither the temporary
// folder's length nor another test's socket can get in its way.
class NotifySocket {
 public:
  NotifySocket() {
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Bound without a name: the kernel gives it one.
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<const sockaddr*>(&address),
                          sizeof address.sun_family) != 0) {
      ADD_FAILURE() << "notify socket: " << std::strerror(errno);
      return;
    }
    socklen_t length = sizeof address;
    if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        length <= offsetof(sockaddr_un, sun_path) + 1) {
      ADD_FAILURE() << "notify socket name: " << std::strerror(errno);
      return;
    }
    // The name starts with a zero byte, which NOTIFY_SOCKET spells '@'.
    path_ = "@" + std::string(address.sun_path + 1, length - offsetof(sockaddr_un, sun_path) - 1);
  }
  ~NotifySocket() {
    if (fd_ >= 0) ::close(fd_);
  }
  NotifySocket(const NotifySocket&) = delete;
  NotifySocket& operator=(const NotifySocket&) = delete;

  const std::string& Path() const { return path_; }
  // Takes what has arrived; one entry per assignment ("READY=1").
  void Drain() {
    char buffer[4096];
    for (;;) {
      const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n < 0) return;
      std::string datagram(buffer, static_cast<std::size_t>(n));
      std::size_t start = 0;
      for (std::size_t end; start < datagram.size(); start = end + 1) {
        end = datagram.find('\n', start);
        if (end == std::string::npos) end = datagram.size();
        got.push_back(datagram.substr(start, end - start));
      }
    }
  }
  bool Has(const std::string& message) {
    Drain();
    return std::find(got.begin(), got.end(), message) != got.end();
  }
  // Waits on the event loop.
  bool Wait(const std::string& message,
            std::chrono::milliseconds timeout = BotProcess::kWait) {
    return WaitUntil([&] { return Has(message); }, timeout);
  }

  Lines got;

 private:
  std::string path_;
  int fd_ = -1;
};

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
                "PELNOR_TEST_STALL_FIFO=" + fifo});
  ASSERT_TRUE(notify.Wait("READY=1")) << Trace();
  ASSERT_TRUE(notify.Wait("WATCHDOG=1")) << Trace();
  ASSERT_TRUE(BotOnline()) << Trace();
  ASSERT_TRUE(notify.Wait("STATUS=В сети; ответов: 0; ждут отправки: 0")) << Trace();
  OscarPeer user(*server_, kHeadlessUser);
  ASSERT_TRUE(user.LogIn()) << Trace();
  user.Client->SendICQMessage(kHeadlessBot, "hi");
  EXPECT_TRUE(notify.Wait("STATUS=В сети; ответов: 1; ждут отправки: 0")) << Trace();

  // A reload is announced and ends ready again.
  notify.got.clear();
  bot_->Signal(SIGHUP);
  ASSERT_TRUE(BotSaid("Мозги перечитаны из «pelnorICQ.txt», строк: 4")) << Trace();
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
