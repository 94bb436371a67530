// The headless bot against a service that enforces its message class (levels
// of a hundred milliseconds, whose margin keeps a burst bunched by a stall of
// a few seconds above the limit): a crowd writing at once is answered in full,
// without a drop and without being thrown off, and the log shows the answers
// waiting and then all sent.
#include <map>

#include "headless_bot_test.h"

namespace pelnor::testing {
namespace {

TEST_F(HeadlessBotTest, ACrowdIsAnsweredWithinTheRateClass) {
  OscarServerOptions options;
  options.rateLimits = StallProofRateLimits();
  Start(options);
  StartBot();
  ASSERT_TRUE(BotOnline()) << Trace();
  constexpr std::uint32_t kFirst = 5001;
  // Thirteen answers at once, then one every 200 ms.
  for (int i = 0; i < 5; ++i) {
    for (std::uint32_t s = 0; s < 4; ++s) {
      ASSERT_TRUE(server_->DeliverMessage(kFirst + s, kHeadlessBot, "hi")) << Trace();
    }
  }
  ASSERT_TRUE(WaitUntil([&] { return FromBot().size() >= 20u || server_->RateCloses() > 0; },
                        BotProcess::kWait))
      << Trace();
  std::map<std::uint32_t, int> perSender;
  for (const SentMessage& m : FromBot()) {
    EXPECT_EQ(m.text8bit, "hello there");
    ++perSender[m.to];
  }
  EXPECT_EQ(perSender.size(), 4u);
  for (const auto& [uin, count] : perSender) EXPECT_EQ(count, 5) << uin;
  EXPECT_EQ(server_->RateDrops(), 0) << Trace();
  EXPECT_EQ(server_->RateCloses(), 0) << Trace();
  EXPECT_TRUE(BotNoted("Ответы ждут отправки: 1 (сервер ограничивает частоту сообщений)"))
      << Trace();
  EXPECT_TRUE(BotNoted("Все ждавшие ответы отправлены")) << Trace();
  EXPECT_TRUE(server_->IsOnline(kHeadlessBot));
  StopBot();
}

}  // namespace
}  // namespace pelnor::testing
