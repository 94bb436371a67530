#pragma once
// The indexed reply selection. It gives exactly the reference's scores and
// choices, without the reference's eight quadratic piece searches per
// question. The input's case-folded pieces of length 1..4 go into lookup
// tables once per selection. A cheap walk along every question then counts
// its matched pieces of length 1 and 2, which bounds the score; only the
// questions whose bound can still beat the best are counted in full, best
// bound first. The same bounds give the runners-up cheaply: only questions
// whose bound reaches the weakest of the best few are counted.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/brain/brain.h"
#include "app/brain/selection.h"
#include "app/brain/selection_steps.h"

namespace pelnor {

// A question line and its score.
struct RankedQuestion {
  int32_t line = 0;
  int score = 0;
  bool operator==(const RankedQuestion&) const = default;
};

class ReplySelector {
 public:
  ReplySelector();

  // The best question of `brain` for `input` and the score of the last one
  // compared, as the literal scan would find them. With `ranking`, it also
  // receives the `ranked` best questions scoring above 0, by falling score and
  // then by position (the first is the scan's best); the choice is the same.
  QuestionScan Scan(const Brain& brain, std::string_view input,
                    std::vector<RankedQuestion>* ranking = nullptr, std::size_t ranked = 0);

  // The ranking (as Scan gives it) for the brain and the input of the last
  // Scan, the brain unchanged since: it reuses that scan's bounds, so only the
  // questions that may enter the best `ranked` are counted.
  void RankLast(const Brain& brain, std::vector<RankedQuestion>& ranking, std::size_t ranked);

  // A whole selection: scan, then the common steps. `ranking` and `ranked` as
  // for Scan.
  SelectionReport Select(const Brain& brain, const std::string& input, SelectionState& state,
                      ReplyGenerator& generator, std::vector<RankedQuestion>* ranking = nullptr,
                      std::size_t ranked = 0);

  // For tests: after Prepare(input), the matched pieces of lengths 1..4 in
  // both directions between the input and `text` (MatchScore's MatchedSum),
  // and the upper bound the scan uses for it.
  void Prepare(std::string_view input);
  int64_t Matched(std::string_view text);
  int64_t MatchedBound(std::string_view text);

 private:
  struct Cell {
    uint32_t weight = 0;  // occurrences in the input; 0 when absent
    uint32_t stamp = 0;   // serial of the last text that found it
  };
  struct Slot {
    uint32_t key = 0;
    Cell cell;
  };
  struct PieceTable {
    std::vector<Slot> slots;
    uint32_t mask = 0;
    void Reset(std::size_t expected);
    Slot* Find(uint32_t key);
    Slot& Insert(uint32_t key);
  };
  // Matched pieces of length 1 and 2: input pieces found in the text ("in")
  // and text positions whose piece is in the input ("out").
  struct ShortCounts {
    int64_t in1 = 0, out1 = 0, in2 = 0, out2 = 0;
  };

  std::string FoldText(std::string_view text) const;
  uint32_t NextSerial();
  ShortCounts CountShort(std::string_view folded);
  int64_t Bound(const ShortCounts& counts, int64_t textLength) const;
  int64_t MatchedFolded(std::string_view folded);
  // Counts, best bound first, until no question can enter the best `ranked`.
  void Rank(const std::vector<int32_t>& lines, std::size_t ranked,
            const std::function<int(std::size_t)>& exactScore,
            std::vector<RankedQuestion>& ranking) const;

  std::string input_;  // the prepared input, case-folded
  // One serial per text compared, never reused until it wraps, so stamps of
  // earlier texts and inputs never need clearing.
  uint32_t serial_ = 0;
  // Single bytes and pairs are looked up directly by their code.
  std::array<Cell, 256> singles_{};
  std::vector<Cell> pairs_;
  PieceTable triples_, quads_;
  std::vector<uint8_t> bounds_;  // per question: its score bound
  std::vector<uint32_t> order_;  // questions by falling bound
  bool bounded_ = false;         // bounds_ and order_ are the last Scan's
};

}  // namespace pelnor
