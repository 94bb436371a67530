#include "app/bot/bot_driver.h"

#include <cstdio>
#include <cstdlib>
#include <exception>

#include "app/core/bot_error.h"
#include "app/brain/brain_encoding.h"
#include "app/bot/connection_fields.h"
#include "app/bot/driver_icq_client.h"
#include "app/bot/driver_qt_timer.h"
#include "app/core/log_line.h"
#include "icq/codec/codepage.h"

namespace pelnor {
namespace {

std::string Text(const char* utf8) {
  return icq::codepage::fromUtf8(utf8);
}

const char* KindText(icq::TErrorType kind) {
  switch (kind) {
    case icq::ERR_SOCKET:
      return "сеть";
    case icq::ERR_INTERNAL:
      return "внутренняя";
    case icq::ERR_WARNING:
      return "предупреждение";
    case icq::ERR_PROXY:
      return "прокси";
    case icq::ERR_PROTOCOL:
      return "протокол";
    case icq::ERR_CONNTIMEOUT:
      return "тайм-аут";
    case icq::ERR_LOGIN:
    case icq::ERR_LOGIN_BAD_UINORPASSW:
      return "вход";
  }
  return "?";
}

// The login server's refusal in Russian: the numbered texts where there is one,
// the bot's own words where the client has only English.
std::string RefusalText(std::uint8_t code) {
  const auto ru = [](icq::TErrorMessage number) { return icq::LangRu(number); };
  switch (code) {
    case 1: case 4: case 5: case 6: case 7:
      return ru(icq::ERRMSG_BAD_PASSWORD) + Text(" или UIN");
    case 24: case 29:
      return ru(icq::ERRMSG_RATE_LIMITED);
    case 2: case 16: case 20: case 21:
      return Text("Сервер временно недоступен");
    case 8: case 9: case 10: case 11: case 13: case 14: case 17: case 25: case 26: case 34:
    case 42:
      return Text("Учётная запись удалена, заблокирована или приостановлена, или у сервера нет "
                  "доступа к базе");
    case 12:
      return Text("Защищённый (MD5) вход для этой учётной записи не поддерживается");
    case 22: case 23:
      return Text("Слишком много подключений с этого адреса");
    case 27:
      return Text("Сервер не принимает эту версию клиента");
    case 28:
      return Text("Сервер предупреждает: версия клиента устарела");
    case 30:
      return Text("Сервер отказал без объяснения причины (возможно, этот UIN уже в сети)");
    default:
      return Text("Неизвестная ошибка входа");
  }
}

}  // namespace

BotDriver::BotDriver(Bot& bot, DriverView& view, DriverOptions options)
    : BotDriver(bot, view, std::make_unique<TicqDriverClient>(), QtDriverTimer::Factory(),
                options) {}

BotDriver::BotDriver(Bot& bot, DriverView& view, std::unique_ptr<DriverClient> client,
                     const DriverTimerFactory& timers, DriverOptions options)
    : bot_(bot),
      view_(view),
      ConnTimer_(timers()),
      Timer1_(timers()),
      LoginWatch_(timers()),
      SendTimer_(timers()),
      clock_(options.Clock != nullptr ? *options.Clock : icq::SystemClock()),
      post_(options.Post),
      client_(std::move(client)) {
  if (post_ == nullptr) {
    ownPost_ = std::make_unique<QtMainThreadPost>();
    post_ = ownPost_.get();
  }
  ConnTimer_->SetEnabled(false);
  ConnTimer_->SetInterval(options.ConnTick);
  ConnTimer_->SetOnTimer([this] { ConnTimerTimer(); });
  Timer1_->SetInterval(options.KeepAlive);
  Timer1_->SetOnTimer([this] { Timer1Timer(); });
  Timer1_->SetEnabled(true);
  LoginWatch_->SetEnabled(false);
  LoginWatch_->SetInterval(options.LoginStall);
  LoginWatch_->SetOnTimer([this] { LoginWatchTimer(); });
  SendTimer_->SetEnabled(false);
  SendTimer_->SetOnTimer([this] { SendTimerTimer(); });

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

  view_.SetCaption(Text("ICQTuglin 03.07.2010"));
  view_.SetButton1Caption(Text("Подключится"));
}

BotDriver::~BotDriver() {
  client_->SetEvents({});
}

void BotDriver::AssertMainThread() const {
  // Checked in debug builds and in the sanitizer builds (which keep NDEBUG).
#if !defined(NDEBUG) || defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  if (std::this_thread::get_id() != owner_) {
    std::fputs("BotDriver: handler called off the main thread\n", stderr);
    std::abort();
  }
#endif
}

