/*
 * Tests BotDriver, which turns the connection fields into client logins, counts down between
 * retries on a connection timer, ends logins that stall, sends keep-alives while online and
 * answers incoming messages from the brain. Most tests drive it through a scripted client that
 * records each call and raises the client's events on command, with ManualTimer timers ticked by
 * hand, so each phase change, story line and error can be checked step by step. A second fixture
 * puts the real ICQ client between the driver and fake FLAP connections to check the exact
 * packets, the settings copied into the client, and how waiting answers survive lost connections.
 * Further tests cover the per-account lock across processes, a resolver that fails on real
 * sockets, and the Qt timer on its event loop.
 */
#include "app/bot/bot_driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "app/bot/account_lock.h"
#include "app/bot/driver_icq_client.h"
#include "app/brain/brain_in_use.h"
#include "app/core/bot_error.h"
#include "app/qt/driver_qt_timer.h"
#include "app/settings/connection_fields.h"
#include "brain/fake_view.h"
#include "icq/client/icq_client.h"
#include "icq/net/host_lookup.h"
#include "support/event_loop.h"
#include "support/fake_flap_connection.h"
#include "support/recording_driver.h"

namespace pelnor {
namespace {

using testing::Bytes;
using testing::Cp;
using testing::FakeFlapConnection;
using testing::HexBytes;
using testing::HexOf;
using testing::TextBytes;
using testing::Tlv;
using Lines = std::vector<std::string>;

using RecordingView = testing::RecordingBotView;
// Plays the server's side on the test's command and records every call as made:
// what to send and when is the driver's decision, so the tests see it (the real
// client's own checks are tested with it, below).
using ScriptedClient = testing::RecordingDriverClient;

// The downcast is valid only because every driver built in this file gets its timers from a
// factory that makes ManualTimer; it lets a test call Tick and read Enabled and Interval directly.
ManualTimer& Manual(DriverTimer& timer) {
  return static_cast<ManualTimer&>(timer);
}

class BotDriverTest : public ::testing::Test {
 protected:
  // The proxy fields hold texts that are not numbers; with proxyIndex 0 no proxy is used, so they
  // are never parsed and a login still starts, which the end of
  // FieldsOutOfRangeAreNamedAndStartNoLogin relies on.
  BotDriverTest() {
    view.fields.name = "Tuglin";
    view.fields.password = "secret";
    view.fields.uin = "123456789";
    view.fields.icqPort = "443";
    view.fields.proxyIndex = 0;
    view.fields.proxyHost = "EditPHost";
    view.fields.proxyPort = "EditPPort";
    view.fields.proxyUser = "EditPUser";
    view.fields.proxyPass = "EditPPass";
    // The driver takes ownership of the scripted client; `client` keeps a raw pointer so tests can
    // raise events and read the record, valid only while `driver` lives.
    auto scripted = std::make_unique<ScriptedClient>();
    client = scripted.get();
    driver = std::make_unique<BotDriver>(bot, view, view.Fields(), std::move(scripted),
                                         [] { return std::make_unique<ManualTimer>(); });
  }

  ManualTimer& ConnTimer() { return Manual(driver->ConnTimer()); }
  ManualTimer& Timer1() { return Manual(driver->Timer1()); }
  ManualTimer& LoginWatch() { return Manual(driver->LoginWatch()); }
  // Each attempt that reaches the client makes one Login call, so this count is the number of
  // attempts started, including repeated presses while a login is still pending.
  int Logins() const {
    return static_cast<int>(std::count(client->calls.begin(), client->calls.end(), "Login"));
  }

