/*
 * Drives the bot through a chat client. The constructor wires four timers and the client's events
 * to handler methods, and every handler checks that it runs on the owning thread. The connect
 * button either logs off or fills the client's settings from the view's fields and starts a login
 * that a stall timer watches; a failure arms the reconnect timer. Each message received passes
 * through the reply limits, the bot's answer, the send path and the missed-questions file, and no
 * error leaves the handler. Operator options replace the missed file and the limits only when they
 * change.
 */
#include "app/core/bot_driver.h"

#include <cstdio>
#include <cstdlib>
#include <exception>

#include "app/core/bot_error.h"
#include "app/core/driver_icq_client.h"
#include "app/core/driver_qt_timer.h"
#include "icq/codec/codepage.h"

namespace pelnor {
namespace {

std::string Text(const char* utf8) {
  return icq::codepage::fromUtf8(utf8);
}

}  // namespace

BotDriver::BotDriver(Bot& bot, DriverView& view, DriverOptions options)
    : BotDriver(bot, view, std::make_unique<TicqDriverClient>(), QtDriverTimer::Factory(),
                options) {}

// With no clock in the options, the driver uses the system clock.
BotDriver::BotDriver(Bot& bot, DriverView& view, std::unique_ptr<DriverClient> client,
                     const DriverTimerFactory& timers, DriverOptions options)
    : bot_(bot),
      view_(view),
      ConnTimer_(timers()),
      Timer1_(timers()),
      LoginWatch_(timers()),
      SendTimer_(timers()),
      clock_(options.Clock != nullptr ? *options.Clock : icq::SystemClock()),
      client_(std::move(client)) {
  // The reconnect timer stays off until a connection fails.
  ConnTimer_->SetEnabled(false);
  ConnTimer_->SetInterval(options.ConnTick);
  ConnTimer_->SetOnTimer([this] { ConnTimerTimer(); });
  Timer1_->SetInterval(options.KeepAlive);
  Timer1_->SetOnTimer([this] { Timer1Timer(); });
  // Keep-alive ticks run from the start, but they send only while logged in.
  Timer1_->SetEnabled(true);
  LoginWatch_->SetEnabled(false);
  LoginWatch_->SetInterval(options.LoginStall);
  LoginWatch_->SetOnTimer([this] { LoginWatchTimer(); });
  SendTimer_->SetEnabled(false);
  // The send timer gets its interval only when ArmSendTimer runs.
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
  // Every handler captures this, so the destructor clears the events to keep the client from
  // calling into a destroyed driver.
  client_->SetEvents(std::move(events));

  view_.SetCaption(Text("ICQTuglin 03.07.2010"));
  view_.SetButton1Caption(Text("Подключится"));
}

BotDriver::~BotDriver() {
  client_->SetEvents({});
}

// Compares the calling thread with owner_ and aborts on a mismatch, in builds where the check is
// compiled in.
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
  // A manual connect cancels a reconnect countdown already under way.
  ConnTimer_->SetEnabled(false);
  view_.SetCaption(Text("Tuglin подключается"));
  ConnectShowingErrors();
}

void BotDriver::ConnectShowingErrors() {
  // Only BotError is turned into a message box; other exceptions pass to the caller.
  try {
    ConnectBot();
  } catch (const BotError& e) {
    view_.ShowError(e.what());
  }
}

void BotDriver::ConnectBot() {
  AssertMainThread();
  // While logged in, the same button logs off instead of connecting.
  if (client_->LoggedIn()) {
    client_->LogOff();
    return;
  }
  const ConnectionSettings fields = view_.ConnectionFields();
  ClientLoginSettings& s = settings_;
  s.ProxyAuth = false;
  s.ProxyResolve = false;
  // Only indexes 1 through P_HTTP choose a proxy, and any other index means a direct connection.
  if (fields.proxyIndex > 0 && fields.proxyIndex <= icq::P_HTTP) {
    s.ProxyType = static_cast<icq::TProxyType>(fields.proxyIndex);
    s.ProxyHost = fields.proxyHost;
    s.ProxyPort = static_cast<std::uint16_t>(StrToInt(fields.proxyPort));
    s.ProxyResolve = true;
    // Proxy credentials are applied only when the secured box is set, and otherwise authentication
    // stays off.
    if (fields.secured) {
      s.ProxyUserID = fields.proxyUser;
      s.ProxyPass = fields.proxyPass;
      s.ProxyAuth = true;
    }
  } else {
    s.ProxyType = icq::P_NONE;
  }
  s.TypingNotifications = false;
  s.UIN = static_cast<std::uint32_t>(StrToInt(fields.uin));
  s.Password = fields.password;
  s.ICQPort = static_cast<std::uint16_t>(StrToInt(fields.icqPort));
  s.ICQServer = fields.server;
  client_->ApplySettings(s);
  client_->SetAuthorization(false, false);
  // Armed before Login, so that a failure raised at once finds it running.
  loginPending_ = true;
  // Turning the watch off and on again restarts its full LoginStall interval for this attempt.
  LoginWatch_->SetEnabled(false);
  LoginWatch_->SetEnabled(true);
  client_->Login(kBotStatus, false);
}

