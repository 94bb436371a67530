#pragma once
// Starves the process of file descriptors for a test, without exhausting the
// machine: the soft limit comes down to just above the descriptors in use, and
// what is left below it is taken.

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace pelnor::testing {

// Leaves the process exactly `spare` free descriptors while it lives.
class DescriptorSqueeze {
 public:
  explicit DescriptorSqueeze(int spare) {
    ::getrlimit(RLIMIT_NOFILE, &saved_);
    int highest = 0;
    if (DIR* dir = ::opendir("/proc/self/fd")) {
      while (dirent* entry = ::readdir(dir)) highest = std::max(highest, std::atoi(entry->d_name));
      ::closedir(dir);
    }
    rlimit tight = saved_;
    tight.rlim_cur = std::min<rlim_t>(saved_.rlim_cur, static_cast<rlim_t>(highest) + 32);
    ::setrlimit(RLIMIT_NOFILE, &tight);
    const int seed = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (seed >= 0) fillers_.push_back(seed);
    for (int fd; seed >= 0 && (fd = ::fcntl(seed, F_DUPFD_CLOEXEC, 0)) >= 0;) {
      fillers_.push_back(fd);
    }
    for (int i = 0; i < spare && !fillers_.empty(); ++i) {
      ::close(fillers_.back());
      fillers_.pop_back();
    }
  }
  ~DescriptorSqueeze() {
    for (int fd : fillers_) ::close(fd);
    ::setrlimit(RLIMIT_NOFILE, &saved_);
  }
  DescriptorSqueeze(const DescriptorSqueeze&) = delete;
  DescriptorSqueeze& operator=(const DescriptorSqueeze&) = delete;

  bool Squeezed() const { return !fillers_.empty(); }

 private:
  rlimit saved_{};
  std::vector<int> fillers_;
};

}  // namespace pelnor::testing
