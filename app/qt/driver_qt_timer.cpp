#include "app/qt/driver_qt_timer.h"

#include <QTimer>

namespace pelnor {

QtDriverTimer::QtDriverTimer() : timer_(std::make_unique<QTimer>()) {
  timer_->setTimerType(Qt::CoarseTimer);
  timer_->setInterval(interval_);
  QObject::connect(timer_.get(), &QTimer::timeout, [this] { Fire(); });
  timer_->start();
}

QtDriverTimer::~QtDriverTimer() = default;

void QtDriverTimer::SetInterval(std::chrono::milliseconds interval) {
  interval_ = interval;
  timer_->setInterval(interval);  // restarts a running timer with a full interval
}

void QtDriverTimer::SetEnabled(bool enabled) {
  if (enabled == enabled_) return;
  enabled_ = enabled;
  if (enabled)
    timer_->start();
  else
    timer_->stop();
}

void QtDriverTimer::Fire() {
  if (!enabled_ || !handler_) return;
  // From a copy: the handler may replace itself or destroy this timer.
  auto handler = handler_;
  handler();
}

DriverTimerFactory QtDriverTimer::Factory() {
  return [] { return std::make_unique<QtDriverTimer>(); };
}

}  // namespace pelnor
