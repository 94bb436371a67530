#pragma once
// DriverTimer on a QTimer: ticks come from the Qt event loop of the thread that
// created it, which must run one (QCoreApplication is enough).

#include <memory>

#include "app/bot/driver_timer.h"

class QTimer;

namespace pelnor {

class QtDriverTimer final : public DriverTimer {
 public:
  // Enabled with a 1000 ms interval, like a new window timer.
  QtDriverTimer();
  ~QtDriverTimer() override;

  void SetInterval(std::chrono::milliseconds interval) override;
  std::chrono::milliseconds Interval() const override { return interval_; }
  void SetEnabled(bool enabled) override;
  bool Enabled() const override { return enabled_; }
  void SetOnTimer(std::function<void()> handler) override { handler_ = std::move(handler); }

  // For the product: every timer of the driver on the event loop.
  static DriverTimerFactory Factory();

 private:
  void Fire();

  std::chrono::milliseconds interval_{1000};
  bool enabled_ = true;
  std::function<void()> handler_;
  std::unique_ptr<QTimer> timer_;
};

}  // namespace pelnor