  RecordingView view;
  BrainInUse bot;
  ScriptedClient* client = nullptr;
  std::unique_ptr<BotDriver> driver;
};

TEST_F(BotDriverTest, StartsOfflineWithItsStateAndTimers) {
  EXPECT_EQ(view.phases, std::vector{ConnectionPhase::Start});
  EXPECT_FALSE(ConnTimer().Enabled());
  // Intervals as built: 2 s per countdown tick, 30 s keep-alive, 60 s login stall; a full
  // countdown of 100 ticks therefore lasts 200 s, the figure the story lines show.
  EXPECT_EQ(ConnTimer().Interval(), std::chrono::milliseconds(2000));
  EXPECT_TRUE(Timer1().Enabled());
  EXPECT_EQ(Timer1().Interval(), std::chrono::milliseconds(30000));
  EXPECT_FALSE(LoginWatch().Enabled());
  EXPECT_EQ(LoginWatch().Interval(), std::chrono::milliseconds(60000));
  EXPECT_EQ(driver->ReconnectTicks(), 0);
  EXPECT_TRUE(client->calls.empty());
}

TEST_F(BotDriverTest, TheStateFollowsTheConnection) {
  driver->ToggleConnection();
  EXPECT_EQ(view.Phase(), ConnectionPhase::Connecting);
  EXPECT_EQ(client->calls, Lines({"SetAuthorization", "Login"}));

  client->CompleteLogin();
  EXPECT_EQ(view.Phase(), ConnectionPhase::Online);

  client->Fail();
  // At once, not at the next tick: 100 ticks of 2 s to go, and why.
  EXPECT_EQ(view.Phase(), ConnectionPhase::Dropped);
  EXPECT_EQ(view.states.back().secondsLeft, 200);
  EXPECT_EQ(view.states.back().reason, Cp("Сервер закрыл соединение без объяснения причины"));
  EXPECT_TRUE(ConnTimer().Enabled());

  // One tick leaves 99 ticks, so 99 × 2 = 198 s, and the phase moves from Dropped to Countdown
  // while the reason is carried on unchanged.
  ConnTimer().Tick();
  EXPECT_EQ(view.Phase(), ConnectionPhase::Countdown);
  EXPECT_EQ(view.states.back().secondsLeft, 198);
  EXPECT_EQ(view.states.back().reason, Cp("Сервер закрыл соединение без объяснения причины"));
  EXPECT_EQ(view.phases, (std::vector{ConnectionPhase::Start, ConnectionPhase::Connecting,
                                      ConnectionPhase::Online, ConnectionPhase::Dropped,
                                      ConnectionPhase::Countdown}));
  EXPECT_TRUE(view.errors.empty());
}

TEST_F(BotDriverTest, TheHundredthTickLogsIn) {
  driver->ToggleConnection();
  client->CompleteLogin();
  client->Fail();
  // Ticks 1 to 99 only count down and start no Login; the last of them leaves a single tick, shown
  // as 2 s.
  for (int i = 1; i <= 99; ++i) ConnTimer().Tick();
  EXPECT_EQ(Logins(), 1);
  EXPECT_EQ(driver->ReconnectTicks(), 99);
  EXPECT_TRUE(ConnTimer().Enabled());
  // Every tick is told.
  EXPECT_EQ(view.Count(ConnectionPhase::Countdown), 99);
  EXPECT_EQ(view.Count(ConnectionPhase::Dropped), 1);
  EXPECT_EQ(view.states.back().secondsLeft, 2);

  // The 100th tick starts the login itself: the tick count returns to 0, the countdown stops and
  // the login watch starts, so an attempt made by the timer is watched for a stall like one made
  // by the button.
  ConnTimer().Tick();
  EXPECT_EQ(Logins(), 2);
  EXPECT_EQ(driver->ReconnectTicks(), 0);
  EXPECT_FALSE(ConnTimer().Enabled());
  EXPECT_TRUE(LoginWatch().Enabled());
  EXPECT_EQ(view.states.back().secondsLeft, 0);
  client->CompleteLogin();
  EXPECT_EQ(view.Phase(), ConnectionPhase::Online);
}

TEST_F(BotDriverTest, Button1DuringTheCountdownLogsInAtOnceAndTheNextCountdownIsWhole) {
  driver->ToggleConnection();
  client->Fail();
  for (int i = 0; i < 40; ++i) ConnTimer().Tick();
  // A press after 40 ticks logs in at once and resets the count, so the next failure waits all 100
  // ticks and not the 60 that were left.
  driver->ToggleConnection();
  EXPECT_FALSE(ConnTimer().Enabled());
  EXPECT_EQ(Logins(), 2);
  client->Fail();
  EXPECT_EQ(driver->ReconnectTicks(), 0);
  for (int i = 0; i < 99; ++i) ConnTimer().Tick();
  EXPECT_EQ(Logins(), 2);
  ConnTimer().Tick();  // the 100th since this failure
  EXPECT_EQ(Logins(), 3);
}

TEST_F(BotDriverTest, Button1WhilePendingLogsInAgainAndWhileOnlineLogsOff) {
  driver->ToggleConnection();
  view.fields.uin = "555";
  driver->ToggleConnection();  // still pending: settings copied again, a second Login
  EXPECT_EQ(client->calls, Lines({"SetAuthorization", "Login", "SetAuthorization", "Login"}));
  ASSERT_EQ(client->applied.size(), 2u);
  // The second copy of the settings carries the changed UIN, so each press reads the fields again
  // instead of reusing the first copy.
  EXPECT_EQ(client->applied[1].UIN, 555u);

  client->CompleteLogin();
  driver->ToggleConnection();
  EXPECT_EQ(client->calls.back(), "LogOff");
  EXPECT_EQ(client->applied.size(), 2u);  // nothing copied for a log-off
  // The failure comes before the log-off, which ends the story while the
  // countdown runs; the log-off itself is no login.
  EXPECT_EQ(view.phases, (std::vector{ConnectionPhase::Start, ConnectionPhase::Connecting,
                                      ConnectionPhase::Connecting, ConnectionPhase::Online,
                                      ConnectionPhase::Dropped, ConnectionPhase::LoggedOff}));
  // A log-off by the button still leaves the countdown running, so the bot comes back online by
  // itself after 200 s.
  EXPECT_TRUE(ConnTimer().Enabled());
  EXPECT_EQ(view.story.back(), Cp("Отключено; следующая попытка через 200 с"));
}

TEST_F(BotDriverTest, ProxySettingsReachTheClient) {
  auto& f = view.fields;
  f.proxyIndex = 2;  // SOCKS5
  f.proxyHost = "proxy.example";
  f.proxyPort = "1080";
  f.proxyUser = "user";
  f.proxyPass = "pass";
  // With `secured` off the user and password are not passed on although the fields hold them,
  // while ProxyResolve is set for this proxy type.
  f.secured = false;
  driver->ToggleConnection();
  ClientLoginSettings s = client->applied.back();
  EXPECT_EQ(s.ProxyType, icq::P_SOCKS5);
  EXPECT_EQ(s.ProxyHost, "proxy.example");
  EXPECT_EQ(s.ProxyPort, 1080);
  EXPECT_TRUE(s.ProxyResolve);
  EXPECT_FALSE(s.ProxyAuth);
  EXPECT_EQ(s.ProxyUserID, "");
  EXPECT_EQ(s.ProxyPass, "");

  // Turning `secured` on is enough for ProxyAuth and both credentials to reach the client on the
  // next press.
  f.secured = true;
  driver->ToggleConnection();
  s = client->applied.back();
  EXPECT_TRUE(s.ProxyAuth);
  EXPECT_EQ(s.ProxyUserID, "user");
  EXPECT_EQ(s.ProxyPass, "pass");

  // NONE after SOCKS5: no proxy; what was stored stays as the client would keep it.
  f.proxyIndex = 0;
  f.proxyPort = "not used";
  driver->ToggleConnection();
  s = client->applied.back();
  EXPECT_EQ(s.ProxyType, icq::P_NONE);
  EXPECT_FALSE(s.ProxyResolve);
  EXPECT_FALSE(s.ProxyAuth);
  EXPECT_TRUE(view.errors.empty());

  // Index 4 selects HTTP; the port is numeric again here because a proxy port is read whenever a
  // proxy is chosen.
  f.proxyIndex = 4;
  f.proxyPort = "8080";
  f.secured = false;
  driver->ToggleConnection();
  EXPECT_EQ(client->applied.back().ProxyType, icq::P_HTTP);
  f.proxyIndex = -1;  // a typed text that is no item
  driver->ToggleConnection();
  EXPECT_EQ(client->applied.back().ProxyType, icq::P_NONE);
}

TEST_F(BotDriverTest, AccountPortAndServerReachTheClient) {
  // The connection fields accept more forms than senders do later: blanks around the number, a `$`
  // or `0x` hex prefix and a leading plus, so "$1F90" gives 8080 and "0x10" gives 16.
  const struct {
    const char* icqPort;
    std::uint16_t port;
    const char* uin;
    std::uint32_t uinValue;
  } cases[] = {
      {"443", 443, "123456789", 123456789u},
      {" 5190\t", 5190, " 42 ", 42u},
      {"$1F90", 8080, "0x10", 16u},
      {"65535", 65535, "+4294967295", 4294967295u},
      {"1", 1, "1", 1u},
  };
  for (const auto& c : cases) {
    view.fields.icqPort = c.icqPort;
    view.fields.uin = c.uin;
    view.fields.server = "127.0.0.1";
    driver->ToggleConnection();
    const ClientLoginSettings& s = client->applied.back();
    EXPECT_EQ(s.ICQPort, c.port) << c.icqPort;
    EXPECT_EQ(s.UIN, c.uinValue) << c.uin;
    EXPECT_EQ(s.Password, "secret");
    EXPECT_EQ(s.ICQServer, "127.0.0.1");
    // TypingNotifications stays off for each login, whatever the other fields hold.
    EXPECT_FALSE(s.TypingNotifications);
  }
  // An empty server field is passed on as empty, leaving the choice of host to the client.
  view.fields.server = "";
  driver->ToggleConnection();
  EXPECT_EQ(client->applied.back().ICQServer, "");  // the client's default
  EXPECT_TRUE(view.errors.empty());
}

// A field that is not a number in its range is named, nothing starts, and the
// captions say the bot is offline (a countdown that was running goes on).
TEST_F(BotDriverTest, FieldsOutOfRangeAreNamedAndStartNoLogin) {
  // Each case changes one field through a pointer to member and sets the proxy type that makes
  // that field count: the proxy-port cases use index 1 or 2, since with index 0 the port is not
  // read.
  const struct {
    std::string ConnectionSettings::*member;
    const char* text;
    int proxyIndex;
    const char* error;
    int line;  // where the field stands in a settings file
  } cases[] = {
      {&ConnectionSettings::uin, "12ab34", 0, "Поле «UIN»: «12ab34» — не число от 1 до 4294967295",
       3},
      {&ConnectionSettings::uin, "", 0, "Поле «UIN» пусто: нужно число от 1 до 4294967295", 3},
      {&ConnectionSettings::uin, "-5", 0, "Поле «UIN»: «-5» — не число от 1 до 4294967295", 3},
      {&ConnectionSettings::uin, "4294967296", 0,
       "Поле «UIN»: «4294967296» — не число от 1 до 4294967295", 3},
      {&ConnectionSettings::uin, "0", 0, "Поле «UIN»: «0» — не число от 1 до 4294967295", 3},
      {&ConnectionSettings::icqPort, "99999", 0,
       "Поле «ICQ Port»: «99999» — не число от 1 до 65535", 4},
      {&ConnectionSettings::icqPort, "-1", 0, "Поле «ICQ Port»: «-1» — не число от 1 до 65535", 4},
      {&ConnectionSettings::icqPort, "abc", 0, "Поле «ICQ Port»: «abc» — не число от 1 до 65535",
       4},
      {&ConnectionSettings::proxyPort, "EditPPort", 1,
       "Поле «Port»: «EditPPort» — не число от 1 до 65535", 7},
      {&ConnectionSettings::proxyPort, "70000", 2, "Поле «Port»: «70000» — не число от 1 до 65535",
       7},
      // Typed into the type's field, none of its items: not a direct login.
      {&ConnectionSettings::proxyTypeText, "Tor", -1,
       "Поле «Type»: «Tor» — нет такого типа прокси: выберите NONE, SOCKS4, SOCKS5, HTTPS или "
       "HTTP",
       5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // A fresh view, client and driver per case keep errors and phases from piling up across cases,
    // so each case must give exactly its one error line.
    RecordingView v;
    v.fields = view.fields;
    v.fields.proxyIndex = c.proxyIndex;
    v.fields.*c.member = c.text;
    auto scripted = std::make_unique<ScriptedClient>();
    ScriptedClient* sc = scripted.get();
    BotDriver d(bot, v, v.Fields(), std::move(scripted),
                [] { return std::make_unique<ManualTimer>(); });
    // After the press the view goes Start, Connecting, Offline with the error as the reason; no
    // client call is made and neither timer starts.
    v.Press(d);
    EXPECT_EQ(v.errors, Lines({Cp(c.error)}));
    EXPECT_TRUE(sc->calls.empty());
    EXPECT_TRUE(sc->applied.empty());
    EXPECT_FALSE(d.LoginWatch().Enabled());
    EXPECT_FALSE(d.ConnTimer().Enabled());
    EXPECT_EQ(v.phases, (std::vector{ConnectionPhase::Start, ConnectionPhase::Connecting,
                                     ConnectionPhase::Offline}));
    EXPECT_EQ(v.states.back().reason, Cp(c.error));
    // Connect itself throws BotError for the same fields.
    EXPECT_THROW(d.Connect(), BotError);
    // The settings file names the same field by its line.
    try {
      // The same rejection must come from CheckConnectionFields, whose FieldError gives the line
      // of the field in a settings file; a text it accepted would be reported as a failure.
      CheckConnectionFields(v.fields);
      ADD_FAILURE() << "accepted";
    } catch (const FieldError& e) {
      EXPECT_EQ(e.Line(), c.line);
    }
  }
  // A proxy port is not looked at without a proxy.
  view.fields.proxyPort = "EditPPort";
  driver->ToggleConnection();
  EXPECT_TRUE(view.errors.empty());
  EXPECT_EQ(Logins(), 1);
}

TEST_F(BotDriverTest, AFieldErrorDuringTheCountdownLeavesItRunning) {
  driver->ToggleConnection();
  client->Fail();
  for (int i = 0; i < 40; ++i) ConnTimer().Tick();
  view.fields.uin = "12ab34";
  view.Press(*driver);
  EXPECT_EQ(view.errors.size(), 1u);
  EXPECT_TRUE(ConnTimer().Enabled());
  // A failed press neither resets the tick count nor stops the timer: 40 ticks were made, so 40
  // are still counted.
  EXPECT_EQ(driver->ReconnectTicks(), 40);
  // The countdown goes on where it was: 60 ticks of 2 s.
  EXPECT_EQ(view.phases.end()[-2], ConnectionPhase::Connecting);
  EXPECT_EQ(view.Phase(), ConnectionPhase::Countdown);
  EXPECT_EQ(view.states.back().secondsLeft, 120);
  EXPECT_EQ(view.Count(ConnectionPhase::Dropped), 1);
  view.fields.uin = "123456789";
  // With the UIN fixed, the 60 remaining ticks are enough for the second login.
  for (int i = 0; i < 60; ++i) ConnTimer().Tick();
  EXPECT_EQ(Logins(), 2);
}

// The bad port blocks only the new attempt; the login already pending stays pending and can still
// complete.
TEST_F(BotDriverTest, AFieldErrorLeavesALoginStillPendingAlone) {
  driver->ToggleConnection();
  view.fields.icqPort = "0";
  view.Press(*driver);
  EXPECT_EQ(view.errors.size(), 1u);
  EXPECT_TRUE(driver->LoginPending());
  EXPECT_EQ(view.Phase(), ConnectionPhase::Connecting);
  client->CompleteLogin();
  EXPECT_EQ(view.Phase(), ConnectionPhase::Online);
}

// Nobody may be at the window: the countdown's own attempt logs the field and
// goes on counting instead of stopping for good.
TEST_F(BotDriverTest, AFieldErrorOnTheHundredthTickIsLoggedAndTheCountdownGoesOn) {
  driver->ToggleConnection();
  client->Fail();
  view.fields.icqPort = "port";
  for (int i = 0; i < 100; ++i) ConnTimer().Tick();
  // An attempt started by the timer reports its field error as a story line beginning with "!",
  // not in the error list, so no window waits for someone to close it.
  EXPECT_TRUE(view.errors.empty());
  EXPECT_EQ(view.story.back(), Cp("! Поле «ICQ Port»: «port» — не число от 1 до 65535; "
                                  "следующая попытка через 200 с"));
  EXPECT_TRUE(ConnTimer().Enabled());
  // The tick count restarts at 0 for a whole new countdown, and Logins stays 1 because the bad
  // field stopped the attempt before any client call.
  EXPECT_EQ(driver->ReconnectTicks(), 0);
  EXPECT_EQ(Logins(), 1);
  // With the port fixed, a further full 100 ticks are needed before the second login.
  view.fields.icqPort = "5190";
  for (int i = 0; i < 100; ++i) ConnTimer().Tick();
  EXPECT_EQ(Logins(), 2);
}

// The log alone tells the session's story, each line with the time.
TEST_F(BotDriverTest, TheLogTellsEveryAttemptFailureAndReason) {
  // Server and port are set so the login lines show them; a failure while the login is pending
  // gives the login-failed line, while the same after CompleteLogin gives the connection-lost
  // line.
  view.fields.server = "icq.example.org";
  view.fields.icqPort = "5190";
  driver->ToggleConnection();
  client->events.OnError(icq::ERR_SOCKET, Cp("Невозможно подключиться"));
  client->Fail();
  for (int i = 0; i < 100; ++i) ConnTimer().Tick();
  client->CompleteLogin();
  client->events.OnServerDisconnect(9, Cp("Соединение прервано сервером"));
  client->Fail();
  driver->Shutdown();
  EXPECT_EQ(view.story,
            Lines({Cp("Вход в сеть: UIN 123456789, сервер icq.example.org:5190"),
                   Cp("! Ошибка (сеть): Невозможно подключиться"),
                   Cp("Вход не удался; следующая попытка через 200 с"),
                   Cp("Вход в сеть: UIN 123456789, сервер icq.example.org:5190"),
                   Cp("В сети"),
                   Cp("! Сервер прервал сеанс (код 9): Соединение прервано сервером"),
                   Cp("Соединение потеряно; следующая попытка через 200 с"),
                   Cp("Бот остановлен")}));
  EXPECT_TRUE(view.errors.empty());
}

// However a session ends, the reason comes before the countdown.
TEST_F(BotDriverTest, EverySessionEndIsLoggedWithItsReasonBeforeTheCountdown) {
  // Each case starts a fresh session, clears the story, ends it one way, then fails; a warning is
  // logged but is no reason, so the generic server-closed line follows it.
  const struct {
    const char* what;
    std::function<void()> end;
    Lines story;
  } cases[] = {
      {"the network failed",
       [&] { client->events.OnError(icq::ERR_SOCKET, Cp("Соединение разорвано")); },
       {Cp("! Ошибка (сеть): Соединение разорвано")}},
      {"the server closed it without a word", [] {},
       {Cp("! Сервер закрыл соединение без объяснения причины")}},
      {"a warning is no reason",
       [&] { client->events.OnError(icq::ERR_WARNING, Cp("Очередь полна")); },
       {Cp("! Ошибка (предупреждение): Очередь полна"),
        Cp("! Сервер закрыл соединение без объяснения причины")}},
      {"the server gave a code", [&] { client->events.OnServerDisconnect(5, "2"); },
       {Cp("! Сервер прервал сеанс (код 5): 2")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The previous case's failure left the countdown running; the press logs in at once, so each
    // case starts from a pending login.
    driver->ToggleConnection();
    client->CompleteLogin();
    view.story.clear();
    c.end();
    client->Fail();
    Lines expected = c.story;
    expected.push_back(Cp("Соединение потеряно; следующая попытка через 200 с"));
    EXPECT_EQ(view.story, expected);
  }
  // A login that the server closes is told the same way.
  driver->ToggleConnection();
  view.story.clear();
  client->Fail();
  EXPECT_EQ(view.story, (Lines{Cp("! Сервер закрыл соединение без объяснения причины"),
                               Cp("Вход не удался; следующая попытка через 200 с")}));
}

// Two bots on one account throw each other off for ever: after the server says
// that another login took the account, the bot stays offline until told.
TEST_F(BotDriverTest, AnotherLoginOfTheAccountEndsTheRetries) {
  driver->ToggleConnection();
  client->CompleteLogin();
  view.story.clear();
  // Code 9 with this text ends the retries; the story names the UIN in the bot's own wording
  // instead of repeating the server's text.
  client->events.OnServerDisconnect(
      9, Cp("Соединение прервано сервером по причине использования данного UIN другим "
            "ICQ-клиентом"));
  client->Fail();
  EXPECT_EQ(view.story,
            (Lines{Cp("! Сервер прервал сеанс: в учётную запись UIN 123456789 вошли с другого "
                      "места (другой бот или клиент)"),
                   Cp("Отключено: в учётную запись вошли с другого места; повторного входа не "
                      "будет")}));
  EXPECT_FALSE(ConnTimer().Enabled());
  // 400 ticks, four full countdowns, still start no login: the countdown stays off after this kind
  // of end.
  for (int i = 0; i < 400; ++i) ConnTimer().Tick();
  EXPECT_EQ(Logins(), 1);
  EXPECT_EQ(view.Phase(), ConnectionPhase::Offline);
  EXPECT_EQ(view.inUse,
            Lines{Cp("В учётную запись UIN 123456789 вошли с другого места (другой бот или "
                     "клиент). Бот не входит снова сам, чтобы два входа не выбивали друг друга: "
                     "решите, кому работать, и подключитесь снова.")});
  // The client's English text says the same.
  driver->ToggleConnection();
  client->CompleteLogin();
  client->events.OnServerDisconnect(
      9, "You have been disconnected from the ICQ network because you logged on from another "
         "location using the same ICQ number");
  client->Fail();
  // The English text has the same outcome, and a second inUse message is added, so each such end
  // is reported, not only the first.
  EXPECT_FALSE(ConnTimer().Enabled());
  EXPECT_EQ(view.inUse.size(), 2u);
}

// A second bot on this machine is refused before it logs in, and only while
// the first one holds the account.
TEST_F(BotDriverTest, ASecondBotOnTheSameAccountHereIsRefusedAtConnect) {
  // The process id in the prefix keeps the lock names of separate test processes apart.
  const std::string prefix = "pelnor-test-" + std::to_string(::getpid());
  DriverOptions locked;
  locked.AccountLockPrefix = prefix;
  const auto make = [&](RecordingView& v, ScriptedClient*& c) {
    v.fields = view.fields;
    auto scripted = std::make_unique<ScriptedClient>();
    c = scripted.get();
    // Both drivers share the options with the lock prefix, so they compete for one name whenever
    // their UIN, server and port match.
    return std::make_unique<BotDriver>(
        bot, v, v.Fields(), std::move(scripted), [] { return std::make_unique<ManualTimer>(); },
        locked);
  };
  RecordingView firstView, secondView;
  ScriptedClient* firstClient = nullptr;
  ScriptedClient* secondClient = nullptr;
  auto first = make(firstView, firstClient);
  auto second = make(secondView, secondClient);
  first->ToggleConnection();
  EXPECT_EQ(firstClient->calls.back(), "Login");
  second->ToggleConnection();
  // The refused bot makes no client call at all; only its inUse message and the Offline phase tell
  // of the refusal.
  EXPECT_TRUE(secondClient->calls.empty());
  EXPECT_EQ(secondView.inUse,
            Lines{Cp("UIN 123456789 уже использует другой бот на этом компьютере (другое окно "
                     "или служба pelnor): два бота на одном UIN выбивают друг друга из сети. "
                     "Закройте другой или выберите другой UIN.")});
  EXPECT_EQ(secondView.Phase(), ConnectionPhase::Offline);
  // Another account is free.
  secondView.fields.uin = "123456780";
  second->ToggleConnection();
  EXPECT_EQ(secondClient->calls.back(), "Login");
  // The first bot gone, its account is free too.
  first.reset();
  secondView.fields.uin = "123456789";
  second->ToggleConnection();
  EXPECT_EQ(secondClient->calls.back(), "Login");
  EXPECT_EQ(secondView.inUse.size(), 1u);
}

// The name is freed by the kernel when its process ends, however it ends.
TEST(AccountLockTest, AKilledHolderLeavesTheNameFree) {
  // The name joins prefix, UIN, host and port as prefix/UIN@host:port with the host in lower case,
  // so differently written host names give one lock.
  const std::string name =
      AccountLock::Name("pelnor-test-" + std::to_string(::getpid()), 42, "Login.ICQ.com", 5190);
  EXPECT_EQ(name, "pelnor-test-" + std::to_string(::getpid()) + "/42@login.icq.com:5190");
  int taken[2];
  ASSERT_EQ(::pipe(taken), 0);
  // The child takes the lock, reports through the pipe whether it got it, then pauses until
  // killed, so the name is held by a live process other than the test while the parent tries.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::string error;
    const auto lock = AccountLock::Take(name, error);
    const char held = lock ? '1' : '0';
    [[maybe_unused]] const auto written = ::write(taken[1], &held, 1);
    for (;;) ::pause();
  }
  char held = 0;
  ASSERT_EQ(::read(taken[0], &held, 1), 1);
  EXPECT_EQ(held, '1');
  std::string error;
  // Taking a name held elsewhere gives nullptr and leaves `error` empty.
  EXPECT_EQ(AccountLock::Take(name, error), nullptr);
  EXPECT_EQ(error, "");
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  // The child has been killed and reaped before this try, so its process has ended and the name
  // can be taken again.
  EXPECT_NE(AccountLock::Take(name, error), nullptr);
  ::close(taken[0]);
  ::close(taken[1]);
}

TEST_F(BotDriverTest, AWrongPasswordIsNotRetried) {
  // Each of these refusal codes turns the countdown off and puts one refusal message in the view;
  // 400 ticks afterwards start no login.
  for (const std::uint8_t code : {1, 4, 5, 6, 7}) {
    SCOPED_TRACE(int(code));
    view.refusals.clear();
    driver->ToggleConnection();
    client->Refuse(code);
    EXPECT_FALSE(ConnTimer().Enabled());
    for (int i = 0; i < 400; ++i) ConnTimer().Tick();
    EXPECT_EQ(view.Phase(), ConnectionPhase::Offline);
    ASSERT_EQ(view.refusals.size(), 1u);
    EXPECT_NE(view.refusals[0].find(Cp("Неверный пароль или UIN")), std::string::npos);
  }
  // One login per code, five in all: after each refusal only a new press logged in again.
  EXPECT_EQ(Logins(), 5);
  // From the first round: the login line at index 0, then the refusal with its code, then the line
  // saying no retry follows.
  EXPECT_EQ(view.story.at(1), Cp("! Вход отклонён сервером: Неверный пароль или UIN (код 1)"));
  EXPECT_EQ(view.story.at(2), Cp("Вход отклонён, повторных попыток не будет"));
  // Once the operator has fixed it, everything works as before.
  driver->ToggleConnection();
  client->CompleteLogin();
  client->Fail();
  EXPECT_TRUE(ConnTimer().Enabled());
}

// What a service manager waits for before it calls the bot started: each login
// that ends, in the session or in a retry on its way; never a refusal that
// ends the retries, nor the login's start.
TEST_F(BotDriverTest, ALoginSettlesWhenItEndsWithASessionOrARetry) {
  driver->ToggleConnection();
  EXPECT_EQ(view.settled, 0);
  client->CompleteLogin();
  EXPECT_EQ(view.settled, 1);
  client->Fail();
  EXPECT_EQ(view.settled, 2);
  for (int i = 0; i < kReconnectTickCount; ++i) ConnTimer().Tick();
  EXPECT_EQ(view.settled, 2);
  // Trace: completion gives 1; the failure, followed by a retry, gives 2; the 100 ticks start a
  // login without settling; refusal 2, which retries, gives 3; after a new press, refusal 1, which
  // ends the retries, leaves 3.
  client->Refuse(2);
  EXPECT_EQ(view.settled, 3);
  driver->ToggleConnection();
  client->Refuse(1);
  EXPECT_EQ(view.settled, 3);
}

TEST_F(BotDriverTest, LoggingInTooOftenWaitsTenMinutesOtherRefusalsTheUsualCountdown) {
  for (const std::uint8_t code : {24, 29}) {
    SCOPED_TRACE(int(code));
    driver->ToggleConnection();
    client->Refuse(code);
    // Codes 24 and 29 set the longer countdown, told as 600 s in the story; one tick short of it
    // there is no login, and the last tick makes one.
    EXPECT_EQ(driver->CountdownTicks(), kTooOftenTickCount);
    EXPECT_EQ(view.story.back(), Cp("Вход не удался; следующая попытка через 600 с"));
    const int logins = Logins();
    for (int i = 0; i < kTooOftenTickCount - 1; ++i) ConnTimer().Tick();
    EXPECT_EQ(Logins(), logins);
    ConnTimer().Tick();
    EXPECT_EQ(Logins(), logins + 1);
  }
  EXPECT_NE(std::find(view.story.begin(), view.story.end(),
                      Cp("! Вход отклонён сервером: Вход в сеть ICQ происходит слишком часто, "
                         "подождите 10 минут (код 24)")),
            view.story.end());
  // The next failure for another reason waits the usual time.
  for (const std::uint8_t code : {2, 30, 99}) {
    // Each loop's last tick started a login, which this Refuse ends; these codes use the usual
    // countdown and add no refusal message, since none of them ends the retries.
    client->Refuse(code);
    EXPECT_EQ(driver->CountdownTicks(), kReconnectTickCount) << int(code);
    EXPECT_TRUE(view.refusals.empty());
    for (int i = 0; i < kReconnectTickCount; ++i) ConnTimer().Tick();
  }
  // The last tick started a login with the fixture's fields, the default server and port 443, so
  // its login line ends the story.
  EXPECT_EQ(view.story.back(), Cp("Вход в сеть: UIN 123456789, сервер login.icq.com:443"));
}

TEST_F(BotDriverTest, KeepAliveOnlyWhenLoggedIn) {
  // Timer1 ticks send keep-alives only once a login has completed; ticks before the press or while
  // the login is pending send none.
  Timer1().Tick();
  EXPECT_EQ(client->keepAlives, 0);
  driver->ToggleConnection();
  Timer1().Tick();
  EXPECT_EQ(client->keepAlives, 0);
  client->CompleteLogin();
  Timer1().Tick();
  Timer1().Tick();
  EXPECT_EQ(client->keepAlives, 2);
}

TEST_F(BotDriverTest, AnswersAMessageWithThreeLogLines) {
  // An answered message gives three log lines: the matched question line, the sender's UIN with
  // the text, and the answer line.
  bot.brain().Assign({"Q hi", "A hello"});
  driver->ToggleConnection();
  client->CompleteLogin();
  client->events.OnMessageRecv("hi", "123");
  EXPECT_EQ(view.log, Lines({"Q hi", "123 hi", "A hello"}));
  ASSERT_FALSE(view.handled.empty());
  EXPECT_EQ(view.handled.back().text, "hi");
  EXPECT_EQ(view.LastReply(), "hello");
  EXPECT_EQ(client->sent, Lines({"123:hello"}));

  // The capitalised message still finds the lower-case question, and the reply goes to the
  // sender's full nine-digit UIN.
  bot.brain().Assign({Cp("Q привет"), Cp("A здравствуй")});
  client->events.OnMessageRecv(Cp("Привет"), "123456789");
  EXPECT_EQ(client->sent.back(), Cp("123456789:здравствуй"));
  EXPECT_EQ(view.log.at(4), Cp("123456789 Привет"));
}

TEST_F(BotDriverTest, EveryMessageIsReportedWithItsOutcome) {
  // "Q bye" is followed by another question, not by an answer line, so "bye" matches a question
  // that has no reply.
  bot.brain().Assign({"Q hi", "A hello", "Q bye", "Q x", "A y"});
  driver->ToggleConnection();
  client->CompleteLogin();
  client->events.OnMessageRecv("hi", "123");
  client->events.OnOfflineMsgRecv(0, "bye", "456");
  ASSERT_EQ(view.handled.size(), 2u);
  const MessageOutcome& answered = view.handled[0];
  EXPECT_EQ(answered.uin, "123");
  EXPECT_EQ(answered.text, "hi");
  EXPECT_FALSE(answered.offline);
  ASSERT_TRUE(answered.answer);
  EXPECT_EQ(answered.answer->questionLine, "Q hi");
  EXPECT_EQ(answered.answer->reply, "hello");
  EXPECT_TRUE(answered.replied);
  EXPECT_EQ(answered.reason, "");
  EXPECT_EQ(answered.cause, NoReplyCause::None);

  // The question has no answer line: the exchange is logged, then why.
  const MessageOutcome& unanswered = view.handled[1];
  EXPECT_TRUE(unanswered.offline);
  ASSERT_TRUE(unanswered.answer);
  EXPECT_FALSE(unanswered.answer->reply);
  EXPECT_FALSE(unanswered.replied);
  const std::string why = Cp("Сообщение от 456 осталось без ответа: у вопроса «Q bye» нет ответа");
  EXPECT_EQ(unanswered.reason, why);
  EXPECT_EQ(unanswered.cause, NoReplyCause::NoAnswerLine);
  // Six lines: the first exchange's three, the unanswered question, the sender line with "offline"
  // joined to the UIN, and the reason without a reply.
  ASSERT_EQ(view.log.size(), 6u);
  EXPECT_EQ(Lines(view.log.begin() + 3, view.log.begin() + 5), Lines({"Q bye", "456offline bye"}));
  EXPECT_EQ(RecordingView::Unstamped(view.log[5]), why);
  EXPECT_EQ(client->sent, Lines({"123:hello"}));

  // A sender that is no UIN reaches no brain: one line, and no exchange.
  client->events.OnMessageRecv("hi", "12x");
  ASSERT_EQ(view.log.size(), 7u);
  ASSERT_EQ(view.handled.size(), 3u);
  EXPECT_FALSE(view.handled[2].answer);
  EXPECT_EQ(view.handled[2].cause, NoReplyCause::Failed);
  EXPECT_EQ(view.handled[2].reason,
            Cp("Сообщение от 12x осталось без ответа: нечитаемый отправитель (UIN должен быть "
               "десятичным числом от 1 до 4294967295)"));
  EXPECT_EQ(RecordingView::Unstamped(view.log.back()), view.handled[2].reason);
}

TEST_F(BotDriverTest, AnUnanswerableMessageIsLoggedAndTheBotGoesOn) {
  driver->ToggleConnection();
  client->CompleteLogin();
  // An empty brain, then one without a question: one Russian line each, with
  // what to do about it and the message left unanswered; no error box.
  client->events.OnMessageRecv("hi", "123");
  bot.brain().Assign({"A stray answer", "A another"});
  client->events.OnOfflineMsgRecv(0, Cp("привет"), "456");
  EXPECT_TRUE(client->sent.empty());
  const std::string none =
      Cp("Без ответа (в мозгах нет вопросов — загрузите мозги кнопкой «Мозги из текста»): ");
  ASSERT_EQ(view.log.size(), 2u);
  EXPECT_EQ(Lines({RecordingView::Unstamped(view.log[0]), RecordingView::Unstamped(view.log[1])}),
            Lines({none + "123 hi", none + Cp("456offline привет")}));

  client->events.OnMessageRecv("hi", "12a");
  EXPECT_EQ(RecordingView::Unstamped(view.log.back()),
            Cp("Сообщение от 12a осталось без ответа: нечитаемый отправитель (UIN должен быть "
               "десятичным числом от 1 до 4294967295)"));
  EXPECT_TRUE(view.errors.empty());

  // Once a question is loaded, the same session answers, so the unanswerable messages before did
  // not end it.
  bot.brain().Assign({"Q hi", "A hello"});
  client->events.OnMessageRecv("hi", "123");
  EXPECT_EQ(client->sent, Lines({"123:hello"}));
  EXPECT_EQ(view.Phase(), ConnectionPhase::Online);
}

TEST_F(BotDriverTest, StoredMessagesAreRequestedOnceAfterEveryLogin) {
  driver->ToggleConnection();
  client->CompleteLogin();
  // The request for stored messages follows the completed login directly and is made once.
  EXPECT_EQ(client->calls, Lines({"SetAuthorization", "Login", "RequestOfflineMessages"}));
  // A failed login asks for nothing; the next completed one asks again.
  client->Fail();
  // The fail and 100 ticks start a second login that fails too; another 100 ticks start a third,
  // which completes and asks again.
  for (int i = 0; i < 100; ++i) ConnTimer().Tick();
  client->Fail();
  for (int i = 0; i < 100; ++i) ConnTimer().Tick();
  client->CompleteLogin();
  EXPECT_EQ(std::count(client->calls.begin(), client->calls.end(), "RequestOfflineMessages"), 2);
  EXPECT_EQ(client->calls.back(), "RequestOfflineMessages");
}

TEST_F(BotDriverTest, StoredMessagesAreAnsweredOneByOneInOrder) {
  bot.brain().Assign({"Q hi", "A hello", Cp("Q как дела"), Cp("A хорошо")});
  driver->ToggleConnection();
  client->CompleteLogin();
  // A stored message is logged with "offline" joined to the UIN and answered like a live one.
  client->events.OnOfflineMsgRecv(40362.5, "hi", "123");
  EXPECT_EQ(view.log, Lines({"Q hi", "123offline hi", "A hello"}));
  ASSERT_FALSE(view.handled.empty());
  EXPECT_EQ(view.handled.back().text, "hi");
  EXPECT_EQ(view.LastReply(), "hello");
  client->events.OnOfflineMsgRecv(0, Cp("как дела?"), "456");
  client->events.OnMessageRecv("hi", "789");
  // Answers leave in the order the messages arrived, stored or live.
  EXPECT_EQ(client->sent, Lines({"123:hello", Cp("456:хорошо"), "789:hello"}));
  EXPECT_EQ(view.log.at(4), Cp("456offline как дела?"));

  // One that cannot be answered is logged as such and the next one goes on.
  bot.brain().Assign({});
  // With an empty brain the stored message is logged as unanswered and nothing is sent, so the
  // sent count stays 3.
  client->events.OnOfflineMsgRecv(0, "hi", "123");
  EXPECT_EQ(RecordingView::Unstamped(view.log.back()),
            Cp("Без ответа (в мозгах нет вопросов — загрузите мозги кнопкой "
               "«Мозги из текста»): 123offline hi"));
  EXPECT_EQ(client->sent.size(), 3u);
}

TEST_F(BotDriverTest, AuthorizationRequestsAreGrantedWithoutALogLine) {
  driver->ToggleConnection();
  client->CompleteLogin();
  client->events.OnAuthRequest("123", Cp("добавь меня"));
  // The scripted client records a grant as the UIN followed by its reply text; the request's own
  // text is neither sent back nor logged.
  EXPECT_EQ(client->sent, Lines({"123 granted ok, you added"}));
  EXPECT_TRUE(view.log.empty());

  // An unreadable sender gets no grant and exactly one log line.
  client->events.OnAuthRequest("12a", "");
  EXPECT_EQ(client->sent.size(), 1u);
  ASSERT_EQ(view.log.size(), 1u);
  EXPECT_EQ(RecordingView::Unstamped(view.log[0]),
            Cp("Запрос авторизации от 12a остался без ответа: нечитаемый отправитель (UIN "
               "должен быть десятичным числом от 1 до 4294967295)"));
  EXPECT_TRUE(view.errors.empty());
}

// A sender's UIN is plain decimal from 1 to 4294967295 at every door the
// network opens (a message, a stored one, an authorization request): the whole
// range is answered, and nothing is read into a number the sender did not send.
TEST_F(BotDriverTest, SendersAreReadAsPlainDecimalUinsAtEveryDoor) {
  bot.brain().Assign({"Q hi", "A hello"});
  driver->ToggleConnection();
  client->CompleteLogin();
  const std::string unreadable =
      Cp(" без ответа: нечитаемый отправитель (UIN должен быть десятичным числом от 1 до "
         "4294967295)");
  // Values on both sides of 2147483647 check that a UIN above the signed 32-bit range still reads
  // as a valid number, up to the unsigned maximum.
  for (const char* uin : {"1", "2147483647", "2147483648", "4294967295"}) {
    SCOPED_TRACE(uin);
    client->sent.clear();
    client->events.OnMessageRecv("hi", uin);
    client->events.OnOfflineMsgRecv(0, "hi", uin);
    client->events.OnAuthRequest(uin, "");
    const std::string to = uin;
    EXPECT_EQ(client->sent, Lines({to + ":hello", to + ":hello", to + " granted ok, you added"}));
  }
  // Each is refused although the connection fields accept some of these forms: hex prefixes,
  // signs, blanks, zero, one past the maximum, empty and exponent notation.
  for (const char* uin : {"0x10", "$10", "+77", "-1", " 42", "42 ", "0", "4294967296", "", "1e3"}) {
    SCOPED_TRACE(uin);
    client->sent.clear();
    view.log.clear();
    client->events.OnMessageRecv("hi", uin);
    client->events.OnOfflineMsgRecv(0, "hi", uin);
    client->events.OnAuthRequest(uin, "");
    EXPECT_TRUE(client->sent.empty());
    const std::string from = uin;
    EXPECT_EQ(Lines({RecordingView::Unstamped(view.log.at(0)),
                     RecordingView::Unstamped(view.log.at(1)),
                     RecordingView::Unstamped(view.log.at(2))}),
              Lines({Cp("Сообщение от ") + from + Cp(" осталось") + unreadable,
                     Cp("Сообщение от ") + from + Cp(" осталось") + unreadable,
                     Cp("Запрос авторизации от ") + from + Cp(" остался") + unreadable}));
    // Exactly three lines, one per door; nothing else is logged for a refused sender.
    EXPECT_EQ(view.log.size(), 3u);
  }
}

TEST_F(BotDriverTest, AStalledLoginEndsAsAFailure) {
  driver->ToggleConnection();
  EXPECT_TRUE(LoginWatch().Enabled());
  // A tick of the watch while the login is pending makes the driver call Disconnect, stop the
  // watch, report Dropped and start the usual countdown.
  LoginWatch().Tick();
  EXPECT_EQ(client->calls, Lines({"SetAuthorization", "Login", "Disconnect"}));
  EXPECT_FALSE(LoginWatch().Enabled());
  EXPECT_EQ(view.Phase(), ConnectionPhase::Dropped);
  EXPECT_TRUE(ConnTimer().Enabled());
  for (int i = 0; i < 100; ++i) ConnTimer().Tick();
  EXPECT_EQ(Logins(), 2);

  // A login that completes, or fails by itself, stops the watch.
  client->CompleteLogin();
  EXPECT_FALSE(LoginWatch().Enabled());
  // A tick of the stopped watch after completion adds nothing to the record of calls.
  const Lines calls = client->calls;
  LoginWatch().Tick();
  EXPECT_EQ(client->calls, calls);
  // The session fails, 100 ticks start a third login, and that login's own failure also stops the
  // watch.
  client->Fail();
  for (int i = 0; i < 100; ++i) ConnTimer().Tick();
  client->Fail();
  EXPECT_FALSE(LoginWatch().Enabled());
}

TEST_F(BotDriverTest, AStalledLoginThatTheClientReportsIsHandledOnce) {
  driver->ToggleConnection();
  // This client's Disconnect reports the end of the pending login itself.
  client->loggedIn = true;
  LoginWatch().Tick();
  // Only one Dropped follows: the end reported by the client's Disconnect and the watch's own
  // handling are told once together.
  EXPECT_EQ(view.phases, (std::vector{ConnectionPhase::Start, ConnectionPhase::Connecting,
                                      ConnectionPhase::Dropped}));
}

TEST_F(BotDriverTest, ShutdownLogsOffAndStopsEverything) {
  driver->ToggleConnection();
  client->CompleteLogin();
  driver->Shutdown();
  // Shutdown of an online session logs off, then disconnects, after the stored-message request of
  // the login.
  EXPECT_EQ(client->calls,
            Lines({"SetAuthorization", "Login", "RequestOfflineMessages", "LogOff", "Disconnect"}));
  EXPECT_FALSE(ConnTimer().Enabled());
  EXPECT_FALSE(Timer1().Enabled());
  EXPECT_FALSE(LoginWatch().Enabled());
  // A clean stop is no failure.
  EXPECT_EQ(view.Count(ConnectionPhase::Dropped), 0);
  EXPECT_EQ(view.story.back(), Cp("Бот остановлен, выход из сети"));
}

TEST(BotDriverOptions, TickLengthsAreSettable) {
  RecordingView view;
  BrainInUse bot;
  DriverOptions options;
  // Only the connection tick and the login stall come from options here; Timer1 keeps its 30 s.
  options.ConnTick = std::chrono::milliseconds(20);
  options.LoginStall = std::chrono::milliseconds(500);
  BotDriver driver(
      bot, view, view.Fields(), std::make_unique<ScriptedClient>(),
      [] { return std::make_unique<ManualTimer>(); }, options);
  EXPECT_EQ(driver.ConnTimer().Interval(), std::chrono::milliseconds(20));
  EXPECT_EQ(driver.LoginWatch().Interval(), std::chrono::milliseconds(500));
  EXPECT_EQ(driver.Timer1().Interval(), std::chrono::milliseconds(30000));
}

// The same driver on the real client, whose server connections the test plays.
class BotDriverOnTheClient : public ::testing::Test {
 protected:
  // The driver owns the real client, which owns both fake connections; Main and Client are raw
  // pointers into them, valid only while `driver` lives.
  BotDriverOnTheClient() {
    view.fields.password = "secret";
    view.fields.uin = "12345";
    view.fields.icqPort = "443";
    auto main = std::make_unique<FakeFlapConnection>();
    Main = main.get();
    auto client = std::make_unique<icq::TICQClient>(
        std::move(main), std::make_unique<FakeFlapConnection>(), nullptr, rand);
    // Values the bot must not inherit from a client configured otherwise.
    client->SecureLogin = true;
    client->ConnectionTimeout = 30;
    client->Avatars = true;
    client->TypingNotifications = true;
    client->ConvertToPlaintext = true;
    client->ICQPort = 1;
    client->ICQPortViaHTTP = 8080;
    client->ProxyPort = 3128;
    client->UIN = 99;
    // The port range is moved off its usual start too; TheBotsClientSettings expects 3000 to 50000
    // afterwards.
    client->SetPortFirst(1);
    Client = client.get();
    // Wrapping the client for the driver already resets the values set above, which
    // TheBotsClientSettings checks before any press.
    driver = std::make_unique<BotDriver>(bot, view, view.Fields(),
                                         std::make_unique<TicqDriverClient>(std::move(client)),
                                         [] { return std::make_unique<ManualTimer>(); });
  }

  // The login server accepts the password and sends the client on to the
  // messaging server, which completes the set-up.
  // `rates`: the body of (01,07), no classes unless given.
  void LogIn(const Bytes& rates = HexBytes("0000")) {
    // The press connects; the login server's hello and its channel-4 reply, with TLVs 1, 5 and 6
    // of which 5 holds the next server's address, move the client to the messaging server, whose
    // hello and set-up SNACs follow, the last being (09,03).
    driver->ToggleConnection();
    ASSERT_TRUE(Main->InjectHello());
    ASSERT_TRUE(Main->InjectFlap(
        4, testing::Cat({Tlv(0x0001, TextBytes("12345")), Tlv(0x0005, TextBytes("10.0.0.2:5191")),
                         Tlv(0x0006, HexBytes("c0 0c 1e 00 42"))})));
    ASSERT_TRUE(Main->InjectHello());
    ASSERT_TRUE(Main->InjectSnac(0x01, 0x03, HexBytes("0001 0002 0003 0004 0013 0015")));
    ASSERT_TRUE(Main->InjectSnac(0x01, 0x13, HexBytes("0004")));
    ASSERT_TRUE(Main->InjectSnac(0x01, 0x07, rates));
    ASSERT_TRUE(Main->InjectSnac(0x09, 0x03, {}));
    ASSERT_TRUE(Client->LoggedIn());
    // The packets sent during the login are dropped, so later TakeSent calls see only what the
    // test's own events cause.
    Main->TakeSent();
  }

  // SNAC (4, 7) on message channel 1: an 8-bit text with character set 0.
  static Bytes IncomingMessage(const std::string& uin, const std::string& text) {
    // The fragment length counts the four zero bytes before the text plus the text: "hello" gives
    // 4 + 5 = 9, the 0009 expected in AnswersHiWithTheExactPacket.
    const Bytes fragments = testing::Cat(
        {HexBytes("0501 0001 01 0101"), testing::Be16(static_cast<std::uint16_t>(text.size() + 4)),
         HexBytes("0000 0000"), TextBytes(text)});
    // Eight bytes of message cookie, channel 1, the sender as a length-prefixed string, four zero
    // bytes, then TLV 2 holding the fragments.
    return testing::Cat({HexBytes("0102030405060708 0001"), testing::LStr(uin),
                         HexBytes("0000 0000"), Tlv(0x0002, fragments)});
  }

  ManualTimer& ConnTimer() { return Manual(driver->ConnTimer()); }

  icq::ScriptedRandom rand{{0x2345, 0x1111, 0x2222, 0x00ABCDEF, 0x00345678}};
  RecordingView view;
  BrainInUse bot;
  FakeFlapConnection* Main = nullptr;
  icq::TICQClient* Client = nullptr;
  std::unique_ptr<BotDriver> driver;
};

TEST_F(BotDriverOnTheClient, TheBotsClientSettings) {
  const icq::TICQClient& c = *Client;
  // The fixture set each of these to another value; what is read here is what the driver set while
  // wrapping the client.
  EXPECT_EQ(c.ProxyPort, 0);
  EXPECT_FALSE(c.SecureLogin);
  EXPECT_EQ(c.UIN, 0u);
  EXPECT_EQ(c.ICQServer, icq::kDefaultLoginServer);
  EXPECT_FALSE(c.ICQServerViaHTTP.empty());
  EXPECT_EQ(c.ICQPortViaHTTP, 80);
  EXPECT_EQ(c.ICQPort, 5190);
  EXPECT_EQ(c.PortRangeFirst(), 3000);
  EXPECT_EQ(c.PortRangeLast(), 50000);
  EXPECT_FALSE(c.ConvertToPlaintext);
  EXPECT_FALSE(c.TypingNotifications);
  EXPECT_FALSE(c.Avatars);
  EXPECT_EQ(c.ConnectionTimeout, 0);
  EXPECT_FALSE(c.DisableDirectConnections);
  // The reasons in the operator's language.
  EXPECT_EQ(c.ErrorLanguage, icq::LANG_RU);
  // Only the bot's handlers are assigned.
  EXPECT_TRUE(c.OnLogin && c.OnLogOff && c.OnConnectionFailed && c.OnMessageRecv &&
              c.OnOfflineMsgRecv && c.OnAuthRequest && c.OnError && c.OnServerDisconnect);
  // Handlers the bot does not use stay unassigned.
  EXPECT_FALSE(c.OnOfflineURLRecv || c.OnServerListRecv);
}

TEST_F(BotDriverOnTheClient, ConnectCopiesTheFieldsIntoTheClient) {
  view.fields.proxyIndex = 2;
  view.fields.proxyHost = "proxy.example";
  view.fields.proxyPort = "1080";
  view.fields.proxyUser = "user";
  view.fields.proxyPass = "pass";
  view.fields.secured = true;
  view.fields.icqPort = "4464";
  view.fields.server = "127.0.0.1";
  driver->ToggleConnection();
  const icq::TICQClient& c = *Client;
  EXPECT_EQ(c.ProxyType, icq::P_SOCKS5);
  EXPECT_EQ(c.ProxyHost, "proxy.example");
  EXPECT_EQ(c.ProxyPort, 1080);
  EXPECT_TRUE(c.ProxyResolve);
  EXPECT_TRUE(c.ProxyAuth);
  EXPECT_EQ(c.ProxyUserID, "user");
  EXPECT_EQ(c.ProxyPass, "pass");
  EXPECT_EQ(c.UIN, 12345u);
  EXPECT_EQ(c.Password, "secret");
  EXPECT_EQ(c.ICQPort, 4464);
  EXPECT_EQ(c.CurrentStatus(), 0x00005000u);
  // Hosts records where the main connection was opened: the server field joined with the ICQ port
  // field.
  EXPECT_EQ(Main->Hosts, Lines({"127.0.0.1:4464"}));

  view.fields.server = "";  // the client's own default again
  view.fields.proxyIndex = 0;
  driver->ToggleConnection();
  EXPECT_EQ(c.ProxyType, icq::P_NONE);
  EXPECT_FALSE(c.ProxyAuth);
  // With the server field empty the client's default login server is used, still with the field's
  // port.
  EXPECT_EQ(Main->Hosts.back(), std::string(icq::kDefaultLoginServer) + ":4464");
}

TEST_F(BotDriverOnTheClient, AnswersHiWithTheExactPacket) {
  bot.brain().Assign({"Q hi", "A hello"});
  LogIn();
  EXPECT_EQ(view.Phase(), ConnectionPhase::Online);

  ASSERT_TRUE(Main->InjectSnac(0x04, 0x07, IncomingMessage("123", "hi")));
  EXPECT_EQ(view.log, Lines({"Q hi", "123 hi", "A hello"}));
  const auto sent = Main->TakeSent();
  ASSERT_EQ(sent.size(), 1u);
  ASSERT_TRUE(sent[0].IsSnac(0x04, 0x06)) << sent[0].Name();
  // The body's first eight bytes are the cookie; bytes 0 to 3 must be zero and bytes 4 to 7 are
  // not compared. TLV 2's length 0x0012 is 7 + 2 + 4 + 5 = 18 bytes for "hello".
  const Bytes body = sent[0].Body();
  ASSERT_GT(body.size(), 8u);
  EXPECT_EQ(HexOf(Bytes(body.begin(), body.begin() + 4)), "00 00 00 00");  // cookie high
  EXPECT_EQ(HexOf(Bytes(body.begin() + 8, body.end())),
            HexOf(testing::Cat({HexBytes("0001 03"), TextBytes("123"),
                                HexBytes("0002 0012 0501 0001 01 0101 0009 0000 0000"),
                                TextBytes("hello"), HexBytes("0006 0000")})));
}

// SNAC (15,03): TLV 1 with the chunk length, own UIN, reply type, sequence and
// `data`, all little-endian.
Bytes MetaReply(std::uint16_t replyType, const Bytes& data) {
  // Worked size: for reply type 0x0042 with data "00" the chunk is 4 + 2 + 2 + 1 = 9 bytes.
  Bytes chunk = HexBytes("39300000");  // 12345
  chunk.push_back(static_cast<std::uint8_t>(replyType));
  chunk.push_back(static_cast<std::uint8_t>(replyType >> 8));
  chunk = testing::Cat({chunk, HexBytes("0200"), data});
  // The chunk size goes first, low byte then a zero high byte, as the little-endian length inside
  // TLV 1; the chunks built in this file are short enough for that.
  return Tlv(0x0001, testing::Cat({Bytes{static_cast<std::uint8_t>(chunk.size()), 0}, chunk}));
}

TEST_F(BotDriverOnTheClient, StoredMessagesAreAskedForAnsweredAndDeleted) {
  bot.brain().Assign({"Q hi", "A hello"});
  driver->ToggleConnection();
  // Unlike LogIn, this login sends no (01,03) or (01,13), and the packets sent are taken before
  // (09,03), so only those caused by the ready packet remain to be checked.
  ASSERT_TRUE(Main->InjectHello());
  ASSERT_TRUE(Main->InjectFlap(
      4, testing::Cat({Tlv(0x0001, TextBytes("12345")), Tlv(0x0005, TextBytes("10.0.0.2:5191")),
                       Tlv(0x0006, HexBytes("c0 0c 1e 00 42"))})));
  ASSERT_TRUE(Main->InjectHello());
  ASSERT_TRUE(Main->InjectSnac(0x01, 0x07, HexBytes("0000")));
  Main->TakeSent();
  ASSERT_TRUE(Main->InjectSnac(0x09, 0x03, {}));
  auto sent = Main->TakeSent();
  // At least four packets must follow, and the last four are checked by their position from the
  // end.
  ASSERT_GE(sent.size(), 4u);
  // After the ready packet: the request of stored messages, the list activation,
  // and the setting made before the login: no authorization needed, not web-aware.
  EXPECT_TRUE(sent[sent.size() - 4].IsSnac(0x01, 0x02));
  EXPECT_EQ(sent[sent.size() - 3].Name() + " " + sent[sent.size() - 3].BodyHex(),
            "15/02 00 01 00 0a 08 00 39 30 00 00 3c 00 02 00");
  EXPECT_TRUE(sent[sent.size() - 2].IsSnac(0x13, 0x07));
  EXPECT_EQ(sent.back().Name() + " " + sent.back().BodyHex(),
            "15/02 00 01 00 16 14 00 39 30 00 00 d0 07 03 00 3a 0c f8 02 01 00 01 0c 03 01 00 00");

  // 2010-07-03 14:05 from 123: "hi".
  ASSERT_TRUE(Main->InjectSnac(0x15, 0x03,
                               MetaReply(0x0041, HexBytes("7b000000 da07 07 03 0e 05 "
                                                          "0100 0300 686900"))));
  EXPECT_EQ(view.log, Lines({"Q hi", "123offline hi", "A hello"}));
  sent = Main->TakeSent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_TRUE(sent[0].IsSnac(0x04, 0x06));
  // The 0x0042 reply ends the stored list, and the one packet that answers it is the delete
  // request.
  ASSERT_TRUE(Main->InjectSnac(0x15, 0x03, MetaReply(0x0042, HexBytes("00"))));
  sent = Main->TakeSent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].Name() + " " + sent[0].BodyHex(),
            "15/02 00 01 00 0a 08 00 39 30 00 00 3e 00 04 00");
}

TEST_F(BotDriverOnTheClient, AnAuthorizationRequestIsGrantedWithoutAReason) {
  LogIn();
  ASSERT_TRUE(Main->InjectSnac(0x13, 0x19,
                               testing::Cat({testing::LStr("123"), HexBytes("0005"),
                                             TextBytes("hello"), HexBytes("0000")})));
  const auto sent = Main->TakeSent();
  ASSERT_EQ(sent.size(), 1u);
  // The grant goes out with no reason text, and nothing is logged for it.
  EXPECT_EQ(sent[0].Name() + " " + sent[0].BodyHex(), "13/1a 03 31 32 33 01 00 00 00 00");
  EXPECT_TRUE(view.log.empty());
}

TEST_F(BotDriverOnTheClient, AnUnanswerableMessageSendsNothingAndTheSessionGoesOn) {
  LogIn();
  ASSERT_TRUE(Main->InjectSnac(0x04, 0x07, IncomingMessage("123", "hi")));
  // An unanswerable message sends nothing and keeps the session logged in; after loading a
  // question, the same message gets exactly one packet.
  EXPECT_TRUE(Main->TakeSent().empty());
  ASSERT_EQ(view.log.size(), 1u);
  EXPECT_EQ(RecordingView::Unstamped(view.log[0]),
            Cp("Без ответа (в мозгах нет вопросов — загрузите мозги кнопкой "
               "«Мозги из текста»): 123 hi"));
  EXPECT_TRUE(Client->LoggedIn());
  bot.brain().Assign({"Q hi", "A hello"});
  ASSERT_TRUE(Main->InjectSnac(0x04, 0x07, IncomingMessage("123", "hi")));
  EXPECT_EQ(Main->TakeSent().size(), 1u);
}

TEST_F(BotDriverOnTheClient, KeepAliveAndLogOffThroughTheButton) {
  LogIn();
  // A Timer1 tick sends one packet, on channel 5.
  Manual(driver->Timer1()).Tick();
  auto sent = Main->TakeSent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].Channel, 5);

