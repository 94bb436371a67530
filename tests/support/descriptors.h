#pragma once
// How many file descriptors the process has open, for tests that check that
// nothing is left behind.

#include <dirent.h>

namespace pelnor::testing {

inline int OpenDescriptors() {
  int count = 0;
  if (DIR* dir = ::opendir("/proc/self/fd")) {
    while (const dirent* entry = ::readdir(dir)) {
      if (entry->d_name[0] != '.') ++count;
    }
    ::closedir(dir);
  }
  return count - 1;  // the directory stream itself
}

}  // namespace pelnor::testing
