#pragma once
// The child process of the save tests: `test_robust --save-brain PATH LINES
// LENGTH [STEP FD]` writes a brain of LINES lines of LENGTH bytes each to PATH
// the way "Мозги в текст" does (WriteBrainFile), then ends with 0 (1 when the
// save fails). Given a step (a ReplaceStep's number) and a descriptor, it writes
// one byte to FD when the save reaches that step and then waits there until it
// is killed.

#include <cstdint>
#include <string>
#include <vector>


namespace pelnor::testing {

inline constexpr const char* kSaveBrainFlag = "--save-brain";

// The brain such a child writes: its lines tell their save apart by count.
std::vector<std::string> ChildBrain(int lines, int length);

int SaveBrainChild(int argc, char** argv);

}  // namespace pelnor::testing
