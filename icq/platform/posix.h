#pragma once
// Small POSIX pieces under the socket classes: an owned descriptor, a wake-up
// event, name resolution and the mapping of errno values to WinSock codes.

#include <chrono>
#include <cstdint>
#include <string>

namespace icq::detail {

// Owns one file descriptor.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { Reset(); }

  int Get() const { return fd_; }
  int Release();
  void Reset(int fd = -1);

 private:
  int fd_ = -1;
};

// A counter that a poll() sees as readable once signalled; any thread may signal.
// Creating it fails when the process has no descriptor left: then Valid() is
// false, Error() holds the errno, and the other calls do nothing.
class WakeEvent {
 public:
  WakeEvent();
  bool Valid() const { return fd_.Get() >= 0; }
  int Error() const { return error_; }
  void Signal();
  void Clear();
  int Fd() const { return fd_.Get(); }

 private:
  UniqueFd fd_;
  int error_ = 0;
};

// Failures that tests inject where the real ones cannot be had on demand: the
// next `count` socket worker threads fail to start, as when the system has no
// thread left to give.
void FailThreadStarts(int count);
// Takes one injected failure, if any is left.
bool ThreadStartShallFail();

// The clock that socket time-outs run on: the steady clock, which tests may move
// forward to pass a time-out without waiting for it. Forward only; a worker
// sees the move when it next wakes up.
std::chrono::steady_clock::time_point SocketClockNow();
void AdvanceSocketClock(std::chrono::steady_clock::duration by);

// WinSock numbering of a POSIX errno (the BSD names map one to one); errno values
// with no WinSock counterpart are passed through unchanged.
std::uint16_t WinSockError(int posixErrno);

// WinSock numbering (11001..11004) of a getaddrinfo() failure.
std::uint16_t WinSockResolveError(int gaiError);

// Dotted decimal first, then a host-name lookup; all ones (0xFFFFFFFF) when both
// fail, with the WinSock code of the failure in `error`. Network byte order.
std::uint32_t ResolveIPv4(const std::string& name, std::uint16_t* error);

}  // namespace icq::detail