void BotDriver::Button1Click() {
  AssertMainThread();
  const bool counting = ConnTimer_->Enabled();
  ConnTimer_->SetEnabled(false);
  // A log-off shows its own state from the client's events.
  if (!client_->LoggedIn()) view_.SetCaption(Text("Tuglin подключается"));
  try {
    ConnectBot();
  } catch (const BotError& e) {
    ShowNotConnected(counting);
    view_.ShowError(e.what());
  }
}

void BotDriver::ShowNotConnected(bool counting) {
  // The login started before goes on: its own events will tell.
  if (loginPending_) return;
  if (counting) {
    ConnTimer_->SetEnabled(true);
    view_.SetCaption(Text("Tuglin обрыв. подключаемся"));
  } else {
    view_.SetCaption(Text("Tuglin не в сети"));
    view_.SetButton1Caption(Text("Подключится"));
  }
}

void BotDriver::ConnectFromCountdown() {
  try {
    ConnectBot();
  } catch (const BotError& e) {
    // Nobody may be at the window to close a message box: the log says it, and
    // the bot tries again after another countdown.
    ConnTimer_->SetEnabled(true);
    view_.AppendErrorLog(Stamp() + e.what() + Text("; следующая попытка через ") +
                         CountdownText());
  }
}

std::string BotDriver::Stamp() const {
  return LogStamp(clock_.Now());
}

void BotDriver::Log(const std::string& line) {
  view_.AppendLog(Stamp() + line);
}

std::string BotDriver::CountdownText() const {
  return SecondsText(ConnTimer_->Interval() * (countdownTicks_ - ReconnectTicks_)) + Text(" с");
}

void BotDriver::ConnectBot() {
  AssertMainThread();
  if (client_->LoggedIn()) {
    loggingOff_ = true;
    client_->LogOff();
    loggingOff_ = false;
    return;
  }
  const ConnectionSettings fields = view_.ConnectionFields();
  const CheckedFields checked = CheckConnectionFields(fields);
  ClientLoginSettings& s = settings_;
  s.ProxyAuth = false;
  s.ProxyResolve = false;
  if (fields.proxyIndex > 0 && fields.proxyIndex <= icq::P_HTTP) {
    s.ProxyType = static_cast<icq::TProxyType>(fields.proxyIndex);
    s.ProxyHost = fields.proxyHost;
    s.ProxyPort = checked.proxyPort;
    s.ProxyResolve = true;
    if (fields.secured) {
      s.ProxyUserID = fields.proxyUser;
      s.ProxyPass = fields.proxyPass;
      s.ProxyAuth = true;
    }
  } else {
    s.ProxyType = icq::P_NONE;
  }
  s.TypingNotifications = false;
  s.UIN = checked.uin;
  s.Password = fields.password;
  s.ICQPort = checked.icqPort;
  s.ICQServer = fields.server;
  client_->ApplySettings(s);
  client_->SetAuthorization(false, false);
  refusal_ = Refusal::kNone;
  online_ = false;
  const std::string server =
      s.ICQServer.empty() ? std::string(icq::kDefaultLoginServer) : s.ICQServer;
  view_.AppendConnectionLog(Stamp() + Text("Вход в сеть: UIN ") + std::to_string(s.UIN) +
                            Text(", сервер ") + server + ":" + std::to_string(s.ICQPort));
  // Armed before Login, so that a failure raised at once finds it running.
  loginPending_ = true;
  LoginWatch_->SetEnabled(false);
  LoginWatch_->SetEnabled(true);
  client_->Login(kBotStatus, false);
}

