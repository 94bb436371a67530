#pragma once
// The main-thread hand-over: a worker asks the thread that runs the application's
// event loop to run a function and blocks until it has run. Only this file and
// its .cpp know about Qt; everything crossing threads goes through std::mutex and
// an eventfd, so thread checkers see every hand-off.

#include <functional>
#include <memory>
#include <mutex>

namespace icq::detail {

// True on the thread that created the hand-over machinery (the event-loop thread).
bool IsMainThread();

// Sets the machinery up for the running QCoreApplication. Call on the main thread
// before any worker hands something over; sockets do it when they are created.
// False, with errno set, when the process has no descriptor left for it; the
// next call tries again.
bool PrepareMainThreadHandOver();

// Calls posted to the main thread that it has not taken up yet (for tests).
int PendingHandOvers();

struct PendingCall;

// One worker's line to the main thread.
class HandOver {
 public:
  HandOver() = default;
  HandOver(const HandOver&) = delete;
  HandOver& operator=(const HandOver&) = delete;
  ~HandOver();

  // Worker side: runs `fn` on the main thread and waits. False when cancelled
  // before `fn` started; an exception thrown by `fn` is rethrown here.
  bool Run(std::function<void()> fn);

  // Any thread, without waiting: `fn` runs on the main thread from its event loop,
  // after the caller has returned. Dropped when cancelled before it starts or
  // when the application object goes away first. One such call at a time.
  void Later(std::function<void()> fn);

  // Any thread: releases a waiting worker unless its function already runs (then
  // the worker waits for it to return) and drops a call that waits to run later;
  // every later Run() returns false at once.
  void Cancel();

 private:
  std::mutex mutex_;
  bool cancelled_ = false;
  std::shared_ptr<PendingCall> current_;
  std::shared_ptr<PendingCall> later_;
};

}  // namespace icq::detail
