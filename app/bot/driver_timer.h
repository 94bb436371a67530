#pragma once
// The bot driver's timers, behind a small seam: the product runs them on the Qt
// event loop (QtDriverTimer, app/qt), tests fire ticks by hand (ManualTimer).
//
// Semantics of a window timer: it ticks every Interval() while Enabled(); enabling
// a disabled timer, or changing the interval of an enabled one, starts a full
// interval afresh; enabling an enabled one changes nothing. The tick handler may
// change or disable the timer it runs on.
//
// Threading: create, use and destroy a timer on the main thread; ticks run there.

#include <chrono>
#include <functional>
#include <memory>

namespace pelnor {

class DriverTimer {
 public:
  DriverTimer() = default;
  DriverTimer(const DriverTimer&) = delete;
  DriverTimer& operator=(const DriverTimer&) = delete;
  virtual ~DriverTimer() = default;

  virtual void SetInterval(std::chrono::milliseconds interval) = 0;
  virtual std::chrono::milliseconds Interval() const = 0;
  virtual void SetEnabled(bool enabled) = 0;
  virtual bool Enabled() const = 0;
  virtual void SetOnTimer(std::function<void()> handler) = 0;
};

using DriverTimerFactory = std::function<std::unique_ptr<DriverTimer>()>;

// Ticks only when told to.
class ManualTimer final : public DriverTimer {
 public:
  void SetInterval(std::chrono::milliseconds interval) override { interval_ = interval; }
  std::chrono::milliseconds Interval() const override { return interval_; }
  void SetEnabled(bool enabled) override { enabled_ = enabled; }
  bool Enabled() const override { return enabled_; }
  void SetOnTimer(std::function<void()> handler) override { handler_ = std::move(handler); }

  // One tick, as the event loop would deliver it: nothing while disabled. The
  // handler runs from a copy, so it may replace itself or destroy the timer.
  void Tick() {
    if (!enabled_ || !handler_) return;
    auto handler = handler_;
    handler();
  }

 private:
  std::chrono::milliseconds interval_{1000};
  bool enabled_ = true;
  std::function<void()> handler_;
};

}  // namespace pelnor
