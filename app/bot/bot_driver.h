#pragma once
// BotDriver: joins the bot (its brain and reply selection) to the ICQ client.
// It copies the connection settings into the client and logs in, sends a
// keep-alive every 30 s, logs in again 100 ConnTimer ticks after a failed or lost
// connection, and answers every incoming message from the brain. The window and
// the headless mode each own one; what it shows goes to their DriverView.
//
// It also answers the messages stored while the bot was offline, asking for them
// once after every completed login, and grants every authorization request.
//
// Beyond the window's own handlers: a login that has not completed LoginStall
// after Login (60 s by default) is ended as a failed one, since the client runs
// no login watchdog of its own; and a message handler never lets an error out:
// an unanswerable message is logged and left unanswered.
//
// Every line the driver writes of its own starts with the time (the lines of an
// exchange, the Bot's, do not). The connection's story goes to the log: each
// login attempt, the login, each failure with the wait before the next attempt,
// and every reason the client gives (in Russian; AppendErrorLog). Retrying cannot mend a
// wrong UIN or password, so such a refusal stops the countdown and waits for the
// operator (LoginRefused); a refusal for logging in too often waits
// kTooOftenTickCount ticks instead of kReconnectTickCount. The UIN and the
// ports, and a chosen proxy's host, are checked before a login starts
// (CheckConnectionFields): a field that is empty or not a number in its range
// starts nothing and leaves a running countdown running.
//
// Answers go out as fast as the service's rate class allows: those that must
// wait are kept in order (ReplyBacklog) and sent by SendTimer; the log says
// when answers start to wait, each new highest count (by tens) since the
// backlog last emptied, and when it empties. An answer that waited longer than
// ReplyBacklog::kMaxAgeMs is dropped with a log line. A lost connection keeps
// the waiting answers: they go out first after the next login. Only answers to
// stored messages of a session whose request to delete them did not leave are
// dropped then, since the server delivers those messages again and they are
// answered then. Shutdown drops what waits, saying so.
//
// Beyond answering, the operator's options (SetOperatorOptions, all off by
// default): why each answer was chosen, a file of the questions it could not
// answer well, per-contact reply limits and a loop guard (what they suppress is
// logged, and not answered), and answers in the form the sender wrote in.
//
// Threading: construct, use and destroy on the main thread, which runs the Qt
// event loop in the product; every handler and timer tick runs there.
// Lifetime: `bot` and `view` must outlive the driver. Destroying it raises
// nothing; call Shutdown first to log off.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "app/brain/bot.h"
#include "app/bot/driver_client.h"
#include "app/bot/driver_timer.h"
#include "app/bot/driver_view.h"
#include "app/bot/main_thread_post.h"
#include "app/bot/missed_questions.h"
#include "app/bot/operator_options.h"
#include "app/bot/reply_backlog.h"
#include "app/bot/reply_limits.h"
#include "icq/codec/clock.h"

namespace pelnor {

// The status the bot logs in with (the extended status "Дома").
inline constexpr std::uint32_t kBotStatus = 0x00005000;
// ConnTimer ticks from a failure to the next login.
inline constexpr std::int32_t kReconnectTickCount = 100;
// The same after the server refused a login for logging in too often: its own
// text asks for ten minutes.
inline constexpr std::int32_t kTooOftenTickCount = 300;

struct DriverOptions {
  std::chrono::milliseconds ConnTick{2000};     // ConnTimer
  std::chrono::milliseconds KeepAlive{30000};   // Timer1
  std::chrono::milliseconds LoginStall{60000};  // a login still pending then has failed
  // The reply limits' tick and the missed questions' date; must outlive the
  // driver. Null: the system's.
  const icq::Clock* Clock = nullptr;
  // Hands the missed-questions file's errors to the main thread as they happen;
  // must outlive the driver. Null: the driver's own, on the Qt event loop.
  MainThreadPost* Post = nullptr;
};

class BotDriver {
 public:
  // Both show the start captions ("ICQTuglin 03.07.2010", "Подключится") and
  // apply the bot's client settings; nothing connects until Button1Click.
  // The product: the real client on sockets (a TicqDriverClient, reachable
  // through Client()), timers on the Qt event loop; needs a QCoreApplication.
  BotDriver(Bot& bot, DriverView& view, DriverOptions options = {});
  // Any client and timers, e.g. a scripted client and manual timers.
  BotDriver(Bot& bot, DriverView& view, std::unique_ptr<DriverClient> client,
            const DriverTimerFactory& timers, DriverOptions options = {});
  BotDriver(const BotDriver&) = delete;
  BotDriver& operator=(const BotDriver&) = delete;
  ~BotDriver();

