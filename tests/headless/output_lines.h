#pragma once
// What the headless bot wrote to a stream, as the lines a reader of its output
// or of the journal sees.

#include <sstream>
#include <string>
#include <vector>

namespace pelnor::testing {

using Lines = std::vector<std::string>;

inline Lines LinesOf(const std::string& text) {
  Lines lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace pelnor::testing
