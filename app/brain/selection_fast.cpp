#include "app/brain/selection_fast.h"

#include <algorithm>

#include "app/brain/text_fold.h"

namespace pelnor {
namespace {

constexpr int kMaxScore = 100;

// Pieces of length n in a text of `len` bytes.
int64_t Pieces(int64_t len, int64_t n) {
  return len >= n ? len - n + 1 : 0;
}

// Pieces of lengths 1..4 in a text of `len` bytes.
int64_t PieceTotal(int64_t len) {
  int64_t total = 0;
  for (int64_t n = 1; n <= kSelectionMaxGram; ++n) total += Pieces(len, n);
  return total;
}

uint32_t Hash(uint32_t key) {
  return (key * 0x9E3779B1u) ^ (key >> 15);
}

}  // namespace

void ReplySelector::PieceTable::Reset(std::size_t expected) {
  std::size_t size = 16;
  while (size < expected * 2) size *= 2;
  if (slots.size() == size) {
    std::fill(slots.begin(), slots.end(), Slot{});
  } else {
    // Do not keep the tables of one huge message for the rest of the run.
    if (slots.capacity() > 4 * size) std::vector<Slot>().swap(slots);
    slots.assign(size, Slot{});
  }
  mask = static_cast<uint32_t>(size - 1);
}

ReplySelector::Slot* ReplySelector::PieceTable::Find(uint32_t key) {
  for (uint32_t i = Hash(key) & mask;; i = (i + 1) & mask) {
    Slot& s = slots[i];
    if (s.cell.weight == 0) return nullptr;
    if (s.key == key) return &s;
  }
}

ReplySelector::Slot& ReplySelector::PieceTable::Insert(uint32_t key) {
  for (uint32_t i = Hash(key) & mask;; i = (i + 1) & mask) {
    Slot& s = slots[i];
    if (s.cell.weight == 0 || s.key == key) {
      s.key = key;
      return s;
    }
  }
}

ReplySelector::ReplySelector() : pairs_(65536) {}

uint32_t ReplySelector::NextSerial() {
  if (++serial_ == 0) {
    for (Cell& c : singles_) c.stamp = 0;
    for (Cell& c : pairs_) c.stamp = 0;
    for (PieceTable* t : {&triples_, &quads_})
      for (Slot& s : t->slots) s.cell.stamp = 0;
    serial_ = 1;
  }
  return serial_;
}

std::string ReplySelector::FoldText(std::string_view text) const {
  const FoldTable& fold = Fold();
  std::string folded(text.size(), '\0');
  for (std::size_t i = 0; i < text.size(); ++i)
    folded[i] = static_cast<char>(fold[static_cast<unsigned char>(text[i])]);
  return folded;
}

void ReplySelector::Prepare(std::string_view input) {
  // Only the cells of the last input carry weights.
  for (std::size_t i = 0; i < input_.size(); ++i) {
    const auto c = static_cast<unsigned char>(input_[i]);
    singles_[c].weight = 0;
    if (i + 1 < input_.size())
      pairs_[(uint32_t{c} << 8) | static_cast<unsigned char>(input_[i + 1])].weight = 0;
  }
  input_ = FoldText(input);
  const std::size_t len = input_.size();
  triples_.Reset(len);
  quads_.Reset(len);
  uint32_t window = 0;
  for (std::size_t i = 0; i < len; ++i) {
    window = (window << 8) | static_cast<unsigned char>(input_[i]);
    ++singles_[window & 0xFF].weight;
    if (i >= 1) ++pairs_[window & 0xFFFF].weight;
    if (i >= 2) ++triples_.Insert(window & 0xFFFFFF).cell.weight;
    if (i >= 3) ++quads_.Insert(window).cell.weight;
  }
}

int64_t ReplySelector::Matched(std::string_view text) {
  return MatchedFolded(FoldText(text));
}

int64_t ReplySelector::MatchedBound(std::string_view text) {
  return Bound(CountShort(FoldText(text)), static_cast<int64_t>(text.size()));
}

ReplySelector::ShortCounts ReplySelector::CountShort(std::string_view folded) {
  // Branch-free: absent pieces have weight 0, and a stamp marks a piece the
  // text has found already, so its input occurrences count once.
  ShortCounts n;
  if (folded.empty()) return n;
  const uint32_t serial = NextSerial();
  const auto* p = reinterpret_cast<const unsigned char*>(folded.data());
  Cell* const singles = singles_.data();
  Cell* const pairs = pairs_.data();
  auto single = [&](unsigned char c) {
    Cell& cell = singles[c];
    n.out1 += cell.weight != 0;
    n.in1 += cell.weight * static_cast<uint32_t>(cell.stamp != serial);
    cell.stamp = serial;
  };
  single(p[0]);
  for (std::size_t j = 1; j < folded.size(); ++j) {
    single(p[j]);
    Cell& cell = pairs[(uint32_t{p[j - 1]} << 8) | p[j]];
    n.out2 += cell.weight != 0;
    n.in2 += cell.weight * static_cast<uint32_t>(cell.stamp != serial);
    cell.stamp = serial;
  }
  return n;
}

int64_t ReplySelector::Bound(const ShortCounts& n, int64_t textLength) const {
  // A piece of length 3 or 4 found in the other text has its first pair
  // found there too, so the pair counts bound the longer ones.
  const auto inputLength = static_cast<int64_t>(input_.size());
  int64_t bound = n.in1 + n.out1 + n.in2 + n.out2;
  for (int64_t len = 3; len <= kSelectionMaxGram; ++len)
    bound += std::min(n.in2, Pieces(inputLength, len)) + std::min(n.out2, Pieces(textLength, len));
  return bound;
}

int64_t ReplySelector::MatchedFolded(std::string_view folded) {
  // Each distinct input piece found in the text adds its input occurrences
  // once (input pieces found in the text); each text position whose piece is
  // in the input adds one (text pieces found in the input).
  if (folded.empty()) return 0;
  const uint32_t serial = NextSerial();
  int64_t matched = 0;
  auto count = [&](Cell& cell) {
    ++matched;
    if (cell.stamp != serial) {
      cell.stamp = serial;
      matched += cell.weight;
    }
  };
  const auto* p = reinterpret_cast<const unsigned char*>(folded.data());
  uint32_t window = p[0];
  if (singles_[window].weight != 0) count(singles_[window]);
  bool pairBefore = false;
  bool tripleBefore = false;
  for (std::size_t j = 1; j < folded.size(); ++j) {
    window = (window << 8) | p[j];
    if (singles_[p[j]].weight != 0) count(singles_[p[j]]);
    Cell& pairCell = pairs_[window & 0xFFFF];
    const bool pair = pairCell.weight != 0;
    bool triple = false;
    if (pair) {
      count(pairCell);
      // A triple of the input has both its pairs in the input, and a
      // quadruple both its triples.
      if (pairBefore) {
        if (Slot* s3 = triples_.Find(window & 0xFFFFFF)) {
          triple = true;
          count(s3->cell);
          if (tripleBefore) {
            if (Slot* s4 = quads_.Find(window)) count(s4->cell);
          }
        }
      }
    }
    pairBefore = pair;
    tripleBefore = triple;
  }
  return matched;
}

void ReplySelector::Rank(const std::vector<int32_t>& lines, std::size_t ranked,
                         const std::function<int(std::size_t)>& exactScore,
                         std::vector<RankedQuestion>& ranking) const {
  // Kept by falling score, then by position; a question enters only when it
  // beats the weakest kept one once the list is full.
  const auto before = [](const RankedQuestion& a, const RankedQuestion& b) {
    return a.score > b.score || (a.score == b.score && a.line < b.line);
  };
  for (const uint32_t k : order_) {
    const int bound = bounds_[k];
    if (bound == 0) break;
    const bool full = ranking.size() >= ranked;
    if (full && bound < ranking.back().score) break;
    const RankedQuestion best{lines[k], bound};
    if (full && !before(best, ranking.back())) continue;
    const RankedQuestion found{lines[k], exactScore(k)};
    if (found.score == 0 || (full && !before(found, ranking.back()))) continue;
    ranking.insert(std::upper_bound(ranking.begin(), ranking.end(), found, before), found);
    if (ranking.size() > ranked) ranking.pop_back();
  }
}

QuestionScan ReplySelector::Scan(const Brain& brain, std::string_view input,
                                 std::vector<RankedQuestion>* ranking, std::size_t ranked) {
  if (ranking != nullptr) ranking->clear();
  bounded_ = false;
  QuestionScan scan;
  const QuestionIndex& index = brain.Questions();
  const std::vector<int32_t>& lines = index.Lines();
  // The last line is never compared.
  std::size_t compared = lines.size();
  if (compared > 0 && lines.back() == brain.Count() - 1) --compared;
  if (compared == 0) return scan;
  if (input.empty()) {
    scan.lastScore = 0;
    return scan;
  }
  Prepare(input);
  const int64_t inputTotal = PieceTotal(static_cast<int64_t>(input_.size()));
  auto total = [&](std::size_t k) {
    return inputTotal + PieceTotal(static_cast<int64_t>(index.Folded(k).size()));
  };
  auto exactScore = [&](std::size_t k) {
    return ScoreFromCounts(MatchedFolded(index.Folded(k)), total(k));
  };

  // Bound every question, then sort them by bound, falling; ties stay in
  // line order.
  bounds_.resize(compared);
  std::array<uint32_t, kMaxScore + 2> start{};
  for (std::size_t k = 0; k < compared; ++k) {
    const std::string_view folded = index.Folded(k);
    const int64_t bound = Bound(CountShort(folded), static_cast<int64_t>(folded.size()));
    // The rounded score never exceeds the exact quotient's floor.
    const auto b = static_cast<uint8_t>(std::min<int64_t>(kMaxScore, bound * 100 / total(k)));
    bounds_[k] = b;
    ++start[static_cast<std::size_t>(kMaxScore - b) + 1];
  }
  for (std::size_t b = 1; b < start.size(); ++b) start[b] += start[b - 1];
  order_.resize(compared);
  for (std::size_t k = 0; k < compared; ++k)
    order_[start[static_cast<std::size_t>(kMaxScore - bounds_[k])]++] = static_cast<uint32_t>(k);
  bounded_ = true;

  if (ranking != nullptr && ranked > 0) {
    Rank(lines, ranked, exactScore, *ranking);
    if (!ranking->empty()) {
      scan.bestIndex = ranking->front().line;
      scan.bestScore = ranking->front().score;
    }
    scan.lastScore = bounds_[compared - 1] == 0 ? 0 : exactScore(compared - 1);
    return scan;
  }

  // The earliest question with the highest score above 0 wins; a question
  // whose bound is below the best, or equal to it but later, cannot.
  for (const uint32_t k : order_) {
    const int bound = bounds_[k];
    if (bound == 0 || bound < scan.bestScore) break;
    const int32_t line = lines[k];
    if (bound == scan.bestScore && line > scan.bestIndex) continue;
    const int score = exactScore(k);
    if (score > scan.bestScore || (score == scan.bestScore && score > 0 && line < scan.bestIndex)) {
      scan.bestScore = score;
      scan.bestIndex = line;
    }
  }
  scan.lastScore = bounds_[compared - 1] == 0 ? 0 : exactScore(compared - 1);
  return scan;
}

void ReplySelector::RankLast(const Brain& brain, std::vector<RankedQuestion>& ranking,
                             std::size_t ranked) {
  ranking.clear();
  if (!bounded_ || ranked == 0) return;
  const QuestionIndex& index = brain.Questions();
  const int64_t inputTotal = PieceTotal(static_cast<int64_t>(input_.size()));
  Rank(
      index.Lines(), ranked,
      [&](std::size_t k) {
        const std::string_view folded = index.Folded(k);
        return ScoreFromCounts(MatchedFolded(folded),
                               inputTotal + PieceTotal(static_cast<int64_t>(folded.size())));
      },
      ranking);
}

SelectionReport ReplySelector::Select(const Brain& brain, const std::string& input,
                                   SelectionState& state, ReplyGenerator& generator,
                                   std::vector<RankedQuestion>* ranking, std::size_t ranked) {
  state.AnswerCount = 0;
  SelectionReport report;
  report.scan = Scan(brain, input, ranking, ranked);
  report.questionLine = CompleteSelection(brain.Lines(), report.scan, state, generator);
  return report;
}

}  // namespace pelnor
