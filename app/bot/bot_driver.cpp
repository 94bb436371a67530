#include "app/bot/bot_driver.h"

#include <utility>

#include "app/bot/driver_icq_client.h"
#include "app/core/ru_text.h"
#include "app/qt/driver_qt_timer.h"

namespace pelnor {

namespace {

// The product's bots share one lock name space; tests pass their own.
DriverOptions Locked(DriverOptions options) {
  if (options.AccountLockPrefix.empty()) options.AccountLockPrefix = "pelnor";
  return options;
}

}  // namespace

BotDriver::BotDriver(Bot& bot, DriverView& view, DriverOptions options)
    : BotDriver(bot, view, std::make_unique<TicqDriverClient>(), QtDriverTimer::Factory(),
                Locked(std::move(options))) {}

// The parts take the client by reference before it moves into client_.
BotDriver::BotDriver(Bot& bot, DriverView& view, std::unique_ptr<DriverClient> client,
                     const DriverTimerFactory& timers, DriverOptions options)
    : view_(view),
      clock_(options.Clock != nullptr ? *options.Clock : icq::SystemClock()),
      log_(view, clock_),
      rateNotices_(log_, clock_, options.RateQuiet),
      keeper_(*client, view, log_, timers,
              {options.ConnTick, options.KeepAlive, options.LoginStall},
              options.AccountLockPrefix),
      sender_(*client, log_, timers(), clock_),
      handler_(bot, *client, sender_, log_, clock_, options.Post),
      client_(std::move(client)) {
  keeper_.ConnTimer().SetOnTimer([this] { ConnTimerTimer(); });
  keeper_.Timer1().SetOnTimer([this] { Timer1Timer(); });
  keeper_.LoginWatch().SetOnTimer([this] { LoginWatchTimer(); });
  sender_.SendTimer().SetOnTimer([this] { SendTimerTimer(); });

  DriverClientEvents events;
  events.OnLogin = [this] { ICQClient1Login(); };
  events.OnLogOff = [this] { ICQClient1LogOff(); };
  events.OnConnectionFailed = [this] { ICQClient1ConnectionFailed(); };
  events.OnMessageRecv = [this](const std::string& Msg, const std::string& UIN) {
    ICQClient1MessageRecv(Msg, UIN);
  };
  events.OnOfflineMsgRecv = [this](double DateTime, const std::string& Msg,
                                   const std::string& UIN) {
    ICQClient1OfflineMsgRecv(DateTime, Msg, UIN);
  };
  events.OnAuthRequest = [this](const std::string& UIN, const std::string& Reason) {
    ICQClient1AuthRequest(UIN, Reason);
  };
  events.OnError = [this](icq::TErrorType Kind, const std::string& ErrorMsg) {
    ICQClient1Error(Kind, ErrorMsg);
  };
  events.OnLoginRefused = [this](std::uint8_t Code, const std::string& ErrorMsg) {
    ICQClient1LoginRefused(Code, ErrorMsg);
  };
  events.OnServerDisconnect = [this](std::int32_t Reason, const std::string& Description) {
    ICQClient1ServerDisconnect(Reason, Description);
  };
  events.OnRateNotice = [this](const icq::TRateNotice& Notice) { ICQClient1RateNotice(Notice); };
  client_->SetEvents(std::move(events));

  keeper_.ShowStart();
}

BotDriver::~BotDriver() {
  client_->SetEvents({});
}

void BotDriver::Button1Click() {
  onMainThread_();
  keeper_.ConnectNow();
}

void BotDriver::ConnectBot() {
  onMainThread_();
  keeper_.Connect();
}

void BotDriver::ConnTimerTimer() {
  onMainThread_();
  keeper_.CountdownTick();
}

void BotDriver::Timer1Timer() {
  onMainThread_();
  keeper_.KeepAlive();
  handler_.AgeLimits();
  rateNotices_.CheckQuiet();
}

void BotDriver::LoginWatchTimer() {
  onMainThread_();
  if (keeper_.LoginStalled()) ICQClient1ConnectionFailed();
}

void BotDriver::SendTimerTimer() {
  onMainThread_();
  sender_.SendTimerTimer();
}

void BotDriver::ICQClient1Login() {
  onMainThread_();
  keeper_.LoggedIn();
  sender_.SessionOpened(keeper_.LoginUin());
  view_.LoginSettled();
  // What was sent while the bot was away is answered now; a server with nothing
  // stored may answer with nothing, which holds nothing up.
  client_->RequestOfflineMessages();
  sender_.SendWaiting();
}

void BotDriver::ICQClient1LogOff() {
  onMainThread_();
  rateNotices_.SessionEnded();
  sender_.SessionEnded(keeper_.Closing());
  keeper_.LoggedOff();
}

void BotDriver::ICQClient1ConnectionFailed() {
  onMainThread_();
  rateNotices_.SessionEnded();
  sender_.SessionEnded(keeper_.Closing());
  keeper_.ConnectionFailed();
}

void BotDriver::ICQClient1Error(icq::TErrorType Kind, const std::string& ErrorMsg) {
  onMainThread_();
  keeper_.Error(Kind, ErrorMsg);
}

void BotDriver::ICQClient1LoginRefused(std::uint8_t Code, const std::string&) {
  onMainThread_();
  keeper_.LoginRefused(Code);
}

void BotDriver::ICQClient1ServerDisconnect(std::int32_t Reason, const std::string& Description) {
  onMainThread_();
  keeper_.ServerDisconnect(Reason, Description);
}

void BotDriver::ICQClient1RateNotice(const icq::TRateNotice& Notice) {
  onMainThread_();
  if (keeper_.Closing()) return;
  rateNotices_.Notice(Notice);
}

void BotDriver::ICQClient1MessageRecv(const std::string& Msg, const std::string& UIN) {
  onMainThread_();
  handler_.Answer(Msg, UIN, false);
}

void BotDriver::ICQClient1OfflineMsgRecv(double, const std::string& Msg, const std::string& UIN) {
  onMainThread_();
  handler_.Answer(Msg, UIN, true);
}

void BotDriver::ICQClient1AuthRequest(const std::string& UIN, const std::string&) {
  onMainThread_();
  handler_.GrantAuthorization(UIN);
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
  const bool live = keeper_.Close();
  handler_.FinishMissed();
  sender_.DropAll();
  log_.Connection(Text(live ? "Бот остановлен, выход из сети" : "Бот остановлен"));
}

}  // namespace pelnor
