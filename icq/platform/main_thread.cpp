/*
 * Lets worker threads run functions on the event-loop thread. Each call becomes a shared
 * PendingCall on one process-wide queue, and a write to an eventfd makes the QSocketNotifier run
 * Drain on the loop thread, which runs the queued calls. PrepareMainThreadHandOver must run first
 * on that thread. Until then, and after Teardown at application shutdown, Post refuses calls and
 * the callers cancel them. A HandOver keeps its worker's waiting call and its one deferred call so
 * that Cancel can release both.
 */
#include "icq/platform/main_thread.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QThread>
#include <cassert>
#include <condition_variable>
#include <deque>
#include <thread>
#include <utility>

namespace icq::detail {

struct PendingCall {
  enum class State { Pending, Running, Done, Cancelled };

  explicit PendingCall(std::function<void()> f) : fn(std::move(f)) {}

  void Run() {
    {
      std::lock_guard lock(mutex);
      // A call already cancelled or run returns at once, so a call cancelled while Drain held it
      // never starts.
      if (state != State::Pending) return;
      state = State::Running;
    }
    try {
      fn();
    } catch (...) {
      // The exception is kept for a waiting Run to rethrow, so it never escapes into the event
      // loop.
      error = std::current_exception();
    }
    {
      std::lock_guard lock(mutex);
      state = State::Done;
    }
    done.notify_all();
  }

  void Cancel() {
    std::lock_guard lock(mutex);
    // A Running call is left to finish, so Wait keeps its worker until the function returns.
    if (state == State::Pending) {
      state = State::Cancelled;
      done.notify_all();
    }
  }

  State Wait() {
    std::unique_lock lock(mutex);
    // Running is not an end state, so a call that was already running when it was cancelled still
    // ends as Done.
    done.wait(lock, [this] { return state == State::Done || state == State::Cancelled; });
    return state;
  }

