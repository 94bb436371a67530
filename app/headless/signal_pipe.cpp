/*
 * Keeps the write end of the one live pipe in a process-wide atomic that the handler reads. The
 * constructor claims that slot, connects a read notifier to Drain, then installs the handler for
 * each signal and saves the previous action in caught_. If any install fails, it undoes everything
 * done so far before it throws. The destructor puts the old handlers back before it clears the
 * slot and closes the descriptors.
 */
#include "app/headless/signal_pipe.h"

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <system_error>

namespace pelnor {
namespace {

std::atomic<int> gWriteFd{-1};
// A signal handler may touch only lock-free atomics, so the build stops if int is not one.
static_assert(std::atomic<int>::is_always_lock_free, "read from a signal handler");

void OnSignal(int signal) {
  // Only async-signal-safe work here: one write, errno left as it was.
  const int saved = errno;
  const int fd = gWriteFd.load();
  if (fd >= 0) {
    const auto byte = static_cast<unsigned char>(signal);
    (void)!::write(fd, &byte, 1);
  }
  errno = saved;
}

[[noreturn]] void Fail(const char* what) {
  throw std::system_error(errno, std::generic_category(), what);
}

}  // namespace

SignalPipe::SignalPipe(std::function<void(int)> onSignal, std::vector<int> signals)
    : onSignal_(std::move(onSignal)) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) Fail("pipe2");
  readFd_ = fds[0];
  writeFd_ = fds[1];
  // -1 means no SignalPipe holds the slot; a second object finds it taken and throws without
  // touching any handler.
  int expected = -1;
  if (!gWriteFd.compare_exchange_strong(expected, writeFd_)) {
    ::close(readFd_);
    ::close(writeFd_);
    throw std::system_error(std::make_error_code(std::errc::device_or_resource_busy),
                            "a SignalPipe exists already");
  }
  notifier_ = std::make_unique<QSocketNotifier>(readFd_, QSocketNotifier::Read);
  QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { Drain(); });

  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  // Interrupted system calls resume: the rest of the program need not expect EINTR.
  action.sa_flags = SA_RESTART;
  caught_.reserve(signals.size());
  for (const int signal : signals) {
    Caught caught{signal, {}};
    if (::sigaction(signal, &action, &caught.old) != 0) {
      const int error = errno;
      Restore();
      notifier_.reset();
      gWriteFd.store(-1);
      ::close(readFd_);
      ::close(writeFd_);
      errno = error;
      Fail("sigaction");
    }
    caught_.push_back(caught);
  }
}

SignalPipe::~SignalPipe() {
  Restore();
  gWriteFd.store(-1);
  notifier_.reset();
  ::close(readFd_);
  ::close(writeFd_);
}

void SignalPipe::Restore() {
  // Reverse order matters when a signal is listed twice: its second entry saved this pipe's own
  // handler, so restoring the first entry last puts the original back.
  for (auto it = caught_.rbegin(); it != caught_.rend(); ++it) {
    ::sigaction(it->signal, &it->old, nullptr);
  }
  caught_.clear();
}

void SignalPipe::Drain() {
  unsigned char signals[16];
  for (;;) {
    const ssize_t n = ::read(readFd_, signals, sizeof signals);
    // The pipe is non-blocking, so an emptied pipe ends the loop instead of stalling the event
    // loop.
    if (n <= 0) return;  // empty (EAGAIN) or closed
    for (ssize_t i = 0; i < n; ++i) onSignal_(signals[i]);
  }
}

}  // namespace pelnor
