/*
 * Implements the test server and its connections. Each Peer collects received bytes in pending_,
 * with Fill adding at most one recv per call, and the reading methods consume from that buffer.
 * TcpServer listens at a loopback port of the system's choosing and runs an accepting thread. That
 * thread polls the listening socket together with an eventfd, and for each connection it stores a
 * Peer in peers_ and starts a thread running the script on it. Peer's mutex guards only fd_,
 * against Reset and Shutdown called from another thread; pending_ has no guard, so one thread
 * reads a given peer.
 */
#include "support/tcp_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <stdexcept>

namespace pelnor::testing {
namespace {

// Milliseconds left until `deadline`, given to poll; 0 once the deadline has passed, so poll only
// checks readiness.
int WaitMs(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

// A socket bound to 127.0.0.1 at a port of the system's choosing, not listening; -1 when none
// can be had.
int BoundLoopbackSocket(std::uint16_t& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  // Port 0 in addr lets bind choose a port, and getsockname reads back which one it chose.
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    if (fd >= 0) ::close(fd);
    return -1;
  }
  port = ntohs(addr.sin_port);
  return fd;
}

}  // namespace

Peer::~Peer() {
  std::lock_guard lock(mutex_);
  if (fd_ >= 0) ::close(fd_);
}

int Peer::Fd() {
  std::lock_guard lock(mutex_);
  return fd_;
}

// Appends at most one recv's worth, up to 64 KiB, to pending_. Returns false on time-out, poll
// error, end of stream or reset, each of which ends the callers' loops. poll is retried after a
// signal, with the time left recomputed.
bool Peer::Fill(std::chrono::steady_clock::time_point deadline) {
  const int fd = Fd();
  if (fd < 0) return false;
  pollfd p{fd, POLLIN, 0};
  int rc;
  do {
    rc = ::poll(&p, 1, WaitMs(deadline));
  } while (rc < 0 && errno == EINTR);
  if (rc <= 0) return false;
  char buffer[65536];
  const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
  if (n <= 0) return false;
  pending_.append(buffer, static_cast<std::size_t>(n));
  return true;
}

// Bytes already buffered are used first; on failure, what did arrive stays in pending_ for a later
// read.
std::optional<std::string> Peer::Read(std::size_t count, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (pending_.size() < count) {
    if (!Fill(deadline)) return std::nullopt;
  }
  std::string out = pending_.substr(0, count);
  pending_.erase(0, count);
  return out;
}

// Example: with pending_ "ab\r\ncd" and delimiter "\r\n", this returns "ab\r\n" and leaves "cd".
std::optional<std::string> Peer::ReadUntil(const std::string& delimiter,
                                           std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const std::size_t at = pending_.find(delimiter);
    if (at != std::string::npos) {
      std::string out = pending_.substr(0, at + delimiter.size());
      pending_.erase(0, at + delimiter.size());
      return out;
    }
    if (!Fill(deadline)) return std::nullopt;
  }
}

std::string Peer::ReadToEnd(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // Returns what arrived even when the time-out, rather than a close, ended the wait.
  while (Fill(deadline)) {
  }
  std::string out;
  out.swap(pending_);
  return out;
}

bool Peer::WaitClosed(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  const std::size_t before = pending_.size();
  while (Fill(deadline)) {
  }
  // Fill stops on a close and on the time-out alike: no new bytes with time left means a close.
  // Any bytes received stay in pending_.
  return pending_.size() == before && std::chrono::steady_clock::now() < deadline;
}

bool Peer::Write(const std::string& bytes) {
  const int fd = Fd();
  std::size_t done = 0;
  while (done < bytes.size()) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of a SIGPIPE that
    // would end the test process.
    const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

void Peer::Reset() {
  std::lock_guard lock(mutex_);
  if (fd_ < 0) return;
  // Linger on with a zero time makes close discard unsent data and send an RST.
  linger l{1, 0};
  ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
  ::close(fd_);
  // With -1, later Fill calls fail and the destructor does not close the descriptor again.
  fd_ = -1;
}

void Peer::Close() {
  std::lock_guard lock(mutex_);
  // The descriptor stays open, so Fill still reads until the other side's FIN.
  if (fd_ >= 0) ::shutdown(fd_, SHUT_WR);
}

void Peer::Shutdown() {
  std::lock_guard lock(mutex_);
  // The descriptor stays open until the destructor, while a script's thread may still use it; a
  // poll blocked on it wakes to end of stream.
  if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
}

TcpServer::TcpServer(Script script) : script_(std::move(script)) {
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (listenFd_ < 0 || ::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listenFd_, 16) != 0 ||
      ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    throw std::runtime_error("test server cannot listen on 127.0.0.1");
  }
  port_ = ntohs(addr.sin_port);
  wakeFd_ = ::eventfd(0, EFD_CLOEXEC);
  // The accepting thread starts last, once port_, listenFd_ and wakeFd_ are set.
  acceptor_ = std::thread([this] { AcceptLoop(); });
}

TcpServer::~TcpServer() {
  // stopping_ is set before the eventfd is written so the woken acceptor sees it. Joining the
  // acceptor first means no peer or thread is added while the peers are shut down and their
  // threads joined.
  stopping_ = true;
  std::uint64_t one = 1;
  (void)!::write(wakeFd_, &one, sizeof one);
  acceptor_.join();
  {
    std::lock_guard lock(mutex_);
    // Wakes scripts blocked in a read with end of stream, so their threads can be joined.
    for (auto& peer : peers_) peer->Shutdown();
  }
  for (auto& t : threads_) t.join();
  ::close(listenFd_);
  ::close(wakeFd_);
}

void TcpServer::StopListening() {
  // Shut down rather than closed, so that the accepting thread never polls a
  // descriptor number that was reused meanwhile.
  std::lock_guard lock(mutex_);
  if (!listening_) return;
  listening_ = false;
  ::shutdown(listenFd_, SHUT_RDWR);
}

void TcpServer::AcceptLoop() {
  for (;;) {
    const int listenFd = listenFd_;
    {
      std::lock_guard lock(mutex_);
      if (!listening_) return;
    }
    // The eventfd wakes the poll at destruction. The 100 ms time-out bounds how long it takes
    // before listening_ is checked again after StopListening.
    std::array<pollfd, 2> fds{{{listenFd, POLLIN, 0}, {wakeFd_, POLLIN, 0}}};
    if (::poll(fds.data(), fds.size(), 100) < 0 && errno != EINTR) return;
    if (stopping_) return;
    if ((fds[0].revents & POLLIN) == 0) continue;
    const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    ++accepted_;
    std::lock_guard lock(mutex_);
    peers_.push_back(std::make_unique<Peer>(fd));
    // The Peer's address stays valid when peers_ grows, since only the owning pointers move.
    Peer* peer = peers_.back().get();
    threads_.emplace_back([this, peer] {
      script_(*peer);
      peer->Shutdown();  // a script that returns has hung up
    });
  }
}

std::uint16_t FreeLoopbackPort() {
  // The descriptor stays open until the process ends: while it is bound, no other process can
  // bind the port, and a connect there meets no listener.
  static const std::uint16_t port = [] {
    // Computed once, on the first call, and returned by every later call; 0 when no socket can be
    // had.
    std::uint16_t chosen = 0;
    return BoundLoopbackSocket(chosen) >= 0 ? chosen : std::uint16_t{0};
  }();
  return port;
}

std::uint16_t UnusedLoopbackPort() {
  std::uint16_t port = 0;
  const int fd = BoundLoopbackSocket(port);
  if (fd >= 0) ::close(fd);
  return port;
}

}  // namespace pelnor::testing
