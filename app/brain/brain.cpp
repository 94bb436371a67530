/*
 * Keeps the brain's lines and their question index in step. Every mutator validates the index,
 * runs the line through BrainLine, sets changed_ and takes a new generation. It then updates
 * index_ while the old line is still in place, before changing lines_.
 */
#include "app/brain/brain.h"

#include <atomic>
#include <utility>

#include "app/brain/brain_error.h"
#include "app/brain/line_kind.h"

namespace pelnor {

std::uint64_t Brain::NextGeneration() {
  // Process-wide, so that a brain loaded aside and swapped in can never take
  // the generation of the one it replaces.
  static std::atomic<std::uint64_t> last{0};
  // Pre-increment from 0, so the first generation is 1 and none is ever 0.
  return ++last;
}

int32_t Brain::Count() const {
  return static_cast<int32_t>(lines_.size());
}

const std::string& Brain::Get(int32_t i) const {
  if (i < 0 || i >= Count()) throw ListIndexError(i);
  return lines_[static_cast<std::size_t>(i)];
}

void Brain::Put(int32_t i, std::string line) {
  if (i < 0 || i >= Count()) throw ListIndexError(i);
  line = BrainLine(std::move(line));
  std::string& slot = lines_[static_cast<std::size_t>(i)];
  // An unchanged put returns before taking a new generation, so positions taken earlier stay
  // usable.
  if (slot == line) return;
  changed_ = true;
  generation_ = NextGeneration();
  // The index gets the old text from the slot before the slot is overwritten.
  index_.Put(i, slot, line);
  slot = std::move(line);
}

void Brain::Add(std::string line) {
  line = BrainLine(std::move(line));
  changed_ = true;
  generation_ = NextGeneration();
  // Count() before push_back is the new line's index.
  index_.Insert(Count(), line);
  lines_.push_back(std::move(line));
}

void Brain::Insert(int32_t i, std::string line) {
  // Unlike the other members, i == Count() is allowed here and appends.
  if (i < 0 || i > Count()) throw ListIndexError(i);
  line = BrainLine(std::move(line));
  changed_ = true;
  generation_ = NextGeneration();
  index_.Insert(i, line);
  lines_.insert(lines_.begin() + i, std::move(line));
}

void Brain::Delete(int32_t i) {
  if (i < 0 || i >= Count()) throw ListIndexError(i);
  changed_ = true;
  generation_ = NextGeneration();
  index_.Delete(i, lines_[static_cast<std::size_t>(i)]);
  lines_.erase(lines_.begin() + i);
}

void Brain::Clear() {
  // Clearing an empty brain does not mark it changed, but still takes a new generation.
  changed_ = changed_ || !lines_.empty();
  generation_ = NextGeneration();
  // Swapping with an empty vector also frees the old storage.
  std::vector<std::string>().swap(lines_);
  index_.Clear();
}

void Brain::Assign(std::vector<std::string> lines) {
  for (std::string& line : lines) line = BrainLine(std::move(line));
  // The comparison runs after normalising, so assigning the same lines leaves changed_ as it was.
  changed_ = changed_ || lines != lines_;
  generation_ = NextGeneration();
  lines_ = std::move(lines);
  index_.Rebuild(lines_);
}

// Takes the lines and the index as given, without BrainLine, and leaves changed_ untouched.
void Brain::Assign(std::vector<std::string> lines, QuestionIndex index) {
  lines_ = std::move(lines);
  index_ = std::move(index);
  generation_ = NextGeneration();
}

const std::vector<std::string>& Brain::Lines() const {
  return lines_;
}

}  // namespace pelnor