void BotDriver::ConnTimerTimer() {
  AssertMainThread();
  view_.SetCaption(Text("Tuglin обрыв. подключаемся"));
  ++ReconnectTicks_;
  if (ReconnectTicks_ >= countdownTicks_) {
    ReconnectTicks_ = 0;
    ConnTimer_->SetEnabled(false);
    ConnectFromCountdown();
  }
}

void BotDriver::Timer1Timer() {
  AssertMainThread();
  if (client_->LoggedIn()) client_->SendKeepAlive();
  // Also while no message comes, so that no remembered time wraps.
  limits_.Age(clock_.TickMs());
}

void BotDriver::LoginWatchTimer() {
  AssertMainThread();
  LoginWatch_->SetEnabled(false);
  if (!loginPending_) return;
  view_.AppendErrorLog(Stamp() + Text("Ошибка (тайм-аут): ") +
                       icq::LangRu(icq::ERRMSG_CONN_TIMEOUT));
  // The client raises nothing when a login that never completed is cut off;
  // if it does, the failure has been handled already.
  client_->Disconnect();
  if (loginPending_) ICQClient1ConnectionFailed();
}

void BotDriver::StopLoginWatch() {
  loginPending_ = false;
  LoginWatch_->SetEnabled(false);
}

void BotDriver::ICQClient1Login() {
  AssertMainThread();
  StopLoginWatch();
  online_ = true;
  view_.SetButton1Caption(Text("Подключено!"));
  view_.SetCaption(Text("Tuglin в сети"));
  view_.AppendConnectionLog(Stamp() + Text("В сети"));
  ++session_;
  sessionOpen_ = true;
  view_.LoginSettled();
  // What was sent while the bot was away is answered now; a server with nothing
  // stored may answer with nothing, which holds nothing up.
  client_->RequestOfflineMessages();
  // The answers kept from the last session go before any new one.
  if (!backlog_.Empty()) ArmSendTimer();
}

void BotDriver::ICQClient1LogOff() {
  AssertMainThread();
  StopLoginWatch();
  KeepWaitingReplies();
  view_.SetButton1Caption(Text("Отключено"));
}

void BotDriver::ICQClient1ConnectionFailed() {
  AssertMainThread();
  StopLoginWatch();
  KeepWaitingReplies();
  // Closing is no failure: Shutdown says so itself.
  if (shuttingDown_) return;
  const bool wasOnline = online_;
  online_ = false;
  ReconnectTicks_ = 0;
  if (refusal_ == Refusal::kBadPassword) {
    // Retrying a refused password cannot succeed, and servers that count failed
    // logins end up refusing the address.
    ConnTimer_->SetEnabled(false);
    view_.SetCaption(Text("Tuglin не в сети"));
    view_.SetButton1Caption(Text("Подключится"));
    view_.AppendConnectionLog(Stamp() + Text("Вход отклонён, повторных попыток не будет"));
    view_.LoginRefused(refusalText_ +
                       Text(". Повторных попыток не будет: исправьте UIN или пароль и "
                            "подключитесь снова."));
    return;
  }
  countdownTicks_ = refusal_ == Refusal::kTooOften ? kTooOftenTickCount : kReconnectTickCount;
  view_.SetButton1Caption(Text("Обрыв!"));
  view_.SetCaption(Text("Tuglin обрыв. подключаемся"));
  ConnTimer_->SetEnabled(true);
  const char* what = loggingOff_ ? "Отключено"
                     : wasOnline ? "Соединение потеряно"
                                 : "Вход не удался";
  view_.AppendConnectionLog(Stamp() + Text(what) + Text("; следующая попытка через ") +
                            CountdownText());
  view_.LoginSettled();
}

