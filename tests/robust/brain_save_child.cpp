#include "brain_save_child.h"

#include <cstdlib>

#include "app/core/brain_file.h"

namespace pelnor::testing {

std::vector<std::string> ChildBrain(int lines, int length) {
  std::vector<std::string> brain;
  brain.reserve(static_cast<std::size_t>(lines));
  for (int i = 0; i < lines; ++i) {
    std::string line =
        (i % 2 == 0 ? "Q " : "A ") + std::to_string(lines) + " " + std::to_string(i) + " ";
    line.resize(static_cast<std::size_t>(length), static_cast<char>('a' + i % 26));
    brain.push_back(std::move(line));
  }
  return brain;
}

int SaveBrainChild(int argc, char** argv) {
  if (argc != 5) return 2;
  try {
    WriteBrainFile(argv[2], ChildBrain(std::atoi(argv[3]), std::atoi(argv[4])));
  } catch (...) {
    return 1;
  }
  return 0;
}

}  // namespace pelnor::testing
