#pragma once
// The knowledge-base text format on bytes arriving in pieces: CR, LF and
// CR LF each end a line, a break at the very end adds no empty line, and a
// byte 0 ends the text.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace pelnor {

class BrainTextSplitter {
 public:
  // Bytes that follow the ones fed before; nothing after a byte 0 is taken.
  void Feed(std::string_view bytes);
  // The lines, the last one included even without its break.
  std::vector<std::string> Finish();

  // Called with each line as soon as it is complete, while its bytes are
  // still in the cache.
  void OnLine(std::function<void(std::size_t index, const std::string& line)> hook) {
    onLine_ = std::move(hook);
  }

  void Reserve(std::size_t lines) { lines_.reserve(lines); }
  std::size_t LineCount() const { return lines_.size(); }
  bool Stopped() const { return stopped_; }

 private:
  void Emit(std::string line);

  std::vector<std::string> lines_;
  std::function<void(std::size_t, const std::string&)> onLine_;
  std::string pending_;       // the start of a line the next bytes continue
  bool afterReturn_ = false;  // the last byte fed was a CR ending a line
  bool stopped_ = false;
};

}  // namespace pelnor
