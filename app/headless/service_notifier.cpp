/*
 * Tells a systemd service manager, through sd_notify when built with libsystemd, when the bot is
 * ready, reloading or stopping and how it stands. Ready acts only once: it sends the status and
 * READY=1 and starts a timer whose Tick resends a changed status and feeds the watchdog. Reloading
 * and Reloaded do nothing before Ready.
 */
#include "app/headless/service_notifier.h"

#include <QTimer>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#ifdef PELNOR_HAVE_LIBSYSTEMD
#include <systemd/sd-daemon.h>
#endif

namespace pelnor {
namespace {

// How often the status is looked at when no watchdog asks for more.
constexpr std::chrono::microseconds kStatusPeriod = std::chrono::seconds(1);

}  // namespace

ServiceNotifier::ServiceNotifier(std::function<std::string()> status)
    : status_(std::move(status)) {
#ifdef PELNOR_HAVE_LIBSYSTEMD
  const char* socket = std::getenv("NOTIFY_SOCKET");
  // An unset or empty NOTIFY_SOCKET leaves the notifier inactive, and every later public call
  // returns without sending.
  active_ = socket != nullptr && *socket != '\0';
  if (!active_) return;
  std::uint64_t usec = 0;
  // Also checks WATCHDOG_PID, so a child that inherited the variables stays quiet.
  if (sd_watchdog_enabled(0, &usec) > 0 && usec > 0) {
    // Pings at half the watchdog interval, never below 1 ms: a 30 s watchdog gives 15 s.
    watchdogPeriod_ = std::max(std::chrono::microseconds(usec / 2), std::chrono::microseconds(1000));
  }
#endif
}

ServiceNotifier::~ServiceNotifier() = default;

void ServiceNotifier::Ready() {
  if (!active_ || ready_) return;
  ready_ = true;
  SendStatus(true);
  Send("READY=1");
  timer_ = std::make_unique<QTimer>();
  // The timer runs at the shorter of that and one second, so with a 30 s watchdog it still ticks
  // each second; without a watchdog it only follows the status.
  const auto period = watchdogPeriod_.count() > 0 ? std::min(watchdogPeriod_, kStatusPeriod)
                                                  : kStatusPeriod;
  timer_->setTimerType(Qt::PreciseTimer);
  timer_->setInterval(std::chrono::duration_cast<std::chrono::milliseconds>(period));
  QObject::connect(timer_.get(), &QTimer::timeout, [this] { Tick(); });
  timer_->start();
  // The first ping goes out at once rather than a period later.
  if (watchdogPeriod_.count() > 0) Send("WATCHDOG=1");
}

void ServiceNotifier::Reloading() {
  if (active_ && ready_) Send("RELOADING=1");
}

void ServiceNotifier::Reloaded() {
  if (!active_ || !ready_) return;
  SendStatus(true);
  Send("READY=1");
}

void ServiceNotifier::Stopping() {
  if (!active_) return;
  if (timer_) timer_->stop();
  Send("STOPPING=1");
}

void ServiceNotifier::Tick() {
  SendStatus(false);
  if (watchdogPeriod_.count() > 0) Send("WATCHDOG=1");
}

void ServiceNotifier::SendStatus(bool always) {
  std::string status = status_();
  // Ticks send the status only when its text changed; Ready and Reloaded always send it.
  if (!always && status == lastStatus_) return;
  lastStatus_ = status;
  // One line: a line break would end the assignment early.
  std::replace(status.begin(), status.end(), '\n', ' ');
  Send("STATUS=" + status);
}

void ServiceNotifier::Send(const std::string& message) {
#ifdef PELNOR_HAVE_LIBSYSTEMD
  (void)sd_notify(0, message.c_str());
#else
  (void)message;
#endif
}

}  // namespace pelnor
