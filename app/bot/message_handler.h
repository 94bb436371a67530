#pragma once
// MessageHandler: answers each message, live or stored, from the brain, logs
// the exchange (the question line, "UIN text", the answer), hands the answer
// to the ReplySender and reports the message to the view (MessageHandled), and
// grants every authorization request.
// It never lets an error out: a message that cannot be answered is logged and
// left unanswered. It applies the operator's options (all off by default): why
// each answer was chosen, the file of the questions it could not answer well,
// per-contact reply limits and a loop guard (what they keep unanswered is
// logged), and answers in the form the sender wrote in.
//
// Threading: the main thread, as the driver; the missed-questions file writes
// on a thread of its own and hands its errors back through the poster. Owns
// the operator's options, the reply limits and the missed-questions file; the
// brain, the events, the client, the sender, the log, the clock and the poster
// must outlive it.

#include <cstddef>
#include <memory>
#include <string>

#include "app/bot/driver_client.h"
#include "app/bot/driver_log.h"
#include "app/bot/main_thread_check.h"
#include "app/bot/main_thread_post.h"
#include "app/bot/missed_questions.h"
#include "app/bot/operator_options.h"
#include "app/bot/reply_limits.h"
#include "app/bot/reply_sender.h"
#include "app/bot/bot_events.h"
#include "app/brain/brain_in_use.h"
#include "icq/codec/clock.h"

namespace pelnor {

class MessageHandler {
 public:
  // `post` null: the missed-questions file's errors are said at the next
  // change of the file and at the end, not as they happen.
  MessageHandler(BrainInUse& brain, BotEvents& events, DriverClient& client,
                 ReplySender& sender, DriverLog& log, const icq::Clock& clock,
                 MainThreadPost* post);
  MessageHandler(const MessageHandler&) = delete;
  MessageHandler& operator=(const MessageHandler&) = delete;

  // Selects, logs and sends, then reports the message with MessageHandled
  // (also one left unanswered, with the reason logged); an error is logged
  // instead, and the message stays unanswered. `offline`: a stored message ("UINoffline text").
  // A UIN that is not a network UIN (network_uin.h) is logged as an unreadable
  // sender; a question without an answer line is logged by name and, like a
  // message the brain could not answer, goes to the missed-questions file.
  void Answer(const std::string& Msg, const std::string& UIN, bool offline);
  // Grants it, logging nothing; a UIN that is not a network UIN is logged and
  // the request left unanswered.
  void GrantAuthorization(const std::string& UIN);
  // Timer1's tick: also while no message comes, so that no remembered time
  // wraps.
  void AgeLimits();

  // Takes effect from the next message. Throws CannotCreateFile when a new
  // missed-questions file cannot be opened; nothing changes then.
  void SetOptions(const OperatorOptions& options);
  const OperatorOptions& Options() const { return operator_; }
  // Waits until the missed questions queued so far are in the file.
  void FlushMissed();
  // Closing: FlushMissed, and the file's errors left are logged.
  void FinishMissed();
  std::size_t MissedLost();

 private:
  // Why the limits keep the message unanswered, as the log says it; empty
  // when they do not. Logs a pause of the loop guard that starts here.
  // The log line of a message held back by a limit, with its kind; empty when
  // it may be answered.
  std::string Suppressed(const std::string& Msg, const std::string& UIN, bool offline,
                         NoReplyCause& cause);
  // Logs the reason and reports the message unanswered.
  void Unanswered(MessageOutcome& outcome, NoReplyCause cause, std::string reason);
  void RecordIfMissed(const std::string& Msg, const std::string& UIN, int bestScore);
  // Logs the missed-questions file's errors not logged yet.
  void ReportMissedErrors();

  const MainThreadCheck onMainThread_;
  BrainInUse& brain_;
  BotEvents& events_;
  DriverClient& client_;
  ReplySender& sender_;
  DriverLog& log_;
  const icq::Clock& clock_;
  OperatorOptions operator_;
  ReplyLimits limits_;
  // Its writing thread posts here until it is joined.
  MainThreadPost* post_ = nullptr;
  std::unique_ptr<MissedQuestionsFile> missed_;
  std::size_t missedLostBefore_ = 0;  // by files no longer in use
};

}  // namespace pelnor
