#include "fresh_process.h"

#include <spawn.h>
#include <sys/wait.h>

#include <QCoreApplication>
#include <string>

#include "descriptor_squeeze.h"
#include "icq/net/icq_net.h"
#include "support/event_loop.h"

// The child gets this process's environment unchanged.
extern char** environ;

namespace pelnor::testing {

int StartWithoutDescriptors(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  std::string events;
  int exitCode = 0;
  {
    icq::TICQNet net;
    net.ICQServer = "127.0.0.1";
    net.ICQPort = 1;
    net.OnError = [&](void*, icq::TErrorType type, const std::string& text) {
      events += "error " + std::to_string(type) + " " + text + ";";
    };
    net.OnConnectError = [&](void*, icq::TErrorType type, const std::string& text) {
      events += "connect-error " + std::to_string(type) + " " + text + ";";
    };
    // The squeeze is declared after `net`, so it is undone before `net` is destroyed at the
    // block's end.
    DescriptorSqueeze squeeze(0);
    if (!squeeze.Squeezed()) return 10;
    net.Connect();
    // An empty record here shows that the failure is told later, from the event loop.
    if (!events.empty()) return 11;  // not from inside Connect
    if (!WaitUntil([&] { return !events.empty() && events.back() == ';' &&
                                events.find("connect-error") != std::string::npos; })) {
      exitCode = 12;
    } else if (events != "error 0 Could not create stream socket;"
                         "connect-error 0 Could not create stream socket;") {
      exitCode = 13;
    }
  }
  return exitCode;
}

int RunSelfWith(const char* flag) {
  std::string self = "/proc/self/exe";
  std::string arg = flag;
  char* argv[] = {self.data(), arg.data(), nullptr};
  pid_t pid;
  if (::posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, environ) != 0) return -1;
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

}  // namespace pelnor::testing
