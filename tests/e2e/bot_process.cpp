/*
 * Runs the executable as a child with standard input from /dev/null and its standard output and
 * error on two pipes, and keeps their text as lines. The constructor starts a reader thread that
 * polls both pipes and appends complete lines under mutex_, waking waiters on changed_. The
 * observers and waits read the same buffers under that lock. WaitExit reaps the child and joins
 * the reader; the destructor kills and reaps a child whose exit code was never taken. Lines
 * starting with a "dd.mm.yyyy hh:mm:ss " stamp feed Story and Reasons, while OutLines keeps the
 * rest.
 */
#include "bot_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "support/child_command.h"

namespace pelnor::testing {
namespace {

// Moves every complete line of the chunk into `lines` and keeps the unfinished tail; e.g. partial
// "ab" plus "c\nde" gives the line "abc" and leaves "de".
void Append(std::string& partial, std::vector<std::string>& lines, const char* data,
            std::size_t size) {
  partial.append(data, size);
  std::size_t start = 0;
  for (std::size_t end; (end = partial.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(partial.substr(start, end - start));
  }
  // Erasing only up to the last line feed keeps a line split across two reads whole for the next
  // chunk.
  partial.erase(0, start);
}

}  // namespace

BotProcess::BotProcess(const std::string& executable, const std::vector<std::string>& args,
                       const std::filesystem::path& workDir,
                       const std::vector<std::string>& extraEnv) {
  const ChildCommand command(executable, args, extraEnv);
  const std::string dir = workDir.string();

  int outPipe[2];
  int errPipe[2];
  // O_CLOEXEC keeps these pipe ends out of the executed program except as the descriptors dup2
  // installs on 1 and 2, since dup2 clears the flag on its copy.
  if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe2: " << std::strerror(errno);
    return;
  }
  pid_ = ::fork();
  // In the child, exit code 126 means /dev/null or the working directory failed and 127 means
  // execve failed, so WaitExit reports a start that never ran the program.
  if (pid_ == 0) {
    const int in = ::open("/dev/null", O_RDONLY);
    if (in < 0 || ::chdir(dir.c_str()) != 0) ::_exit(126);
    ::dup2(in, 0);
    ::dup2(outPipe[1], 1);
    ::dup2(errPipe[1], 2);
    ::execve(command.Path(), command.Argv(), command.Envp());
    ::_exit(127);
  }
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  if (pid_ < 0) {
    ADD_FAILURE() << "fork: " << std::strerror(errno);
    ::close(outPipe[0]);
    ::close(errPipe[0]);
    // pid_ stays negative and no reader thread exists, so Running is false, WaitExit returns
    // nothing and the destructor has nothing to join.
    return;
  }
  // The parent's write ends are already closed, so each read end reaches end of file only when the
  // child's copies close; the reader thread owns both read ends.
  reader_ = std::thread([this, out = outPipe[0], err = errPipe[0]] { ReadLoop(out, err); });
}

BotProcess::~BotProcess() {
  // Checking exitCode_ avoids signalling a pid that WaitExit already reaped and that may now name
  // another process.
  if (pid_ > 0 && !exitCode_) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  // ReadLoop ends only at end of file on both pipes, so this join waits until every holder of the
  // write ends has closed them.
  if (reader_.joinable()) reader_.join();
}

void BotProcess::ReadLoop(int outFd, int errFd) {
  // Until both ends are closed: the child and whatever it started have ended.
  pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
  // Counts pipes not yet at end of file; a finished one gets fd -1, which poll ignores.
  int open = 2;
  while (open > 0) {
    // A time-out of -1 makes poll wait without limit; an interrupted call is retried, and any
    // other error leaves the loop.
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (pollfd& p : fds) {
      if (p.fd < 0 || p.revents == 0) continue;
      char buffer[4096];
      const ssize_t n = ::read(p.fd, buffer, sizeof buffer);
      // Zero bytes is end of file; both it and a read error other than EINTR retire the pipe.
      if (n <= 0) {
        if (n < 0 && errno == EINTR) continue;
        ::close(p.fd);
        p.fd = -1;
        --open;
        continue;
      }
      std::lock_guard lock(mutex_);
      Stream& stream = p.fd == outFd ? out_ : err_;
      Append(stream.partial, stream.lines, buffer, static_cast<std::size_t>(n));
      // Wakes every blocked wait so that each one re-checks its own condition against the new
      // lines.
      changed_.notify_all();
    }
  }
  for (const pollfd& p : fds) {
    if (p.fd >= 0) ::close(p.fd);
  }
}

void BotProcess::Signal(int signal) const {
  if (pid_ > 0 && !exitCode_) ::kill(pid_, signal);
}

std::optional<int> BotProcess::WaitExit(std::chrono::milliseconds timeout) {
  if (pid_ <= 0) return std::nullopt;
  if (exitCode_) return exitCode_;
  // waitpid has no time-out; poll it with short pauses up to the generous bound.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  int status = 0;
  for (;;) {
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) break;
    if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // A normal exit(5) gives 5; death by SIGKILL (9) gives 128 + 9 = 137.
  exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  // Joining after the reap means all output is in the lines before the caller inspects them.
  if (reader_.joinable()) reader_.join();
  return exitCode_;
}

namespace {

// The text after "dd.mm.yyyy hh:mm:ss " at `from`, or nothing.
std::optional<std::string> AfterStamp(const std::string& line, std::size_t from) {
  if (line.size() < from + 20) return std::nullopt;
  static constexpr char kShape[] = "00.00.0000 00:00:00 ";
  for (std::size_t i = 0; i < 20; ++i) {
    const char c = line[from + i];
    // A '0' in the shape accepts any digit and other characters must match exactly, so only the
    // shape is checked: "99.99.9999 99:99:99 " passes too.
    const bool fits = kShape[i] == '0' ? (c >= '0' && c <= '9') : c == kShape[i];
    if (!fits) return std::nullopt;
  }
  return line.substr(from + 20);
}

}  // namespace

std::vector<std::string> BotProcess::OutLines() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> lines;
  for (const auto& line : out_.lines) {
    // Stamped lines are the connection's log and are left out here; the question, sender and
    // answer lines stay.
    if (!AfterStamp(line, 0)) lines.push_back(line);
  }
  return lines;
}