  // The button logs off: the first packet goes on channel 4, the client is offline, the phase is
  // LoggedOff and the countdown runs.
  driver->ToggleConnection();
  sent = Main->TakeSent();
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent[0].Channel, 4);  // goodbye
  EXPECT_FALSE(Client->LoggedIn());
  EXPECT_EQ(view.Phase(), ConnectionPhase::LoggedOff);
  EXPECT_TRUE(ConnTimer().Enabled());
  for (int i = 0; i < 100; ++i) ConnTimer().Tick();
  EXPECT_EQ(Main->ConnectCount, 3);  // login server, messaging server, the new login
}

TEST_F(BotDriverOnTheClient, AcrossALostConnectionWaitingAnswersGoFirstAndOnce) {
  bot.brain().Assign({"Q hi", "A hello"});
  // Today's message class: seven answers at once, then one every four seconds.
  const Bytes rates = testing::Cat(
      {HexBytes("0001 0002 00000014 000013ec 00001388 00000fa0 00000bb8 00001770 00001770"),
       HexBytes("0002 0001 0004 0006")});
  LogIn(rates);
  // Nine stored messages, 101 to 109, and the connection is lost before their
  // end, so the request to delete them never leaves; then a live one from 200.
  for (std::uint8_t i = 1; i <= 9; ++i) {
    ASSERT_TRUE(Main->InjectSnac(
        0x15, 0x03,
        MetaReply(0x0041, testing::Cat({Bytes{static_cast<std::uint8_t>(100 + i), 0, 0, 0},
                                        HexBytes("da07 07 03 0e"), Bytes{i},
                                        HexBytes("0100 0300 686900")}))));
  }
  ASSERT_TRUE(Main->InjectSnac(0x04, 0x07, IncomingMessage("200", "hi")));
  const auto recipients = [&] {
    std::vector<int> out;
    for (const testing::SentFlap& f : Main->TakeSent()) {
      // Each message's UIN text starts at body byte 11, so '2' there means 200; otherwise the last
      // digit at byte 13 gives the sender, for example "105" gives 100 + 5 = 105.
      if (f.IsSnac(0x04, 0x06)) out.push_back(f.Body()[11] == '2' ? 200 : 100 + f.Body()[13] - '0');
    }
    return out;
  };
  // Seven of the ten answers go at once under the rate class; those to 108, 109 and the live 200
  // wait.
  EXPECT_EQ(recipients(), (std::vector<int>{101, 102, 103, 104, 105, 106, 107}));
  ASSERT_TRUE(Main->InjectDisconnect());
  // After the loss the log counts the two stored answers as not sent, since the service delivers
  // those messages again, and the one live answer as kept to go first.
  EXPECT_EQ(Lines({RecordingView::Unstamped(view.log.end()[-2]),
                   RecordingView::Unstamped(view.log.end()[-1])}),
            Lines({Cp("Ответы на сохранённые сообщения не отправлены: 2; сервер доставит эти "
                      "сообщения снова после входа"),
                   Cp("Не в сети: ответов ждут отправки: 1; они уйдут первыми после входа")}));

  // The next server paces nothing, so that everything may go at once.
  for (int i = 0; i < 100; ++i) ConnTimer().Tick();
  LogIn();
  for (std::uint8_t i = 1; i <= 9; ++i) {
    ASSERT_TRUE(Main->InjectSnac(
        0x15, 0x03,
        MetaReply(0x0041, testing::Cat({Bytes{static_cast<std::uint8_t>(100 + i), 0, 0, 0},
                                        HexBytes("da07 07 03 0e"), Bytes{i},
                                        HexBytes("0100 0300 686900")}))));
  }
  // The end of the list arrives this time, so the delete request leaves.
  ASSERT_TRUE(Main->InjectSnac(0x15, 0x03, MetaReply(0x0042, HexBytes("00"))));
  EXPECT_TRUE(Client->OfflineMessagesDeleted());
  // Under the default rates of LogIn nothing is paced, and one send-timer tick releases everything
  // waiting.
  Manual(driver->SendTimer()).Tick();
  // The live answer first, then the stored messages as delivered again: 108
  // and 109 once each. Those whose answers left before the loss are answered
  // again, since an answer may have been lost with the connection.
  EXPECT_EQ(recipients(),
            (std::vector<int>{200, 101, 102, 103, 104, 105, 106, 107, 108, 109}));
  EXPECT_EQ(driver->WaitingReplies(), 0u);
}

