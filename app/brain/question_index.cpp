/*
 * Keeps the question positions and their folded bytes in step with the brain. Rebuild, or Reserve
 * plus Append, fills it from scratch, while Put, Insert and Delete follow single-line edits.
 * lines_ stays ascending so that lower_bound finds a line's slot. Replaced or removed text is only
 * counted as garbage, and Compact packs it away once it outweighs the live bytes. Any Store may
 * reallocate arena_, so a view from Folded lasts only until the next change.
 */
#include "app/brain/question_index.h"

#include <algorithm>

#include "app/brain/line_kind.h"
#include "app/brain/text_fold.h"

namespace pelnor {

void QuestionIndex::Clear() {
  // Give the memory back: the next brain may be much smaller.
  *this = QuestionIndex();
}

// Sums the question lengths first and sizes arena_ once, so the folding pass writes straight into
// it and leaves no garbage.
void QuestionIndex::Rebuild(const std::vector<std::string>& lines) {
  Clear();
  std::size_t bytes = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (!IsQuestionLine(lines[i])) continue;
    lines_.push_back(static_cast<int32_t>(i));
    bytes += lines[i].size();
  }
  lines_.shrink_to_fit();
  // One allocation of the exact size: growing would touch the pages twice.
  spans_.resize(lines_.size());
  arena_.resize(bytes);
  const FoldTable& fold = Fold();
  auto* out = reinterpret_cast<unsigned char*>(arena_.data());
  std::size_t offset = 0;
  for (std::size_t k = 0; k < lines_.size(); ++k) {
    const std::string& line = lines[static_cast<std::size_t>(lines_[k])];
    spans_[k] = Span{offset, line.size()};
    for (const char c : line) *out++ = fold[static_cast<unsigned char>(c)];
    offset += line.size();
  }
}

QuestionIndex::Span QuestionIndex::Store(std::string_view line) {
  const Span span{arena_.size(), line.size()};
  arena_.resize(span.offset + span.length);
  const FoldTable& fold = Fold();
  auto* out = reinterpret_cast<unsigned char*>(arena_.data() + span.offset);
  for (const char c : line) *out++ = fold[static_cast<unsigned char>(c)];
  return span;
}

void QuestionIndex::Reserve(std::size_t questions, std::size_t bytes) {
  lines_.reserve(questions);
  spans_.reserve(questions);
  arena_.reserve(bytes);
}

void QuestionIndex::Append(std::size_t i, std::string_view line) {
  if (!IsQuestionLine(line)) return;
  lines_.push_back(static_cast<int32_t>(i));
  spans_.push_back(Store(line));
}

void QuestionIndex::Release(const Span& span) {
  garbage_ += span.length;
  // Copying the live half costs no more than the edits that made the garbage.
  if (garbage_ > 4096 && garbage_ * 2 > arena_.size()) Compact();
}

void QuestionIndex::Compact() {
  std::string packed;
  packed.reserve(arena_.size() - garbage_);
  for (Span& span : spans_) {
    const std::size_t offset = packed.size();
    packed.append(arena_, span.offset, span.length);
    span.offset = offset;
  }
  arena_ = std::move(packed);
  garbage_ = 0;
}

void QuestionIndex::Put(int32_t i, std::string_view oldLine, std::string_view newLine) {
  const bool was = IsQuestionLine(oldLine);
  const bool is = IsQuestionLine(newLine);
  if (!was && !is) return;
  // A line that was a question is taken to sit at lines_[k]. A new question goes in at k to keep
  // the order.
  const auto at = std::lower_bound(lines_.begin(), lines_.end(), i);
  const auto k = at - lines_.begin();
  if (was && is) {
    const Span old = spans_[static_cast<std::size_t>(k)];
    spans_[static_cast<std::size_t>(k)] = Store(newLine);
    Release(old);
  } else if (is) {
    lines_.insert(at, i);
    spans_.insert(spans_.begin() + k, Store(newLine));
  } else {
    const Span old = spans_[static_cast<std::size_t>(k)];
    lines_.erase(at);
    spans_.erase(spans_.begin() + k);
    Release(old);
  }
}

void QuestionIndex::Insert(int32_t i, std::string_view line) {
  auto at = std::lower_bound(lines_.begin(), lines_.end(), i);
  // Every question at or after i moves down one line first, so lines_ {2,5,9} with a question
  // inserted at 5 becomes {2,5,6,10}.
  for (auto it = at; it != lines_.end(); ++it) ++*it;
  if (!IsQuestionLine(line)) return;
  const auto k = at - lines_.begin();
  lines_.insert(at, i);
  spans_.insert(spans_.begin() + k, Store(line));
}

void QuestionIndex::Delete(int32_t i, std::string_view line) {
  auto at = std::lower_bound(lines_.begin(), lines_.end(), i);
  if (IsQuestionLine(line)) {
    const auto k = at - lines_.begin();
    const Span old = spans_[static_cast<std::size_t>(k)];
    at = lines_.erase(at);
    spans_.erase(spans_.begin() + k);
    Release(old);
  }
  // Later questions move up one line whether or not the removed line was a question. After an
  // erase, `at` already points past the removed entry.
  for (auto it = at; it != lines_.end(); ++it) --*it;
}

}  // namespace pelnor
