#pragma once
// A unix socket's entry in the file system: a file nothing can open, root
// included. A socket's address holds at most 107 bytes, and a test's folder
// under a long TMPDIR is longer: the entry is made through a short name of
// its folder (/proc/self/fd/N), never through the full path.

#include <string>

namespace pelnor::testing {

// Makes the entry at `path`, whose folder must exist. False, with errno set,
// when it cannot be made.
bool MakeSocketFile(const std::string& path);

}  // namespace pelnor::testing
