/*
 * Runs the child side of the brain save tests: it builds the brain from its arguments and writes
 * it with WriteBrainFile. Given a step and a descriptor, the hook sends one byte at that step and
 * then pauses until it is killed. It returns 2 for a wrong argument count, 1 when the write
 * throws, and 0 otherwise.
 */
#include "brain_save_child.h"

#include <unistd.h>

#include <cstdlib>
#include <exception>
#include <functional>
#include <string>

#include "app/brain/brain_file.h"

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
  // 5 arguments without a stop, 7 with step and descriptor; argv[1], the flag, is not checked
  // here.
  if (argc != 5 && argc != 7) return 2;
  const std::vector<std::string> brain = ChildBrain(std::atoi(argv[3]), std::atoi(argv[4]));
  std::function<void(ReplaceStep)> stopAt;
  if (argc == 7) {
    const auto stop = static_cast<ReplaceStep>(std::atoi(argv[5]));
    const int fd = std::atoi(argv[6]);
    stopAt = [stop, fd](ReplaceStep step) {
      if (step != stop) return;
      const char reached = 's';
      // If the byte cannot be sent, the child exits with 3 instead of waiting where the parent
      // never hears of it.
      if (::write(fd, &reached, 1) != 1) ::_exit(3);
      for (;;) ::pause();
    };
  }
  try {
    WriteBrainFile(argv[2], brain, BrainEncoding::kWindows1251, LineEnd::kCrLf, stopAt);
  } catch (const std::exception&) {
    return 1;
  }
  return 0;
}

}  // namespace pelnor::testing
