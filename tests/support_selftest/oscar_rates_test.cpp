// The test service's rate class checked while idle: a warning when a SNAC now
// would be limited, once, with the last SNAC's level, and the clearing later;
// nothing dropped by either. Notices as hand-written bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/oscar_rates.h"

namespace pelnor::testing {
namespace {

std::string FromHex(const std::string& hex) {
  std::string out;
  std::string digits;
  for (const char c : hex) {
    if (c != ' ') digits += c;
  }
  for (std::size_t i = 0; i + 1 < digits.size(); i += 2) {
    out += static_cast<char>(std::stoi(digits.substr(i, 2), nullptr, 16));
  }
  return out;
}

using Notices = std::vector<std::string>;

TEST(RateEnforcerIdle, WarnsOnceWhenASnacNowWouldBeLimitedThenClears) {
  RateEnforcer e(RateLimits{}, -100000);  // today's message class, idle long
  std::string notice;
  for (int i = 0; i < 8; ++i) {
    ASSERT_EQ(e.Arrive(0x00040006, 1000, notice), RateEnforcer::Verdict::kPass);
  }
  // (19 * 4190.2 + 2390) / 20: the level 4100, above the limit.
  ASSERT_EQ(e.Arrive(0x00040006, 3390, notice), RateEnforcer::Verdict::kPass);
  EXPECT_TRUE(notice.empty());
  EXPECT_EQ(e.NextIdleCheck(), 4390);
  EXPECT_EQ(e.Idle(4389), Notices{});
  // A second later a SNAC would get 3945: code 3 with the level of the last one,
  // 4100 (0x1004); class 2, window 20, clear 5100, alert 5000, limit 4000,
  // disconnect 3000, max 6000, last time 0, state 0.
  EXPECT_EQ(e.Idle(4390), Notices{FromHex("0003 0002 00000014 000013ec 00001388 00000fa0 "
                                        "00000bb8 00001004 00001770 00000000 00")});
  EXPECT_EQ(e.Idle(9390), Notices{});
  // At the clear level 24100 ms after the last SNAC; the check after it says so.
  EXPECT_EQ(e.Idle(27390), Notices{});
  EXPECT_EQ(e.Idle(28390), Notices{FromHex("0004 0002 00000014 000013ec 00001388 00000fa0 "
                                         "00000bb8 00001004 00001770 00000000 00")});
  EXPECT_EQ(e.Idle(60000), Notices{});
}

TEST(RateEnforcerIdle, TheWarningDropsNothingAndChecksRestartAtEachSnac) {
  RateEnforcer e(RateLimits{}, -100000);
  std::string notice;
  for (int i = 0; i < 8; ++i) e.Arrive(0x00040006, 1000, notice);
  e.Arrive(0x00040006, 3390, notice);
  ASSERT_EQ(e.Idle(4390).size(), 1u);
  // The next SNAC at the class's pace passes: judged by the formula alone.
  EXPECT_EQ(e.Arrive(0x00040006, 7490, notice), RateEnforcer::Verdict::kPass);
  EXPECT_TRUE(notice.empty());
  EXPECT_EQ(e.NextIdleCheck(), 8490);
  // Told already: no second warning while the class stays near its limit.
  EXPECT_EQ(e.Idle(8490), Notices{});
  // Other SNACs are no SNACs of the class.
  EXPECT_EQ(e.Arrive(0x00010002, 9000, notice), RateEnforcer::Verdict::kPass);
  EXPECT_EQ(e.NextIdleCheck(), 9490);
  // Without idle checks nothing is ever told of an idle class.
  RateLimits quiet;
  quiet.idleCheckMs = 0;
  RateEnforcer q(quiet, -100000);
  for (int i = 0; i < 9; ++i) q.Arrive(0x00040006, 1000 + (i == 8 ? 2390 : 0), notice);
  EXPECT_EQ(q.Idle(100000), Notices{});
}

}  // namespace
}  // namespace pelnor::testing