void BotDriver::ICQClient1Error(icq::TErrorType Kind, const std::string& ErrorMsg) {
  AssertMainThread();
  if (shuttingDown_) return;
  view_.AppendErrorLog(Stamp() + Text("Ошибка (") + Text(KindText(Kind)) + "): " + ErrorMsg);
}

void BotDriver::ICQClient1LoginRefused(std::uint8_t Code, const std::string&) {
  AssertMainThread();
  const bool badPassword = Code == 1 || (Code >= 4 && Code <= 7);
  const bool tooOften = Code == 24 || Code == 29;
  refusal_ = badPassword ? Refusal::kBadPassword : tooOften ? Refusal::kTooOften : Refusal::kNone;
  refusalText_ = Text("Вход отклонён сервером: ") + RefusalText(Code) + Text(" (код ") +
                 std::to_string(Code) + ")";
  view_.AppendErrorLog(Stamp() + refusalText_);
}

void BotDriver::ICQClient1ServerDisconnect(std::int32_t Reason, const std::string& Description) {
  AssertMainThread();
  view_.AppendErrorLog(Stamp() + Text("Сервер прервал сеанс (код ") + std::to_string(Reason) +
                       "): " + Description);
}

void BotDriver::ICQClient1RateNotice(const icq::TRateNotice& Notice) {
  AssertMainThread();
  if (shuttingDown_) return;
  std::string levels = Text(" (класс ") + std::to_string(Notice.ClassId);
  if (Notice.Level != 0) levels += Text(", уровень ") + std::to_string(Notice.Level);
  levels += Text(", предел ") + std::to_string(Notice.Limit) + ")";
  if (Notice.Dropped) {
    view_.AppendErrorLog(Stamp() + Text("Сервер отбросил пакет: превышена допустимая частота") +
                         levels + Text("; отправка ждёт, пока сервер снимет ограничение"));
  } else {
    view_.AppendErrorLog(Stamp() + Text("Сервер предупреждает: сообщения идут у предела частоты") +
                         levels + Text("; ничего не отброшено"));
  }
}

void BotDriver::ICQClient1MessageRecv(const std::string& Msg, const std::string& UIN) {
  AssertMainThread();
  AnswerAndSend(Msg, UIN, false);
}

void BotDriver::ICQClient1OfflineMsgRecv(double, const std::string& Msg, const std::string& UIN) {
  AssertMainThread();
  AnswerAndSend(Msg, UIN, true);
}

void BotDriver::ICQClient1AuthRequest(const std::string& UIN, const std::string&) {
  AssertMainThread();
  // Like a message handler, it lets no error reach the connection that brought it.
  try {
    const auto uin = static_cast<std::uint32_t>(StrToInt(UIN));
    client_->SendAuthResponse(uin, true, "ok, you added");
  } catch (const std::exception& e) {
    Log(Text("Запрос авторизации от ") + UIN + Text(" остался без ответа: ") + e.what());
  }
}

void BotDriver::AnswerAndSend(const std::string& Msg, const std::string& UIN, bool offline) {
  // Everything the handler does stays here: an error must neither reach the
  // connection that delivered the message nor stop the bot.
  bool selecting = false;
  try {
    const auto uin = static_cast<std::uint32_t>(StrToInt(UIN));
    const icq::TMessageForm form = offline ? icq::MF_8BIT : client_->IncomingMessageForm();
    if (Suppressed(Msg, UIN, offline)) return;
    if (!bot_.CanAnswer()) {
      Log(Text("Без ответа (") + bot_.EmptyBrainText() + "): " + SenderLine(Msg, UIN, offline));
      RecordIfMissed(Msg, UIN, 0);
      return;
    }
    selecting = true;
    bot_.AnswerMessage(Msg, UIN, offline);
    selecting = false;
    SendReply({uin, UIN, bot_.state().ReplyText,
               operator_.replyInSenderForm ? form : icq::MF_8BIT, clock_.TickMs(), offline,
               session_});
    limits_.Replied(UIN, clock_.TickMs());
    // After the reply, so that neither holds it up.
    bot_.ExplainLast();
    RecordIfMissed(Msg, UIN, bot_.LastBestScore());
  } catch (const std::exception& e) {
    Log(Text("Сообщение от ") + UIN + Text(" осталось без ответа: ") + e.what());
    if (selecting) RecordIfMissed(Msg, UIN, 0);
  } catch (...) {
    Log(Text("Сообщение от ") + UIN + Text(" осталось без ответа"));
  }
}

