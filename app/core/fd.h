#pragma once
// A POSIX file descriptor owned by one scope: closed when the scope ends, so
// no early return leaks it. Not thread-safe; one owner, no copies.

#include <unistd.h>

namespace pelnor {

class Fd {
 public:
  // Takes `fd`; a negative one (a failed open) is held and never closed.
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { Close(); }
  int get() const { return fd_; }
  // Closes now, for a writer that must know close(2) succeeded (the last
  // buffered bytes may fail there). True when nothing was open.
  bool Close() {
    if (fd_ < 0) return true;
    const int rc = ::close(fd_);
    fd_ = -1;
    return rc == 0;
  }

 private:
  int fd_;
};

}  // namespace pelnor
