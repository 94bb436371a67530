// The headless bot against a service that enforces its message class: a crowd
// writing at once is answered in full, without a drop and without being thrown
// off, and the log shows the answers waiting and then all sent.
#include <map>

#include "headless_bot_test.h"

namespace pelnor::testing {
namespace {

// A class the crowd breaks unless its answers are paced: from the max level
// the 33rd SNAC sent at once falls below the limit. A client's margin here is
// 50 (2 s of jitter over the window of 40), so pacing keeps the level at 160:
// a stall bunching 14 answers still passes, while pacing that kept only half
// the limit above the margin, or half the safe level, is dropped.
RateLimits CrowdRateLimits() {
  RateLimits limits;
  limits.window = 40;
  limits.clear = 230;
  limits.alert = 210;
  limits.limit = 110;
  limits.disconnect = 55;
  limits.max = 250;
  limits.idleCheckMs = 0;
  return limits;
}

TEST_F(HeadlessBotTest, ACrowdIsAnsweredWithinTheRateClass) {
  OscarServerOptions options;
  options.rateLimits = CrowdRateLimits();
  Start(options);
  StartBot();
  ASSERT_TRUE(BotOnline()) << Trace();
  constexpr std::uint32_t kFirst = 5001;
  // Seventeen answers at once, then one every 160 ms.
  for (int i = 0; i < 10; ++i) {
    for (std::uint32_t s = 0; s < 4; ++s) {
      ASSERT_TRUE(server_->DeliverMessage(kFirst + s, kHeadlessBot, "hi")) << Trace();
    }
  }
  ASSERT_TRUE(WaitUntil(
      [&] {
        return FromBot().size() >= 40u || server_->RateDrops() > 0 || server_->RateCloses() > 0;
      },
      BotProcess::kWait))
      << Trace();
  std::map<std::uint32_t, int> perSender;
  for (const SentMessage& m : FromBot()) {
    EXPECT_EQ(m.text8bit, "hello there");
    ++perSender[m.to];
  }
  EXPECT_EQ(perSender.size(), 4u);
  for (const auto& [uin, count] : perSender) EXPECT_EQ(count, 10) << uin;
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