// An answer to a stored message, kept across a loss after the service had been
// told to delete that message, is owed to its contact whatever happens to the
// next session: a second loss before that session's own delete request left
// keeps it (the service will not deliver the message again), and it goes out
// after the login that follows.
TEST_F(BotDriverOnTheClient, AStoredAnswerKeptAcrossALossGoesOutAfterASecondLoss) {
  bot.brain().Assign({"Q hi", "A hello"});
  // Seven answers at once, then one every four seconds; the class full.
  const Bytes fresh = testing::Cat(
      {HexBytes("0001 0002 00000014 000013ec 00001388 00000fa0 00000bb8 00001770 00001770"),
       HexBytes("0002 0001 0004 0006")});
  // The same class at its limit already: nothing may go at once.
  const Bytes spent = testing::Cat(
      {HexBytes("0001 0002 00000014 000013ec 00001388 00000fa0 00000bb8 00000fa0 00001770"),
       HexBytes("0002 0001 0004 0006")});
  // Each stored message comes from the given one-byte number as UIN, with the same text.
  const auto stored = [&](std::uint8_t from) {
    return Main->InjectSnac(
        0x15, 0x03,
        MetaReply(0x0041, testing::Cat({Bytes{from, 0, 0, 0}, HexBytes("da07 07 03 0e 01"),
                                        HexBytes("0100 0300 686900")})));
  };
  // Whom the bot wrote to: the UIN of each message it sent.
  const auto recipients = [&] {
    std::vector<std::string> out;
    for (const testing::SentFlap& f : Main->TakeSent()) {
      if (!f.IsSnac(0x04, 0x06)) continue;
      const Bytes body = f.Body();
      // Byte 10 of the body is the UIN's length and the UIN text starts at byte 11, as laid out in
      // AnswersHiWithTheExactPacket.
      out.emplace_back(body.begin() + 11, body.begin() + 11 + body[10]);
    }
    return out;
  };
  const std::string kept =
      Cp("Не в сети: ответов ждут отправки: 1; они уйдут первыми после входа");

  LogIn(fresh);
  for (std::uint8_t from = 101; from <= 108; ++from) ASSERT_TRUE(stored(from));
  ASSERT_TRUE(Main->InjectSnac(0x15, 0x03, MetaReply(0x0042, HexBytes("00"))));
  ASSERT_TRUE(Client->OfflineMessagesDeleted());
  // The delete request left before the loss, so the kept answer to 108 is the only one the contact
  // will get; seven went out and 108 waits.
  EXPECT_EQ(recipients(), Lines({"101", "102", "103", "104", "105", "106", "107"}));
  ASSERT_TRUE(Main->InjectDisconnect());
  EXPECT_EQ(RecordingView::Unstamped(view.log.back()), kept);

  // The next session cannot send yet, and is lost before its own delete
  // request left.
  for (int i = 0; i < kReconnectTickCount; ++i) ConnTimer().Tick();
  LogIn(spent);
  // Under the spent class nothing goes out, and this session is lost before its own delete request
  // leaves.
  ASSERT_FALSE(Client->OfflineMessagesDeleted());
  ASSERT_TRUE(Main->InjectDisconnect());
  EXPECT_EQ(RecordingView::Unstamped(view.log.back()), kept);
  EXPECT_EQ(recipients(), Lines{});

  for (int i = 0; i < kReconnectTickCount; ++i) ConnTimer().Tick();
  LogIn();
  Manual(driver->SendTimer()).Tick();
  // The third session sends only the kept answer to 108; no stored message was delivered again to
  // add more.
  EXPECT_EQ(recipients(), Lines{"108"});
  EXPECT_EQ(driver->WaitingReplies(), 0u);
}

