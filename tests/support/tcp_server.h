#pragma once
// A loopback TCP server for tests: each accepted connection runs a script of the
// test's own on a thread of its own, and is hung up when the script returns (echo servers, fake
// OSCAR servers, fake proxies, HTTP gateways). Every read has a time-out, so a broken test fails
// instead of hanging.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace pelnor::testing {

// One accepted connection, seen from the server's side.
class Peer {
 public:
  explicit Peer(int fd) : fd_(fd) {}
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;
  ~Peer();

  // Exactly `count` bytes; nullopt when the peer closed or the time-out passed.
  std::optional<std::string> Read(std::size_t count,
                                  std::chrono::milliseconds timeout = std::chrono::seconds(15));
  // Bytes up to and including `delimiter`.
  std::optional<std::string> ReadUntil(
      const std::string& delimiter, std::chrono::milliseconds timeout = std::chrono::seconds(15));
  // Whatever arrives until the peer closes (or the time-out passes).
  std::string ReadToEnd(std::chrono::milliseconds timeout = std::chrono::seconds(15));
  // True when the peer closes (or resets) within the time-out without sending.
  bool WaitClosed(std::chrono::milliseconds timeout = std::chrono::seconds(15));
  bool Write(const std::string& bytes);
  // Closing with an RST instead of a FIN.
  void Reset();
  // Sends a FIN; reading stays possible until the other side closes too.
  void Close();
  // Ends both directions (the server does so to every peer when it stops).
  void Shutdown();

 private:
  bool Fill(std::chrono::steady_clock::time_point deadline);
  int Fd();

  std::mutex mutex_;
  int fd_;
  std::string pending_;
};

class TcpServer {
 public:
  using Script = std::function<void(Peer&)>;

  // Listens on 127.0.0.1 at a port of the system's choosing.
  explicit TcpServer(Script script);
  ~TcpServer();
  TcpServer(const TcpServer&) = delete;
  TcpServer& operator=(const TcpServer&) = delete;

  std::uint16_t Port() const { return port_; }
  int Accepted() const { return accepted_; }
  // Closes the listening socket: later connects are refused.
  void StopListening();

 private:
  void AcceptLoop();

  Script script_;
  int listenFd_ = -1;
  bool listening_ = true;  // guarded by mutex_
  int wakeFd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<int> accepted_{0};
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::vector<std::unique_ptr<Peer>> peers_;
  std::vector<std::thread> threads_;
  std::thread acceptor_;
};

// A loopback port where a connect is refused: this process keeps it bound, never listening,
// until it ends, so no other process can listen there meanwhile. The same port every call.
std::uint16_t FreeLoopbackPort();
// A loopback port that the system has just handed out and this process let go again, for a
// program that must be told its port before it binds it. Another process may take it first:
// bind it with a retry on a new port. 0 when no socket can be had.
std::uint16_t UnusedLoopbackPort();

}  // namespace pelnor::testing
