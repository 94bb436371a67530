// "Подключится" against the scripted OSCAR service: the window logs in, its
// captions follow the connection, it logs in again by itself after a lost
// connection and after a log-off, and closing it logs off and stops the timers.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

#include <QComboBox>

#include "support/event_loop.h"
#include "support/oscar_server.h"
#include "ui_fixture.h"

namespace pelnor::ui::testing {
namespace {

using pelnor::testing::OscarServer;
using pelnor::testing::WaitUntil;

constexpr std::uint32_t kBot = 1001;

class ConnectionTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    WriteDefaultBrain({"Q hi", "A hello"});
    server_ = std::make_unique<OscarServer>();
    server_->AddAccount(kBot, "pw1001");
    // A short countdown: 100 ticks of 10 ms.
    pelnor::DriverOptions driver;
    driver.ConnTick = std::chrono::milliseconds(10);
    Open(driver);
    SetEdit("EditUIN", QStringLiteral("1001"));
    SetEdit("EditPassword", QStringLiteral("pw1001"));
    SetEdit("EditICQPort", QString::number(server_->LoginPort()));
    SetEdit("EditICQServer", QStringLiteral("127.0.0.1"));
  }
  void TearDown() override {
    WindowTest::TearDown();
    server_.reset();
  }

  QString Button1() const { return Child<QPushButton>("Button1")->text(); }
  QString Title() const { return window_->windowTitle(); }
  // On the event loop: the service's own waits would block this thread, and with
  // it the window's sockets, which hand every event to it.
  bool Until(const std::function<bool()>& done) const {
    if (WaitUntil(done)) return true;
    ADD_FAILURE() << "timed out; the service saw:\n" << server_->Log();
    return false;
  }

  std::unique_ptr<OscarServer> server_;
};

TEST_F(ConnectionTest, CaptionsFollowTheConnection) {
  EXPECT_EQ(Title(), QStringLiteral("ICQTuglin 03.07.2010"));
  EXPECT_EQ(Button1(), QStringLiteral("Подключится"));

  Click("Button1");
  EXPECT_EQ(Title(), QStringLiteral("Tuglin подключается"));
  EXPECT_EQ(Button1(), QStringLiteral("Подключится"));
  ASSERT_TRUE(Until([&] { return Button1() == QStringLiteral("Подключено!"); }));
  EXPECT_EQ(Title(), QStringLiteral("Tuglin в сети"));
  ASSERT_TRUE(Until([&] { return server_->IsOnline(kBot); }));

  // The service dies: "Обрыв!", then the countdown's caption until it is back.
  server_->Stop();
  ASSERT_TRUE(Until([&] { return Button1() == QStringLiteral("Обрыв!"); }));
  ASSERT_TRUE(Until([&] { return Title() == QStringLiteral("Tuglin обрыв. подключаемся"); }));
  server_->Restart();
  ASSERT_TRUE(Until([&] { return server_->Logins(kBot) == 2 && server_->IsOnline(kBot); }));
  ASSERT_TRUE(Until([&] { return Button1() == QStringLiteral("Подключено!"); }));
  EXPECT_EQ(Title(), QStringLiteral("Tuglin в сети"));

  // The same button logs off; that, too, starts the countdown, and the bot is back.
  // The caption says so at once.
  Click("Button1");
  EXPECT_EQ(Button1(), QStringLiteral("Отключено"));
  EXPECT_EQ(Title(), QStringLiteral("Tuglin обрыв. подключаемся"));
  EXPECT_TRUE(window_->driver().ConnTimer().Enabled());
  ASSERT_TRUE(Until([&] { return server_->Goodbyes(kBot) == 1; }));
  ASSERT_TRUE(Until([&] { return server_->Logins(kBot) == 3 && server_->IsOnline(kBot); }));
  ASSERT_TRUE(Until([&] { return Button1() == QStringLiteral("Подключено!"); }));

  // Closing logs off and leaves no timer running, so nothing reconnects.
  window_->close();
  ASSERT_TRUE(Until([&] { return server_->Goodbyes(kBot) == 2 && !server_->IsOnline(kBot); }));
  EXPECT_EQ(Button1(), QStringLiteral("Отключено"));
  EXPECT_FALSE(window_->driver().ConnTimer().Enabled());
  EXPECT_FALSE(window_->driver().Timer1().Enabled());
  EXPECT_TRUE(dialogs_.errors.isEmpty()) << dialogs_.errors.join(QLatin1Char('\n')).toStdString();
}

