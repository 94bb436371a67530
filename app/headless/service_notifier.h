#pragma once
// Tells a service manager (systemd, Type=notify) how the bot stands: ready once
// the brain is loaded and the first login has come to an end, reloading and
// stopping, a one-line status, and watchdog keep-alives. The keep-alives come from a timer
// on the thread that created this object (the main thread), so a main thread
// that is stuck sends none and the manager restarts the bot.
//
// Outside a service manager (no NOTIFY_SOCKET), and in a build without
// libsystemd, every member does nothing and no timer runs. Sending never fails
// the bot: a message the manager cannot take is dropped.
// Threading: create, use and destroy on the thread that runs the Qt event loop.

#include <chrono>
#include <functional>
#include <memory>
#include <string>

class QTimer;

namespace pelnor {

class ServiceNotifier {
 public:
  // `status` gives the status line (UTF-8); it is asked at every tick and sent
  // when it changed.
  explicit ServiceNotifier(std::function<std::string()> status);
  ~ServiceNotifier();
  ServiceNotifier(const ServiceNotifier&) = delete;
  ServiceNotifier& operator=(const ServiceNotifier&) = delete;

  // A service manager listens (and this build can tell it).
  bool Active() const { return active_; }
  // The keep-alive period: half the manager's watchdog time; zero without one.
  std::chrono::microseconds WatchdogPeriod() const { return watchdogPeriod_; }

  // READY=1 with the status, and the ticks start; the first call only.
  void Ready();
  // Around reading the brain again: RELOADING=1, then READY=1; nothing before
  // Ready, so that a reload never says ready early.
  void Reloading();
  void Reloaded();
  void Stopping();

 private:
  void Tick();
  void Send(const std::string& message);
  void SendStatus(bool always);

  std::function<std::string()> status_;
  bool active_ = false;
  bool ready_ = false;
  std::chrono::microseconds watchdogPeriod_{0};
  std::string lastStatus_;
  std::unique_ptr<QTimer> timer_;
};

}  // namespace pelnor
