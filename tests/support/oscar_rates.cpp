/*
 * Implements the rate arithmetic for the test services. NextRateLevel is the single level formula;
 * ShortestRateMs iterates it to plan a burst. RateEnforcer keeps the state of one class: Arrive
 * moves it at each SNAC of the class, and Idle checks it between SNACs. Both produce (01,0A)
 * bodies built by Record, and Announcement builds the matching (01,07) body.
 */
#include "support/oscar_rates.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "support/oscar_bytes.h"

namespace pelnor::testing {

using oscar::U16;
using oscar::U32;
using oscar::U8;

// Window stays 20 because it divides rather than measures time. Alert is 420, not the tenth of the
// default (500).
RateLimits TenthRateLimits() {
  RateLimits limits;
  limits.window = 20;
  limits.clear = 510;
  limits.alert = 420;
  limits.limit = 400;
  limits.disconnect = 300;
  limits.max = 600;
  limits.idleCheckMs = 100;
  return limits;
}

double NextRateLevel(const RateLimits& limits, double level, double elapsedMs) {
  const double window = limits.window;
  // Example: window 20, level 6000 and a SNAC 100 ms later give (19*6000 + 100) / 20 = 5705. Only
  // after a long gap does the cap act: level 6000 and a 10000 ms gap give 6200, capped to 6000.
  return std::min<double>(((window - 1) * level + elapsedMs) / window, limits.max);
}

double ShortestRateMs(const RateLimits& limits, int count, double firstLevel) {
  const double window = limits.window;
  double total = 0;
  double level = firstLevel;
  for (int i = 1; i < count; ++i) {
    // Solves window*limit = (window-1)*level + dt for dt. With the default class and firstLevel
    // 6000, that gives 80000 - 114000 < 0, clamped to 0, so the first SNACs go at once while the
    // level falls by 300 each. A count of 1 or less returns 0.
    const double dt = std::max(0.0, window * limits.limit - (window - 1) * level);
    total += dt;
    level = NextRateLevel(limits, level, dt);
  }
  return total;
}

// lowest_ also starts at max, so Lowest reports max until a SNAC of the class arrives.
RateEnforcer::RateEnforcer(RateLimits limits, double now)
    : limits_(std::move(limits)),
      level_(limits_.max),
      last_(now),
      lowest_(limits_.max),
      nextCheck_(now + limits_.idleCheckMs) {}

std::string RateEnforcer::Record(std::uint32_t current) const {
  // 35 bytes: the class id word, eight words of 32 bits (window, clear, alert, limit, disconnect,
  // the given current level, max, a zero time), then a zero state byte.
  return U16(2) + U32(limits_.window) + U32(limits_.clear) + U32(limits_.alert) +
         U32(limits_.limit) + U32(limits_.disconnect) + U32(current) + U32(limits_.max) + U32(0) +
         U8(0);
}

std::string RateEnforcer::Announcement() const {
  // Class 1 carries fixed values and no SNACs in its group, so only class 2 is enforced.
  std::string out = U16(2);
  out += U16(1) + U32(80) + U32(2500) + U32(2000) + U32(1500) + U32(800) + U32(6000) + U32(6000) +
         U32(0) + U8(0);
  out += Record(limits_.max);
  out += U16(1) + U16(0);
  out += U16(2) + U16(static_cast<std::uint16_t>(limits_.snacs.size()));
  for (const std::uint32_t snac : limits_.snacs) out += U32(snac);
  return out;
}

double RateEnforcer::LevelAt(double now) const {
  return NextRateLevel(limits_, level_, now - last_);
}

RateEnforcer::Verdict RateEnforcer::Arrive(std::uint32_t snac, double now, std::string& notice) {
  notice.clear();
  // SNACs outside the class leave every field untouched and pass with notice cleared.
  if (std::find(limits_.snacs.begin(), limits_.snacs.end(), snac) == limits_.snacs.end()) {
    return Verdict::kPass;
  }
  // The level, the time and the next idle check all move to this arrival, so idle checks count
  // from the latest SNAC.
  level_ = LevelAt(now);
  last_ = now;
  nextCheck_ = now + limits_.idleCheckMs;
  lowest_ = std::min(lowest_, level_);
  // Checked first: a level below disconnect closes the session even while limited, and sends no
  // notice.
  if (level_ < limits_.disconnect) return Verdict::kClose;
  // Clearing comes before the limit test. For the default class with limited_ set and a level
  // risen to 5120 (at least 5100), the flags reset, the notice becomes code 4, and the SNAC passes
  // since 5120 is at least 4000.
  if ((limited_ || told_) && level_ >= limits_.clear) {
    limited_ = told_ = false;
    notice = U16(4) + Record(static_cast<std::uint32_t>(level_));
  }
  // While limited_ holds, even a level above limit drops; each drop sends code 3 with the current
  // level.
  if (limited_ || level_ < limits_.limit) {
    limited_ = told_ = true;
    notice = U16(3) + Record(static_cast<std::uint32_t>(level_));
    return Verdict::kDrop;
  }
  return Verdict::kPass;
}

double RateEnforcer::NextIdleCheck() const {
  return limits_.idleCheckMs == 0 ? std::numeric_limits<double>::infinity() : nextCheck_;
}

std::vector<std::string> RateEnforcer::Idle(double now) {
  std::vector<std::string> notices;
  // Several due checks collapse into one call: only the first due time and the last are evaluated,
  // since the level only rises between SNACs.
  if (limits_.idleCheckMs == 0 || now < nextCheck_) return notices;
  // The checks come at fixed steps after the last SNAC; the first due one
  // sees the lowest level, the last one the highest.
  const double step = limits_.idleCheckMs;
  // Example: step 100, nextCheck_ 1000, now 1350. last = 1000 + floor(350/100)*100 = 1300, and
  // nextCheck_ becomes 1400.
  const double last = nextCheck_ + std::floor((now - nextCheck_) / step) * step;
  // The notices carry the level stored at the last SNAC, not the projected one.
  const auto stored = static_cast<std::uint32_t>(level_);
  if (!told_ && LevelAt(nextCheck_) < limits_.limit) {
    told_ = true;
    notices.push_back(U16(3) + Record(stored));
  }
  // Both notices can come from one call, when the first due check is below limit and the last is
  // already at clear.
  if (told_ && LevelAt(last) >= limits_.clear) {
    limited_ = told_ = false;
    notices.push_back(U16(4) + Record(stored));
  }
  nextCheck_ = last + step;
  return notices;
}

}  // namespace pelnor::testing