TEST_F(BotDriverOnTheClient, LostConnectionsAndStalledLoginsStartTheCountdown) {
  LogIn();
  // Losing the established connection starts the countdown, and its 100th tick starts a new login
  // and turns it off.
  ASSERT_TRUE(Main->InjectDisconnect());
  EXPECT_EQ(view.Phase(), ConnectionPhase::Dropped);
  EXPECT_TRUE(ConnTimer().Enabled());
  for (int i = 0; i < 100; ++i) ConnTimer().Tick();
  EXPECT_FALSE(ConnTimer().Enabled());

  // The login server never answers: after the stall the driver ends the login.
  const int connects = Main->ConnectCount;
  // The login server never answered, so the watch's tick closes the main connection and starts
  // another countdown.
  Manual(driver->LoginWatch()).Tick();
  EXPECT_FALSE(Main->Connected);
  EXPECT_EQ(view.Phase(), ConnectionPhase::Dropped);
  EXPECT_TRUE(ConnTimer().Enabled());
  for (int i = 0; i < 100; ++i) ConnTimer().Tick();
  // The countdown's login opens exactly one new connection.
  EXPECT_EQ(Main->ConnectCount, connects + 1);
  // A connection error on that attempt starts the countdown again and stops the login watch.
  ASSERT_TRUE(Main->InjectConnectError());
  EXPECT_TRUE(ConnTimer().Enabled());
  EXPECT_FALSE(driver->LoginWatch().Enabled());
}

