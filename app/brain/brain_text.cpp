#include "app/brain/brain_text.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace pelnor {
namespace {

// The first CR or LF in [p, end), or end; sixteen or eight bytes at a time.
const char* FindBreak(const char* p, const char* end) {
#if defined(__SSE2__)
  const __m128i returns = _mm_set1_epi8('\r');
  const __m128i feeds = _mm_set1_epi8('\n');
  while (end - p >= 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const int hits = _mm_movemask_epi8(
        _mm_or_si128(_mm_cmpeq_epi8(block, returns), _mm_cmpeq_epi8(block, feeds)));
    if (hits != 0) return p + std::countr_zero(static_cast<unsigned>(hits));
    p += 16;
  }
#endif
  constexpr uint64_t kOnes = 0x0101010101010101;
  constexpr uint64_t kHighs = 0x8080808080808080;
  auto zeroBytes = [](uint64_t v) { return (v - kOnes) & ~v & kHighs; };
  while (end - p >= 8) {
    uint64_t word = 0;
    std::memcpy(&word, p, sizeof word);
    // The lowest flagged byte is exact; only bytes above it can be false.
    const uint64_t hits = zeroBytes(word ^ (kOnes * '\r')) | zeroBytes(word ^ (kOnes * '\n'));
    if (hits != 0) return p + (std::countr_zero(hits) >> 3);
    p += 8;
  }
  while (p < end && *p != '\r' && *p != '\n') ++p;
  return p;
}

}  // namespace

void BrainTextSplitter::Feed(std::string_view bytes) {
  const char* p = bytes.data();
  const char* const end = p + bytes.size();
  if (p == end) return;
  // Rare, so looked for once per piece and mended per line only when present.
  const bool zeros = std::memchr(p, '\0', bytes.size()) != nullptr;
  auto mend = [zeros](std::string& line, std::size_t from) {
    if (!zeros) return;
    for (std::size_t i = from; i < line.size(); ++i) {
      if (line[i] == '\0') line[i] = ' ';
    }
  };
  // The LF of a CR LF split between two pieces.
  if (afterReturn_ && *p == '\n') ++p;
  afterReturn_ = false;
  while (p < end) {
    const char* stop = FindBreak(p, end);
    if (stop == end) {
      const std::size_t from = pending_.size();
      pending_.append(p, end);
      mend(pending_, from);
      return;
    }
    if (pending_.empty()) {
      lines_.emplace_back(p, stop);
      mend(lines_.back(), 0);
      if (onLine_) onLine_(lines_.size() - 1, lines_.back());
    } else {
      const std::size_t from = pending_.size();
      pending_.append(p, stop);
      mend(pending_, from);
      Emit(std::move(pending_));
      pending_.clear();
    }
    p = stop + 1;
    if (*stop == '\n') {
      lineFeeds_ = true;
    } else {
      returns_ = true;
      if (p == end) {
        afterReturn_ = true;
      } else if (*p == '\n') {
        ++p;
      }
    }
  }
}

void BrainTextSplitter::Emit(std::string line) {
  lines_.push_back(std::move(line));
  if (onLine_) onLine_(lines_.size() - 1, lines_.back());
}

std::vector<std::string> BrainTextSplitter::Finish() {
  if (!pending_.empty()) Emit(std::move(pending_));
  pending_.clear();
  afterReturn_ = false;
  return std::move(lines_);
}

}  // namespace pelnor
