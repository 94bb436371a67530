/*
 * Builds the argument and environment arrays for a child process. The environment is the inherited
 * one minus display, Qt platform, sanitizer and service-manager variables and any variable that
 * `extraEnv` names; then a thread-sanitizer option and `extraEnv` are added. The argument list is
 * the executable followed by `args`. The `char*` vectors point into the owned strings.
 */
#include "support/child_command.h"

#include <string_view>

extern char** environ;

namespace pelnor::testing {

ChildCommand::ChildCommand(const std::string& executable, const std::vector<std::string>& args,
                           const std::vector<std::string>& extraEnv) {
  // A variable given in `extraEnv` replaces the inherited one: getenv() finds
  // the first of two.
  const auto given = [&](std::string_view entry) {
    for (const std::string& extra : extraEnv) {
      const std::size_t end = extra.find('=');
      // The prefix keeps its '=', so "HOME=/tmp" drops "HOME=..." but not "HOMEDIR=...". An entry
      // without '=' replaces nothing.
      if (end != std::string::npos && entry.starts_with(std::string_view(extra).substr(0, end + 1)))
        return true;
    }
    return false;
  };
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view entry(*e);
    if (entry.starts_with("DISPLAY=") || entry.starts_with("WAYLAND_DISPLAY=") ||
        entry.starts_with("QT_QPA_PLATFORM=") || entry.starts_with("TSAN_OPTIONS=") ||
        entry.starts_with("NOTIFY_SOCKET=") || entry.starts_with("WATCHDOG_") || given(entry)) {
      continue;
    }
    env_.emplace_back(entry);
  }
  // Qt's own threads are not instrumented in a thread-sanitizer build.
  env_.emplace_back("TSAN_OPTIONS=ignore_noninstrumented_modules=1");
  env_.insert(env_.end(), extraEnv.begin(), extraEnv.end());
  // Pointers are taken only once `env_` is complete; a later insert could reallocate the strings'
  // storage and leave them dangling.
  for (auto& e : env_) envp_.push_back(e.data());
  envp_.push_back(nullptr);

  args_.push_back(executable);
  args_.insert(args_.end(), args.begin(), args.end());
  for (auto& a : args_) argv_.push_back(a.data());
  argv_.push_back(nullptr);
}

}  // namespace pelnor::testing
