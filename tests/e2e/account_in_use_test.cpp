// One account, one bot: a second headless bot on the account that a bot of this
// machine uses is refused before it logs in, and a bot whose account another
// login took says so and stops, instead of the two throwing each other off the
// service for ever. Both end with their own exit code, which the unit does not
// restart.
#include <gtest/gtest.h>

#include <algorithm>

#include "headless_bot_test.h"
#include "support/oscar_peer.h"

namespace pelnor::testing {
namespace {

TEST_F(HeadlessBotTest, OneAccountOneBot) {
  Start();
  StartBot();
  ASSERT_TRUE(BotOnline()) << Trace();

  BotProcess second(PELNOR_EXECUTABLE, {"--headless", "--settings", "bot.cfg"}, dir_, {});
  EXPECT_EQ(second.WaitExit(), 5) << second.Transcript();
  EXPECT_TRUE(second.HasErrLine(
      "pelnor: UIN 1001 уже использует другой бот на этом компьютере (другое окно или служба "
      "pelnor): два бота на одном UIN выбивают друг друга из сети. Закройте другой или выберите "
      "другой UIN."))
      << second.Transcript();
  EXPECT_EQ(server_->Logins(kHeadlessBot), 1) << Trace();

  // The account's owner logs in elsewhere: the bot gives way, for good.
  OscarPeer owner(*server_, kHeadlessBot);
  ASSERT_TRUE(owner.LogIn()) << Trace();
  EXPECT_EQ(bot_->WaitExit(), 5) << Trace();
  const Lines reasons = bot_->Reasons();
  EXPECT_NE(std::find(reasons.begin(), reasons.end(),
                      "Сервер прервал сеанс: в учётную запись UIN 1001 вошли с другого места "
                      "(другой бот или клиент)"),
            reasons.end())
      << Trace();
  EXPECT_TRUE(bot_->HasErrLine(
      "pelnor: В учётную запись UIN 1001 вошли с другого места (другой бот или клиент). Бот не "
      "входит снова сам, чтобы два входа не выбивали друг друга: решите, кому работать, и "
      "подключитесь снова."))
      << Trace();
  const Lines story = bot_->Story();
  EXPECT_NE(std::find(story.begin(), story.end(),
                      "Отключено: в учётную запись вошли с другого места; повторного входа не "
                      "будет"),
            story.end())
      << Trace();
  owner.Client->LogOff();
}

}  // namespace
}  // namespace pelnor::testing
