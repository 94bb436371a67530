// The console over real HTTP on 127.0.0.1: who gets in, what a change needs,
// and that whatever a stranger wrote reaches the page as text.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/brain/brain_in_use.h"
#include "app/console/console_brain.h"
#include "app/console/console_server.h"
#include "app/console/console_state.h"
#include "icq/codec/codepage.h"
#include "raw_http.h"
#include "support/temp_dir.h"

namespace pelnor::console {
namespace {

using testing::Get;
using testing::Header;
using testing::Post;
using testing::RawExchange;

// Log lines are compared in the codepage they are written in, so each UTF-8 literal is converted
// first.
std::string Cp(const char* utf8) {
  return icq::codepage::fromUtf8(utf8);
}

// Each test starts a ConsoleServer on loopback. Its status figures and log lines come from fixture
// members through lambdas, and brain.txt in the temp folder serves as its brain.
class ConsoleServerTest : public ::testing::Test {
 protected:
  // Crypto must be started before any secret is made or checked.
  void SetUp() override { ASSERT_TRUE(StartCrypto()); }

  void Start(std::optional<Secret> secret = std::nullopt) {
    if (!secret) {
      std::string path, error;
      bool created = false;
      // With no secret given, a token file is made in the temp folder. The token is read back so
      // tests can log in with it.
      secret = Secret::FromTokenFile(dir.path().string(), path, created, error);
      ASSERT_TRUE(secret) << error;
      token = testing::ReadBytes(path);
      // The file ends the token with a line feed, which is not part of the key.
      token.pop_back();  // its line feed
    }
    ServerOptions options;
    options.listen.address = QHostAddress(QHostAddress::LocalHost);
    // Short login delays keep the throttling tests fast; the real base and cap are set in options.
    options.loginDelayBase = std::chrono::milliseconds(20);
    options.loginDelayCap = std::chrono::milliseconds(40);
    // Figures are read through the lambda on each request, so a test can change figures after
    // Start.
    server = std::make_unique<ConsoleServer>(
        options, std::move(*secret), "metrics-key-0123456789abcdef0123456789", state,
        [this] { return figures; }, [this](const std::string& line) { log.push_back(line); });
    server->SetBrain(&brain);
    std::string error;
    // Listen returns the bound port, or 0 with error filled in.
    port = server->Listen(error);
    ASSERT_NE(port, 0) << error;
  }

  // Logs in with the key; the session's cookie ("pelnor_session=...").
  std::string LogIn() {
    const auto answer = RawExchange(port, Post("/login", "password=" + token));
    EXPECT_EQ(answer.status, 303);
    const std::string cookie = Header(answer, "Set-Cookie");
    // Only the name=value part is kept, as a browser would send the cookie back.
    return cookie.substr(0, cookie.find(';'));
  }

  // The page token from a page's hidden field.
  static std::string Csrf(const std::string& page) {
    const std::string mark = "name=\"csrf\" value=\"";
    const std::size_t at = page.find(mark);
    if (at == std::string::npos) return "";
    // The length runs from just after the mark to the next double quote.
    return page.substr(at + mark.size(), page.find('"', at + mark.size()) - at - mark.size());
  }

