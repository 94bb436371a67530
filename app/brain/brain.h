#pragma once
// The knowledge base: an ordered list of Windows-1251 lines. Every change goes
// through these members so that the selection's index stays current, and every
// line they take in has its CR, LF and zero bytes turned into blanks
// (BrainLine), so that a saved brain reads back line for line.
//
// The brain knows whether it changed since it was last loaded from its file or
// saved (Changed), so that nothing drops the operator's training unasked, and
// names each state of its lines with a generation (Generation), so that
// positions taken in one state are never used on another.

#include <cstdint>
#include <string>
#include <vector>

#include "app/brain/brain_encoding.h"
#include "app/brain/brain_text.h"
#include "app/brain/question_index.h"

namespace pelnor {

class Brain {
 public:
  int32_t Count() const;
  const std::string& Get(int32_t i) const;  // throws ListIndexError(i)
  void Put(int32_t i, std::string line);    // throws ListIndexError(i)
  void Add(std::string line);
  void Insert(int32_t i, std::string line);  // 0 <= i <= Count, else ListIndexError(i)
  void Delete(int32_t i);                    // throws ListIndexError(i)
  void Clear();
  void Assign(std::vector<std::string> lines);
  const std::vector<std::string>& Lines() const;

  // The encoding of the file the lines came from, which a save keeps; edits
  // and Assign leave it as it is.
  BrainEncoding Encoding() const { return encoding_; }
  void SetEncoding(BrainEncoding encoding) { encoding_ = encoding; }
  // The same for the line ends.
  LineEnd LineEnds() const { return lineEnds_; }
  void SetLineEnds(LineEnd ends) { lineEnds_ = ends; }

  // True once a line was put, added, inserted or deleted, the lines were
  // cleared, or other lines assigned, since the last load (LoadBrainFile) or
  // MarkSaved. Putting a line back as it was, or assigning the same lines,
  // changes nothing.
  bool Changed() const { return changed_; }
  // The lines are in a file now, as they stand.
  void MarkSaved() { changed_ = false; }

  // Never 0, and never the same for two states of the lines in this process:
  // every change of the lines (a put that changes a line, an add, insert,
  // delete, clear or assign, a load) takes a new one. A copy shares its
  // original's until either changes.
  std::uint64_t Generation() const { return generation_; }

  // The question lines, for the selection.
  const QuestionIndex& Questions() const { return index_; }
  // Line indices of the question lines, ascending.
  const std::vector<int32_t>& QuestionLines() const { return index_.Lines(); }

 private:
  friend void LoadBrainFile(const std::string& path, Brain& brain);
  // Lines with their index built already (the file loader folds while reading).
  void Assign(std::vector<std::string> lines, QuestionIndex index);

  std::vector<std::string> lines_;
  QuestionIndex index_;
  BrainEncoding encoding_ = BrainEncoding::kWindows1251;
  LineEnd lineEnds_ = LineEnd::kCrLf;
  bool changed_ = false;
  std::uint64_t generation_ = NextGeneration();

  static std::uint64_t NextGeneration();
};

}  // namespace pelnor
