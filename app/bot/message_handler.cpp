#include "app/bot/message_handler.h"

#include <cstdint>
#include <exception>
#include <utility>

#include "app/core/bot_error.h"
#include "app/core/network_uin.h"
#include "app/core/ru_text.h"

namespace pelnor {
namespace {

// "UIN text", or "UINoffline text" for a stored message: how the log names a
// message, answered or not.
std::string SenderLine(const std::string& uin, const std::string& text, bool offline) {
  return uin + (offline ? "offline " : " ") + text;
}

}  // namespace

MessageHandler::MessageHandler(BrainInUse& brain, BotEvents& events, DriverClient& client,
                               ReplySender& sender, DriverLog& log, const icq::Clock& clock,
                               MainThreadPost* post)
    : brain_(brain),
      events_(events),
      client_(client),
      sender_(sender),
      log_(log),
      clock_(clock),
      post_(post) {}

void MessageHandler::Unanswered(MessageOutcome& outcome, NoReplyCause cause, std::string reason) {
  log_.Line(reason);
  outcome.reason = std::move(reason);
  outcome.cause = cause;
  events_.MessageHandled(outcome);
}

void MessageHandler::Answer(const std::string& Msg, const std::string& UIN, bool offline) {
  // Everything the handler does stays here: an error must neither reach the
  // connection that delivered the message nor stop the bot.
  MessageOutcome outcome;
  outcome.uin = UIN;
  outcome.text = Msg;
  outcome.offline = offline;
  bool selecting = false;
  try {
    const std::uint32_t uin = NetworkUin(UIN);
    const icq::TMessageForm form = offline ? icq::MF_8BIT : client_.IncomingMessageForm();
    NoReplyCause cause = NoReplyCause::None;
    std::string held = Suppressed(Msg, UIN, offline, cause);
    if (!held.empty()) return Unanswered(outcome, cause, std::move(held));
    if (!brain_.CanAnswer()) {
      RecordIfMissed(Msg, UIN, 0);
      return Unanswered(outcome, NoReplyCause::EmptyBrain,
                        Text("Без ответа (") + brain_.EmptyBrainText() + "): " +
                            SenderLine(UIN, Msg, offline));
    }
    selecting = true;
    const pelnor::Answer answer = brain_.Respond(Msg);
    selecting = false;
    log_.Exchange(answer.questionLine);
    log_.Exchange(SenderLine(UIN, Msg, offline));
    outcome.answer = answer;
    if (!answer.reply) {
      RecordIfMissed(Msg, UIN, 0);
      return Unanswered(outcome, NoReplyCause::NoAnswerLine,
                        Text("Сообщение от ") + UIN + Text(" осталось без ответа: ") +
                            brain_.NoAnswerText(answer));
    }
    // The line as the brain holds it, marker and all.
    log_.Exchange(brain_.brain().Get(answer.at.answer));
    PendingReply reply;
    reply.uin = uin;
    reply.uinText = UIN;
    reply.text = *answer.reply;
    reply.form = operator_.replyInSenderForm ? form : icq::MF_8BIT;
    reply.queuedAt = clock_.TickMs();
    reply.stored = offline;
    sender_.Send(std::move(reply));
    limits_.Replied(UIN, clock_.TickMs());
    outcome.replied = true;
    // After the reply, so that neither holds it up.
    if (operator_.explain) outcome.explanation = brain_.Explain(answer);
    RecordIfMissed(Msg, UIN, answer.score);
    events_.MessageHandled(outcome);
  } catch (const std::exception& e) {
    if (selecting) RecordIfMissed(Msg, UIN, 0);
    Unanswered(outcome, NoReplyCause::Failed,
               Text("Сообщение от ") + UIN + Text(" осталось без ответа: ") + e.what());
  } catch (...) {
    Unanswered(outcome, NoReplyCause::Failed,
               Text("Сообщение от ") + UIN + Text(" осталось без ответа"));
  }
}

void MessageHandler::GrantAuthorization(const std::string& UIN) {
  // Like a message handler, it lets no error reach the connection that brought it.
  try {
    const std::uint32_t uin = NetworkUin(UIN);
    client_.SendAuthResponse(uin, true, "ok, you added");
  } catch (const std::exception& e) {
    log_.Line(Text("Запрос авторизации от ") + UIN + Text(" остался без ответа: ") + e.what());
  }
}

void MessageHandler::AgeLimits() {
  limits_.Age(clock_.TickMs());
}

std::string MessageHandler::Suppressed(const std::string& Msg, const std::string& UIN,
                                       bool offline, NoReplyCause& cause) {
  const ReplyLimitOptions& o = limits_.Options();
  if (!o.Any()) return {};
  const ReplyLimits::Decision d = limits_.OnMessage(UIN, Msg.size(), clock_.TickMs(), offline);
  if (d.pauseStarted) {
    log_.Line(Text("Защита от петли: ") + UIN + Text(" пишет быстрее человека дольше ") +
              SecondsText(o.loopGuard) + Text(" с, без ответа ") + SecondsText(o.loopPause) +
              Text(" с"));
  }
  switch (d.verdict) {
    case ReplyLimits::Verdict::kAnswer:
      return {};
    case ReplyLimits::Verdict::kRateLimited:
      cause = NoReplyCause::RateLimit;
      return Text("Без ответа (больше ") + std::to_string(o.repliesPerMinute) +
             Text(" ответов в минуту): ") + SenderLine(UIN, Msg, offline);
    case ReplyLimits::Verdict::kLoopGuard:
      cause = NoReplyCause::LoopGuard;
      return Text("Без ответа (защита от петли): ") + SenderLine(UIN, Msg, offline);
  }
  return {};
}

void MessageHandler::RecordIfMissed(const std::string& Msg, const std::string& UIN,
                                    int bestScore) {
  if (!missed_) return;
  if (bestScore < operator_.missedThreshold) missed_->Append(MissedRecord(clock_.Now(), UIN, Msg));
}

void MessageHandler::ReportMissedErrors() {
  onMainThread_();
  if (!missed_) return;
  for (const std::string& error : missed_->TakeErrors()) log_.Line(error);
}

void MessageHandler::SetOptions(const OperatorOptions& options) {
  std::unique_ptr<MissedQuestionsFile> missed;
  const bool newFile = options.missedPath != operator_.missedPath;
  if (newFile && !options.missedPath.empty()) {
    // Errors are met on the writing thread and said on this one, when they happen.
    // A new file takes the brain's encoding, so that its records can be pasted
    // into the brain file.
    missed = std::make_unique<MissedQuestionsFile>(
        options.missedPath, brain_.brain().Encoding(),
        [this] {
          if (post_ != nullptr) post_->Post([this] { ReportMissedErrors(); });
        });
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
  operator_ = options;
}

void MessageHandler::FlushMissed() {
  if (missed_) missed_->Flush();
}

void MessageHandler::FinishMissed() {
  if (missed_) {
    missed_->Flush();
    ReportMissedErrors();
  }
}

std::size_t MessageHandler::MissedLost() {
  return missedLostBefore_ + (missed_ ? missed_->Lost() : 0);
}

}  // namespace pelnor
