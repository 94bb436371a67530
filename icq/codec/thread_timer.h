#pragma once
// TTHreadTimer: a periodic timer without a message loop of its own. A worker
// thread waits out the interval and hands the tick to the main thread (the one
// that runs the application's event loop), where OnTimer runs.
//
// Threads: construct, use and destroy a timer on the main thread only; a
// QCoreApplication must exist. OnTimer always runs on the main thread, never
// on the worker, so it may touch its owner's state without locks.
//
// Period: 10 * (Interval / 10) ms from the end of one tick to the next (an
// Interval of 25 gives 20 ms); no catch-up for late ticks. An Interval below 10
// (0 or negative included) ticks back to back, as fast as the main thread takes
// the ticks: the worker sleeps while a tick waits for the main thread.
//
// Stopping: SetActive(false) and the destructor never wait for a tick that is
// queued for the main thread; such a tick is dropped. After SetActive(false)
// or the destructor has returned, OnTimer is not called again (until the timer
// is activated again). The destructor ends the worker before it returns, except
// when called from inside this timer's own tick: then the worker ends on its
// own right after that tick, touching nothing of the destroyed timer.
//
// From inside its own OnTimer a handler may deactivate the timer, change its
// interval or handler, or destroy it. OnTimer is copied before it is called, so
// replacing it (or destroying the timer) does not destroy the running handler.
//
// Failures: an exception thrown by OnTimer is dropped and the timer goes on.
// When no thread can be started, SetActive(true) leaves the timer inactive
// (GetActive() says so). Once the application object is gone no tick runs.

#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

namespace icq {

using TTimerEvent = std::function<void(void* Sender)>;

class TTHreadTimer {
 public:
  TTHreadTimer();
  TTHreadTimer(const TTHreadTimer&) = delete;
  TTHreadTimer& operator=(const TTHreadTimer&) = delete;
  ~TTHreadTimer();

  // Nothing happens when the value is unchanged. Activating starts a full period.
  void SetActive(bool value);
  bool GetActive() const { return active_; }

  // Milliseconds; default 100. A change applies to the period under way.
  void SetInterval(std::int32_t milliseconds);
  std::int32_t GetInterval() const { return interval_; }

  void SetOnTimer(TTimerEvent handler) { OnTimer = std::move(handler); }

  // Called on the main thread at each tick with this timer as sender.
  TTimerEvent OnTimer;

 private:
  struct State;

  std::shared_ptr<State> state_;
  std::thread worker_;
  bool active_ = false;
  std::int32_t interval_ = 100;
};

// Timer worker threads that have not ended yet (for leak checks in tests).
int ThreadTimerThreadCount();

}  // namespace icq
