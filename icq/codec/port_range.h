#pragma once
// The process-wide range of ports tried for listening sockets. Every client
// construction resets it; listening sockets on worker threads read it, so the two
// values are atomic (each on its own: a reader may see one old and one new value).

#include <atomic>
#include <cstdint>

namespace icq {

inline constexpr std::uint16_t kPortRangeFirstDefault = 3000;
inline constexpr std::uint16_t kPortRangeLastDefault = 50000;

struct TPortRange {
  std::atomic<std::uint16_t> First{kPortRangeFirstDefault};
  std::atomic<std::uint16_t> Last{kPortRangeLastDefault};
};

inline TPortRange gPortRange;

}  // namespace icq