  std::function<void()> fn;
  std::mutex mutex;
  std::condition_variable done;
  State state = State::Pending;
  std::exception_ptr error;
};

namespace {

// The process's one queue of calls for the main thread, bound to the running
// application object; an eventfd watched by a socket notifier wakes the loop.
struct Dispatcher {
  std::mutex mutex;
  std::deque<std::shared_ptr<PendingCall>> queue;
  std::thread::id mainThread;
  QCoreApplication* app = nullptr;
  QSocketNotifier* notifier = nullptr;
  int wakeFd = -1;
};

// Never destroyed: workers may still look at it while the process exits.
Dispatcher& TheDispatcher() {
  static auto* d = new Dispatcher;
  return *d;
}

// Runs the calls that were queued when it started; calls queued meanwhile (an
// owner that retries at once after a failure) wait for the next round, so the
// event loop keeps turning.
void Drain() {
  Dispatcher& d = TheDispatcher();
  // Reading the eventfd resets its counter to zero, so the notifier stays quiet until the next
  // write.
  std::uint64_t counter;
  (void)!::read(d.wakeFd, &counter, sizeof counter);
  std::size_t due;
  {
    std::lock_guard lock(d.mutex);
    // The count is fixed here: with 3 calls queued, Drain runs three, and calls that their
    // functions post wait for a later round.
    due = d.queue.size();
  }
  for (; due > 0; --due) {
    std::shared_ptr<PendingCall> call;
    {
      std::lock_guard lock(d.mutex);
      // The queue may have emptied while the lock was dropped.
      if (d.queue.empty()) return;
      call = std::move(d.queue.front());
      d.queue.pop_front();
    }
    // The call runs without the dispatcher lock held, so its function may itself post or hand
    // over.
    call->Run();
  }
  std::lock_guard lock(d.mutex);
  // Calls that were left behind write to the eventfd again so that Drain comes back on a later
  // loop turn; after Teardown the descriptor is -1.
  if (!d.queue.empty() && d.wakeFd >= 0) {
    std::uint64_t one = 1;
    (void)!::write(d.wakeFd, &one, sizeof one);
  }
}

// Runs inside the application object's destructor: waiting workers are released.
void Teardown() {
  Dispatcher& d = TheDispatcher();
  std::deque<std::shared_ptr<PendingCall>> orphans;
  {
    std::lock_guard lock(d.mutex);
    // A second call finds app already null and does nothing.
    if (d.app == nullptr) return;
    d.app = nullptr;
    delete d.notifier;
    d.notifier = nullptr;
    ::close(d.wakeFd);
    d.wakeFd = -1;
    orphans.swap(d.queue);
  }
  // Calls are cancelled outside the lock; their workers wake to find app null, so any new Post is
  // refused.
  for (auto& call : orphans) call->Cancel();
}

bool Post(const std::shared_ptr<PendingCall>& call) {
  Dispatcher& d = TheDispatcher();
  std::lock_guard lock(d.mutex);
  // app is null before setup and after Teardown; the caller then cancels or reroutes the call.
  if (d.app == nullptr) return false;
  d.queue.push_back(call);
  std::uint64_t one = 1;
  (void)!::write(d.wakeFd, &one, sizeof one);
  return true;
}

}  // namespace

bool IsMainThread() {
  Dispatcher& d = TheDispatcher();
  std::lock_guard lock(d.mutex);
  return d.app != nullptr && d.mainThread == std::this_thread::get_id();
}

int PendingHandOvers() {
  Dispatcher& d = TheDispatcher();
  std::lock_guard lock(d.mutex);
  return static_cast<int>(d.queue.size());
}

bool PrepareMainThreadHandOver() {
  QCoreApplication* app = QCoreApplication::instance();
  if (app == nullptr) qFatal("the main-thread hand-over needs a QCoreApplication");
  Dispatcher& d = TheDispatcher();
  std::lock_guard lock(d.mutex);
  // Repeated calls for the same application do nothing, so every socket may call this when it is
  // created.
  if (d.app == app) return true;
  if (QThread::currentThread() != app->thread()) {
    qFatal("the main-thread hand-over must first be set up on the event loop's thread");
  }
  assert(d.app == nullptr);
  d.wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  // On failure nothing else is set and app stays null, so the next call tries again.
  if (d.wakeFd < 0) return false;
  d.mainThread = std::this_thread::get_id();
  d.app = app;
  d.notifier = new QSocketNotifier(d.wakeFd, QSocketNotifier::Read);
  QObject::connect(d.notifier, &QSocketNotifier::activated, [] { Drain(); });
  qAddPostRoutine(&Teardown);
  return true;
}

HandOver::~HandOver() {
  Cancel();
}

bool HandOver::Run(std::function<void()> fn) {
  auto call = std::make_shared<PendingCall>(std::move(fn));
  {
    std::lock_guard lock(mutex_);
    if (cancelled_) return false;
    // Through current_, a Cancel on another thread can reach this call while the worker waits.
    current_ = call;
  }
  // A refused post is cancelled at once, so Wait returns Cancelled instead of blocking.
  if (!Post(call)) call->Cancel();
  const PendingCall::State state = call->Wait();
  {
    std::lock_guard lock(mutex_);
    current_.reset();
  }
  if (state == PendingCall::State::Cancelled) return false;
  if (call->error) std::rethrow_exception(call->error);
  return true;
}

void HandOver::Later(std::function<void()> fn) {
  auto call = std::make_shared<PendingCall>(std::move(fn));
  std::shared_ptr<PendingCall> previous;
  {
    std::lock_guard lock(mutex_);
    if (cancelled_) return;
    // A newer Later replaces the older one, which is cancelled if it has not started.
    previous = std::exchange(later_, call);
  }
  if (previous) previous->Cancel();
  if (Post(call)) return;
  // Without the machinery (no descriptor was left for it), the application's own
  // event queue carries the call.
  QCoreApplication* app = QCoreApplication::instance();
  if (app == nullptr) {
    call->Cancel();
    return;
  }
  // This Run still skips a call that was cancelled first, since only Pending calls start.
  QMetaObject::invokeMethod(app, [call] { call->Run(); }, Qt::QueuedConnection);
}

void HandOver::Cancel() {
  std::shared_ptr<PendingCall> call, later;
  {
    std::lock_guard lock(mutex_);
    // cancelled_ is never cleared: this HandOver refuses all later work.
    cancelled_ = true;
    call = current_;
    later = std::move(later_);
  }
  if (call) call->Cancel();
  if (later) later->Cancel();
}

}  // namespace icq::detail