void BotDriver::ConnTimerTimer() {
  AssertMainThread();
  view_.SetCaption(Text("Tuglin обрыв. подключаемся"));
  ++ReconnectTicks_;
  // The caption changes on every tick, and the reconnect waits for the count; with a count of 3,
  // ticks 1 and 2 only update the caption, and tick 3 resets the counter and connects.
  if (ReconnectTicks_ >= kReconnectTickCount) {
    ReconnectTicks_ = 0;
    ConnTimer_->SetEnabled(false);
    ConnectShowingErrors();
  }
}

void BotDriver::Timer1Timer() {
  AssertMainThread();
  if (client_->LoggedIn()) client_->SendKeepAlive();
}

void BotDriver::LoginWatchTimer() {
  AssertMainThread();
  LoginWatch_->SetEnabled(false);
  // A login that completed or failed has already cleared the flag, so a late tick does nothing.
  if (!loginPending_) return;
  // The client raises nothing when a login that never completed is cut off;
  // if it does, the failure has been handled already.
  client_->Disconnect();
  // The flag is checked again because Disconnect may have raised the failure itself, which already
  // cleared it.
  if (loginPending_) ICQClient1ConnectionFailed();
}

void BotDriver::StopLoginWatch() {
  loginPending_ = false;
  LoginWatch_->SetEnabled(false);
}

void BotDriver::ICQClient1Login() {
  AssertMainThread();
  StopLoginWatch();
  view_.SetButton1Caption(Text("Подключено!"));
  view_.SetCaption(Text("Tuglin в сети"));
  // What was sent while the bot was away is answered now; a server with nothing
  // stored may answer with nothing, which holds nothing up.
  client_->RequestOfflineMessages();
}

void BotDriver::ICQClient1LogOff() {
  AssertMainThread();
  StopLoginWatch();
  // A deliberate log-off does not arm the reconnect timer, unlike a connection failure.
  DropWaitingReplies();
  view_.SetButton1Caption(Text("Отключено"));
}

void BotDriver::ICQClient1ConnectionFailed() {
  AssertMainThread();
  StopLoginWatch();
  DropWaitingReplies();
  view_.SetButton1Caption(Text("Обрыв!"));
  // Starts the countdown that ConnTimerTimer turns into a new connect.
  ConnTimer_->SetEnabled(true);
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
    // An unparsable UIN or a failed send is logged, and the request is left unanswered.
    const auto uin = static_cast<std::uint32_t>(StrToInt(UIN));
    client_->SendAuthResponse(uin, true, "ok, you added");
  } catch (const std::exception& e) {
    view_.AppendLog(Text("Запрос авторизации от ") + UIN + Text(" остался без ответа: ") +
                    e.what());
  }
}

