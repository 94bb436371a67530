/*
 * Runs a real proxy binary as a child process for tests. Start looks for the binary in four fixed
 * folders. Each StartOnce attempt then picks a fresh loopback port, writes a configuration for
 * that port into a private temporary folder, and spawns the binary in a process group of its own,
 * with its output in a log in that folder. It then polls until the port accepts connections,
 * reading /proc to tell whether the listener there belongs to the spawned process; if it does not,
 * the attempt is killed and another port is tried. Freeze and Kill signal the whole group, and the
 * destructor kills the group and removes the folder.
 */
#include "support/proxy_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "support/tcp_server.h"

// The current environment, handed unchanged to the spawned proxy.
extern char** environ;

namespace pelnor::testing {
namespace {

// Full path of the first executable named `name` in four fixed folders, searched in this order;
// empty when none holds one, which Start reports as not installed.
std::string FindBinary(const std::string& name) {
  for (const char* dir : {"/usr/sbin", "/usr/bin", "/usr/local/sbin", "/usr/local/bin"}) {
    const std::string path = std::string(dir) + "/" + name;
    if (::access(path.c_str(), X_OK) == 0) return path;
  }
  return {};
}

bool Accepts(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

// The descriptor links ("socket:[inode]") of the TCP sockets listening at `port`.
std::vector<std::string> ListenersAt(std::uint16_t port) {
  std::vector<std::string> out;
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);  // the heading
  char suffix[8];
  // Local addresses in /proc/net/tcp end in the port as four uppercase hex digits, so port 1080
  // gives the suffix ":0438".
  std::snprintf(suffix, sizeof suffix, ":%04X", port);
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
    // The queue fields and the timer fields are each one token joined by a colon, so the inode is
    // the tenth token of a row.
    fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
        timeout >> inode;
    // State 0A is a listening socket; only the IPv4 table is read, so a listener bound to IPv6
    // alone is not found.
    if (state == "0A" && local.size() > 5 && local.compare(local.size() - 5, 5, suffix) == 0) {
      out.push_back("socket:[" + inode + "]");
    }
  }
  return out;
}

// One of `pid`'s descriptors is one of these sockets.
bool HoldsOneOf(pid_t pid, const std::vector<std::string>& sockets) {
  // An error opening the descriptor folder, as for a process that has already gone, ends the loop
  // at once and gives false; an entry whose link cannot be read is skipped.
  std::error_code ec;
  // Only `pid`'s own descriptors are checked, not those of other processes in its group.
  for (const auto& entry :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    const std::string target = std::filesystem::read_symlink(entry.path(), ec).string();
    if (!ec && std::find(sockets.begin(), sockets.end(), target) != sockets.end()) return true;
  }
  return false;
}

const char* BinaryName(ProxyProcess::Kind kind) {
  switch (kind) {
    case ProxyProcess::Kind::Dante:
      return "danted";
    case ProxyProcess::Kind::Microsocks:
      return "microsocks";
    case ProxyProcess::Kind::Tinyproxy:
      return "tinyproxy";
  }
  return "";
}

}  // namespace

ProxyProcess::ProxyProcess(Kind kind, Options options) : kind_(kind), options_(std::move(options)) {
  // mkdtemp replaces the six Xs with a unique name and creates the folder; on failure dir_ stays
  // empty, and Start reports that.
  char pattern[] = "/tmp/pelnor-proxy-XXXXXX";
  if (::mkdtemp(pattern) != nullptr) dir_ = pattern;
}

