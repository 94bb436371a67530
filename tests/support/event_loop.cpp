#include "support/event_loop.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <atomic>
#include <thread>

namespace pelnor::testing {

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  // Conditions may change on other threads without any event; a short tick makes
  // the loop look again.
  QTimer tick;
  tick.start(5);
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > timeout.count()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
  }
  return true;
}

void ProcessPendingEvents() {
  QCoreApplication::processEvents(QEventLoop::AllEvents);
}

bool RunScript(const std::function<void()>& script) {
  std::atomic<bool> done{false};
  std::thread thread([&] {
    script();
    done = true;
  });
  const bool finished = WaitUntil([&] { return done.load(); });
  thread.join();
  return finished;
}

}  // namespace pelnor::testing
