#pragma once
// Why the bot answered as it did: the question it answered from with its score,
// and the next best questions with theirs, as one line for the operator.

#include <cstdint>
#include <string>
#include <vector>

#include "app/brain/selection_fast.h"

namespace pelnor {

// Questions shown after the chosen one.
inline constexpr std::size_t kRunnersUp = 3;

struct Explanation {
  // The question line answered from and its score; 0 when no question scored
  // above 0 and the one chosen before was kept.
  std::string chosenLine;
  int chosenScore = 0;
  bool kept = false;
  // The next best questions scoring above 0: line text and score.
  std::vector<std::pair<std::string, int>> runnersUp;
};

// Windows-1251, e.g. "Почему: 46 «Q hi»; затем 30 «Q hello», 25 «Q hey»".
std::string ExplanationText(const Explanation& explanation);

}  // namespace pelnor
