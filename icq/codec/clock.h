#pragma once
// Time and random sources of the codec, behind small interfaces so that tests
// can pin cookies, time stamps and scrambling. Builders take them as a trailing
// argument that defaults to the system source.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

namespace icq {

class Clock {
 public:
  virtual ~Clock() = default;
  // Milliseconds of a monotonic counter; wraps at 2^32 like a tick count.
  virtual std::uint32_t TickMs() const = 0;
  // Wall-clock time (UTC).
  virtual std::chrono::system_clock::time_point Now() const = 0;
};

class Random {
 public:
  virtual ~Random() = default;
  // A uniformly drawn value in [0, bound); 0 when bound is 0.
  virtual std::uint32_t Below(std::uint32_t bound) = 0;
};

class SystemClockSource final : public Clock {
 public:
  std::uint32_t TickMs() const override {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
    return static_cast<std::uint32_t>(ms.count());
  }
  std::chrono::system_clock::time_point Now() const override {
    return std::chrono::system_clock::now();
  }
};

// A generator per thread, seeded once from the operating system's entropy source,
// so it is safe from any thread. Opening the entropy source for every draw cost
// more than the rest of answering a message.
class SystemRandomSource final : public Random {
 public:
  std::uint32_t Below(std::uint32_t bound) override {
    if (bound == 0) return 0;
    thread_local std::mt19937 engine{std::random_device{}()};
    return std::uniform_int_distribution<std::uint32_t>(0, bound - 1)(engine);
  }
};

inline const Clock& SystemClock() {
  static const SystemClockSource clock;
  return clock;
}

inline Random& SystemRandom() {
  static SystemRandomSource random;
  return random;
}

// Fixed values for tests and replays.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(std::uint32_t tickMs = 0, std::chrono::system_clock::time_point now = {})
      : tick_(tickMs), now_(now) {}
  std::uint32_t TickMs() const override { return tick_; }
  std::chrono::system_clock::time_point Now() const override { return now_; }
  void SetTickMs(std::uint32_t tickMs) { tick_ = tickMs; }
  void SetNow(std::chrono::system_clock::time_point now) { now_ = now; }

 private:
  std::uint32_t tick_;
  std::chrono::system_clock::time_point now_;
};

// Hands out the given values in turn (each reduced modulo the bound), starting
// over after the last; all zeros when given none.
class ScriptedRandom final : public Random {
 public:
  explicit ScriptedRandom(std::vector<std::uint32_t> values) : values_(std::move(values)) {}
  std::uint32_t Below(std::uint32_t bound) override {
    if (bound == 0 || values_.empty()) return 0;
    const std::uint32_t value = values_[next_];
    next_ = (next_ + 1) % values_.size();
    return value % bound;
  }

 private:
  std::vector<std::uint32_t> values_;
  std::size_t next_ = 0;
};

}  // namespace icq