  testing::TempDir dir;
  BrainInUse inUse;
  // Reload fails here; only brain.txt inside the temp folder is edited.
  ConsoleBrain brain{inUse, dir.File("brain.txt"), [] { return false; }};
  ConsoleState state;
  Figures figures;
  std::vector<std::string> log;
  std::string token;
  std::unique_ptr<ConsoleServer> server;
  quint16 port = 0;
};

// Without a session the page shows only the password form, with no figures.
TEST_F(ConsoleServerTest, LoginOpensASessionWhoseCookieScriptsCannotRead) {
  Start();
  const auto before = RawExchange(port, Get("/"));
  EXPECT_EQ(before.status, 200);
  EXPECT_NE(before.body.find("name=\"password\""), std::string::npos);
  EXPECT_EQ(before.body.find("Ответов отправлено"), std::string::npos);

  const auto login = RawExchange(port, Post("/login", "password=" + token));
  ASSERT_EQ(login.status, 303);
  const std::string cookie = Header(login, "Set-Cookie");
  EXPECT_EQ(cookie.rfind("pelnor_session=", 0), 0u);
  // HttpOnly and SameSite=Strict are each checked as a "; "-separated attribute.
  EXPECT_NE(cookie.find("; HttpOnly"), std::string::npos);
  EXPECT_NE(cookie.find("; SameSite=Strict"), std::string::npos);
  // Neither the key nor the session in a URL.
  EXPECT_EQ(Header(login, "Location"), "/");

  // The cookie is sent back without its attributes.
  const auto page = RawExchange(port, Get("/", cookie.substr(0, cookie.find(';'))));
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.body.find("Ответов отправлено"), std::string::npos);
  EXPECT_NE(page.body.find("<meta name=\"viewport\""), std::string::npos);
  // A logged-in page carries a page token for its forms.
  EXPECT_FALSE(Csrf(page.body).empty());
  // The log names the address, never the key.
  ASSERT_FALSE(log.empty());
  EXPECT_NE(log.back().find(Cp("Консоль: вход с адреса 127.0.0.1")), std::string::npos);
  // No log line, on any entry, may contain the key.
  for (const std::string& line : log) EXPECT_EQ(line.find(token), std::string::npos);
}

// After a wrong key, the first answer is held back. A login arriving during that hold gets 429 and
// no session, even with the right key.
TEST_F(ConsoleServerTest, WrongKeyIsRefusedLateAndLoggedAndTheNextTryWaitsItsTurn) {
  Start();
  // The second attempt comes while the first one's answer is held back.
  std::unique_ptr<testing::RawAnswer> second;
  QTcpSocket first;
  first.connectToHost(QStringLiteral("127.0.0.1"), port);
  const std::string wrong = Post("/login", "password=guess");
  QObject::connect(&first, &QTcpSocket::connected, [&] {
    // The wrong-key request is written by hand, so the test can watch its answer arrive late.
    first.write(wrong.data(), static_cast<qint64>(wrong.size()));
  });
  std::string firstBytes;
  QObject::connect(&first, &QTcpSocket::readyRead, [&] { firstBytes += first.readAll().toStdString(); });
  // The failure is logged before its answer is sent, so firstBytes is still empty at this point.
  ASSERT_TRUE(testing::WaitUntil([&] { return !log.empty(); }));
  EXPECT_TRUE(firstBytes.empty());
  second = std::make_unique<testing::RawAnswer>(RawExchange(port, Post("/login", "password=" + token)));
  EXPECT_EQ(second->status, 429);
  EXPECT_TRUE(Header(*second, "Set-Cookie").empty());

  // Waits for the first answer's full head after the delay.
  ASSERT_TRUE(testing::WaitUntil([&] { return firstBytes.find("\r\n\r\n") != std::string::npos; }));
  EXPECT_EQ(firstBytes.rfind("HTTP/1.1 403", 0), 0u);
  EXPECT_EQ(firstBytes.find("Set-Cookie"), std::string::npos);
  EXPECT_NE(log.front().find(Cp("Консоль: неверный пароль с адреса 127.0.0.1; неудач подряд: 1")),
            std::string::npos);
  // The log never holds the typed password.
  EXPECT_EQ(log.front().find("guess"), std::string::npos);
  // Once answered, the right key gets in.
  EXPECT_FALSE(LogIn().empty());
}

// Logging out is a change, so it needs the page token issued for this session's cookie.
TEST_F(ConsoleServerTest, AChangeNeedsThePageTokenOfItsSession) {
  Start();
  const std::string cookie = LogIn();
  const std::string csrf = Csrf(RawExchange(port, Get("/", cookie)).body);
  ASSERT_FALSE(csrf.empty());

  // No token gives 403. So does a wrong token of the right length. The right token with no cookie
  // gives 401.
  EXPECT_EQ(RawExchange(port, Post("/logout", "", cookie)).status, 403);
  EXPECT_EQ(RawExchange(port, Post("/logout", "csrf=" + std::string(csrf.size(), 'a'), cookie)).status,
            403);
  EXPECT_EQ(RawExchange(port, Post("/logout", "csrf=" + csrf)).status, 401);
  // Refused changes left the session open.
  EXPECT_EQ(RawExchange(port, Get("/api/status", cookie)).status, 200);
  // Only the right token with its cookie logs out. After that, the old cookie opens nothing.
  EXPECT_EQ(RawExchange(port, Post("/logout", "csrf=" + csrf, cookie)).status, 303);
  EXPECT_EQ(RawExchange(port, Get("/api/status", cookie)).status, 401);
}

// Numbers in forms are whatever a client sends: none may stop the bot.
TEST_F(ConsoleServerTest, FormNumbersOutOfEveryRangeAreRefusedNotThrown) {
  Start();
  inUse.brain().Assign({"Q hi", "A hello"});
  const std::string cookie = LogIn();
  const std::string csrf = Csrf(RawExchange(port, Get("/", cookie)).body);
  // The number is too large for any integer, negative, not a number, or empty.
  for (const std::string number : {"99999999999999999999999", "-1", "x", ""}) {
    const auto missed = RawExchange(
        port, Post("/missed/answer", "csrf=" + csrf + "&number=" + number + "&answer=a", cookie));
    // A bad number in the missed-question form is reported on the page with status 200.
    EXPECT_EQ(missed.status, 200) << number;
    EXPECT_NE(missed.body.find("Этого вопроса уже нет в списке."), std::string::npos) << number;
    const auto line = RawExchange(
        port, Post("/brain/line", "csrf=" + csrf + "&index=" + number + "&shown=Q+hi&text=x",
                   cookie));
    // A bad index in the line form gets 422 and the stale-page text, as in ConsoleBrain.
    EXPECT_EQ(line.status, 422) << number;
    EXPECT_NE(line.body.find("Мозги изменились, пока страница была открыта"), std::string::npos)
        << number;
  }
  // None of the refused forms changed the brain.
  EXPECT_EQ(inUse.brain().Lines(), (std::vector<std::string>{"Q hi", "A hello"}));
}

TEST_F(ConsoleServerTest, MarkupFromTheNetworkReachesPagesAsText) {
  Start();
  const std::string cookie = LogIn();
  // The record holds a script tag, a CR LF and the characters & and ".
  state.Logged({LogKind::Exchange, "123456 <script>alert(1)</script>\r\n& \"x\""});
  const auto page = RawExchange(port, Get("/log", cookie));
  EXPECT_EQ(page.body.find("<script>alert"), std::string::npos);
  // <, >, & and " become entities, and the CR LF pair shows as one ¶.
  EXPECT_NE(page.body.find("123456 &lt;script&gt;alert(1)&lt;/script&gt;¶&amp; &quot;x&quot;"),
            std::string::npos);
  EXPECT_NE(Header(page, "Content-Security-Policy").find("default-src 'self'"), std::string::npos);
  // The page's script puts JSON texts in as text; they stay whole there.
  const auto json = RawExchange(port, Get("/api/log?after=0", cookie));
  // The JSON keeps the markup raw and escapes only the quote, leaving the page's script to insert
  // it as text.
  EXPECT_EQ(Header(json, "Content-Type"), "application/json");
  EXPECT_NE(json.body.find(R"("text":"123456 <script>alert(1)</script>¶& \"x\"")"),
            std::string::npos);
}

TEST_F(ConsoleServerTest, StatusAndMetricsShowTheFigures) {
  Start();
  // Braced in field order. The checks below tie true, 7, 2 and 120 to online, answers sent,
  // waiting and brain lines.
  figures = {true, 7, 2, 120, "/var/lib/pelnor/pelnorICQ.txt"};
  // Going online counts one session, which shows as sessions_total 1.
  state.ConnectionChanged({ConnectionPhase::Online, 0, ""});
  MessageOutcome limited;
  limited.reason = Cp("Без ответа (больше 5 ответов в минуту): 1002 hi");
  limited.cause = NoReplyCause::RateLimit;
  // Three notices of class 3: the first two are counted as warnings and the last, flagged true, as
  // a dropped packet.
  state.RateNoticed({3, false});
  state.RateNoticed({3, false});
  state.RateNoticed({3, true});
  // The outcome had an answer that was held back, so it is counted as dropped under rate_limit.
  limited.answer = Answer{};
  limited.answer->reply = "hi";
  state.MessageHandled(limited);

  const auto status = RawExchange(port, Get("/api/status", LogIn()));
  EXPECT_NE(status.body.find(R"("answersSent":7)"), std::string::npos);
  EXPECT_NE(status.body.find(R"("waiting":2)"), std::string::npos);
  EXPECT_NE(status.body.find(R"("brainLines":120)"), std::string::npos);
  EXPECT_NE(status.body.find(R"("online":true)"), std::string::npos);
  EXPECT_NE(status.body.find(R"("dropped":{"rate_limit":1})"), std::string::npos);
  EXPECT_NE(status.body.find(R"("rateWarnings":2)"), std::string::npos);
  EXPECT_NE(status.body.find(R"("rateDrops":1)"), std::string::npos);
  EXPECT_NE(status.body.find("предупреждений: 2, отброшено пакетов: 1; последнее — отброшен "
                             "пакет (класс 3)"),
            std::string::npos);
  EXPECT_NE(status.body.find(R"("phase":"В сети")"), std::string::npos);

  // /metrics is opened by the bearer key alone, with no session cookie.
  const std::string bearer = "GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer "
                             "metrics-key-0123456789abcdef0123456789\r\n\r\n";
  const auto metrics = RawExchange(port, bearer);
  ASSERT_EQ(metrics.status, 200);
  for (const char* line :
       {"\npelnor_online 1\n", "\npelnor_answers_sent_total 7\n", "\npelnor_answers_waiting 2\n",
        "\npelnor_sessions_total 1\n", "\npelnor_brain_lines 120\n",
        "\npelnor_unanswered_total{reason=\"rate_limit\"} 1\n",
        "\npelnor_rate_warnings_total 2\n", "\npelnor_rate_drops_total 1\n",
        "# TYPE pelnor_answers_sent_total counter\n"}) {
    EXPECT_NE(metrics.body.find(line), std::string::npos) << line;
  }
  // The metrics key opens nothing else; a wrong one opens nothing.
  std::string wrong = bearer;
  // Changing one character of the key makes it wrong.
  wrong[wrong.find("metrics-key") + 2] = 'X';
  EXPECT_EQ(RawExchange(port, wrong).status, 401);
  std::string page = bearer;
  // Replaces the 8 characters of "/metrics" with "/log". The same key then gets only the login
  // form.
  page.replace(4, 8, "/log");
  EXPECT_NE(RawExchange(port, page).body.find("name=\"password\""), std::string::npos);
}

// The slow hash is checked beside the event loop; its verdict comes back to it.
TEST_F(ConsoleServerTest, APasswordOpensTheConsoleAndAWrongOneDoesNot) {
  const std::string path = dir.File("console.pass");
  std::string error;
  ASSERT_TRUE(WritePasswordFile(path, "пароль 1", error)) << error;
  Start(Secret::FromPasswordFile(path, error));
  // The form carries the password percent-encoded in UTF-8, with + for the space. It differs from
  // the written password only in its last character.
  const auto wrong = RawExchange(port, Post("/login", "password=%D0%BF%D0%B0%D1%80%D0%BE%D0%BB%D1%8C+2"));
  EXPECT_EQ(wrong.status, 403);
  EXPECT_TRUE(Header(wrong, "Set-Cookie").empty());
  const auto right = RawExchange(port, Post("/login", "password=%D0%BF%D0%B0%D1%80%D0%BE%D0%BB%D1%8C+1"));
  ASSERT_EQ(right.status, 303);
  const std::string cookie = Header(right, "Set-Cookie");
  // A password login opens the same session API as a token login.
  EXPECT_EQ(RawExchange(port, Get("/api/status", cookie.substr(0, cookie.find(';')))).status, 200);
}

// A site whose name was pointed at 127.0.0.1 reaches the console with its name.
TEST_F(ConsoleServerTest, OnLoopbackOnlyThisMachinesNamesAreServed) {
  Start();
  const std::string cookie = LogIn();
  const auto asHost = [&](const std::string& host, const std::string& request) {
    std::string named = request;
    named.replace(named.find("Host: 127.0.0.1"), 15, "Host: " + host);
    return RawExchange(port, named).status;
  };
  // Loopback names are served in any letter case, with or without a port, and also the IPv6 form
  // in brackets.
  for (const char* host : {"localhost:8080", "127.0.0.1", "LOCALHOST", "[::1]:9000"}) {
    EXPECT_EQ(asHost(host, Get("/api/status", cookie)), 200) << host;
  }
  // Any other host is refused even with a valid cookie or the right key: 401 for the API and 403
  // for pages and login.
  for (const char* host : {"evil.example", "evil.example:8080", "10.0.0.1"}) {
    EXPECT_EQ(asHost(host, Get("/api/status", cookie)), 401) << host;
    EXPECT_EQ(asHost(host, Get("/", cookie)), 403) << host;
    EXPECT_EQ(asHost(host, Post("/login", "password=" + token)), 403) << host;
  }
}

// Listening on every interface with only a token is refused. Listen returns 0, and the error says
// a password is needed and the bot was not started.
TEST_F(ConsoleServerTest, AnAddressBeyondThisMachineNeedsAPassword) {
  std::string path, error;
  bool created = false;
  auto secret = Secret::FromTokenFile(dir.path().string(), path, created, error);
  ASSERT_TRUE(secret);
  ServerOptions options;
  options.listen.address = QHostAddress(QStringLiteral("0.0.0.0"));
  ConsoleServer open(options, std::move(*secret), "", state, [] { return Figures{}; },
                     [](const std::string&) {});
  EXPECT_EQ(open.Listen(error), 0);
  EXPECT_NE(error.find("задайте пароль"), std::string::npos) << error;
  EXPECT_NE(error.find("бот не запущен"), std::string::npos) << error;
}

// The password file is created with mode 0600 and holds an argon2id hash. The password itself
// never appears in the file.
TEST(ConsoleSecretTest, PasswordFileIsPrivateAndHoldsOnlyASlowHash) {
  ASSERT_TRUE(StartCrypto());
  testing::TempDir dir;
  const std::string path = (dir.path() / "console.pass").string();
  std::string error;
  ASSERT_TRUE(WritePasswordFile(path, "correct horse", error)) << error;
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const std::string bytes = testing::ReadBytes(path);
  EXPECT_EQ(bytes.rfind("$argon2id$", 0), 0u);
  EXPECT_EQ(bytes.find("correct horse"), std::string::npos);

  const auto secret = Secret::FromPasswordFile(path, error);
  ASSERT_TRUE(secret) << error;
  EXPECT_TRUE(secret->IsPassword());
  EXPECT_TRUE(secret->Matches("correct horse"));
  // There is no trimming: a trailing space is a different password, and an empty one never
  // matches.
  EXPECT_FALSE(secret->Matches("correct horse "));
  EXPECT_FALSE(secret->Matches(""));

  // A file holding a plain password, with no hash, is refused when read.
  testing::WriteBytes(path, "correct horse\n");
  EXPECT_FALSE(Secret::FromPasswordFile(path, error));
  EXPECT_NE(error.find("нет хэша пароля"), std::string::npos) << error;
}

// The token is 48 characters, made on the first call in a state folder that the test never
// creates. A second call reads the same file back with created false.
TEST(ConsoleSecretTest, TokenIsMadeOnceInAPrivateFile) {
  ASSERT_TRUE(StartCrypto());
  testing::TempDir dir;
  const std::string folder = (dir.path() / "state").string();
  std::string path, error;
  bool created = false;
  const auto first = Secret::FromTokenFile(folder, path, created, error);
  ASSERT_TRUE(first) << error;
  EXPECT_TRUE(created);
  EXPECT_EQ(path, folder + "/console-token");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::string token = testing::ReadBytes(path);
  token.pop_back();
  EXPECT_EQ(token.size(), 48u);
  EXPECT_TRUE(first->Matches(token));
  // A token missing its first character does not match.
  EXPECT_FALSE(first->Matches(token.substr(1)));

  const auto again = Secret::FromTokenFile(folder, path, created, error);
  ASSERT_TRUE(again);
  EXPECT_FALSE(created);
  EXPECT_TRUE(again->Matches(token));
}

// The wait doubles with each failure from the base of 500 ms: n failures wait 500·2^(n−1). So 6
// failures wait 16000 ms, while 7 failures would wait 32000 ms and are capped at 30000. No
// failures means no wait.
TEST(ConsoleSecretTest, FailedLoginsWaitLongerEachTimeUpToACap) {
  using std::chrono::milliseconds;
  const std::pair<int, milliseconds> cases[] = {
      {0, milliseconds(0)},    {1, milliseconds(500)},  {2, milliseconds(1000)},
      {3, milliseconds(2000)}, {6, milliseconds(16000)}, {7, milliseconds(30000)},
      {1000, milliseconds(30000)}};
  for (const auto& [failures, delay] : cases) {
    EXPECT_EQ(LoginDelay(failures, milliseconds(500), milliseconds(30000)), delay) << failures;
  }
}

}  // namespace
}  // namespace pelnor::console
