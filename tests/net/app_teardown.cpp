#include "app_teardown.h"

#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <chrono>
#include <thread>

#include "icq/net/custom_socket.h"
#include "icq/platform/main_thread.h"
#include "support/event_loop.h"

namespace pelnor::testing {
namespace {

bool PendingWithin(int count, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (icq::detail::PendingHandOvers() < count) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

}  // namespace

int DestroyAppWithWorkers(int argc, char** argv) {
  int waiting[2], later[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, waiting) != 0 ||
      ::socketpair(AF_UNIX, SOCK_STREAM, 0, later) != 0) {
    return 10;
  }
  icq::SocketPtr<icq::TEventSocket> blocked, idle;
  int connects = 0, drained = 0;
  {
    QCoreApplication app(argc, argv);
    for (auto* slot : {&blocked, &idle}) {
      *slot = icq::MakeSocket<icq::TEventSocket>();
      (*slot)->PassThrough = true;
      (*slot)->_OnConnect = [&](void*) { ++connects; };
      (*slot)->_OnDataSent = [&](void*) { ++drained; };  // the empty queue's first report
      (*slot)->_OnReceive = [](void*, const std::uint8_t*, std::uint32_t) {};
    }
    blocked->StartWork(waiting[0]);
    idle->StartWork(later[0]);
    if (!WaitUntil([&] { return connects == 2 && drained == 2; })) return 11;
    // One worker now waits for the main thread, which will never take it up.
    if (::send(waiting[1], "x", 1, MSG_NOSIGNAL) != 1 || !PendingWithin(1, kGenerousTimeout)) {
      return 12;
    }
  }
  // The waiting worker has been let go; the idle one gives up at its next event.
  if (::send(later[1], "y", 1, MSG_NOSIGNAL) != 1) return 13;
  if (!icq::WaitForSocketThreads(kGenerousTimeout)) return 14;
  blocked.reset();
  idle.reset();
  for (int fd : {waiting[1], later[1]}) ::close(fd);
  return 0;
}

}  // namespace pelnor::testing