std::vector<std::string> BotProcess::Stamped(const Stream& stream,
                                             const std::string& prefix) const {
  std::vector<std::string> texts;
  for (const auto& line : stream.lines) {
    // An empty prefix matches every line.
    if (line.compare(0, prefix.size(), prefix) != 0) continue;
    if (auto text = AfterStamp(line, prefix.size())) texts.push_back(std::move(*text));
  }
  return texts;
}

std::vector<std::string> BotProcess::Story() const {
  std::lock_guard lock(mutex_);
  return Stamped(out_, "");
}

std::vector<std::string> BotProcess::Reasons() const {
  std::lock_guard lock(mutex_);
  return Stamped(err_, "pelnor: ");
}

bool BotProcess::WaitStory(const std::string& text, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  // The predicate runs with the lock held, which satisfies Stamped's precondition; after the
  // time-out its last value is returned.
  return changed_.wait_for(lock, timeout, [&] {
    const auto story = Stamped(out_, "");
    return std::find(story.begin(), story.end(), text) != story.end();
  });
}

bool BotProcess::WaitReason(const std::string& text, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] {
    const auto reasons = Stamped(err_, "pelnor: ");
    return std::find(reasons.begin(), reasons.end(), text) != reasons.end();
  });
}

std::vector<std::string> BotProcess::ErrLines() const {
  std::lock_guard lock(mutex_);
  return err_.lines;
}

bool BotProcess::HasOutLine(const std::string& line) const {
  std::lock_guard lock(mutex_);
  return std::find(out_.lines.begin(), out_.lines.end(), line) != out_.lines.end();
}

bool BotProcess::HasErrLine(const std::string& line) const {
  std::lock_guard lock(mutex_);
  return std::find(err_.lines.begin(), err_.lines.end(), line) != err_.lines.end();
}

bool BotProcess::WaitLine(const Stream& stream, const std::string& line,
                          std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] {
    // Only complete lines are searched: a line without its line feed yet does not match.
    return std::find(stream.lines.begin(), stream.lines.end(), line) != stream.lines.end();
  });
}

bool BotProcess::WaitOutLine(const std::string& line, std::chrono::milliseconds timeout) const {
  return WaitLine(out_, line, timeout);
}

bool BotProcess::WaitErrLine(const std::string& line, std::chrono::milliseconds timeout) const {
  return WaitLine(err_, line, timeout);
}

std::string BotProcess::Transcript() const {
  std::lock_guard lock(mutex_);
  std::string text = "--- standard output:\n";
  for (const auto& line : out_.lines) text += line + "\n";
  // The unfinished tails are added so that failure messages also show text that ended without a
  // line feed.
  text += out_.partial + "\n--- standard error:\n";
  for (const auto& line : err_.lines) text += line + "\n";
  return text + err_.partial + "\n";
}

}  // namespace pelnor::testing
