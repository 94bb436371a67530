#pragma once
// BotDriver: joins the bot (its brain and reply selection) to the ICQ client,
// for the window and for the headless mode, which each own one, hear what
// happens through its events (BotEvents) and give it the connection settings
// at every connect. It composes the parts and wires each client event and
// timer straight to the part whose job it is:
//   ConnectionKeeper  login, keep-alive, login watch, countdown and refusals;
//   MessageHandler    answers from the brain, authorization requests, and the
//                     operator's options (limits, loop guard, missed questions);
//   ReplySender       answers paced by the service's rate class, and the
//                     backlog of those that wait;
//   RateNoticeLog     the server's rate notices in the log.
// It keeps only the sequences that involve more than one part: a completed
// login (the sender's new session, then once the messages stored while the bot
// was offline), a session's end, Timer1's tick, a rate notice (none while
// closing) and the shutdown. What a service manager reads (Online,
// AnswersSent) comes from the keeper and the sender.
//
// Threading: construct, use and destroy on the main thread, which runs the Qt
// event loop in the product; every client event and timer tick runs there.
// Lifetime: `brain` and `events` must outlive the driver. Destroying it raises
// nothing; call Shutdown first to log off.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "app/bot/bot_events.h"
#include "app/bot/connection_keeper.h"
#include "app/bot/driver_client.h"
#include "app/bot/driver_log.h"
#include "app/bot/driver_timer.h"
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
  // (AccountLock); empty: no lock. The product's driver uses "pelnor".
  std::string AccountLockPrefix;
  // The reply limits' tick and the missed questions' date; must outlive the
  // driver. Null: the system's.
  const icq::Clock* Clock = nullptr;
  // Hands the missed-questions file's errors to the main thread as they happen;
  // must outlive the driver. Null: they are said at the next change of the
  // file and at the shutdown (the product's driver always gives one).
  MainThreadPost* Post = nullptr;
};

class BotDriver {
 public:
  // Reports the Start state and applies the bot's client settings; nothing
  // connects until ToggleConnection. Any client and timers: the product's own
  // (ProductDriver, app/qt), or a scripted client and manual timers.
  BotDriver(BrainInUse& brain, BotEvents& events, ConnectionFieldsSource fields,
            std::unique_ptr<DriverClient> client, const DriverTimerFactory& timers,
            DriverOptions options = {});
  BotDriver(const BotDriver&) = delete;
  BotDriver& operator=(const BotDriver&) = delete;
  ~BotDriver();

  // The operator's button: stops a countdown and connects at once (the
  // countdown starts afresh after the next failure), or logs off when logged
  // in. Throws FieldError for a field that is not a number in its range, once
  // the state is Offline, or a countdown that was running goes on.
  void ToggleConnection();
  // Logs off a logged-in client; otherwise checks the settings from `fields`,
  // copies them into the client and starts a login. Throws FieldError (a
  // BotError) for a UIN or port that is not a number in its range, before
  // anything changes.
  void Connect();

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
  std::size_t WaitingReplies() const { return sender_.Waiting(); }

 private:
  // The sequences.
  void LoggedIn();
  // The rate notices and the sender learn of it first: the keeper's state
  // follows, which a view may act on.
  void SessionEnded(void (ConnectionKeeper::*then)());
  void KeepAliveTick();
  void LoginWatchTick();
  void RateNotice(const icq::TRateNotice& notice);
  // A client event's or a timer's handler, after the thread check.
  template <class Handler>
  auto OnMainThread(Handler handler) {
    return [this, handler](auto&&... args) {
      onMainThread_();
      handler(std::forward<decltype(args)>(args)...);
    };
  }

  const MainThreadCheck onMainThread_;
  BotEvents& events_;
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
