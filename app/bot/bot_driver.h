#pragma once
// BotDriver: joins the bot (its brain and reply selection) to the ICQ client,
// for the window and for the headless mode, which each own one and show what it
// shows through their DriverView. Its members are the window's handlers under
// their own names; each hands the work to the part whose job it is:
//   ConnectionKeeper  login, keep-alive, login watch, countdown and refusals;
//   MessageHandler    answers from the brain, authorization requests, and the
//                     operator's options (limits, loop guard, missed questions);
//   ReplySender       answers paced by the service's rate class, and the
//                     backlog of those that wait.
// After every completed login it asks once for the messages stored while the
// bot was offline. What a service manager reads (Online, AnswersSent) comes
// from the keeper and the sender.
//
// Threading: construct, use and destroy on the main thread, which runs the Qt
// event loop in the product; every handler and timer tick runs there.
// Lifetime: `brain` and `view` must outlive the driver. Destroying it raises
// nothing; call Shutdown first to log off.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "app/bot/connection_keeper.h"
#include "app/bot/driver_client.h"
#include "app/bot/driver_log.h"
#include "app/bot/driver_timer.h"
#include "app/bot/driver_view.h"
#include "app/bot/main_thread_check.h"
#include "app/bot/main_thread_post.h"
#include "app/bot/message_handler.h"
#include "app/bot/operator_options.h"
#include "app/bot/rate_notice_log.h"
#include "app/bot/reply_sender.h"
#include "app/brain/brain_in_use.h"
#include "icq/codec/clock.h"

namespace pelnor {

struct DriverOptions {
  std::chrono::milliseconds ConnTick{2000};     // ConnTimer
  std::chrono::milliseconds KeepAlive{30000};   // Timer1
  std::chrono::milliseconds LoginStall{60000};  // a login still pending then has failed
  // A class without a rate notice for this long is clear again: the warnings
  // counted meanwhile are told then.
  std::chrono::milliseconds RateQuiet{60000};
  // Names the account locks that keep a second bot here off the account
  // (AccountLock); empty: no lock. The product's constructor uses "pelnor".
  std::string AccountLockPrefix;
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
  BotDriver(BrainInUse& brain, DriverView& view, DriverOptions options = {});
  // Any client and timers, e.g. a scripted client and manual timers.
  BotDriver(BrainInUse& brain, DriverView& view, std::unique_ptr<DriverClient> client,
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
  // Logs the server's rate notice in Russian: every drop, and the first warning
  // of a crowd (the rest counted, and told when the class is clear again).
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
  const OperatorOptions& Operator() const { return handler_.Options(); }
  // Waits until the missed questions queued so far are in the file (tests).
  void FlushMissed();
  // Missed questions that never reached their file in this run, every file
  // counted. Each was logged when it was lost.
  std::size_t MissedLost();

  std::int32_t ReconnectTicks() const { return keeper_.ReconnectTicks(); }
  // Ticks of the running (or the last) countdown.
  std::int32_t CountdownTicks() const { return keeper_.CountdownTicks(); }
  bool LoginPending() const { return keeper_.LoginPending(); }
  // Logged in now; answers sent since start (for a service manager's status).
  bool Online() const { return keeper_.Online(); }
  std::int64_t AnswersSent() const { return sender_.AnswersSent(); }
  DriverClient& Client() { return *client_; }
  DriverTimer& ConnTimer() { return keeper_.ConnTimer(); }
  DriverTimer& Timer1() { return keeper_.Timer1(); }
  DriverTimer& LoginWatch() { return keeper_.LoginWatch(); }
  DriverTimer& SendTimer() { return sender_.SendTimer(); }
  // Sends the waiting answers the service takes now (SendTimer's tick).
  void SendTimerTimer();
  std::size_t WaitingReplies() const { return sender_.Waiting(); }

 private:
  const MainThreadCheck onMainThread_;
  DriverView& view_;
  const icq::Clock& clock_;
  DriverLog log_;
  RateNoticeLog rateNotices_;
  ConnectionKeeper keeper_;
  ReplySender sender_;
  MessageHandler handler_;
  // Last, so that it goes first: its events name the parts above.
  std::unique_ptr<DriverClient> client_;
};

}  // namespace pelnor
