/*
 * Provides POSIX file reads and whole-file replacement. The readers hold their descriptor in an
 * Fd, so it is closed on every return. OpenFailure runs after a failure and works out the cause
 * again with stat and access. ReplaceFile resolves a symbolic link, writes into a mkostemp file
 * beside the target, sets permission bits, runs fsync and close, then renames the file over the
 * target. It reports each step to an optional callback and unlinks the temporary file on any
 * failure.
 */
#include "app/core/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <utility>
#include <vector>

#include "app/core/fd.h"
#include "app/core/ru_text.h"

namespace pelnor {
namespace {

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      // A write that a signal interrupts before any byte went out is retried. Short writes
      // continue from where they stopped, through remove_prefix.
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// A symbolic link is replaced by writing beside its target, so the link stays.
std::string ResolveTarget(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    char resolved[PATH_MAX];
    // realpath follows the whole chain of links. When it fails, as for a dangling link, the link
    // path itself is used, and the rename then replaces the link.
    if (::realpath(path.c_str(), resolved) != nullptr) return resolved;
  }
  return path;
}

// Read without umask(2), which can only be read by setting it: another thread
// creating a file meanwhile would get wide-open permissions.
mode_t CurrentUmask() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // The line holds octal digits after the six characters of "Umask:". For example,
    // "Umask:\t0022" gives 022. The same 022 is used when the file or the line is absent.
    if (line.rfind("Umask:", 0) == 0)
      return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
  }
  return 022;
}

}  // namespace

std::string OpenFailure(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return Text("файла нет");
    if (errno == EACCES) return Text("нет доступа к папке файла");
    return Text("файл не открывается");
  }
  if (S_ISDIR(st.st_mode)) return Text("это папка, а не файл");
  // This is reached only when stat succeeded, so the path exists and is not a folder.
  if (::access(path.c_str(), R_OK) != 0) return Text("нет прав на чтение файла");
  return Text("файл не читается");
}

std::optional<std::string> ReadWholeFile(const std::string& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || S_ISDIR(st.st_mode)) return std::nullopt;
  std::string bytes;
  std::size_t used = 0;
  // The size is a hint only: the file may change or be a pipe.
  bytes.resize(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 0) + 1);
  for (;;) {
    // A full buffer doubles plus 4096, so a pipe that reports size 0 grows from 1 byte to 4098.
    if (used == bytes.size()) bytes.resize(bytes.size() * 2 + 4096);
    const ssize_t n = ::read(fd.get(), bytes.data() + used, bytes.size() - used);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (n == 0) break;
    used += static_cast<std::size_t>(n);
  }
  bytes.resize(used);
  return bytes;
}

bool ReadFileInChunks(const std::string& path,
                      const std::function<bool(std::string_view, uint64_t)>& sink) {
  constexpr std::size_t kChunk = std::size_t{1} << 20;
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return false;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
  const auto size = static_cast<uint64_t>(st.st_size > 0 ? st.st_size : 0);
  std::vector<char> buffer(kChunk);
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return true;
    // A sink that returns false ends the reading as a success, not as a failure.
    if (!sink(std::string_view(buffer.data(), static_cast<std::size_t>(n)), size)) return true;
  }
}

bool ReplaceFile(const std::string& path, std::string_view bytes, unsigned modeMask,
                 const std::function<void(ReplaceStep)>& step) {
  // `reached` always returns true so that it can sit inside the && chain below.
  const auto reached = [&](ReplaceStep s) {
    if (step) step(s);
    return true;
  };
  if (path.empty()) return false;
  const std::string target = ResolveTarget(path);
  // mkostemp needs a writable, NUL-terminated buffer ending in XXXXXX, which a vector gives and
  // c_str does not.
  std::vector<char> tmpl(target.begin(), target.end());
  const std::string suffix = ".tmp-XXXXXX";
  tmpl.insert(tmpl.end(), suffix.begin(), suffix.end());
  tmpl.push_back('\0');
  Fd fd(::mkostemp(tmpl.data(), O_CLOEXEC));
  if (fd.get() < 0) return false;
  const std::string tmpPath(tmpl.data());
  reached(ReplaceStep::kTempCreated);

  // Keep the old file's permissions; a new file gets the usual 0666 & ~umask.
  struct stat st {};
  mode_t mode = 0;
  if (::stat(target.c_str(), &st) == 0) {
    // Only the permission, setuid, setgid and sticky bits of the old file are kept.
    mode = st.st_mode & 07777;
  } else {
    mode = 0666 & ~CurrentUmask();
  }
  // An old 0644 file cut down by a 0600 mask becomes 0600.
  mode &= static_cast<mode_t>(modeMask);
  // The bytes go in two halves only so that kHalfWritten can be reported between them.
  const std::size_t half = bytes.size() / 2;
  // fsync and Close come before the rename, so the new content is on disk and any error from close
  // stops the chain before the old file is replaced.
  const bool ok = ::fchmod(fd.get(), mode) == 0 && WriteAll(fd.get(), bytes.substr(0, half)) &&
                  reached(ReplaceStep::kHalfWritten) && WriteAll(fd.get(), bytes.substr(half)) &&
                  reached(ReplaceStep::kWritten) && ::fsync(fd.get()) == 0 && fd.Close() &&
                  reached(ReplaceStep::kSynced) && ::rename(tmpPath.c_str(), target.c_str()) == 0;
  if (!ok) {
    ::unlink(tmpPath.c_str());
    return false;
  }
  reached(ReplaceStep::kRenamed);
  return true;
}

}  // namespace pelnor
