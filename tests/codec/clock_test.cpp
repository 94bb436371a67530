/*
 * Checks the random sources and the tick clock: a scripted source replays its values in a cycle,
 * reduced below the bound, and the system source and tick stay within limits.
 */
#include "icq/codec/clock.h"

#include <gtest/gtest.h>

namespace icq {
namespace {

TEST(Clock, ScriptedRandomCyclesAndHonoursTheBound) {
  ScriptedRandom random({7, 300, 2});
  EXPECT_EQ(random.Below(10), 7u);
  EXPECT_EQ(random.Below(256), 300u % 256);
  EXPECT_EQ(random.Below(10), 2u);
  // Bound 0 yields 0 without taking a value: the next call gets 7 again, not 300.
  EXPECT_EQ(random.Below(0), 0u);
  EXPECT_EQ(random.Below(10), 7u);
  ScriptedRandom none({});
  EXPECT_EQ(none.Below(10), 0u);
}

TEST(Clock, SystemRandomStaysBelowTheBound) {
  Random& random = SystemRandom();
  EXPECT_EQ(random.Below(0), 0u);
  EXPECT_EQ(random.Below(1), 0u);
  for (int i = 0; i < 200; ++i) EXPECT_LT(random.Below(0xFFFFAA), 0xFFFFAAu);
}

TEST(Clock, SystemTickIsMonotonic) {
  const std::uint32_t first = SystemClock().TickMs();
  const std::uint32_t second = SystemClock().TickMs();
  // Unsigned subtraction keeps the gap right even if the 32-bit tick wraps between the reads.
  EXPECT_LE(static_cast<std::uint32_t>(second - first), 1000u);
}

}  // namespace
}  // namespace icq
