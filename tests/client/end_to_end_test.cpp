// Real clients over real sockets against the scripted OSCAR service: logins plain
// and MD5, Cyrillic both ways between two clients, the servers' odd behaviours,
// login errors, and the connection lost at every step.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app_exit.h"
#include "icq/client/icq_client.h"
#include "support/event_loop.h"
#include "support/oscar_server.h"

namespace pelnor::testing {
namespace {

using Names = std::vector<std::string>;

// The server accounts created in Start use the password "pw" followed by the UIN, which is the
// same rule Peer uses when it sets its password; change both together or the logins are rejected.
constexpr std::uint32_t kBot = 1001;
constexpr std::uint32_t kUser = 1002;
// Both texts are 8-bit Cyrillic, and Exchange compares them byte for byte on arrival, so any
// re-encoding on the way shows up as a mismatch.
const std::string kHello = "\xCF\xF0\xE8\xE2\xE5\xF2, \xE1\xEE\xF2!";   // "Привет, бот!"
const std::string kAnswer = "\xC7\xE4\xF0\xE0\xE2\xF1\xF2\xE2\xF3\xE9";  // "Здравствуй"

// A client on real sockets with its events written down.
struct Peer {
  // Every handler captures this, so a Peer must stay at the address where it was built; moving it
  // would leave the handlers writing into the old object. Connection events go to Events and
  // messages to Messages, so each list can be checked on its own.
  Peer(OscarServer& server, std::uint32_t uin, bool md5 = false)
      : Client(std::make_unique<icq::TICQClient>()) {
    Client->UIN = uin;
    Client->Password = "pw" + std::to_string(uin);
    Client->ICQServer = "127.0.0.1";
    Client->ICQPort = server.LoginPort();
    // When true, the client logs in with MD5 and the login server's key step; when false, it sends
    // the password directly.
    Client->SecureLogin = md5;
    Client->OnLogin = [this](void*) { Events.push_back("Login"); };
    Client->OnConnectionFailed = [this](void*) { Events.push_back("ConnectionFailed"); };
    Client->OnLogOff = [this](void*) { Events.push_back("LogOff"); };
    Client->OnError = [this](void*, icq::TErrorType type, const std::string& text) {
      Events.push_back("Error " + std::to_string(type) + " " + text);
    };
    Client->OnServerDisconnect = [this](void*, std::int32_t reason, const std::string&) {
      Events.push_back("ServerDisconnect " + std::to_string(reason));
    };
    Client->OnMessageRecv = [this](void*, const std::string& msg, const std::string& from) {
      Messages.push_back(from + ": " + msg);
    };
  }

  bool Has(const std::string& event) const {
    return std::find(Events.begin(), Events.end(), event) != Events.end();
  }
  int Count(const std::string& event) const {
    return static_cast<int>(std::count(Events.begin(), Events.end(), event));
  }
  // The wait ends at the first Login or ConnectionFailed. Login must then be among the events, so
  // a refused login returns false without waiting the full time.
  bool LogIn() {
    Client->Login();
    return WaitUntil([&] { return Has("Login") || Has("ConnectionFailed"); }) && Has("Login");
  }

  std::unique_ptr<icq::TICQClient> Client;
  Names Events;
  Names Messages;
};

// The server's own waits block this thread, and with it the clients' sockets,
// which hand every event to this thread: wait on the event loop instead.
bool Online(const OscarServer& server, std::uint32_t uin) {
  return WaitUntil([&] { return server.IsOnline(uin); });
}
bool Offline(const OscarServer& server, std::uint32_t uin) {
  return WaitUntil([&] { return !server.IsOnline(uin); });
}
// Each poll scans everything the server has recorded so far and copies the first match into out;
// out is written only when a match is found.
bool MessageSent(const OscarServer& server, const std::function<bool(const SentMessage&)>& match,
                 SentMessage* out) {
  return WaitUntil([&] {
    for (const SentMessage& m : server.Messages()) {
      if (match(m)) {
        *out = m;
        return true;
      }
    }
    return false;
  });
}

class EndToEnd : public ::testing::Test {
 protected:
  // This replaces any earlier server, so each call starts from fresh accounts and fresh records.
  void Start(OscarServerOptions options = {}) {
    Server = std::make_unique<OscarServer>(options);
    Server->AddAccount(kBot, "pw1001");
    Server->AddAccount(kUser, "pw1002");
  }

