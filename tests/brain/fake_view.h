#pragma once
// The tests' texts: Windows-1251 from readable literals, and a line the bot
// writes of its own without its time.

#include <gtest/gtest.h>

#include <string>

#include "support/oscar_text.h"

namespace pelnor::testing {

// Windows-1251 bytes from a UTF-8 literal, for readable Cyrillic tests; converted by the
// tests' own helper, so that a fault in the bot's code page cannot hide in both sides.
inline std::string Cp(const char* utf8) {
  return oscar::Utf8ToCp1251(utf8);
}

// The text of a line the bot writes of its own, after its time
// ("dd.mm.yyyy hh:mm:ss "); a line without the time fails the test.
inline std::string Unstamped(const std::string& line) {
  static constexpr char kShape[] = "00.00.0000 00:00:00 ";
  bool stamped = line.size() >= 20;
  for (std::size_t i = 0; stamped && i < 20; ++i) {
    stamped = kShape[i] == '0' ? line[i] >= '0' && line[i] <= '9' : line[i] == kShape[i];
  }
  EXPECT_TRUE(stamped) << line;
  return stamped ? line.substr(20) : line;
}

}  // namespace pelnor::testing