void BotDriver::AnswerAndSend(const std::string& Msg, const std::string& UIN, bool offline) {
  // Everything the handler does stays here: an error must neither reach the
  // connection that delivered the message nor stop the bot.
  bool selecting = false;
  try {
    const auto uin = static_cast<std::uint32_t>(StrToInt(UIN));
    // The form is read before the limits are checked, and offline messages always take the 8-bit
    // form.
    const icq::TMessageForm form = offline ? icq::MF_8BIT : client_->IncomingMessageForm();
    if (Suppressed(Msg, UIN, offline)) return;
    // Set only around AnswerMessage, so that only a failure in selecting the answer marks the
    // message as missed, with score 0.
    selecting = true;
    bot_.AnswerMessage(Msg, UIN, offline);
    selecting = false;
    // The reply is built from the bot's state that AnswerMessage has just filled in.
    SendReply({uin, UIN, bot_.state().ReplyText,
               operator_.replyInSenderForm ? form : icq::MF_8BIT, clock_.TickMs()});
    // The limits count a reply only after SendReply returns, so a send that throws is not counted.
    limits_.Replied(UIN, clock_.TickMs());
    // After the reply, so that neither holds it up.
    bot_.ExplainLast();
    RecordIfMissed(Msg, UIN, bot_.LastBestScore());
  } catch (const std::exception& e) {
    view_.AppendLog(Text("Сообщение от ") + UIN + Text(" осталось без ответа: ") + e.what());
    // A failure after the selection, such as in sending, leaves no missed record.
    if (selecting) RecordIfMissed(Msg, UIN, 0);
  } catch (...) {
    view_.AppendLog(Text("Сообщение от ") + UIN + Text(" осталось без ответа"));
  }
}

std::string BotDriver::SenderLine(const std::string& Msg, const std::string& UIN,
                                  bool offline) const {
  // The offline tag follows the UIN with no space between them.
  return UIN + (offline ? "offline " : " ") + Msg;
}

bool BotDriver::Suppressed(const std::string& Msg, const std::string& UIN, bool offline) {
  const ReplyLimitOptions& o = limits_.Options();
  // With no limit set, the limits object is never consulted.
  if (!o.Any()) return false;
  const ReplyLimits::Decision d = limits_.OnMessage(UIN, Msg.size(), clock_.TickMs(), offline);
  // The start of a loop pause is logged once, apart from the verdict on this message.
  if (d.pauseStarted) {
    view_.AppendLog(Text("Защита от петли: ") + UIN + Text(" пишет быстрее человека дольше ") +
                    SecondsText(o.loopGuard) + Text(" с, без ответа ") + SecondsText(o.loopPause) +
                    Text(" с"));
  }
  switch (d.verdict) {
    case ReplyLimits::Verdict::kAnswer:
      return false;
    case ReplyLimits::Verdict::kRateLimited:
      view_.AppendLog(Text("Без ответа (больше ") + std::to_string(o.repliesPerMinute) +
                      Text(" ответов в минуту): ") + SenderLine(Msg, UIN, offline));
      return true;
    case ReplyLimits::Verdict::kLoopGuard:
      view_.AppendLog(Text("Без ответа (защита от петли): ") + SenderLine(Msg, UIN, offline));
      return true;
  }
  // Reached only for a verdict outside the three listed, which is then answered.
  return false;
}

void BotDriver::RecordIfMissed(const std::string& Msg, const std::string& UIN, int bestScore) {
  if (!missed_) return;
  // The file's write errors are drained and logged on every call, even when nothing is appended.
  if (bestScore < operator_.missedThreshold) missed_->Append(MissedRecord(clock_.Now(), UIN, Msg));
  for (const std::string& error : missed_->TakeErrors()) view_.AppendLog(error);
}

void BotDriver::SetOperatorOptions(const OperatorOptions& options) {
  AssertMainThread();
  std::unique_ptr<MissedQuestionsFile> missed;
  // Compared against the current options before operator_ is overwritten at the end.
  const bool newFile = options.missedPath != operator_.missedPath;
  if (newFile && !options.missedPath.empty())
    missed = std::make_unique<MissedQuestionsFile>(options.missedPath);
  // A changed path that is empty leaves no missed file at all.
  if (newFile) missed_ = std::move(missed);
  // Rebuilding the limits resets their state, so it happens only when the limits differ.
  if (!(options.limits == operator_.limits)) limits_ = ReplyLimits(options.limits);
  bot_.SetExplain(options.explain);
  operator_ = options;
}

void BotDriver::FlushMissed() {
  if (missed_) missed_->Flush();
}

void BotDriver::Shutdown() {
  AssertMainThread();
  // The timers and the backlog are stopped after the client goes off, so nothing sends or
  // reconnects afterwards.
  client_->LogOff();
  client_->Disconnect();
  ConnTimer_->SetEnabled(false);
  Timer1_->SetEnabled(false);
  StopLoginWatch();
  DropWaitingReplies();
}

}  // namespace pelnor