ProxyProcess::~ProxyProcess() {
  // Kills first, then removes the folder with its configuration, log and pid files, ignoring any
  // error in the removal.
  Kill();
  if (!dir_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
}

bool ProxyProcess::Start() {
  const std::string binary = FindBinary(BinaryName(kind_));
  if (binary.empty()) {
    error_ = std::string(BinaryName(kind_)) +
             " is not installed; scripts/test installs dante-server, microsocks and tinyproxy";
    return false;
  }
  if (dir_.empty()) {
    error_ = "cannot create a temporary directory";
    return false;
  }
  // The proxy must be told its port, and another process may take that port before the proxy
  // binds it: then the proxy exits or finds the port listened on by another, and a new port is
  // tried.
  for (int attempt = 0; attempt < 10; ++attempt) {
    if (StartOnce()) return true;
  }
  // After ten failed attempts, error_ holds the reason of the last one.
  return false;
}

// Writes the configuration for port_, replacing one from an earlier attempt, and returns its path;
// Microsocks gets an empty file because its settings go on the command line.
std::string ProxyProcess::WriteConfig() {
  const std::string path = dir_ + "/proxy.conf";
  std::ofstream out(path, std::ios::trunc);
  switch (kind_) {
    case Kind::Dante:
      out << "logoutput: stderr\n"
          << "internal: 127.0.0.1 port = " << port_ << "\n"
          << "external: 127.0.0.1\n"
          << "clientmethod: none\n"
          << "socksmethod: none\n";
      // The user settings are written only when the tests run as root.
      if (::geteuid() == 0) out << "user.privileged: root\nuser.unprivileged: nobody\n";
      out << "client pass {\n  from: 127.0.0.0/8 to: 0.0.0.0/0\n}\n";
      // The block rule is written ahead of the general pass rule for the same clients.
      if (options_.blockedPort != 0) {
        out << "socks block {\n  from: 0.0.0.0/0 to: 0.0.0.0/0 port = " << options_.blockedPort
            << "\n}\n";
      }
      out << "socks pass {\n  from: 127.0.0.0/8 to: 0.0.0.0/0\n  command: connect\n"
          << "  protocol: tcp\n}\n";
      break;
    case Kind::Tinyproxy:
      out << "Port " << port_ << "\n"
          << "Listen 127.0.0.1\n"
          << "Timeout 600\n"
          << "Allow 127.0.0.1\n"
          << "LogLevel Connect\n"
          << "MaxClients 50\n"
          << "DisableViaHeader Yes\n"
          << "PidFile \"" << dir_ << "/tinyproxy.pid\"\n";
      // Basic authorization is configured only when a user name is given; the password is written
      // as it stands.
      if (!options_.user.empty()) {
        out << "BasicAuth " << options_.user << " " << options_.password << "\n";
      }
      break;
    case Kind::Microsocks:
      break;  // command line only
  }
  return path;
}

// One attempt: every failure leaves pid_ at -1 and error_ set, so Start can try again on a new
// port.
bool ProxyProcess::StartOnce() {
  port_ = UnusedLoopbackPort();
  const std::string config = WriteConfig();
  const std::string binary = FindBinary(BinaryName(kind_));
  const std::string port = std::to_string(port_);
  std::vector<std::string> args{binary};
  switch (kind_) {
    case Kind::Dante:
      args.insert(args.end(), {"-f", config, "-p", dir_ + "/danted.pid"});
      break;
    case Kind::Tinyproxy:
      // -d keeps tinyproxy in the foreground, so pid_ is the proxy itself.
      args.insert(args.end(), {"-d", "-c", config});
      break;
    case Kind::Microsocks:
      args.insert(args.end(), {"-i", "127.0.0.1", "-p", port});
      if (!options_.user.empty()) {
        args.insert(args.end(), {"-u", options_.user, "-P", options_.password});
      }
      break;
  }
  // argv points into the strings of args, which must therefore live until posix_spawn has
  // returned.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  const std::string log = dir_ + "/output.log";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's standard output goes to output.log, truncated on each attempt, and standard error
  // is made a copy of it, so Output() shows both.
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // A group of its own, so that its helper processes go down with it.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  // Group id 0 makes the child's group id equal to its pid, which kill(-pid_) in Freeze and Kill
  // relies on.
  posix_spawnattr_setpgroup(&attr, 0);
  const int rc = ::posix_spawn(&pid_, binary.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    pid_ = -1;
    error_ = "cannot start " + binary;
    return false;
  }

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (std::chrono::steady_clock::now() < deadline) {
    int status;
    // With WNOHANG, waitpid returns the pid only once the child has exited, and it reaps the
    // child, so it is not signalled later.
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      error_ = binary + " exited at start-up:\n" + Output();
      return false;
    }
    if (Accepts(port_)) {
      // Someone listens there: the proxy, or another process that had the port first.
      if (HoldsOneOf(pid_, ListenersAt(port_))) return true;
      error_ = "port " + port + " is another process's, not " + binary + "'s";
      // Kill resets pid_ to -1, so the next attempt starts without a running child.
      Kill();
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));  // readiness probe
  }
  error_ = binary + " did not accept connections within 15 s:\n" + Output();
  Kill();
  return false;
}

// The log as written so far; empty when it cannot be opened.
std::string ProxyProcess::Output() const {
  std::ifstream in(dir_ + "/output.log");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void ProxyProcess::Freeze() {
  // Stops every process of the group, whose id is the leader's pid; does nothing when no proxy
  // runs.
  if (pid_ > 0) ::kill(-pid_, SIGSTOP);
}

void ProxyProcess::Kill() {
  if (pid_ <= 0) return;
  ::kill(-pid_, SIGKILL);
  int status;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
}

}  // namespace pelnor::testing
