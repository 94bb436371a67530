// 10,000 messages from five senders, written by the service as fast as it can
// while the bot answers them: every one is answered once, in each sender's
// order; memory stays bounded; and the event loop stays responsive: between two
// ticks of a 5 ms timer the bot's thread never works 100 ms on end. That is
// judged by the thread's own CPU time between the ticks; the wall-clock gap is
// reported beside it, as a machine shared with other builds may leave the thread
// waiting for a core far longer than it works.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "live_bot.h"

namespace pelnor::testing {
namespace {

using namespace std::chrono_literals;

constexpr int kMessages = 10'000;
constexpr int kSenders = 5;
constexpr std::uint32_t kFirstSender = 3001;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// Sanitizers slow every step several times and keep freed memory aside: the
// bounds below speak of the product, so there they are reported, not asserted.
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// A field of the process's status in kB (VmRSS: resident memory).
long StatusKb(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string key = std::string(field) + ":";
  while (std::getline(status, line)) {
    if (line.rfind(key, 0) == 0) return std::stol(line.substr(key.size()));
  }
  return 0;
}

double ThreadCpuMs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) * 1e-6;
}

TEST(Flood, EveryMessageIsAnsweredOnceInOrderWhileTheLoopStaysResponsive) {
  OscarServer server;
  server.AddAccount(kBotUin, kBotPassword);
  LiveBot bot(server, {"Q hi", "A hello", "Q m", "A got it"});
  bot.Connect();
  ASSERT_TRUE(WaitUntil([&] { return server.IsOnline(kBotUin); })) << server.Log();

  // The largest gap between ticks of a 5 ms timer on the bot's thread; each tick
  // also samples the memory in use (the process's own peak may stem from an
  // earlier test).
  const long rssBefore = StatusKb("VmRSS");
  long rssPeak = rssBefore;
  QElapsedTimer sinceTick;
  qint64 largestGap = 0;
  double cpuAtTick = ThreadCpuMs(), largestCpuGap = 0;
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    largestGap = std::max(largestGap, sinceTick.restart());
    const double cpu = ThreadCpuMs();
    largestCpuGap = std::max(largestCpuGap, cpu - cpuAtTick);
    rssPeak = std::max(rssPeak, StatusKb("VmRSS"));
    cpuAtTick = ThreadCpuMs();
  });
  ticker.start(5);
  sinceTick.start();

  QElapsedTimer clock;
  clock.start();
  std::atomic<int> undelivered{0};
  std::thread flood([&] {
    for (int i = 0; i < kMessages; ++i) {
      const std::uint32_t sender = kFirstSender + static_cast<std::uint32_t>(i % kSenders);
      // Appended, not concatenated: GCC 12 at -O3 warns falsely about the latter here.
      std::string text("m");
      text += std::to_string(i);
      if (!server.DeliverMessage(sender, kBotUin, text)) ++undelivered;
    }
  });
  const bool allAnswered =
      WaitUntil([&] { return bot.view.answered >= kMessages || undelivered > 0; }, 240s);
  flood.join();
  ASSERT_EQ(undelivered, 0) << server.Log();
  ASSERT_TRUE(allAnswered) << bot.view.answered << " answered";
  // Until the service has read the last reply.
  ASSERT_TRUE(WaitUntil([&] { return server.CountSnacs(kBotUin, 0x04, 0x06) >= kMessages; }, 60s));
  const double seconds = static_cast<double>(clock.elapsed()) / 1000.0;
  ticker.stop();
  const long rssGrowthKb = std::max(rssPeak, StatusKb("VmRSS")) - rssBefore;

  // Each sender's messages, each answered once, in the order they were sent.
  std::map<std::uint32_t, std::vector<std::string>> sent, answered;
  for (int i = 0; i < kMessages; ++i) {
    const std::uint32_t sender = kFirstSender + static_cast<std::uint32_t>(i % kSenders);
    sent[sender].push_back(std::to_string(sender) + " m" + std::to_string(i));
  }
  for (const std::string& line : bot.Answered()) {
    answered[static_cast<std::uint32_t>(std::stoul(line))].push_back(line);
  }
  EXPECT_EQ(answered, sent);
  std::map<std::uint32_t, int> replies;
  for (const SentMessage& m : server.Messages()) {
    if (m.from == kBotUin) ++replies[m.to];
  }
  for (int s = 0; s < kSenders; ++s) {
    EXPECT_EQ(replies[kFirstSender + static_cast<std::uint32_t>(s)], kMessages / kSenders);
  }
  EXPECT_EQ(bot.view.failures, 0);

  std::printf(
      "flood: %d messages in %.2f s (%.0f per second), largest timer gap %lld ms "
      "(%.1f ms of the thread's own work), peak memory %+ld kB over the %ld kB before\n",
      kMessages, seconds, kMessages / seconds, static_cast<long long>(largestGap), largestCpuGap,
      rssGrowthKb, rssBefore);
  ::testing::Test::RecordProperty("messages_per_second", static_cast<int>(kMessages / seconds));
  ::testing::Test::RecordProperty("largest_timer_gap_ms", static_cast<int>(largestGap));
  ::testing::Test::RecordProperty("largest_work_between_ticks_ms", static_cast<int>(largestCpuGap));
  ::testing::Test::RecordProperty("peak_memory_growth_kb", static_cast<int>(rssGrowthKb));
  if (!kSanitized) {
    EXPECT_LT(largestCpuGap, 100.0);
    // The messages' own bytes are about 1 MB; the service keeps every reply too.
    EXPECT_LT(rssGrowthKb, 64 * 1024);
  }
}

}  // namespace
}  // namespace pelnor::testing
