#include "icq/codec/thread_timer.h"

#include <atomic>
#include <cassert>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>

#include "icq/platform/main_thread.h"

namespace icq {

// Shared by the timer and its worker, so that a worker let go by a timer that
// was destroyed inside its own tick still has something to look at.
struct TTHreadTimer::State {
  std::mutex mutex;
  std::condition_variable changed;
  bool stop = false;
  bool active = false;
  std::int32_t interval = 100;
  std::uint64_t activation = 0;  // tells a tick of an earlier activation from a due one
  std::uint64_t changes = 0;     // wakes the worker from its wait on every setter
  detail::HandOver handOver;

  // Main thread only.
  TTHreadTimer* owner = nullptr;
  int ticking = 0;  // this timer's ticks on the main thread's stack

  void Tick(std::uint64_t due);
  void Run();
};

namespace {

std::atomic<int> liveWorkers{0};

std::chrono::milliseconds Period(std::int32_t interval) {
  return std::chrono::milliseconds(interval < 10 ? 0 : interval / 10 * 10);
}

}  // namespace

int ThreadTimerThreadCount() {
  return liveWorkers;
}

// Main thread. A tick that was queued before the timer was stopped, deactivated
// or activated anew is dropped.
void TTHreadTimer::State::Tick(std::uint64_t due) {
  assert(detail::IsMainThread());
  TTHreadTimer* timer;
  {
    std::lock_guard lock(mutex);
    if (stop || !active || activation != due) return;
    timer = owner;
  }
  // A copy: the handler may replace OnTimer or destroy the timer while it runs.
  const TTimerEvent handler = timer->OnTimer;
  if (!handler) return;
  struct Depth {
    explicit Depth(int& d) : depth(d) { ++depth; }
    ~Depth() { --depth; }
    int& depth;
  } inTick(ticking);
  handler(timer);
}

void TTHreadTimer::State::Run() {
  std::unique_lock lock(mutex);
  while (!stop) {
    if (!active) {
      changed.wait(lock);
      continue;
    }
    const std::uint64_t due = activation;
    const auto start = std::chrono::steady_clock::now();
    bool elapsed = false;
    while (!stop && active && activation == due) {
      const auto deadline = start + Period(interval);
      if (std::chrono::steady_clock::now() >= deadline) {
        elapsed = true;
        break;
      }
      const std::uint64_t seen = changes;
      changed.wait_until(lock, deadline, [&] { return changes != seen; });
    }
    if (!elapsed) continue;
    lock.unlock();
    bool delivered = true;
    try {
      // A cancelled call never runs, so the raw pointer cannot outlive the state.
      delivered = handOver.Run([this, due] { Tick(due); });
    } catch (...) {
      // The handler's own failure; the timer goes on.
    }
    lock.lock();
    // Not delivered and not stopped: the application object is gone, and no
    // tick can run any more. Waiting here keeps a short interval from spinning.
    if (!delivered) changed.wait(lock, [this] { return stop; });
  }
}

TTHreadTimer::TTHreadTimer() : state_(std::make_shared<State>()) {
  state_->owner = this;
  if (detail::PrepareMainThreadHandOver()) assert(detail::IsMainThread());
}

// No thread check here: a timer may outlive the application object, after which
// no thread counts as the main one.
TTHreadTimer::~TTHreadTimer() {
  bool insideOwnTick;
  {
    std::lock_guard lock(state_->mutex);
    state_->stop = true;
    ++state_->changes;
    insideOwnTick = state_->ticking > 0;
  }
  state_->changed.notify_all();
  // Lets go of a worker whose tick waits for the main thread: that is us, and we
  // are not taking it up.
  state_->handOver.Cancel();
  if (!worker_.joinable()) return;
  if (insideOwnTick) {
    // The worker waits for the tick we are in to return; joining would wait forever.
    worker_.detach();
  } else {
    worker_.join();
  }
}

void TTHreadTimer::SetActive(bool value) {
  assert(detail::IsMainThread());
  if (value == active_) return;
  if (value && !worker_.joinable()) {
    if (!detail::PrepareMainThreadHandOver()) return;
    ++liveWorkers;
    try {
      worker_ = std::thread([state = state_] {
        state->Run();
        --liveWorkers;
      });
    } catch (const std::system_error&) {
      --liveWorkers;
      return;
    }
  }
  active_ = value;
  {
    std::lock_guard lock(state_->mutex);
    state_->active = value;
    if (value) ++state_->activation;
    ++state_->changes;
  }
  state_->changed.notify_all();
}

void TTHreadTimer::SetInterval(std::int32_t milliseconds) {
  assert(detail::IsMainThread());
  if (milliseconds == interval_) return;
  interval_ = milliseconds;
  {
    std::lock_guard lock(state_->mutex);
    state_->interval = milliseconds;
    ++state_->changes;
  }
  state_->changed.notify_all();
}

}  // namespace icq
