#pragma once
// The built executable as a child process, its standard output and error read
// on a thread of their own (so the child never blocks on a full pipe) and kept
// as lines. Waits block the calling thread; a test whose own client runs on the
// main thread's event loop checks the Has* observers inside WaitUntil instead.

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace pelnor::testing {

class BotProcess {
 public:
  static constexpr std::chrono::milliseconds kWait = std::chrono::seconds(30);

  // Starts `executable args...` in `workDir` without a display in its
  // environment (plus `extraEnv`, "NAME=value" each); fails the test (and
  // Running() is false) when it cannot.
  BotProcess(const std::string& executable, const std::vector<std::string>& args,
             const std::filesystem::path& workDir, const std::vector<std::string>& extraEnv = {});
  // Kills a child still running and reaps it.
  ~BotProcess();
  BotProcess(const BotProcess&) = delete;
  BotProcess& operator=(const BotProcess&) = delete;

  bool Running() const { return pid_ > 0 && !exitCode_; }
  void Signal(int signal) const;
  // The exit code (128 + the signal's number when killed by one), or nothing
  // when it has not ended within `timeout`.
  std::optional<int> WaitExit(std::chrono::milliseconds timeout = kWait);

  // Complete lines so far (UTF-8 as written, without the line feed); the log's
  // lines about the connection, which start with the time, are left out of
  // OutLines (see Story).
  std::vector<std::string> OutLines() const;
  std::vector<std::string> ErrLines() const;
  // The lines that start with the time ("dd.mm.yyyy hh:mm:ss "), without it: on
  // standard output the connection's story, on standard error (after "pelnor: ")
  // the reasons of its failures.
  std::vector<std::string> Story() const;
  std::vector<std::string> Reasons() const;
  bool WaitStory(const std::string& text, std::chrono::milliseconds timeout = kWait) const;
  bool WaitReason(const std::string& text, std::chrono::milliseconds timeout = kWait) const;
  bool HasOutLine(const std::string& line) const;
  bool HasErrLine(const std::string& line) const;
  // Blocking waits for a line exactly so; false after the time-out.
  bool WaitOutLine(const std::string& line, std::chrono::milliseconds timeout = kWait) const;
  bool WaitErrLine(const std::string& line, std::chrono::milliseconds timeout = kWait) const;
  // Both streams, for failure messages.
  std::string Transcript() const;

 private:
  struct Stream {
    std::string partial;
    std::vector<std::string> lines;
  };
  void ReadLoop(int outFd, int errFd);
  bool WaitLine(const Stream& stream, const std::string& line,
                std::chrono::milliseconds timeout) const;
  // The stamped lines of `stream` after `prefix`, without prefix and stamp;
  // the caller holds mutex_.
  std::vector<std::string> Stamped(const Stream& stream, const std::string& prefix) const;

  pid_t pid_ = -1;
  std::optional<int> exitCode_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  Stream out_;
  Stream err_;
  std::thread reader_;
};

}  // namespace pelnor::testing
