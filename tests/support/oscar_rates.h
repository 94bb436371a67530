#pragma once
// The rate classes a test service announces and enforces, the way servers of
// today do: per session and class a level in milliseconds, at each SNAC of the
// class level := ((window - 1) * level + ms since the class's previous SNAC) /
// window, never above the max level. Below the limit level the SNAC is dropped
// and the class stays limited until the level is back at the clear level
// (each drop told with (01,0A) code 3, the clearing with code 4); below the
// disconnect level the session ends. Written from the wire layout, not with
// the client's code.
//
// One object per session; not thread-safe (the session's thread).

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
};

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

  double Level() const { return level_; }
  double Lowest() const { return lowest_; }

 private:
  std::string Record(std::uint32_t current) const;

  RateLimits limits_;
  double level_;
  double last_;
  double lowest_;
  bool limited_ = false;
};

}  // namespace pelnor::testing
