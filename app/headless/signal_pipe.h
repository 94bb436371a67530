#pragma once
// Signals turned into a call on the event loop. The signal handler only writes
// the signal's number into a pipe (a self-pipe); a socket notifier on the pipe's
// other end runs the call on the thread that created this object, where anything
// may be done. A signal that arrives before the loop runs waits in the pipe.
//
// One object at a time in the process. Construction installs the handlers and
// throws std::system_error when it cannot (nothing is left installed then);
// destruction puts the old ones back.
// Threading: create and destroy on the thread that runs the Qt event loop.

#include <csignal>
#include <functional>
#include <memory>
#include <vector>

class QSocketNotifier;

namespace pelnor {

class SignalPipe {
 public:
  explicit SignalPipe(std::function<void(int signal)> onSignal,
                      std::vector<int> signals = {SIGINT, SIGTERM});
  ~SignalPipe();
  SignalPipe(const SignalPipe&) = delete;
  SignalPipe& operator=(const SignalPipe&) = delete;

 private:
  void Drain();
  void Restore();

  struct Caught {
    int signal;
    struct sigaction old;
  };

  std::function<void(int)> onSignal_;
  int readFd_ = -1;
  int writeFd_ = -1;
  std::vector<Caught> caught_;
  std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace pelnor
