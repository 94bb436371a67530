#pragma once
// A file of this process for targets that read files, in memory (/dev/shm)
// where there is such a folder, since saving flushes every file to its disk;
// removed when the process ends normally. Hold it in a function-local static.

#include <unistd.h>

#include <filesystem>
#include <string>

namespace pelnor::fuzz {

class ScratchFile {
 public:
  explicit ScratchFile(const char* name)
      : path_(Folder() + "/pelnor-fuzz-" + std::to_string(::getpid()) + "-" + name) {}
  ~ScratchFile() { ::unlink(path_.c_str()); }
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;

  const std::string& path() const { return path_; }

 private:
  static std::string Folder() {
    std::error_code ec;
    return std::filesystem::is_directory("/dev/shm", ec) ? "/dev/shm" : "/tmp";
  }
  std::string path_;
};

}  // namespace pelnor::fuzz
