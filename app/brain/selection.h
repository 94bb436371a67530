#pragma once
// Reply selection: the n-gram similarity, the reply generator and the state a
// selection leaves behind for the training operations.

#include <cstdint>
#include <string>
#include <string_view>

namespace pelnor {

struct SelectionState {
  std::string InText;
  int32_t QuestionIndex = 0, AnswerCount = 0, AnswerIndex = 0;
  std::string ReplyText;
};

// 64-bit linear congruential generator; never seeded, so every run draws the
// same sequence (346, 13854878, 1621890440, 816282396, ...).
class ReplyGenerator {
 public:
  // 0..n-1 from the next value; 0 without a draw when n <= 0.
  int32_t RandomBelow(int32_t n);
  uint64_t state = 1;
};

struct GramCount {
  int total = 0;
  int matched = 0;
};

// Pieces of length n of `a` (every start position) and how many of them occur
// in `b`, ignoring case.
GramCount CountCommonGrams(std::string_view a, std::string_view b, int n);

// Similarity 0..100 over pieces of length 1..maxGram in both directions.
int MatchScore(int maxGram, std::string_view a, std::string_view b);

// matched / total * 100 truncated, the quotient and the product each rounded
// to the x87 80-bit format (so 53 of 100 gives 52); 0 when total is 0.
int ScoreFromCounts(int64_t matched, int64_t total);

// The gram length the selection compares with.
inline constexpr int kSelectionMaxGram = 4;

}  // namespace pelnor
