#pragma once
// The knowledge-base text format on bytes arriving in pieces: CR, LF and
// CR LF each end a line, a break at the very end adds no empty line, and a
// zero byte is read as a blank (BrainLine), so one stray byte never costs the
// lines after it.
//
// The splitter also notes how the lines ended, so that a save can end them the
// same way.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace pelnor {

// How the lines of a brain file end when written: line feeds alone where the
// file read had only those; CR LF otherwise (CR LF, a lone CR, a mix of kinds,
// or no break at all), as always.
enum class LineEnd { kCrLf, kLf };

class BrainTextSplitter {
 public:
  // Bytes that follow the ones fed before.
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
  // The line ends of the bytes fed so far.
  LineEnd Ends() const { return lineFeeds_ && !returns_ ? LineEnd::kLf : LineEnd::kCrLf; }

 private:
  void Emit(std::string line);

  std::vector<std::string> lines_;
  std::function<void(std::size_t, const std::string&)> onLine_;
  std::string pending_;       // the start of a line the next bytes continue
  bool afterReturn_ = false;  // the last byte fed was a CR ending a line
  bool returns_ = false;      // a break was a CR (alone or before an LF)
  bool lineFeeds_ = false;    // a break was an LF alone
};

}  // namespace pelnor
