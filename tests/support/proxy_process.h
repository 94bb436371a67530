#pragma once
// Real proxy servers for tests, each started in the foreground on a loopback port
// of its own with a generated configuration, and torn down with the object.
// A missing binary is a failure, not a skip: the set-up script installs them.

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace pelnor::testing {

class ProxyProcess {
 public:
  enum class Kind {
    Dante,       // SOCKS4 and SOCKS5 without authentication
    Microsocks,  // SOCKS5, with user name and password when given
    Tinyproxy,   // HTTP: CONNECT and forwarding, Basic authorization when given
  };

  struct Options {
    std::string user;  // Microsocks, Tinyproxy: credentials to demand
    std::string password;
    std::uint16_t blockedPort = 0;  // Dante: refuse connections to this port
  };

  explicit ProxyProcess(Kind kind) : ProxyProcess(kind, Options()) {}
  ProxyProcess(Kind kind, Options options);
  ~ProxyProcess();
  ProxyProcess(const ProxyProcess&) = delete;
  ProxyProcess& operator=(const ProxyProcess&) = delete;

  // Starts the proxy and waits until it listens on its port; when another process has that
  // port first, starts it again on a new one.
  bool Start();
  // Why Start() failed, with the proxy's own output.
  const std::string& Error() const { return error_; }
  std::uint16_t Port() const { return port_; }

  // Stops every process of the proxy (SIGSTOP) / kills them all at once.
  void Freeze();
  void Kill();

 private:
  bool StartOnce();
  std::string WriteConfig();
  std::string Output() const;

  Kind kind_;
  Options options_;
  std::string dir_;
  std::uint16_t port_ = 0;
  pid_t pid_ = -1;
  std::string error_;
};

}  // namespace pelnor::testing
