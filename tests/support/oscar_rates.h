#pragma once
// The rate classes a test service announces and enforces, the way servers of
// today do: per session and class a level in milliseconds, at each SNAC of the
// class level := ((window - 1) * level + ms since the class's previous SNAC) /
// window, never above the max level. Below the limit level the SNAC is dropped
// and the class stays limited until the level is back at the clear level
// (each drop told with (01,0A) code 3, the clearing with code 4); below the
// disconnect level the session ends.
//
// While no SNAC of the class arrives, the class is also checked every
// idleCheckMs as if one came then: when that level would be below the limit
// level, (01,0A) code 3 tells the level of the last SNAC (which passed), once,
// and code 4 follows when that level would be at the clear level again. Such a
// notice drops nothing. Written from the wire layout, not with the client's
// code.
//
// One object per session; not thread-safe.

#include <cstdint>
#include <string>
#include <vector>

namespace pelnor::testing {

struct RateLimits {
  // Today's message class by default; tests scale it down.
  std::uint32_t window = 20;
  std::uint32_t clear = 5100;
  std::uint32_t alert = 5000;
  std::uint32_t limit = 4000;
  std::uint32_t disconnect = 3000;
  std::uint32_t max = 6000;
  // (family << 16 | subtype) of the SNACs in the class.
  std::vector<std::uint32_t> snacs{0x00040006};
  // How often an idle class is checked; 0: never.
  std::uint32_t idleCheckMs = 1000;
};

// Today's class on a tenth of its times (limit 400 ms, idle checks every
// 100 ms), its band to the alert level narrowed so that a client's margin
// stays the share of the limit it is today. For tests whose clocks are driven
// by hand: it tolerates a fifth of a second of jitter.
RateLimits TenthRateLimits();

// The level after a SNAC that comes `elapsedMs` after the previous one.
double NextRateLevel(const RateLimits& limits, double level, double elapsedMs);
// The shortest time for `count` SNACs whose first gets `firstLevel` (the
// class's level after the idle time before it): each as soon as the level
// after it is exactly the limit level, as many at once as the level lets go.
double ShortestRateMs(const RateLimits& limits, int count, double firstLevel);

class RateEnforcer {
 public:
  // Levels start at the max level, at time `now` (ms).
  RateEnforcer(RateLimits limits, double now);

  // The body of (01,07): class 1 (unenforced, no SNACs) and class 2 (`limits`),
  // 35-byte records, then the groups.
  std::string Announcement() const;

  enum class Verdict { kPass, kDrop, kClose };
  // A SNAC arrived at `now`. `notice` gets the body of a (01,0A) to send first
  // (empty when none).
  Verdict Arrive(std::uint32_t snac, double now, std::string& notice);
  // The idle checks due by `now`: the bodies of the (01,0A) to send, in order.
  std::vector<std::string> Idle(double now);
  // When the next idle check is due (never when idleCheckMs is 0).
  double NextIdleCheck() const;

  double Level() const { return level_; }
  double Lowest() const { return lowest_; }
  // The level a SNAC arriving at `now` would get.
  double LevelAt(double now) const;

 private:
  std::string Record(std::uint32_t current) const;

  RateLimits limits_;
  double level_;
  double last_;
  double lowest_;
  bool limited_ = false;  // dropping until the clear level
  bool told_ = false;     // code 3 sent, code 4 not yet
  double nextCheck_;
};

}  // namespace pelnor::testing
