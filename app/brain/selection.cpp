/*
 * Scores one text against another by counting shared pieces of lengths 1 to maxGram in both
 * directions and turning the sum into a percentage. Also holds the reply generator, which gives
 * the same draws on every run.
 */
#include "app/brain/selection.h"

#include "icq/codec/codepage.h"

namespace pelnor {

int32_t ReplyGenerator::RandomBelow(int32_t n) {
  if (n <= 0) return 0;
  constexpr uint64_t kMultiplier = (uint64_t{0x15A} << 32) | 0x4E35;
  state = state * kMultiplier + 1;
  // Takes bits 32 to 62 of the new state, which is never negative, and reduces it modulo n.
  const auto value = static_cast<int64_t>((state >> 32) & 0x7FFFFFFF);
  return static_cast<int32_t>(value % n);
}

GramCount CountCommonGrams(std::string_view a, std::string_view b, int n) {
  GramCount count;
  if (n <= 0 || a.size() < static_cast<std::size_t>(n)) return count;
  const std::size_t len = static_cast<std::size_t>(n);
  // Every start position counts toward total, so repeats count each time: a = "aa", b = "a", n = 1
  // gives total 2 and matched 2.
  for (std::size_t i = 0; i + len <= a.size(); ++i) {
    ++count.total;
    const std::string_view piece = a.substr(i, len);
    for (std::size_t j = 0; j + len <= b.size(); ++j) {
      if (icq::codepage::equalsIgnoreCase(piece, b.substr(j, len))) {
        ++count.matched;
        break;
      }
    }
  }
  return count;
}

int ScoreFromCounts(int64_t matched, int64_t total) {
  if (total <= 0) return 0;
  // Each step rounds to the 80-bit extended format, as the original x87 code
  // did; exact arithmetic would give 53 where the bot has always said 52.
  const long double quotient = static_cast<long double>(matched) / static_cast<long double>(total);
  const long double product = quotient * 100.0L;
  return static_cast<int>(product);
}

int MatchScore(int maxGram, std::string_view a, std::string_view b) {
  if (maxGram <= 0 || a.empty() || b.empty()) return 0;
  int64_t total = 0;
  int64_t matched = 0;
  // Two equal texts "ab" give 6 of 6 pieces and a score of 100. Lengths 3 and 4 add nothing there.
  for (int n = 1; n <= maxGram; ++n) {
    const GramCount ab = CountCommonGrams(a, b, n);
    const GramCount ba = CountCommonGrams(b, a, n);
    total += ab.total + ba.total;
    matched += ab.matched + ba.matched;
  }
  return ScoreFromCounts(matched, total);
}

}  // namespace pelnor