std::string BotDriver::SenderLine(const std::string& Msg, const std::string& UIN,
                                  bool offline) const {
  return UIN + (offline ? "offline " : " ") + Msg;
}

bool BotDriver::Suppressed(const std::string& Msg, const std::string& UIN, bool offline) {
  const ReplyLimitOptions& o = limits_.Options();
  if (!o.Any()) return false;
  const ReplyLimits::Decision d = limits_.OnMessage(UIN, Msg.size(), clock_.TickMs(), offline);
  if (d.pauseStarted) {
    Log(Text("Защита от петли: ") + UIN + Text(" пишет быстрее человека дольше ") +
        SecondsText(o.loopGuard) + Text(" с, без ответа ") + SecondsText(o.loopPause) + Text(" с"));
  }
  switch (d.verdict) {
    case ReplyLimits::Verdict::kAnswer:
      return false;
    case ReplyLimits::Verdict::kRateLimited:
      Log(Text("Без ответа (больше ") + std::to_string(o.repliesPerMinute) +
          Text(" ответов в минуту): ") + SenderLine(Msg, UIN, offline));
      return true;
    case ReplyLimits::Verdict::kLoopGuard:
      Log(Text("Без ответа (защита от петли): ") + SenderLine(Msg, UIN, offline));
      return true;
  }
  return false;
}

void BotDriver::RecordIfMissed(const std::string& Msg, const std::string& UIN, int bestScore) {
  if (!missed_) return;
  if (bestScore < operator_.missedThreshold) missed_->Append(MissedRecord(clock_.Now(), UIN, Msg));
}

void BotDriver::ReportMissedErrors() {
  AssertMainThread();
  if (!missed_) return;
  for (const std::string& error : missed_->TakeErrors()) Log(error);
}

void BotDriver::SetOperatorOptions(const OperatorOptions& options) {
  AssertMainThread();
  std::unique_ptr<MissedQuestionsFile> missed;
  const bool newFile = options.missedPath != operator_.missedPath;
  if (newFile && !options.missedPath.empty()) {
    // Errors are met on the writing thread and said on this one, when they happen.
    // A new file takes the brain's encoding, so that its records can be pasted
    // into the brain file.
    missed = std::make_unique<MissedQuestionsFile>(
        options.missedPath, bot_.brain().Encoding(),
        [this] { post_->Post([this] { ReportMissedErrors(); }); });
  }
  if (newFile) {
    if (missed_) {
      // What the old file still has to write, and its errors, are said now.
      missed_->Flush();
      ReportMissedErrors();
      missedLostBefore_ += missed_->Lost();
    }
    missed_ = std::move(missed);
  }
  if (!(options.limits == operator_.limits)) limits_ = ReplyLimits(options.limits);
  bot_.SetExplain(options.explain);
  operator_ = options;
}

void BotDriver::FlushMissed() {
  if (missed_) missed_->Flush();
}

std::size_t BotDriver::MissedLost() {
  return missedLostBefore_ + (missed_ ? missed_->Lost() : 0);
}

void BotDriver::Shutdown() {
  AssertMainThread();
  const bool live = client_->LoggedIn() || loginPending_;
  shuttingDown_ = true;
  client_->LogOff();
  client_->Disconnect();
  ConnTimer_->SetEnabled(false);
  Timer1_->SetEnabled(false);
  StopLoginWatch();
  if (missed_) {
    missed_->Flush();
    ReportMissedErrors();
  }
  DropWaitingReplies();
  view_.AppendConnectionLog(Stamp() +
                            Text(live ? "Бот остановлен, выход из сети" : "Бот остановлен"));
}

}  // namespace pelnor