  // Both log in; each sends the other a Cyrillic text that arrives intact.
  void Exchange(bool md5) {
    Peer bot(*Server, kBot, md5);
    Peer user(*Server, kUser, md5);
    ASSERT_TRUE(bot.LogIn()) << ::testing::PrintToString(bot.Events) << Server->Log();
    ASSERT_TRUE(user.LogIn()) << ::testing::PrintToString(user.Events) << Server->Log();
    ASSERT_TRUE(Online(*Server, kBot));
    ASSERT_TRUE(Online(*Server, kUser));

    // The bot answers what it hears, as the bot driver does.
    bot.Client->OnMessageRecv = [&](void*, const std::string& msg, const std::string& uin) {
      bot.Messages.push_back(uin + ": " + msg);
      bot.Client->SendICQMessage(icq::StrToInt(uin), kAnswer);
    };
    user.Client->SendICQMessage(kBot, kHello);
    // Waiting on the user's messages is enough here. The bot records what it heard before
    // replying, so bot.Messages is already filled when the answer reaches the user.
    ASSERT_TRUE(WaitUntil([&] { return !user.Messages.empty(); })) << Server->Log();
    EXPECT_EQ(bot.Messages, Names{"1002: " + kHello});
    EXPECT_EQ(user.Messages, Names{"1001: " + kAnswer});
    EXPECT_EQ(bot.Count("ConnectionFailed"), 0);

    // A clean log off must reach the server as a goodbye and take the bot off its online list.
    bot.Client->LogOff();
    EXPECT_TRUE(WaitUntil([&] { return Server->Goodbyes(kBot) > 0; }));
    EXPECT_TRUE(Offline(*Server, kBot));
  }

