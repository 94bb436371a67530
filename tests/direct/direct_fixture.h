#pragma once
// Managers on real loopback sockets for the direct-connection tests (the
// support code's DirectSide), and counters of what a test may leave behind.
//
// Threading: the main thread, whose event loop the waits run.

#include <dirent.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "icq/codec/clock.h"
#include "icq/direct/base_dc.h"
#include "icq/direct/direct_manager.h"
#include "icq/net/custom_socket.h"
#include "support/direct_side.h"
#include "support/event_loop.h"

namespace pelnor::testing {

inline int CountEntries(const char* directory) {
  int count = 0;
  if (DIR* dir = opendir(directory)) {
    while (dirent* entry = readdir(dir)) {
      if (entry->d_name[0] != '.') ++count;
    }
    closedir(dir);
  }
  return count;
}

// What a test may leave behind: threads, descriptors, socket workers, sessions.
struct Footprint {
  int Threads = CountEntries("/proc/self/task");
  int Descriptors = CountEntries("/proc/self/fd");
  int SocketThreads = icq::SocketThreadCount();
  int Sessions = icq::TicqBaseDC::LiveCount();

  bool operator==(const Footprint&) const = default;
};

}  // namespace pelnor::testing
