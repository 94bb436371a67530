/*
 * Builds the bot from its parts and routes every client event and timer tick through OnMainThread,
 * which runs the thread check before the part's handler. The constructor wires handlers that
 * capture `this` and then reports the Start state. The destructor removes them again. Public calls
 * forward to the keeper, handler or sender, and the private sequences fix the order in which
 * several parts hear of a login, a session's end or a timer tick.
 */
#include "app/bot/bot_driver.h"

#include <utility>

#include "app/core/ru_text.h"

namespace pelnor {

// The parts take the client by reference before it moves into client_.
BotDriver::BotDriver(BrainInUse& brain, BotEvents& events, ConnectionFieldsSource fields,
                     std::unique_ptr<DriverClient> client, const DriverTimerFactory& timers,
                     DriverOptions options)
    : events_(events),
      clock_(options.Clock != nullptr ? *options.Clock : icq::SystemClock()),
      log_(events, clock_),
      rateNotices_(log_, clock_, options.RateQuiet),
      keeper_(*client, events, log_, std::move(fields), timers,
              {options.ConnTick, options.KeepAlive, options.LoginStall},
              options.AccountLockPrefix),
      sender_(*client, log_, events, timers(), clock_),
      handler_(brain, events, *client, sender_, log_, clock_, options.Post),
      client_(std::move(client)) {
  // The keeper and sender own their timers; the driver only sets what each tick does.
  keeper_.ConnTimer().SetOnTimer(OnMainThread([this] { keeper_.CountdownTick(); }));
  keeper_.Timer1().SetOnTimer(OnMainThread([this] { KeepAliveTick(); }));
  keeper_.LoginWatch().SetOnTimer(OnMainThread([this] { LoginWatchTick(); }));
  sender_.SendTimer().SetOnTimer(OnMainThread([this] { sender_.SendTimerTimer(); }));

  DriverClientEvents on;
  on.OnLogin = OnMainThread([this] { LoggedIn(); });
  // Both ends of a session take the same path, differing only in which keeper method finishes it.
  on.OnLogOff = OnMainThread([this] { SessionEnded(&ConnectionKeeper::LoggedOff); });
  on.OnConnectionFailed =
      OnMainThread([this] { SessionEnded(&ConnectionKeeper::ConnectionFailed); });
  on.OnMessageRecv = OnMainThread([this](const std::string& Msg, const std::string& UIN) {
    handler_.Answer(Msg, UIN, false);
  });
  // The date of a stored message is not used.
  on.OnOfflineMsgRecv =
      OnMainThread([this](double, const std::string& Msg, const std::string& UIN) {
        handler_.Answer(Msg, UIN, true);
      });
  // The requester's reason is not used.
  on.OnAuthRequest = OnMainThread(
      [this](const std::string& UIN, const std::string&) { handler_.GrantAuthorization(UIN); });
  on.OnError = OnMainThread([this](icq::TErrorType Kind, const std::string& ErrorMsg) {
    keeper_.Error(Kind, ErrorMsg);
  });
  // The bot words the refusal from its code.
  on.OnLoginRefused = OnMainThread(
      [this](std::uint8_t Code, const std::string&) { keeper_.LoginRefused(Code); });
  on.OnServerDisconnect =
      OnMainThread([this](std::int32_t Reason, const std::string& Description) {
        keeper_.ServerDisconnect(Reason, Description);
      });
  on.OnRateNotice =
      OnMainThread([this](const icq::TRateNotice& Notice) { RateNotice(Notice); });
  // The client gets its handlers only once every part is built, so no event can reach a part still
  // under construction.
  client_->SetEvents(std::move(on));

  // ShowStart reports the Start state.
  keeper_.ShowStart();
}

BotDriver::~BotDriver() {
  // The handlers capture `this`; clearing them first means the client, destroyed before the parts
  // it names, can call none of them while the driver is going.
  client_->SetEvents({});
}

void BotDriver::ToggleConnection() {
  onMainThread_();
  // ConnectNow catches the account-in-use refusal itself and rethrows other BotErrors after
  // showing the state.
  keeper_.ConnectNow();
}

void BotDriver::Connect() {
  onMainThread_();
  // Unlike ToggleConnection, no state is told here when Connect throws; the exception reaches the
  // caller as it is.
  keeper_.Connect();
}

// One timer serves three jobs: the keeper sends a keep-alive only when logged in, while the
// limits' ageing and the rate-notice quiet check run on every tick, online or not.
void BotDriver::KeepAliveTick() {
  keeper_.KeepAlive();
  handler_.AgeLimits();
  rateNotices_.CheckQuiet();
}

void BotDriver::LoginWatchTick() {
  // LoginStalled answers true only if the login is still pending after its forced disconnect; if
  // the client already reported the failure from inside Disconnect, the session has ended once and
  // is not ended again here.
  if (keeper_.LoginStalled()) SessionEnded(&ConnectionKeeper::ConnectionFailed);
}

void BotDriver::LoggedIn() {
  // The keeper goes first so the state is Online before the sender opens a session for the UIN the
  // keeper logged in with.
  keeper_.LoggedIn();
  sender_.SessionOpened(keeper_.LoginUin());
  events_.LoginSettled();
  // What was sent while the bot was away is answered now; a server with nothing
  // stored may answer with nothing, which holds nothing up.
  client_->RequestOfflineMessages();
  // Answers queued while offline go out only after the session is open.
  sender_.SendWaiting();
}

void BotDriver::SessionEnded(void (ConnectionKeeper::*then)()) {
  rateNotices_.SessionEnded();
  // The sender is told whether the keeper is closing, before the keeper's own method (LoggedOff or
  // ConnectionFailed) changes the state.
  sender_.SessionEnded(keeper_.Closing());
  (keeper_.*then)();
}

void BotDriver::RateNotice(const icq::TRateNotice& notice) {
  // Notices that arrive during shutdown are neither logged nor reported.
  if (keeper_.Closing()) return;
  rateNotices_.Notice(notice);
  events_.RateNoticed({notice.ClassId, notice.Dropped});
}

void BotDriver::SetOperatorOptions(const OperatorOptions& options) {
  onMainThread_();
  handler_.SetOptions(options);
}

void BotDriver::FlushMissed() {
  handler_.FlushMissed();
}

std::size_t BotDriver::MissedLost() {
  return handler_.MissedLost();
}

void BotDriver::Shutdown() {
  onMainThread_();
  // Close reports whether a session or a pending login was live before it logged off; that picks
  // which of the two log lines is written.
  const bool live = keeper_.Close();
  // The missed questions are finished before the sender drops every waiting answer.
  handler_.FinishMissed();
  sender_.DropAll();
  log_.Connection(Text(live ? "Бот остановлен, выход из сети" : "Бот остановлен"));
}

}  // namespace pelnor