  std::unique_ptr<OscarServer> Server;
};

TEST_F(EndToEnd, PlainLoginAndCyrillicBothWays) {
  Start();
  Exchange(false);
}

TEST_F(EndToEnd, Md5LoginAndCyrillicBothWays) {
  Start();
  Exchange(true);
}

TEST_F(EndToEnd, ServersAsTheyAreToday) {
  struct Row {
    const char* name;
    void (*set)(OscarServerOptions&);
  };
  const std::vector<Row> rows = {
      {"no message of the day", [](OscarServerOptions& o) { o.sendMotd = false; }},
      {"a second message of the day", [](OscarServerOptions& o) { o.secondMotd = true; }},
      {"unknown TLVs in the reply", [](OscarServerOptions& o) { o.extraLoginTlvs = true; }},
      {"strange SNACs", [](OscarServerOptions& o) { o.strangeSnacs = true; }},
      {"256-byte cookie", [](OscarServerOptions& o) { o.longCookie = true; }},
      {"login server closes first", [](OscarServerOptions& o) { o.closeAfterLoginReply = true; }},
      {"texts re-encoded", [](OscarServerOptions& o) { o.reencodeTexts = true; }},
      {"all at once",
       [](OscarServerOptions& o) {
         o.sendMotd = false;
         o.secondMotd = true;
         o.extraLoginTlvs = true;
         o.strangeSnacs = true;
         o.longCookie = true;
         o.closeAfterLoginReply = true;
         o.reencodeTexts = true;
       }},
  };
  // Every option set runs once with a plain login and once with MD5, each on a new server.
  // Assertions inside Exchange only leave Exchange, so a fatal failure is checked here to stop the
  // loop.
  for (const Row& row : rows) {
    for (bool md5 : {false, true}) {
      SCOPED_TRACE(std::string(row.name) + (md5 ? ", MD5" : ", plain"));
      OscarServerOptions options;
      row.set(options);
      Start(options);
      Exchange(md5);
      if (::testing::Test::HasFatalFailure()) return;
    }
  }
}

TEST_F(EndToEnd, ReEncodingServerGetsCharacterSetThree) {
  OscarServerOptions options;
  options.reencodeTexts = true;
  Start(options);
  Peer user(*Server, kUser);
  ASSERT_TRUE(user.LogIn());
  user.Client->SendICQMessage(kBot, kHello);
  user.Client->SendICQMessage(kBot, "plain");
  SentMessage cyrillic, ascii;
  ASSERT_TRUE(MessageSent(
      *Server, [](const SentMessage& m) { return m.text != "plain"; }, &cyrillic));
  ASSERT_TRUE(MessageSent(
      *Server, [](const SentMessage& m) { return m.text == "plain"; }, &ascii))
      << Server->Log();
  // With re-encoding on, the Cyrillic text must go out as character set 3 with its text unchanged,
  // while the plain ASCII text keeps character set 0.
  EXPECT_EQ(cyrillic.charset, 3);
  EXPECT_EQ(cyrillic.text, kHello);
  EXPECT_EQ(ascii.charset, 0);

  // Whatever the server sends, as UTF-8 or not, arrives as the 8-bit text.
  for (std::uint16_t charset : {0, 2, 3}) {
    user.Messages.clear();
    ASSERT_TRUE(Server->DeliverMessage(kBot, kUser, kAnswer, 1, charset));
    ASSERT_TRUE(WaitUntil([&] { return !user.Messages.empty(); }));
    EXPECT_EQ(user.Messages, Names{"1001: " + kAnswer}) << "charset " << charset;
  }
}

TEST_F(EndToEnd, MessagesOnChannelsTwoAndFour) {
  Start();
  Peer user(*Server, kUser);
  ASSERT_TRUE(user.LogIn());
  ASSERT_TRUE(Online(*Server, kUser));
  // The fourth argument is the channel used for delivery, first 2 and then 4 below.
  ASSERT_TRUE(Server->DeliverMessage(kBot, kUser, kHello, 2));
  ASSERT_TRUE(WaitUntil([&] { return user.Messages.size() == 1; }));
  // Channel 2 is acknowledged to the sender through the server.
  EXPECT_TRUE(WaitUntil([&] { return Server->CountSnacs(kUser, 0x04, 0x0B) > 0; }));
  ASSERT_TRUE(Server->DeliverMessage(kBot, kUser, kAnswer, 4));
  ASSERT_TRUE(WaitUntil([&] { return user.Messages.size() == 2; }));
  EXPECT_EQ(user.Messages, (Names{"1001: " + kHello, "1001: " + kAnswer}));
}

TEST_F(EndToEnd, LoginErrorsWithTheirTexts) {
  Start();
  // Each row is a login error code and the Error event it must raise. For example, code 5 gives
  // "Error 7 …", while code 0 gives no Error event and only ConnectionFailed.
  const std::vector<std::pair<std::uint16_t, std::string>> rows = {
      {5, "Error 7 Connection failed. Your ICQ number or password was rejected."},
      {24,
       "Error 6 Connection failed. You have connected too quickly, please wait and retry 10 to "
       "20 minutes later."},
      {0, ""},
  };
  for (const auto& [code, text] : rows) {
    SCOPED_TRACE(code);
    Server->SetLoginError(code);
    Peer bot(*Server, kBot);
    EXPECT_FALSE(bot.LogIn());
    Names expected;
    if (!text.empty()) expected.push_back(text);
    expected.push_back("ConnectionFailed");
    EXPECT_EQ(bot.Events, expected);
  }
  // With the injected error cleared, this rejection comes from the server's own password check.
  // Only the first event is compared.
  Server->SetLoginError(std::nullopt);
  Peer wrong(*Server, kBot);
  wrong.Client->Password = "wrong";
  EXPECT_FALSE(wrong.LogIn());
  EXPECT_EQ(wrong.Events[0],
            "Error 7 Connection failed. Your ICQ number or password was rejected.");
}

TEST_F(EndToEnd, Md5KeyNeverAnsweredEndsByTheWatchdog) {
  OscarServerOptions options;
  options.answerMd5Key = false;
  Start(options);
  Peer bot(*Server, kBot, true);
  // Timer() is called directly below, so the test does not wait out the 60 seconds.
  bot.Client->ConnectionTimeout = 60;
  bot.Client->Login();
  // The watchdog is checked only once the server has received the key request (17,06), which is
  // the point where the client is left waiting for an answer.
  ASSERT_TRUE(WaitUntil([&] { return Server->CountSnacs(kBot, 0x17, 0x06) > 0; }));
  ASSERT_TRUE(bot.Client->Watchdog().IsArmed());
  bot.Client->Watchdog().Timer();  // the minute is up
  EXPECT_EQ(bot.Events, (Names{"Error 5 Connection timed out", "ConnectionFailed"}));
}

TEST_F(EndToEnd, ConnectionLostAtEveryStep) {
  Start();
  const std::vector<LoginStep> steps = {
      LoginStep::kLoginHello,  LoginStep::kLoginIdent,  LoginStep::kLoginKey,
      LoginStep::kLoginReply,  LoginStep::kBosHello,    LoginStep::kBosCookie,
      LoginStep::kBosFamilies, LoginStep::kBosVersions, LoginStep::kBosMotd,
      LoginStep::kBosRates,    LoginStep::kBosPrivacy,  LoginStep::kLoggedIn,
  };
  for (LoginStep step : steps) {
    for (bool md5 : {false, true}) {
      SCOPED_TRACE(::testing::Message()
                   << "step " << static_cast<int>(step) << (md5 ? " MD5" : ""));
      Server->CloseAt(step);
      Peer bot(*Server, kBot, md5);
      bot.Client->Login();
      // Two steps count as successes: the login server closing after its reply, and, for a plain
      // login, the key step it never reaches. In those cases only Login is awaited, then the
      // session is logged off.
      if (step == LoginStep::kLoginReply || (step == LoginStep::kLoginKey && !md5)) {
        // The login server hanging up after its reply is no failure (and a plain
        // login has no key step).
        ASSERT_TRUE(WaitUntil([&] { return bot.Has("Login"); })) << Server->Log();
        bot.Client->LogOff();
        continue;
      }
      ASSERT_TRUE(WaitUntil([&] { return bot.Has("ConnectionFailed"); }))
          << ::testing::PrintToString(bot.Events) << Server->Log();
      // A second report of the same loss would turn up during the next login.
      Server->CloseAt(std::nullopt);
      bot.Events.clear();
      ASSERT_TRUE(bot.LogIn()) << ::testing::PrintToString(bot.Events) << Server->Log();
      EXPECT_EQ(bot.Events, Names{"Login"});
      bot.Client->LogOff();
    }
  }
}

TEST_F(EndToEnd, SessionEndedByTheServer) {
  // The server ends the session either with a channel-4 goodbye or with a truncated frame. Only
  // the goodbye carries reason 9, and both must report the failure exactly once.
  for (bool truncated : {false, true}) {
    SCOPED_TRACE(truncated ? "truncated frame" : "channel 4");
    OscarServerOptions options;
    options.truncatedEnd = truncated;
    Start(options);
    Peer bot(*Server, kBot);
    ASSERT_TRUE(bot.LogIn());
    ASSERT_TRUE(Online(*Server, kBot));
    ASSERT_TRUE(Server->Kick(kBot));
    ASSERT_TRUE(WaitUntil([&] { return bot.Has("ConnectionFailed"); }));
    // Let whatever else the close causes arrive.
    ProcessPendingEvents();
    EXPECT_EQ(bot.Count("ConnectionFailed"), 1);
    EXPECT_EQ(bot.Has("ServerDisconnect 9"), !truncated);
    EXPECT_FALSE(bot.Client->LoggedIn());
    bot.Events.clear();
    ASSERT_TRUE(bot.LogIn());
  }
}

// The first client is freed once the server has received its first bytes. No event may reach the
// Peer after that, because its handlers capture the Peer.
TEST_F(EndToEnd, ClientFreedWhileLoggingInAndInsideItsHandler) {
  Start();
  {
    Peer bot(*Server, kBot);
    bot.Client->Login();
    ASSERT_TRUE(WaitUntil([&] { return !Server->Received(kBot).empty(); }));
    bot.Client.reset();
    EXPECT_TRUE(bot.Events.empty());
  }
  Peer bot(*Server, kBot);
  Peer user(*Server, kUser);
  ASSERT_TRUE(bot.LogIn());
  ASSERT_TRUE(user.LogIn());
  bot.Client->OnMessageRecv = [&](void*, const std::string&, const std::string&) {
    // The client is freed from inside its own message handler. The test then requires the server
    // to see it go offline.
    bot.Client.reset();
  };
  user.Client->SendICQMessage(kBot, kHello);
  ASSERT_TRUE(WaitUntil([&] { return bot.Client == nullptr; }));
  EXPECT_TRUE(Offline(*Server, kBot));
}

}  // namespace
}  // namespace pelnor::testing

namespace pelnor::testing {
namespace {

// The application object goes away while a client is logged in: a process of
// its own runs that (the tests' application lives on).
TEST(AppExit, ClientOutlivingTheApplicationIsFreedCleanly) {
  // The test binary runs itself again with the flag, so the application object is torn down in a
  // child process and never in this one.
  std::string self = "/proc/self/exe";
  std::string flag = kClientOutlivesAppFlag;
  char* argv[] = {self.data(), flag.data(), nullptr};
  pid_t pid;
  // posix_spawn returns 0 on success; the child gets this process's environment.
  ASSERT_EQ(::posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, environ), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  // WIFEXITED is false if the child ended by a signal. In that case the raw status is printed
  // instead of an exit code.
  ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace pelnor::testing
