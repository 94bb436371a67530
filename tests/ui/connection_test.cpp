// "Подключится" against the scripted OSCAR service: the window logs in, its
// captions follow the connection, it logs in again by itself after a lost
// connection and after a log-off, and closing it logs off and stops the timers.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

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
  Click("Button1");
  EXPECT_EQ(Button1(), QStringLiteral("Отключено"));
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

// A UIN that is not a number is shown as an error and nothing connects.
TEST_F(ConnectionTest, BadUinIsShownAndNothingConnects) {
  SetEdit("EditUIN", QStringLiteral("12a"));
  Click("Button1");
  EXPECT_EQ(dialogs_.errors, QStringList{QStringLiteral("'12a' is not a valid integer value")});
  EXPECT_EQ(Title(), QStringLiteral("Tuglin подключается"));
  EXPECT_EQ(Button1(), QStringLiteral("Подключится"));
  EXPECT_FALSE(window_->driver().LoginPending());
  EXPECT_EQ(server_->LoginConnections(), 0);
}

}  // namespace
}  // namespace pelnor::ui::testing
