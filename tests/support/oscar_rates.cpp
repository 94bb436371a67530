#include "support/oscar_rates.h"

#include <algorithm>

#include "support/oscar_bytes.h"

namespace pelnor::testing {

using oscar::U16;
using oscar::U32;
using oscar::U8;

RateEnforcer::RateEnforcer(RateLimits limits, double now)
    : limits_(std::move(limits)), level_(limits_.max), last_(now), lowest_(limits_.max) {}

std::string RateEnforcer::Record(std::uint32_t current) const {
  return U16(2) + U32(limits_.window) + U32(limits_.clear) + U32(limits_.alert) +
         U32(limits_.limit) + U32(limits_.disconnect) + U32(current) + U32(limits_.max) + U32(0) +
         U8(0);
}

std::string RateEnforcer::Announcement() const {
  std::string out = U16(2);
  out += U16(1) + U32(80) + U32(2500) + U32(2000) + U32(1500) + U32(800) + U32(6000) + U32(6000) +
         U32(0) + U8(0);
  out += Record(limits_.max);
  out += U16(1) + U16(0);
  out += U16(2) + U16(static_cast<std::uint16_t>(limits_.snacs.size()));
  for (const std::uint32_t snac : limits_.snacs) out += U32(snac);
  return out;
}

RateEnforcer::Verdict RateEnforcer::Arrive(std::uint32_t snac, double now, std::string& notice) {
  notice.clear();
  if (std::find(limits_.snacs.begin(), limits_.snacs.end(), snac) == limits_.snacs.end()) {
    return Verdict::kPass;
  }
  const double window = limits_.window;
  level_ = std::min<double>(((window - 1) * level_ + (now - last_)) / window, limits_.max);
  last_ = now;
  lowest_ = std::min(lowest_, level_);
  if (level_ < limits_.disconnect) return Verdict::kClose;
  if (limited_ && level_ >= limits_.clear) {
    limited_ = false;
    notice = U16(4) + Record(static_cast<std::uint32_t>(level_));
  }
  if (limited_ || level_ < limits_.limit) {
    limited_ = true;
    notice = U16(3) + Record(static_cast<std::uint32_t>(level_));
    return Verdict::kDrop;
  }
  return Verdict::kPass;
}

}  // namespace pelnor::testing
