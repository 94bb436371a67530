#pragma once
// What the selection needs of a brain, kept beside its lines: the positions of
// the question lines and their case-folded bytes, packed one after another so
// that a scan streams through memory instead of chasing each line.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pelnor {

class QuestionIndex {
 public:
  // Line indices of the question lines, ascending.
  const std::vector<int32_t>& Lines() const { return lines_; }
  // Case-folded text of the k-th question line, marker included.
  std::string_view Folded(std::size_t k) const {
    return std::string_view(arena_).substr(spans_[k].offset, spans_[k].length);
  }

  void Rebuild(const std::vector<std::string>& lines);
  // Builds the index line by line: every line of the brain, in order.
  void Reserve(std::size_t questions, std::size_t bytes);
  void Append(std::size_t i, std::string_view line);
  void Clear();

  // Keep up with single-line changes of the brain; `line` is the new or the
  // removed text.
  void Put(int32_t i, std::string_view oldLine, std::string_view newLine);
  void Insert(int32_t i, std::string_view line);
  void Delete(int32_t i, std::string_view line);

 private:
  struct Span {
    std::size_t offset = 0;
    std::size_t length = 0;
  };

  Span Store(std::string_view line);
  void Release(const Span& span);
  void Compact();

  std::vector<int32_t> lines_;
  std::vector<Span> spans_;  // parallel to lines_
  std::string arena_;
  std::size_t garbage_ = 0;  // arena bytes no question uses any more
};

}  // namespace pelnor
