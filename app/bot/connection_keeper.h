#pragma once
// ConnectionKeeper: the bot's connection to the service. It checks the account
// fields and copies them into the client, logs in, keeps the session alive
// (Timer1), ends a login that has not completed within LoginStall (the client
// runs no watchdog of its own), and after a failure logs in again when the
// countdown (ConnTimer) has run: kReconnectTickCount ticks, kTooOftenTickCount
// after a refusal for logging in too often, and none at all after a wrong UIN
// or password, which no retry can mend, nor after the server said that another
// login took the account (two bots on one account would throw each other off
// for ever: the operator decides). Before a login it takes the account's lock
// (AccountLock), so that a second bot on this machine is refused at once. It
// reports each change of the connection's state (ConnectionChanged), the
// refusals that end the retries, and tells the connection's story in the log:
// every end of a session with its reason in Russian, then the countdown.
//
// Threading: the main thread, where the client raises its events and the
// timers tick; the driver wires both to it. Owns ConnTimer, Timer1 and
// LoginWatch, the settings last copied into the client and the state of the
// login and the countdown; the client, the events and the log must outlive
// it. Owns the account lock from the first login on.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/bot/account_lock.h"
#include "app/bot/bot_events.h"
#include "app/bot/driver_client.h"
#include "app/bot/driver_log.h"
#include "app/bot/driver_timer.h"
#include "app/core/bot_error.h"
#include "app/settings/settings_file.h"
#include "icq/codec/errors.h"

namespace pelnor {

// The status the bot logs in with (the extended status "Дома").
inline constexpr std::uint32_t kBotStatus = 0x00005000;
// ConnTimer ticks from a failure to the next login.
inline constexpr std::int32_t kReconnectTickCount = 100;
// The same after the server refused a login for logging in too often: its own
// text asks for ten minutes.
inline constexpr std::int32_t kTooOftenTickCount = 300;

// The account and connection fields as they stand now (the window's settings
// page, a settings file's values); asked at every connect, on the main thread.
using ConnectionFieldsSource = std::function<ConnectionSettings()>;

// Another bot on this machine holds the account; what() names the UIN.
class AccountInUseError : public BotError {
 public:
  using BotError::BotError;
};

class ConnectionKeeper {
 public:
  struct Intervals {
    std::chrono::milliseconds connTick;
    std::chrono::milliseconds keepAlive;
    std::chrono::milliseconds loginStall;
  };

  // Makes ConnTimer (off), Timer1 (on) and LoginWatch (off), in this order;
  // their ticks go where the owner sets them.
  // `lockPrefix` names the account locks (AccountLock::Name); empty: none.
  ConnectionKeeper(DriverClient& client, BotEvents& events, DriverLog& log,
                   ConnectionFieldsSource fields, const DriverTimerFactory& timers,
                   Intervals intervals, std::string lockPrefix = {});
  ConnectionKeeper(const ConnectionKeeper&) = delete;
  ConnectionKeeper& operator=(const ConnectionKeeper&) = delete;

  // The Start state.
  void ShowStart();
  // The operator's button: stops a countdown and connects at once, or logs
  // off. A field error is thrown (FieldError) once the state says the bot is
  // offline, or that a countdown that was running goes on; an account in use
  // here is a refusal and stops it.
  void ConnectNow();
  // Logs off a logged-in client; otherwise checks the fields, copies them into
  // the client and starts a login. Throws FieldError, or AccountInUseError
  // when another bot here holds the account, before anything changes.
  void Connect();
  // ConnTimer's tick: the countdown, and the login at its end.
  void CountdownTick();
  // Timer1's tick: a keep-alive while logged in.
  void KeepAlive();
  // LoginWatch's tick. True when the login was still pending and has been cut
  // off: the owner then handles it as a failed connection.
  bool LoginStalled();

  // The client's events.
  void LoggedIn();
  void LoggedOff();
  void ConnectionFailed();
  void Error(icq::TErrorType kind, const std::string& text);
  void LoginRefused(std::uint8_t code);
  void ServerDisconnect(std::int32_t reason, const std::string& description);

  // Closing: logs off, disconnects and stops every timer; from then on no
  // failure counts and no error is told. True when the bot was logged in or
  // logging in.
  bool Close();
  bool Closing() const { return closing_; }

  std::int32_t ReconnectTicks() const { return reconnectTicks_; }
  std::int32_t CountdownTicks() const { return countdownTicks_; }
  bool LoginPending() const { return loginPending_; }
  bool Online() const { return online_; }
  // The UIN of the last login started (0 before the first).
  std::uint32_t LoginUin() const { return settings_.UIN; }
  DriverTimer& ConnTimer() { return *connTimer_; }
  DriverTimer& Timer1() { return *timer1_; }
  DriverTimer& LoginWatch() { return *loginWatch_; }

 private:
  // The countdown's login; a field error is logged and the countdown goes on.
  void ConnectFromCountdown();
  // After a field error: offline, or a countdown goes on; a login still pending
  // from before keeps its state.
  void ShowNotConnected(bool counting);
  void Tell(ConnectionPhase phase);
  // Logs a reason for the failure to come, kept for the state that follows.
  void Reason(const std::string& text);
  std::string CountdownText() const;
  void StopLoginWatch();
  // Takes the account's lock, unless it is held already; throws
  // AccountInUseError.
  void LockAccount(std::uint32_t uin, const std::string& server, std::uint16_t port);
  // No countdown: the operator decides (`text` says what happened).
  void StayOffline(const std::string& logLine, const std::string& text);

  DriverClient& client_;
  BotEvents& events_;
  DriverLog& log_;
  const ConnectionFieldsSource fields_;
  std::unique_ptr<DriverTimer> connTimer_;
  std::unique_ptr<DriverTimer> timer1_;
  std::unique_ptr<DriverTimer> loginWatch_;
  std::int32_t reconnectTicks_ = 0;
  std::int32_t countdownTicks_ = kReconnectTickCount;
  bool loginPending_ = false;
  // What the failure being reported means for the next attempt.
  enum class Refusal { kNone, kBadPassword, kTooOften, kOtherLogin };
  Refusal refusal_ = Refusal::kNone;
  std::string refusalText_;
  // The last reason told since the last login started (ConnectionState::reason).
  std::string reason_;
  bool online_ = false;
  // A reason for the failure to come has been logged.
  bool reasonTold_ = false;
  bool loggingOff_ = false;
  bool closing_ = false;
  // Kept between connects, as the client keeps its properties: a connect
  // without a proxy leaves the proxy host, port and user as they were.
  ClientLoginSettings settings_;
  const std::string lockPrefix_;
  std::unique_ptr<AccountLock> lock_;
};

}  // namespace pelnor
