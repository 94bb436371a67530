/*
 * Wraps a Qt timer so that it fires only while the interval, the enabled flag and the handler are
 * all set. Each setter re-arms it through Rearm. Every tick goes to Timer, which runs the handler
 * and logs anything the handler throws.
 */
#include "icq/client/my_timer.h"

#include <QTimer>
#include <algorithm>
#include <QtGlobal>
#include <exception>

namespace icq {

TMyTimer::TMyTimer() : FTimer(std::make_unique<QTimer>()) {
  QObject::connect(FTimer.get(), &QTimer::timeout, [this] { Timer(); });
  FTimer->setTimerType(Qt::CoarseTimer);
}

TMyTimer::~TMyTimer() {
  FTimer->stop();
}

void TMyTimer::SetInterval(std::uint32_t Milliseconds) {
  FInterval = Milliseconds;
  Rearm();
}

void TMyTimer::SetEnabled(bool Value) {
  FEnabled = Value;
  Rearm();
}

void TMyTimer::SetOnTimer(TNotifyEvent Handler) {
  FOnTimer = std::move(Handler);
  Rearm();
}

bool TMyTimer::IsArmed() const {
  return FTimer->isActive();
}

void TMyTimer::Rearm() {
  FTimer->stop();
  if (FInterval != 0 && FEnabled && FOnTimer) {
    // Intervals above the int range are clamped to 0x7FFFFFFF ms, because QTimer takes an int.
    FTimer->start(static_cast<int>(std::min<std::uint32_t>(FInterval, 0x7FFFFFFF)));
  }
}

void TMyTimer::Timer() {
  if (!FOnTimer) return;
  // A copy, so the call keeps its handler even if the handler replaces FOnTimer or destroys the
  // timer.
  const TNotifyEvent handler = FOnTimer;
  try {
    handler(this);
  } catch (const std::exception& e) {
    qWarning("timer handler failed: %s", e.what());
  } catch (...) {
    qWarning("timer handler failed");
  }
}

}  // namespace icq
