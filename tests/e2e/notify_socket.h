#pragma once
// A Unix datagram socket standing in for a service manager's notify socket
// (NOTIFY_SOCKET), for tests of the headless executable.
//
// Threading: the test's main thread; Wait runs its event loop.

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bot_process.h"
#include "support/event_loop.h"

namespace pelnor::testing {

// A Unix datagram socket standing in for the service manager's. It lives in the
// abstract namespace under a name the kernel picks, so neither the temporary
// folder's length nor another test's socket can get in its way.
class NotifySocket {
 public:
  NotifySocket() {
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Bound without a name: the kernel gives it one.
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<const sockaddr*>(&address),
                          sizeof address.sun_family) != 0) {
      ADD_FAILURE() << "notify socket: " << std::strerror(errno);
      return;
    }
    socklen_t length = sizeof address;
    if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        length <= offsetof(sockaddr_un, sun_path) + 1) {
      ADD_FAILURE() << "notify socket name: " << std::strerror(errno);
      return;
    }
    // The name starts with a zero byte, which NOTIFY_SOCKET spells '@'.
    path_ = "@" + std::string(address.sun_path + 1, length - offsetof(sockaddr_un, sun_path) - 1);
  }
  ~NotifySocket() {
    if (fd_ >= 0) ::close(fd_);
  }
  NotifySocket(const NotifySocket&) = delete;
  NotifySocket& operator=(const NotifySocket&) = delete;

  const std::string& Path() const { return path_; }
  // Takes what has arrived; one entry per assignment ("READY=1").
  void Drain() {
    char buffer[4096];
    for (;;) {
      const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n < 0) return;
      std::string datagram(buffer, static_cast<std::size_t>(n));
      std::size_t start = 0;
      for (std::size_t end; start < datagram.size(); start = end + 1) {
        end = datagram.find('\n', start);
        if (end == std::string::npos) end = datagram.size();
        got.push_back(datagram.substr(start, end - start));
      }
    }
  }
  bool Has(const std::string& message) {
    Drain();
    return std::find(got.begin(), got.end(), message) != got.end();
  }
  // Waits on the event loop.
  bool Wait(const std::string& message,
            std::chrono::milliseconds timeout = BotProcess::kWait) {
    return WaitUntil([&] { return Has(message); }, timeout);
  }

  std::vector<std::string> got;

 private:
  std::string path_;
  int fd_ = -1;
};

}  // namespace pelnor::testing
