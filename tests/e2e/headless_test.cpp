// The real executable in headless mode against the scripted OSCAR service: it
// answers a client of the test from its brain (Cyrillic included), logs in again
// by itself after the service dies and comes back, and logs off on a signal.
#include <signal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bot_process.h"
#include "icq/client/icq_client.h"
#include "support/event_loop.h"
#include "support/oscar_server.h"
#include "support/oscar_text.h"
#include "support/tcp_server.h"
#include "support/temp_dir.h"

namespace pelnor::testing {
namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kBot = 1001;
constexpr std::uint32_t kUser = 1002;

std::string Cp1251(const char* utf8) {
  return oscar::Utf8ToCp1251(utf8);
}

// The test's own client on real sockets, on this thread's event loop.
struct User {
  explicit User(const OscarServer& server) : Client(std::make_unique<icq::TICQClient>()) {
    Client->UIN = kUser;
    Client->Password = "pw1002";
    Client->ICQServer = "127.0.0.1";
    Client->ICQPort = server.LoginPort();
    Client->OnLogin = [this](void*) { loggedIn = true; };
    Client->OnConnectionFailed = [this](void*) { failed = true; };
    Client->OnMessageRecv = [this](void*, const std::string& msg, const std::string& uin) {
      Messages.push_back(uin + ": " + msg);
    };
  }
  bool LogIn() {
    Client->Login();
    return WaitUntil([&] { return loggedIn || failed; }) && loggedIn;
  }
  bool Got(const std::string& message) const {
    return std::find(Messages.begin(), Messages.end(), message) != Messages.end();
  }

  std::unique_ptr<icq::TICQClient> Client;
  bool loggedIn = false;
  bool failed = false;
  std::vector<std::string> Messages;
};

class Headless : public ::testing::Test {
 protected:
  void TearDown() override {
    bot_.reset();
    server_.reset();
  }

  void StartServer(OscarServerOptions options = {}) {
    server_ = std::make_unique<OscarServer>(options);
    server_->AddAccount(kBot, "pw1001");
    server_->AddAccount(kUser, "pw1002");
  }
  void Write(const std::string& name, const std::string& bytes) const {
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
  }
  // Lines given in UTF-8, stored as the brain file holds them.
  void WriteBrain(const std::string& name, const std::vector<const char*>& lines) const {
    std::string bytes;
    for (const char* line : lines) bytes += Cp1251(line) + "\r\n";
    Write(name, bytes);
  }
  // The bot's account on the service, host and port as given.
  void WriteSettings(const std::string& host, const std::string& port) const {
    Write("bot.cfg", "Tuglin\r\npw1001\r\n1001\r\n" + port +
                         "\r\n0\r\nEditPHost\r\nEditPPort\r\nEditPUser\r\nEditPPass\r\n0\r\n" +
                         host + "\r\n");
  }
  void WriteSettings() const { WriteSettings("127.0.0.1", std::to_string(server_->LoginPort())); }

  void StartBot(std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"--headless", "--settings", "bot.cfg"};
    args.insert(args.end(), extra.begin(), extra.end());
    bot_ = std::make_unique<BotProcess>(PELNOR_EXECUTABLE, args, dir_);
  }
  std::string Trace() const { return bot_->Transcript() + server_->Log(); }

  const TempDir temp_;
  const fs::path dir_ = temp_.path();
  std::unique_ptr<OscarServer> server_;
  std::unique_ptr<BotProcess> bot_;
};

const std::string kOnline = "pelnor: state: Tuglin в сети";

// A message to the bot gets the brain's answer back, and the bot's standard
// output shows the question line, the sender's line and the answer line; both
// with a server of the historical kind and with one of today's, which re-encodes
// texts as UTF-8 and has every quirk the client copes with.
TEST_F(Headless, AnswersFromItsBrainInRussianToo) {
  OscarServerOptions today;
  today.sendMotd = false;
  today.extraLoginTlvs = true;
  today.strangeSnacs = true;
  today.longCookie = true;
  today.closeAfterLoginReply = true;
  today.reencodeTexts = true;
  for (const auto& [name, options] : std::vector<std::pair<const char*, OscarServerOptions>>{
           {"historical", {}}, {"today", today}}) {
    SCOPED_TRACE(name);
    StartServer(options);
    WriteSettings();
    WriteBrain("pelnorICQ.txt", {"Q hi", "A hello there", "Q привет бот", "A Здравствуй, человек"});
    StartBot();
    ASSERT_TRUE(bot_->WaitErrLine(kOnline)) << Trace();
    ASSERT_TRUE(server_->WaitOnline(kBot)) << Trace();

    User user(*server_);
    ASSERT_TRUE(user.LogIn()) << Trace();
    user.Client->SendICQMessage(kBot, "hi");
    EXPECT_TRUE(WaitUntil([&] { return user.Got("1001: hello there"); })) << Trace();
    user.Client->SendICQMessage(kBot, Cp1251("Привет, бот!"));
    EXPECT_TRUE(WaitUntil([&] { return user.Got("1001: " + Cp1251("Здравствуй, человек")); }))
        << Trace();
    // A sender's line breaks stay inside the sender's line.
    user.Client->SendICQMessage(kBot, "hi\r\nthere\nis\x1B[2J");
    EXPECT_TRUE(WaitUntil([&] { return user.Messages.size() == 3u; })) << Trace();

    EXPECT_TRUE(WaitUntil([&] { return bot_->OutLines().size() >= 9; })) << Trace();
    EXPECT_EQ(bot_->OutLines(),
              (std::vector<std::string>{"Q hi", "1002 hi", "A hello there", "Q привет бот",
                                        "1002 Привет, бот!", "A Здравствуй, человек", "Q hi",
                                        "1002 hi¶there¶is¤[2J", "A hello there"}))
        << Trace();

    user.Client->LogOff();
    bot_->Signal(SIGTERM);
    EXPECT_EQ(bot_->WaitExit(), 0) << Trace();
    bot_.reset();
    server_.reset();
  }
}