  // "Подключится": stops a countdown and connects at once (the countdown
  // starts afresh after the next failure), or logs off when logged in. A field
  // that is not a number in its range goes to the view's ShowError; the captions
  // then show the bot offline and a countdown that was running goes on.
  void Button1Click();
  // Logs off a logged-in client; otherwise checks the settings from the view,
  // copies them into the client and starts a login. Throws FieldError (a
  // BotError) for a UIN or port that is not a number in its range, before
  // anything changes.
  void ConnectBot();

  // Timer ticks; tests call them through the timers.
  void ConnTimerTimer();
  void Timer1Timer();
  void LoginWatchTimer();

  // Client events.
  void ICQClient1Login();
  void ICQClient1LogOff();
  void ICQClient1ConnectionFailed();
  void ICQClient1Error(icq::TErrorType Kind, const std::string& ErrorMsg);
  void ICQClient1LoginRefused(std::uint8_t Code, const std::string& Text);
  void ICQClient1ServerDisconnect(std::int32_t Reason, const std::string& Description);
  // Logs the server's rate notice in Russian: a drop, or only a warning.
  void ICQClient1RateNotice(const icq::TRateNotice& Notice);
  // Logs the question line, "UIN text" and the answer, then sends the answer.
  // Never throws: a message that cannot be answered is logged as such; while
  // the brain holds no question, as "Без ответа (в мозгах нет вопросов — ...):
  // UIN text".
  void ICQClient1MessageRecv(const std::string& Msg, const std::string& UIN);
  // As ICQClient1MessageRecv with "UINoffline text" as the middle line; the
  // date of the stored message is not used.
  void ICQClient1OfflineMsgRecv(double DateTime, const std::string& Msg, const std::string& UIN);
  // Grants it, logging nothing; the requester's reason is not used. Never throws:
  // a UIN that is not a number is logged and the request left unanswered.
  void ICQClient1AuthRequest(const std::string& UIN, const std::string& Reason);

  // Closing: logs off, disconnects and stops every timer, so nothing follows;
  // waits for the missed questions queued so far and logs the errors left;
  // logs a line of its own, and no failure.
  void Shutdown();

  // Takes effect from the next message. Throws CannotCreateFile (BotError) when
  // a new missed-questions file cannot be opened for appending; nothing changes
  // then. Limits start afresh when they change.
  void SetOperatorOptions(const OperatorOptions& options);
  const OperatorOptions& Operator() const { return operator_; }
  // Waits until the missed questions queued so far are in the file (tests).
  void FlushMissed();
  // Missed questions that never reached their file in this run, every file
  // counted. Each was logged when it was lost.
  std::size_t MissedLost();

  std::int32_t ReconnectTicks() const { return ReconnectTicks_; }
  // Ticks of the running (or the last) countdown.
  std::int32_t CountdownTicks() const { return countdownTicks_; }
  bool LoginPending() const { return loginPending_; }
  // Logged in now; answers sent since start (for a service manager's status).
  bool Online() const { return online_; }
  std::int64_t AnswersSent() const { return answersSent_; }
  DriverClient& Client() { return *client_; }
  DriverTimer& ConnTimer() { return *ConnTimer_; }
  DriverTimer& Timer1() { return *Timer1_; }
  DriverTimer& LoginWatch() { return *LoginWatch_; }
  DriverTimer& SendTimer() { return *SendTimer_; }
  // Sends the waiting answers the service takes now (SendTimer's tick).
  void SendTimerTimer();
  std::size_t WaitingReplies() const { return backlog_.Size(); }

