// The executable in headless mode when the login goes wrong: each failure is
// logged with the time and its reason in Russian, and retried, except a wrong
// password, which ends the bot with exit code 3; a signal logs no failure.
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "headless_bot_test.h"
#include "support/oscar_server.h"
#include "support/tcp_server.h"

namespace pelnor::testing {
namespace {

using LoginFailures = HeadlessBotTest;

int CountOf(const std::vector<std::string>& lines, const std::string& line) {
  return static_cast<int>(std::count(lines.begin(), lines.end(), line));
}

TEST_F(LoginFailures, AWrongPasswordIsSaidInRussianAndEndsTheBotWithThree) {
  Start();
  server_->SetLoginError(5);
  StartBot({"--reconnect-tick-ms", "1"});
  ASSERT_EQ(bot_->WaitExit(), 3) << Trace();
  EXPECT_EQ(bot_->Reasons(),
            (Lines{"Вход отклонён сервером: Неверный пароль или UIN (код 5)"}))
      << Trace();
  EXPECT_TRUE(bot_->HasErrLine("pelnor: Вход отклонён сервером: Неверный пароль или UIN (код 5). "
                               "Повторных попыток не будет: исправьте UIN или пароль и "
                               "подключитесь снова."))
      << Trace();
  const std::string port = std::to_string(server_->LoginPort());
  EXPECT_EQ(bot_->Story(), (Lines{"Вход в сеть: UIN 1001, сервер 127.0.0.1:" + port,
                                  "Вход отклонён, повторных попыток не будет"}))
      << Trace();
  EXPECT_EQ(server_->LoginConnections(), 1) << Trace();
}

// A port where nothing listens: connects are refused.
struct RefusingPort {
  std::string Port() const { return std::to_string(FreeLoopbackPort()); }
};

TEST_F(LoginFailures, ARefusedPortIsLoggedWithItsReasonAndRetried) {
  Start();
  const RefusingPort refusing;
  StartBot({"--server", "127.0.0.1:" + refusing.Port(), "--reconnect-tick-ms", "1"});
  const std::string attempt = "Вход в сеть: UIN 1001, сервер 127.0.0.1:" + refusing.Port();
  ASSERT_TRUE(WaitUntil([&] { return CountOf(bot_->Story(), attempt) >= 2; }, BotProcess::kWait))
      << Trace();
  EXPECT_TRUE(bot_->WaitStory("Вход не удался; следующая попытка через 0.1 с")) << Trace();
  EXPECT_TRUE(bot_->WaitReason("Ошибка (сеть): Невозможно подключиться")) << Trace();
  bot_->Signal(SIGTERM);
  EXPECT_EQ(bot_->WaitExit(), 0) << Trace();
}

TEST_F(LoginFailures, LoggingInTooOftenWaitsTenMinutes) {
  Start();
  server_->SetLoginError(24);
  StartBot({"--reconnect-tick-ms", "1"});
  // 300 ticks of 1 ms instead of 100.
  ASSERT_TRUE(bot_->WaitStory("Вход не удался; следующая попытка через 0.3 с")) << Trace();
  EXPECT_TRUE(bot_->WaitReason("Вход отклонён сервером: Вход в сеть ICQ происходит слишком "
                               "часто, подождите 10 минут (код 24)"))
      << Trace();
  server_->SetLoginError(std::nullopt);
  EXPECT_TRUE(BotOnline()) << Trace();
  StopBot();
}

// A lost connection and a stop are in the log; the stop is not a failure.
TEST_F(LoginFailures, TheLogTellsTheLossAndAStopIsNoFailure) {
  Start();
  StartBot({"--reconnect-tick-ms", "1"});
  ASSERT_TRUE(BotOnline()) << Trace();
  ASSERT_TRUE(bot_->WaitStory("В сети")) << Trace();
  ASSERT_TRUE(server_->HangUp(kHeadlessBot)) << Trace();
  ASSERT_TRUE(bot_->WaitStory("Соединение потеряно; следующая попытка через 0.1 с")) << Trace();
  ASSERT_TRUE(WaitUntil([&] { return CountOf(bot_->Story(), "В сети") == 2; },
                        BotProcess::kWait))
      << Trace();
  const int failures = CountOf(bot_->ErrLines(), "pelnor: state: Обрыв!");
  StopBot();
  EXPECT_EQ(CountOf(bot_->ErrLines(), "pelnor: state: Обрыв!"), failures) << Trace();
  EXPECT_EQ(bot_->Story().back(), "Бот остановлен, выход из сети") << Trace();
}

}  // namespace
}  // namespace pelnor::testing
