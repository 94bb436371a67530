#pragma once
// The child process of the save tests: `test_robust --save-brain PATH LINES
// LENGTH` writes a brain of LINES lines of LENGTH bytes each to PATH the way the
// bot saves one, then ends with 0 (1 when the save fails).

#include <string>
#include <vector>

namespace pelnor::testing {

inline constexpr const char* kSaveBrainFlag = "--save-brain";

// The brain such a child writes: its lines tell their save apart by count.
std::vector<std::string> ChildBrain(int lines, int length);

int SaveBrainChild(int argc, char** argv);

}  // namespace pelnor::testing