 private:
  void AssertMainThread() const;
  // The countdown's login; a field error is logged and the countdown goes on.
  void ConnectFromCountdown();
  // After a field error: the captions say offline, a countdown goes on; a login
  // still pending from before keeps its captions.
  void ShowNotConnected(bool counting);
  // The wall-clock time that starts each line the driver writes.
  std::string Stamp() const;
  // A line of the driver's own to the log, after its time.
  void Log(const std::string& line);
  std::string CountdownText() const;
  // The message handlers' steps (a live or a stored message): select, log, show
  // and send; an error is logged instead, and the message stays unanswered.
  void AnswerAndSend(const std::string& Msg, const std::string& UIN, bool offline);
  // True when the limits keep the message unanswered; logs why.
  bool Suppressed(const std::string& Msg, const std::string& UIN, bool offline);
  void RecordIfMissed(const std::string& Msg, const std::string& UIN, int bestScore);
  // Logs the missed-questions file's errors not logged yet.
  void ReportMissedErrors();
  std::string SenderLine(const std::string& Msg, const std::string& UIN, bool offline) const;
  void StopLoginWatch();
  // bot_driver_backlog.cpp: an answer goes now, or waits its turn.
  void SendReply(PendingReply reply);
  void SendNow(const PendingReply& reply);
  void ArmSendTimer();
  // The session ended: what waits is kept for the next, but for the answers
  // to stored messages the server will deliver again.
  void KeepWaitingReplies();
  // Closing: what waits is dropped, with a log line.
  void DropWaitingReplies();
  // Logs the backlog's size when it is a new highest mark.
  void LogBacklogSize();
  // After answers left the backlog: forgets the marks once it is empty.
  void NoteBacklogEmptied();

  const std::thread::id owner_ = std::this_thread::get_id();
  Bot& bot_;
  DriverView& view_;
  std::unique_ptr<DriverTimer> ConnTimer_;
  std::unique_ptr<DriverTimer> Timer1_;
  std::unique_ptr<DriverTimer> LoginWatch_;
  std::unique_ptr<DriverTimer> SendTimer_;
  ReplyBacklog backlog_;
  // The highest backlog size logged since it was last empty.
  std::size_t backlogLogged_ = 0;
  // Logins so far; the one whose session is open, if any.
  std::uint64_t session_ = 0;
  bool sessionOpen_ = false;
  std::int32_t ReconnectTicks_ = 0;
  std::int32_t countdownTicks_ = kReconnectTickCount;
  bool loginPending_ = false;
  // What the failure being reported means for the next attempt.
  enum class Refusal { kNone, kBadPassword, kTooOften };
  Refusal refusal_ = Refusal::kNone;
  std::string refusalText_;
  bool online_ = false;
  std::int64_t answersSent_ = 0;
  bool loggingOff_ = false;
  bool shuttingDown_ = false;
  // Kept between connects, as the client keeps its properties: a connect
  // without a proxy leaves the proxy host, port and user as they were.
  ClientLoginSettings settings_;
  const icq::Clock& clock_;
  OperatorOptions operator_;
  ReplyLimits limits_;
  // Before the file: its writing thread posts here until it is joined.
  std::unique_ptr<MainThreadPost> ownPost_;
  MainThreadPost* post_ = nullptr;
  std::unique_ptr<MissedQuestionsFile> missed_;
  std::size_t missedLostBefore_ = 0;  // by files no longer in use
  std::unique_ptr<DriverClient> client_;
};

}  // namespace pelnor