// Each state as the window shows it; the states that set one caption leave the
// other as it was.
TEST_F(ConnectionTest, EachStateSetsItsCaptions) {
  using pelnor::ConnectionPhase;
  const struct {
    ConnectionPhase phase;
    QString title;
    QString button;
  } steps[] = {
      {ConnectionPhase::Connecting, QStringLiteral("Tuglin подключается"),
       QStringLiteral("Подключится")},
      {ConnectionPhase::Online, QStringLiteral("Tuglin в сети"), QStringLiteral("Подключено!")},
      {ConnectionPhase::LoggedOff, QStringLiteral("Tuglin в сети"), QStringLiteral("Отключено")},
      {ConnectionPhase::Countdown, QStringLiteral("Tuglin обрыв. подключаемся"),
       QStringLiteral("Отключено")},
      {ConnectionPhase::Dropped, QStringLiteral("Tuglin обрыв. подключаемся"),
       QStringLiteral("Обрыв!")},
      {ConnectionPhase::Offline, QStringLiteral("Tuglin не в сети"),
       QStringLiteral("Подключится")},
      {ConnectionPhase::Start, QStringLiteral("ICQTuglin 03.07.2010"),
       QStringLiteral("Подключится")},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(static_cast<int>(step.phase));
    window_->ConnectionChanged({step.phase, 0, ""});
    EXPECT_EQ(Title(), step.title);
    EXPECT_EQ(Button1(), step.button);
  }
}

// A field that is not a number in its range, or a chosen proxy without its
// host, is named, nothing connects, and the window says the bot is offline.
// (Every field and range: the driver's tests; here the wiring, and the proxy's
// fields, which count only once a proxy is chosen.)
TEST_F(ConnectionTest, FieldsOutOfRangeAreNamedAndNothingConnects) {
  const struct {
    const char* edit;
    QString text;
    QString error;
    int proxy = 0;  // NONE
  } cases[] = {
      {"EditUIN", QStringLiteral("12ab34"),
       QStringLiteral("Поле «UIN»: «12ab34» — не число от 1 до 4294967295")},
      {"EditPHost", QString(),
       QStringLiteral("Поле «Proxy» пусто: нужно имя или адрес прокси-сервера"), 2},  // SOCKS5
      {"EditPHost", QStringLiteral("  "),
       QStringLiteral("Поле «Proxy» пусто: нужно имя или адрес прокси-сервера"), 4},  // HTTP
      {"EditPPort", QString(), QStringLiteral("Поле «Port» пусто: нужно число от 1 до 65535"), 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.edit);
    const QString old = Text(c.edit);
    SetEdit(c.edit, c.text);
    Child<QComboBox>("ComboBox1")->setCurrentIndex(c.proxy);
    dialogs_.errors.clear();
    Click("Button1");
    EXPECT_EQ(dialogs_.errors, QStringList{c.error});
    EXPECT_EQ(Title(), QStringLiteral("Tuglin не в сети"));
    EXPECT_EQ(Button1(), QStringLiteral("Подключится"));
    EXPECT_FALSE(window_->driver().LoginPending());
    EXPECT_FALSE(window_->driver().ConnTimer().Enabled());
    SetEdit(c.edit, old);
  }
  // A type typed into its field: an item in any case, else refused by name.
  auto* type = Child<QComboBox>("ComboBox1");
  type->setEditText(QStringLiteral("Tor"));
  dialogs_.errors.clear();
  Click("Button1");
  EXPECT_EQ(dialogs_.errors,
            QStringList{QStringLiteral("Поле «Type»: «Tor» — нет такого типа прокси: выберите "
                                       "NONE, SOCKS4, SOCKS5, HTTPS или HTTP")});
  type->setEditText(QStringLiteral(" socks5 "));
  dialogs_.errors.clear();
  Click("Button1");  // SOCKS5: its port is looked at now
  EXPECT_EQ(dialogs_.errors,
            QStringList{QStringLiteral("Поле «Port»: «EditPPort» — не число от 1 до 65535")});
  EXPECT_EQ(server_->LoginConnections(), 0);
}

