#pragma once
// The argument and environment vectors of a program that a test runs as a user
// would, without a display. Everything is built before fork(): between fork() and
// exec only async-signal-safe calls are allowed, and tests run other threads.

#include <string>
#include <vector>

namespace pelnor::testing {

class ChildCommand {
 public:
  // `extraEnv` ("NAME=value" each) is added to this process's environment,
  // replacing a variable of the same name, and from which a service manager's
  // variables (NOTIFY_SOCKET, WATCHDOG_*) are left out.
  ChildCommand(const std::string& executable, const std::vector<std::string>& args,
               const std::vector<std::string>& extraEnv = {});
  ChildCommand(const ChildCommand&) = delete;
  ChildCommand& operator=(const ChildCommand&) = delete;

  // Valid while this object lives; for execve().
  const char* Path() const { return argv_.front(); }
  char* const* Argv() const { return argv_.data(); }
  char* const* Envp() const { return envp_.data(); }

 private:
  std::vector<std::string> args_;
  std::vector<std::string> env_;
  std::vector<char*> argv_;
  std::vector<char*> envp_;
};

}  // namespace pelnor::testing
