// The thread timer: ticks on the main thread, stopping without waiting for a
// tick that waits for the main thread, and handlers that stop or free their
// own timer.

#include "icq/codec/thread_timer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>

#include "icq/platform/main_thread.h"
#include "support/event_loop.h"

namespace icq {
namespace {

using pelnor::testing::kGenerousTimeout;
using pelnor::testing::ProcessPendingEvents;
using pelnor::testing::WaitUntil;

// Waits, without running the event loop, until a tick sits in the main thread's
// queue: the timer's worker is then blocked in the hand-over.
bool TickQueued() {
  const auto deadline = std::chrono::steady_clock::now() + kGenerousTimeout;
  while (detail::PendingHandOvers() < 1) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

// Runs the event loop until the queued calls have been taken up.
bool Drained() {
  return WaitUntil([] { return detail::PendingHandOvers() == 0; });
}

class ThreadTimer : public ::testing::Test {
 protected:
  void TearDown() override {
    EXPECT_TRUE(WaitUntil([] { return ThreadTimerThreadCount() == 0; }));
    EXPECT_TRUE(Drained());
  }
};

TEST_F(ThreadTimer, TicksOnTheMainThreadWithItselfAsSender) {
  TTHreadTimer timer;
  EXPECT_FALSE(timer.GetActive());
  EXPECT_EQ(timer.GetInterval(), 100);
  const auto mainThread = std::this_thread::get_id();
  int ticks = 0;
  timer.SetOnTimer([&](void* sender) {
    EXPECT_EQ(sender, &timer);
    EXPECT_EQ(std::this_thread::get_id(), mainThread);
    ++ticks;
  });
  timer.SetInterval(10);
  timer.SetActive(true);
  EXPECT_TRUE(timer.GetActive());
  EXPECT_TRUE(WaitUntil([&] { return ticks >= 3; }));
}

TEST_F(ThreadTimer, NeverStartedTimerHasNoThread) {
  { TTHreadTimer timer; }
  TTHreadTimer timer;
  timer.SetActive(false);
  EXPECT_EQ(ThreadTimerThreadCount(), 0);
}

// Short intervals: every sleep is 0 ms, so ticks follow each other as fast as
// the main thread takes them, and never more than one waits in its queue.
TEST_F(ThreadTimer, ShortIntervalsTickBackToBack) {
  for (const std::int32_t interval : {9, 0, -5}) {
    SCOPED_TRACE(interval);
    TTHreadTimer timer;
    int ticks = 0;
    timer.OnTimer = [&](void*) { ++ticks; };
    timer.SetInterval(interval);
    timer.SetActive(true);
    EXPECT_TRUE(WaitUntil([&] { return ticks >= 200; }));
    ASSERT_TRUE(TickQueued());
    std::this_thread::yield();
    EXPECT_EQ(detail::PendingHandOvers(), 1);
  }
}

TEST_F(ThreadTimer, QueuedTickOfAnEarlierActivationIsDropped) {
  TTHreadTimer timer;
  int ticks = 0;
  timer.OnTimer = [&](void*) { ++ticks; };
  timer.SetInterval(0);
  timer.SetActive(true);
  ASSERT_TRUE(TickQueued());
  timer.SetActive(true);  // unchanged: the queued tick stays due
  ASSERT_TRUE(WaitUntil([&] { return ticks >= 1; }));

  ASSERT_TRUE(TickQueued());
  const int seen = ticks;
  timer.SetActive(false);
  EXPECT_TRUE(Drained());
  EXPECT_EQ(ticks, seen);

  // Off and on again before the main thread got to it: still a stale tick.
  timer.SetActive(true);
  ASSERT_TRUE(TickQueued());
  timer.SetActive(false);
  timer.SetInterval(60000);
  timer.SetActive(true);
  EXPECT_TRUE(Drained());
  EXPECT_EQ(ticks, seen);
}

TEST_F(ThreadTimer, DestroyingDoesNotWaitForATickBlockedOnTheMainThread) {
  auto timer = std::make_unique<TTHreadTimer>();
  int ticks = 0;
  timer->OnTimer = [&](void*) { ++ticks; };
  timer->SetInterval(0);
  timer->SetActive(true);
  ASSERT_TRUE(TickQueued());
  // The worker waits for this thread; the destructor must let it go and end it.
  timer.reset();
  EXPECT_EQ(ThreadTimerThreadCount(), 0);
  EXPECT_TRUE(Drained());
  EXPECT_EQ(ticks, 0);
}

TEST_F(ThreadTimer, HandlerMayDeactivateItsTimer) {
  TTHreadTimer timer;
  int ticks = 0;
  timer.OnTimer = [&](void*) {
    ++ticks;
    timer.SetActive(false);
  };
  timer.SetInterval(0);
  timer.SetActive(true);
  ASSERT_TRUE(WaitUntil([&] { return ticks == 1; }));
  EXPECT_FALSE(timer.GetActive());
  EXPECT_TRUE(Drained());
  EXPECT_EQ(ticks, 1);
  timer.SetActive(true);  // and it can be started again
  EXPECT_TRUE(WaitUntil([&] { return ticks == 2; }));
}

TEST_F(ThreadTimer, HandlerMayDestroyItsTimer) {
  auto timer = std::make_unique<TTHreadTimer>();
  int ticks = 0;
  timer->OnTimer = [&, probe = std::make_shared<int>(7)](void*) {
    ++ticks;
    timer.reset();
    EXPECT_EQ(*probe, 7);  // the running handler outlives its timer
  };
  timer->SetInterval(0);
  timer->SetActive(true);
  ASSERT_TRUE(WaitUntil([&] { return ticks == 1; }));
  EXPECT_EQ(timer, nullptr);
  EXPECT_TRUE(WaitUntil([] { return ThreadTimerThreadCount() == 0; }));
  EXPECT_EQ(ticks, 1);
}

TEST_F(ThreadTimer, IntervalSetInsideATickAppliesToTheNextPeriod) {
  TTHreadTimer timer;
  std::chrono::steady_clock::time_point firstEnd, second;
  int ticks = 0;
  timer.OnTimer = [&](void*) {
    if (++ticks == 1) {
      timer.SetInterval(40);
      firstEnd = std::chrono::steady_clock::now();
    } else if (ticks == 2) {
      second = std::chrono::steady_clock::now();
    }
  };
  timer.SetInterval(0);
  timer.SetActive(true);
  ASSERT_TRUE(WaitUntil([&] { return ticks >= 2; }));
  EXPECT_GE(second - firstEnd, std::chrono::milliseconds(40));
}

TEST_F(ThreadTimer, ThrowingHandlerDoesNotStopTheTimer) {
  TTHreadTimer timer;
  int ticks = 0;
  timer.OnTimer = [&](void*) {
    ++ticks;
    throw std::runtime_error("handler failed");
  };
  timer.SetInterval(0);
  timer.SetActive(true);
  EXPECT_TRUE(WaitUntil([&] { return ticks >= 3; }));
}

}  // namespace
}  // namespace icq