// A sender's line break must not put a line of the sender's choosing into the
// log: it shows as a mark inside the sender's line.
TEST_F(ConnectionTest, AMessagesLineBreaksStayInsideItsLogLine) {
  Click("Button1");
  ASSERT_TRUE(Until([&] { return server_->IsOnline(kBot); }));
  ASSERT_TRUE(server_->DeliverMessage(100010, kBot,
                                      Win1251("доброе утро\r\nкак поживаешь\x1B[2J")));
  ASSERT_TRUE(Until([&] { return Log().size() >= 3 && Log().last() == QStringLiteral("A hello"); }))
      << Log().join(QLatin1Char('\n')).toStdString();
  const QStringList log = Log();
  EXPECT_EQ(log.mid(log.size() - 3),
            (QStringList{QStringLiteral("Q hi"),
                         QStringLiteral("100010 доброе утро¶как поживаешь¤[2J"),
                         QStringLiteral("A hello")}));
}

// A message the bot answered is the one the training buttons act on, as a line
// typed in the window would be.
TEST_F(ConnectionTest, AnAnsweredMessageFillsTheEditsForTraining) {
  Click("Button1");
  ASSERT_TRUE(Until([&] { return server_->IsOnline(kBot); }));
  ASSERT_TRUE(server_->DeliverMessage(100010, kBot, "hi"));
  ASSERT_TRUE(Until([&] { return Text("Edit2") == QStringLiteral("hello"); }))
      << Log().join(QLatin1Char('\n')).toStdString();
  EXPECT_EQ(Text("Edit4"), QStringLiteral("hi"));
  EXPECT_EQ(Caption("Label9"), QStringLiteral("46"));
  SetEdit("Edit2", QStringLiteral("hey"));
  Click("Button2");
  EXPECT_EQ(Brain(), (std::vector<std::string>{"Q hi", "A hey"}));
}

// A wrong password is said once, in a message box and in the log, and not retried.
TEST_F(ConnectionTest, AWrongPasswordIsSaidAndNotRetried) {
  SetEdit("EditPassword", QStringLiteral("wrong"));
  Click("Button1");
  ASSERT_TRUE(Until([&] { return !dialogs_.errors.isEmpty(); }));
  EXPECT_EQ(dialogs_.errors,
            QStringList{QStringLiteral("Вход отклонён сервером: Неверный пароль или UIN (код 5). "
                                       "Повторных попыток не будет: исправьте UIN или пароль и "
                                       "подключитесь снова.")});
  EXPECT_EQ(Title(), QStringLiteral("Tuglin не в сети"));
  EXPECT_EQ(Button1(), QStringLiteral("Подключится"));
  EXPECT_FALSE(window_->driver().ConnTimer().Enabled());
  const QStringList log = Log();
  const auto lines = [&](const QString& end) {
    return std::count_if(log.begin(), log.end(), [&](const QString& l) { return l.endsWith(end); });
  };
  EXPECT_EQ(lines(QStringLiteral(" Вход в сеть: UIN 1001, сервер 127.0.0.1:") +
                  QString::number(server_->LoginPort())),
            1)
      << log.join(QLatin1Char('\n')).toStdString();
  EXPECT_EQ(lines(QStringLiteral(" Вход отклонён сервером: Неверный пароль или UIN (код 5)")), 1);
  EXPECT_EQ(lines(QStringLiteral(" Вход отклонён, повторных попыток не будет")), 1);
  EXPECT_EQ(server_->LoginConnections(), 1);
}

}  // namespace
}  // namespace pelnor::ui::testing