// The service dies and comes back on the same ports: the bot logs in again by
// itself. It comes back only after the bot's first attempt met no service, so
// that neither the countdown's length (100 ticks of 10 ms here) nor a pause of
// either side decides the path taken: each attempt meeting none ends as the
// drop did, and a later one gets in.
TEST_F(Headless, LogsInAgainAfterTheServiceComesBack) {
  StartServer();
  WriteSettings();
  WriteBrain("brain.txt", {"Q hi", "A hello"});
  StartBot({"--brain", "brain.txt", "--reconnect-tick-ms", "10"});
  ASSERT_TRUE(server_->WaitLogins(kBot, 1)) << Trace();

  const std::string dropped = "pelnor: state: Обрыв!";
  const auto count = [&](const std::string& line) {
    const std::vector<std::string> lines = bot_->ErrLines();
    return std::count(lines.begin(), lines.end(), line);
  };
  server_->Stop();
  ASSERT_TRUE(WaitUntil([&] { return count(dropped) >= 2; }, BotProcess::kWait)) << Trace();
  server_->Restart();
  ASSERT_TRUE(server_->WaitLogins(kBot, 2)) << Trace();
  EXPECT_TRUE(server_->WaitOnline(kBot)) << Trace();
  ASSERT_TRUE(WaitUntil([&] { return count(kOnline) >= 2; }, BotProcess::kWait)) << Trace();

  std::vector<std::string> states = bot_->ErrLines();
  std::erase_if(states, [](const std::string& line) {
    return line.rfind("pelnor: state: ", 0) != 0;  // the reasons come between
  });
  const std::vector<std::string> expected = {
      "pelnor: state: Tuglin подключается", "pelnor: state: Подключено!", kOnline, dropped,
      "pelnor: state: Tuglin обрыв. подключаемся"};
  ASSERT_GE(states.size(), expected.size() + 3) << Trace();
  EXPECT_EQ(std::vector<std::string>(states.begin(), states.begin() + 5), expected) << Trace();
  const std::vector<std::string> back = {"pelnor: state: Подключено!", kOnline};
  EXPECT_EQ(std::vector<std::string>(states.end() - 2, states.end()), back) << Trace();
  EXPECT_TRUE(std::all_of(states.begin() + 5, states.end() - 2,
                          [&](const std::string& line) { return line == dropped; }))
      << Trace();
  EXPECT_EQ(std::count(states.begin(), states.end(), "pelnor: state: Tuglin обрыв. подключаемся"),
            1)
      << "the countdown's caption is reported once, not at every tick\n"
      << Trace();
}

// SIGTERM and SIGINT log off (the service sees the goodbye) and end with 0; so
// does a signal during the countdown, when there is nothing to log off. --server
// takes the place of the file's host and port.
TEST_F(Headless, SignalsLogOffAndEndWithZero) {
  for (const int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal);
    StartServer();
    // The file names a loopback port where nothing listens: only --server reaches the service.
    WriteSettings("127.0.0.1", std::to_string(FreeLoopbackPort()));
    WriteBrain("pelnorICQ.txt", {"Q hi", "A hello"});
    StartBot({"--server", "127.0.0.1:" + std::to_string(server_->LoginPort())});
    ASSERT_TRUE(server_->WaitOnline(kBot)) << Trace();
    ASSERT_TRUE(bot_->WaitErrLine(kOnline)) << Trace();
    bot_->Signal(signal);
    EXPECT_EQ(bot_->WaitExit(), 0) << Trace();
    EXPECT_TRUE(server_->WaitGoodbye(kBot)) << Trace();
    EXPECT_TRUE(server_->WaitOffline(kBot)) << Trace();
    EXPECT_TRUE(bot_->HasErrLine("pelnor: state: Отключено")) << Trace();
    bot_.reset();
    server_.reset();
  }

  StartServer();
  const std::string port = std::to_string(server_->LoginPort());
  server_->Stop();
  WriteSettings("127.0.0.1", port);
  StartBot();
  ASSERT_TRUE(bot_->WaitErrLine("pelnor: state: Обрыв!")) << Trace();
  bot_->Signal(SIGTERM);
  EXPECT_EQ(bot_->WaitExit(), 0) << Trace();
}

}  // namespace
}  // namespace pelnor::testing