TEST_F(BotDriverOnTheClient, ShutdownSaysGoodbyeAndDestructionRaisesNothing) {
  LogIn();
  driver->Shutdown();
  const auto sent = Main->TakeSent();
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent[0].Channel, 4);
  EXPECT_FALSE(ConnTimer().Enabled());
  const auto states = view.states.size();
  driver.reset();
  // Destroying the driver after Shutdown reports no further state to the view.
  EXPECT_EQ(view.states.size(), states);
}

// Counts the calls made to the replaced resolver; one is expected per attempt.
std::atomic<int> gLookups{0};

// Each lookup fails: the error code is set and the returned address is the same each time; the
// test needs only the failure.
std::uint32_t NoSuchHost(const std::string&, std::uint16_t* error) {
  ++gLookups;
  *error = 11001;
  return 0xFFFFFFFFu;
}

// The real client on sockets, with the transport's resolver replaced so that no
// query leaves the machine: a name that does not resolve is logged with its
// reason in Russian, and the countdown tries again.
TEST(BotDriverOnSockets, ANameThatDoesNotResolveIsLoggedAndRetried) {
  gLookups = 0;
  // NoSuchHost stays installed while `lookup` lives, covering both attempts of the test.
  const icq::ScopedHostLookup lookup(&NoSuchHost);
  RecordingView view;
  view.fields.uin = "1001";
  view.fields.password = "pw";
  view.fields.icqPort = "5190";
  view.fields.server = "login.example";
  BrainInUse bot;
  BotDriver driver(bot, view, view.Fields(), std::make_unique<TicqDriverClient>(),
                   [] { return std::make_unique<ManualTimer>(); });
  auto& countdown = Manual(driver.ConnTimer());
  driver.ToggleConnection();
  // The failure comes from the real client on sockets, so the test waits until the countdown has
  // started instead of checking at once.
  ASSERT_TRUE(testing::WaitUntil([&] { return countdown.Enabled(); }));
  for (int i = 0; i < kReconnectTickCount; ++i) countdown.Tick();
  ASSERT_TRUE(testing::WaitUntil([&] { return countdown.Enabled(); }));
  const Lines once = {Cp("Вход в сеть: UIN 1001, сервер login.example:5190"),
                      Cp("! Ошибка (сеть): Невозможно получить IP хоста"),
                      Cp("Вход не удался; следующая попытка через 200 с")};
  Lines twice = once;
  twice.insert(twice.end(), once.begin(), once.end());
  // Each attempt tells the same three lines: the login with server and port, the network error,
  // and the next try in 200 s.
  EXPECT_EQ(view.story, twice);
  EXPECT_EQ(gLookups, 2);
  EXPECT_EQ(view.Phase(), ConnectionPhase::Dropped);
  driver.Shutdown();
}

TEST(QtDriverTimer, TicksOnTheEventLoopUntilDisabled) {
  QtDriverTimer timer;
  int ticks = 0;
  timer.SetInterval(std::chrono::milliseconds(5));
  // The handler disables the timer at its third tick, so `ticks` stays at 3 and Enabled reads
  // false afterwards.
  timer.SetOnTimer([&] {
    if (++ticks == 3) timer.SetEnabled(false);
  });
  EXPECT_TRUE(testing::WaitUntil([&] { return ticks == 3; }));
  EXPECT_FALSE(timer.Enabled());
  EXPECT_EQ(timer.Interval(), std::chrono::milliseconds(5));

  // A handler may destroy its own timer.
  auto owned = QtDriverTimer::Factory()();
  bool fired = false;
  owned->SetInterval(std::chrono::milliseconds(1));
  owned->SetOnTimer([&] {
    fired = true;
    owned.reset();
  });
  EXPECT_TRUE(testing::WaitUntil([&] { return fired; }));
  // The handler reset the pointer that owned the timer during its own call, and the loop went on
  // afterwards.
  EXPECT_EQ(owned, nullptr);
}

}  // namespace
}  // namespace pelnor
