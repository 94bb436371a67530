#pragma once
// A file of this process in the temporary folder, for targets that read files;
// removed when the process ends normally. Hold it in a function-local static.

#include <unistd.h>

#include <string>

namespace pelnor::fuzz {

class ScratchFile {
 public:
  explicit ScratchFile(const char* name)
      : path_("/tmp/pelnor-fuzz-" + std::to_string(::getpid()) + "-" + name) {}
  ~ScratchFile() { ::unlink(path_.c_str()); }
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace pelnor::fuzz
