/*
 * Runs the connection's life cycle for one client. Connect checks the fields, takes the account
 * lock, applies the settings, arms the login watch and starts a login. The client's Error,
 * LoginRefused and ServerDisconnect set reason_, reasonTold_ and refusal_, and ConnectionFailed
 * reads them later to choose between a countdown to the next attempt and staying offline.
 * CountdownTick advances reconnectTicks_ on connTimer_ and connects once it reaches
 * countdownTicks_. Every phase is reported through Tell, and Close sets closing_ so the failures
 * that shutdown causes are not reported.
 */
#include "app/bot/connection_keeper.h"

#include <chrono>
#include <utility>

#include "app/bot/operator_options.h"
#include "app/core/bot_error.h"
#include "app/core/ru_text.h"
#include "app/settings/connection_fields.h"
#include "icq/client/icq_client.h"

namespace pelnor {

namespace {

// An error kind that is not listed reads "?". Both login kinds share one word.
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
    // This group is the same codes LoginRefused treats as a bad password (1 and 4 to 7), and the
    // next group matches its too-often codes (24 and 29).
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

// The client names another login of the account (TLV 9 value 1) by its table's
// text, in the bot's language or the client's own; other codes by number.
bool OtherLogin(std::int32_t reason, const std::string& description) {
  // The disconnect counts as another login only for reason 9 with a description equal to the table
  // text in either language. Any other text with reason 9 is an ordinary disconnect.
  return reason == 9 && (description == icq::LangRu(icq::ERRMSG_OTHER_LOCATION) ||
                         description == icq::LangEn(icq::ERRMSG_OTHER_LOCATION));
}

}  // namespace

ConnectionKeeper::ConnectionKeeper(DriverClient& client, BotEvents& events, DriverLog& log,
                                   ConnectionFieldsSource fields,
                                   const DriverTimerFactory& timers, Intervals intervals,
                                   std::string lockPrefix)
    : client_(client),
      events_(events),
      log_(log),
      fields_(std::move(fields)),
      connTimer_(timers()),
      timer1_(timers()),
      loginWatch_(timers()),
      lockPrefix_(std::move(lockPrefix)) {
  // connTimer_ and loginWatch_ start stopped and run only during a countdown or a pending login.
  // timer1_ runs from construction, and KeepAlive checks LoggedIn itself.
  connTimer_->SetEnabled(false);
  connTimer_->SetInterval(intervals.connTick);
  timer1_->SetInterval(intervals.keepAlive);
  timer1_->SetEnabled(true);
  loginWatch_->SetEnabled(false);
  loginWatch_->SetInterval(intervals.loginStall);
}

void ConnectionKeeper::ShowStart() {
  Tell(ConnectionPhase::Start);
}

void ConnectionKeeper::Tell(ConnectionPhase phase) {
  ConnectionState state;
  state.phase = phase;
  if (phase == ConnectionPhase::Dropped || phase == ConnectionPhase::Countdown) {
    // A worked example: with a 1500 ms interval and 3 ticks left, 4500 ms rounds up to 5 s.
    // Rounding up keeps the count from showing 0 while a tick remains.
    const auto left = connTimer_->Interval() * (countdownTicks_ - reconnectTicks_);
    state.secondsLeft = std::chrono::ceil<std::chrono::seconds>(left).count();
  }
  if (phase == ConnectionPhase::Dropped || phase == ConnectionPhase::Countdown ||
      phase == ConnectionPhase::Offline) {
    state.reason = reason_;
  }
  events_.ConnectionChanged(state);
}

void ConnectionKeeper::Reason(const std::string& text) {
  reason_ = text;
  log_.Error(text);
}

void ConnectionKeeper::ConnectNow() {
  // Whether a countdown was running is read before it is stopped, so a connect that cannot start
  // can resume the countdown.
  const bool counting = connTimer_->Enabled();
  connTimer_->SetEnabled(false);
  // A log-off shows its own state from the client's events.
  if (!client_.LoggedIn()) Tell(ConnectionPhase::Connecting);
  try {
    Connect();
  } catch (const AccountInUseError& e) {
    reason_ = e.what();
    // A held account never resumes the countdown, since retrying cannot free the lock. The refusal
    // is reported and not rethrown.
    ShowNotConnected(false);
    events_.Refused({RefusalKind::AccountInUse, e.what()});
  } catch (const BotError& e) {
    reason_ = e.what();
    // Other BotErrors, such as a bad field, leave the state as it was before the button (countdown
    // or offline) and go on to the caller.
    ShowNotConnected(counting);
    throw;
  }
}

void ConnectionKeeper::ShowNotConnected(bool counting) {
  // The login started before goes on: its own events will tell.
  if (loginPending_) return;
  if (counting) {
    connTimer_->SetEnabled(true);
    Tell(ConnectionPhase::Countdown);
  } else {
    Tell(ConnectionPhase::Offline);
  }
}

void ConnectionKeeper::ConnectFromCountdown() {
  try {
    Connect();
  } catch (const AccountInUseError& e) {
    // A lock held by another bot here gets the same treatment as another login of the account: no
    // retries, and the text doubles as log line and refusal.
    StayOffline(e.what(), e.what());
  } catch (const BotError& e) {
    // Nobody may be at the window to close a message box: the log says it, and
    // the bot tries again after another countdown.
    connTimer_->SetEnabled(true);
    reason_ = e.what();
    // reconnectTicks_ was reset by CountdownTick, so CountdownText gives the full countdown that
    // has just restarted.
    log_.Error(e.what() + Text("; следующая попытка через ") + CountdownText());
  }
}

std::string ConnectionKeeper::CountdownText() const {
  return SecondsText(connTimer_->Interval() * (countdownTicks_ - reconnectTicks_)) + Text(" с");
}

void ConnectionKeeper::Connect() {
  if (client_.LoggedIn()) {
    // loggingOff_ is set only while LogOff runs. Any failure the client reports from inside LogOff
    // therefore logs as a plain disconnect and does not get the "no reason given" line.
    loggingOff_ = true;
    client_.LogOff();
    loggingOff_ = false;
    return;
  }
  const ConnectionSettings fields = fields_();
  // CheckConnectionFields throws for a bad UIN or port before settings_ or the lock change.
  const CheckedFields checked = CheckConnectionFields(fields);
  ClientLoginSettings& s = settings_;
  s.ProxyAuth = false;
  s.ProxyResolve = false;
  // Only indexes 1 to P_HTTP name a proxy type. For example, 0 or anything above P_HTTP means no
  // proxy, and then the proxy host, port and credentials are left as they were.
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
  const std::string server =
      fields.server.empty() ? std::string(icq::kDefaultLoginServer) : fields.server;
  // The lock is taken before the client's settings change, so a held account throws and leaves the
  // client untouched.
  LockAccount(checked.uin, server, checked.icqPort);
  s.TypingNotifications = false;
  s.UIN = checked.uin;
  s.Password = fields.password;
  s.ICQPort = checked.icqPort;
  s.ICQServer = fields.server;
  client_.ApplySettings(s);
  client_.SetAuthorization(false, false);
  // The previous attempt's refusal, reason and online flag are cleared so that ConnectionFailed
  // judges only this attempt.
  refusal_ = Refusal::kNone;
  reasonTold_ = false;
  reason_.clear();
  online_ = false;
  log_.Connection(Text("Вход в сеть: UIN ") + std::to_string(s.UIN) + Text(", сервер ") + server +
                  ":" + std::to_string(s.ICQPort));
  // Armed before Login, so that a failure raised at once finds it running.
  loginPending_ = true;
  // Disabling first restarts the watch's interval from now, even if it was still running.
  loginWatch_->SetEnabled(false);
  loginWatch_->SetEnabled(true);
  client_.Login(kBotStatus, false);
}

void ConnectionKeeper::CountdownTick() {
  ++reconnectTicks_;
  Tell(ConnectionPhase::Countdown);
  // A worked example: with countdownTicks_ at 3, ticks one and two only report the time left, and
  // tick three resets the count, stops the timer and connects.
  if (reconnectTicks_ >= countdownTicks_) {
    reconnectTicks_ = 0;
    connTimer_->SetEnabled(false);
    ConnectFromCountdown();
  }
}

void ConnectionKeeper::KeepAlive() {
  if (client_.LoggedIn()) client_.SendKeepAlive();
}

bool ConnectionKeeper::LoginStalled() {
  loginWatch_->SetEnabled(false);
  if (!loginPending_) return false;
  // reasonTold_ is set so the timeout is the failure's reason instead of the "closed without a
  // reason" line.
  reasonTold_ = true;
  Reason(Text("Ошибка (тайм-аут): ") + icq::LangRu(icq::ERRMSG_CONN_TIMEOUT));
  // The client raises nothing when a login that never completed is cut off;
  // if it does, the failure has been handled already.
  client_.Disconnect();
  // The flag is read again because a failure raised from inside Disconnect has already run
  // ConnectionFailed, which cleared it.
  return loginPending_;
}

void ConnectionKeeper::StopLoginWatch() {
  loginPending_ = false;
  loginWatch_->SetEnabled(false);
}

void ConnectionKeeper::LoggedIn() {
  StopLoginWatch();
  // reasonTold_ is cleared so a later session end with no error of its own gets the "no reason
  // given" line.
  online_ = true;
  reasonTold_ = false;
  Tell(ConnectionPhase::Online);
  log_.Connection(Text("В сети"));
}

void ConnectionKeeper::LoggedOff() {
  StopLoginWatch();
  Tell(ConnectionPhase::LoggedOff);
}

void ConnectionKeeper::ConnectionFailed() {
  StopLoginWatch();
  // Closing is no failure: the owner says so itself.
  if (closing_) return;
  const bool wasOnline = online_;
  online_ = false;
  // The count is zeroed before Dropped is told, so the state shows the full countdown.
  reconnectTicks_ = 0;
  // A bad-password refusal stops the retries and leaves the operator to fix the UIN or password.
  if (refusal_ == Refusal::kBadPassword) {
    // Retrying a refused password cannot succeed, and servers that count failed
    // logins end up refusing the address.
    connTimer_->SetEnabled(false);
    Tell(ConnectionPhase::Offline);
    log_.Connection(Text("Вход отклонён, повторных попыток не будет"));
    events_.Refused({RefusalKind::LoginRefused,
                   refusalText_ + Text(". Повторных попыток не будет: исправьте UIN или пароль "
                                       "и подключитесь снова.")});
    return;
  }
  if (refusal_ == Refusal::kOtherLogin) {
    StayOffline(Text("Отключено: в учётную запись вошли с другого места; повторного входа не "
                     "будет"),
                Text("В учётную запись UIN ") + std::to_string(settings_.UIN) +
                    Text(" вошли с другого места (другой бот или клиент). Бот не входит снова "
                         "сам, чтобы два входа не выбивали друг друга: решите, кому работать, и "
                         "подключитесь снова."));
    return;
  }
  // Every end is told with its reason; a server that closed the connection
  // without a word gets that said.
  if (!loggingOff_ && !reasonTold_) Reason(Text("Сервер закрыл соединение без объяснения причины"));
  // A too-often refusal waits kTooOftenTickCount ticks instead of kReconnectTickCount.
  countdownTicks_ = refusal_ == Refusal::kTooOften ? kTooOftenTickCount : kReconnectTickCount;
  Tell(ConnectionPhase::Dropped);
  connTimer_->SetEnabled(true);
  const char* what = loggingOff_ ? "Отключено"
                     : wasOnline ? "Соединение потеряно"
                                 : "Вход не удался";
  log_.Connection(Text(what) + Text("; следующая попытка через ") + CountdownText());
  // LoginSettled is reported here only when a retry is coming. Both refusal paths above return
  // before it.
  events_.LoginSettled();
}

// Leaves the bot offline with no countdown. This serves both a lock held here and another login
// reported by the server.
void ConnectionKeeper::StayOffline(const std::string& logLine, const std::string& text) {
  connTimer_->SetEnabled(false);
  reason_ = logLine;
  Tell(ConnectionPhase::Offline);
  log_.Connection(logLine);
  events_.Refused({RefusalKind::AccountInUse, text});
}

void ConnectionKeeper::LockAccount(std::uint32_t uin, const std::string& server,
                                   std::uint16_t port) {
  // An empty prefix turns the lock off; tests and drivers without one connect without it.
  if (lockPrefix_.empty()) return;
  const std::string name = AccountLock::Name(lockPrefix_, uin, server, port);
  // Reconnecting to the same account keeps the lock it holds, since taking it again would find its
  // own socket and fail.
  if (lock_ && lock_->Held() == name) return;
  // The old lock is released before the new one is taken, so a switch of account never holds two
  // names.
  lock_.reset();
  std::string error;
  lock_ = AccountLock::Take(name, error);
  if (lock_) return;
  // A non-empty error means the lock could not be made at all, and the login goes ahead without
  // one. An empty error means another holder has the name.
  if (!error.empty()) {
    // A machine that cannot make the lock still runs its one bot.
    log_.Error(Text("Не удалось проверить, свободен ли UIN: ") + error);
    return;
  }
  throw AccountInUseError(
      Text("UIN ") + std::to_string(uin) +
      Text(" уже использует другой бот на этом компьютере (другое окно или служба pelnor): два "
           "бота на одном UIN выбивают друг друга из сети. Закройте другой или выберите другой "
           "UIN."));
}

void ConnectionKeeper::Error(icq::TErrorType kind, const std::string& text) {
  if (closing_) return;
  // A warning is no reason for a failure: the session goes on after it.
  if (kind != icq::ERR_WARNING) reasonTold_ = true;
  const std::string line = Text("Ошибка (") + Text(KindText(kind)) + "): " + text;
  if (kind == icq::ERR_WARNING) {
    log_.Error(line);
  } else {
    Reason(line);
  }
}

void ConnectionKeeper::LoginRefused(std::uint8_t code) {
  // The same codes pick the retry policy that ConnectionFailed applies later, once the client
  // reports the failure.
  const bool badPassword = code == 1 || (code >= 4 && code <= 7);
  const bool tooOften = code == 24 || code == 29;
  refusal_ = badPassword ? Refusal::kBadPassword : tooOften ? Refusal::kTooOften : Refusal::kNone;
  reasonTold_ = true;
  // refusalText_ is kept so the bad-password refusal can repeat it when the failure arrives.
  refusalText_ = Text("Вход отклонён сервером: ") + RefusalText(code) + Text(" (код ") +
                 std::to_string(code) + ")";
  Reason(refusalText_);
}

void ConnectionKeeper::ServerDisconnect(std::int32_t reason, const std::string& description) {
  reasonTold_ = true;
  if (OtherLogin(reason, description)) {
    // Only the mark is set here. ConnectionFailed reads it and stays offline instead of retrying.
    refusal_ = Refusal::kOtherLogin;
    Reason(Text("Сервер прервал сеанс: в учётную запись UIN ") + std::to_string(settings_.UIN) +
           Text(" вошли с другого места (другой бот или клиент)"));
    return;
  }
  Reason(Text("Сервер прервал сеанс (код ") + std::to_string(reason) + "): " + description);
}

bool ConnectionKeeper::Close() {
  // Whether the session is live is read before LogOff changes it.
  const bool live = client_.LoggedIn() || loginPending_;
  closing_ = true;
  client_.LogOff();
  client_.Disconnect();
  connTimer_->SetEnabled(false);
  // Timer1 stops too, so no keep-alive, limit ageing or rate check runs after closing.
  timer1_->SetEnabled(false);
  StopLoginWatch();
  return live;
}

}  // namespace pelnor
