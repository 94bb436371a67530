#pragma once
// AccountLock: one bot per account on a machine. Two bots on one account throw
// each other off the service for ever, so a bot takes the account's name here
// before it logs in. The name is an abstract Unix socket bound by this
// process: the kernel frees it when the process ends, however it ends, so a
// crash cannot leave it taken, and every user and every service of the
// machine (private /tmp or not) sees the same names.
//
// Threading: any thread; one object per name held. Owns the socket.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

namespace pelnor {

class AccountLock {
 public:
  // The name of `uin` on the login server `host`:`port` (an account of one
  // service), under `prefix`, which keeps tests apart from a bot that runs.
  static std::string Name(const std::string& prefix, std::uint32_t uin, const std::string& host,
                          std::uint16_t port);
  // Null when the name is held already, by this process or another; also
  // null, with the reason in `error` (Windows-1251), when no socket can be
  // made or bound at all.
  static std::unique_ptr<AccountLock> Take(const std::string& name, std::string& error);

  AccountLock(const AccountLock&) = delete;
  AccountLock& operator=(const AccountLock&) = delete;
  ~AccountLock();

  const std::string& Held() const { return name_; }

 private:
  AccountLock(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}
  int fd_;
  std::string name_;
};

}  // namespace pelnor
