#pragma once
// TMyTimer: the client's login watchdog. A periodic timer whose handler runs on
// the thread that created it (that thread must run a Qt event loop for the timer
// to fire by itself). Changing the interval, the enabled flag or the handler
// re-arms it; it runs only while all three are set.
//
// Timer() is the tick itself: the event loop calls it, and tests call it directly
// so a time-out needs no waiting. An exception escaping the handler is swallowed
// (and logged) so it never unwinds into the event loop.

#include <cstdint>
#include <memory>

#include "icq/net/net_events.h"

class QTimer;

namespace icq {

class TMyTimer {
 public:
  TMyTimer();
  TMyTimer(const TMyTimer&) = delete;
  TMyTimer& operator=(const TMyTimer&) = delete;
  ~TMyTimer();

  std::uint32_t GetInterval() const { return FInterval; }
  void SetInterval(std::uint32_t Milliseconds);
  bool GetEnabled() const { return FEnabled; }
  void SetEnabled(bool Value);
  void SetOnTimer(TNotifyEvent Handler);

  // True while the timer would fire by itself.
  bool IsArmed() const;
  // One tick: calls the handler with this timer as Sender. The handler may change
  // or destroy the timer.
  void Timer();

 private:
  void Rearm();

  std::uint32_t FInterval = 1000;
  bool FEnabled = true;
  TNotifyEvent FOnTimer;
  std::unique_ptr<QTimer> FTimer;
};

}  // namespace icq
