#pragma once
// ReplySender: sends the bot's answers as fast as the service's rate class
// allows. An answer that cannot go yet waits in order (ReplyBacklog) for
// SendTimer; the log says when answers start to wait, each new highest count
// (by tens) since the backlog last emptied, when it empties, and each answer
// dropped and why: too old, too many waiting, a stored message the server will
// deliver again, the bot stopping, or a login under another UIN (an answer
// leaves only from the account its message was sent to). A lost session keeps
// what waits for the next.
//
// Every change of the backlog's size is a BacklogChanged event, once the
// change is done.
//
// Threading: the main thread, as the driver, which calls it from its handlers.
// Owns the backlog, SendTimer, the count of sessions and of answers sent; the
// client, the log and the events must outlive it.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "app/bot/bot_events.h"
#include "app/bot/driver_client.h"
#include "app/bot/driver_log.h"
#include "app/bot/driver_timer.h"
#include "app/bot/reply_backlog.h"
#include "icq/codec/clock.h"

namespace pelnor {

class ReplySender {
 public:
  // `sendTimer` starts off; its ticks go where the owner sets them.
  ReplySender(DriverClient& client, DriverLog& log, BotEvents& events,
              std::unique_ptr<DriverTimer> sendTimer, const icq::Clock& clock);
  ReplySender(const ReplySender&) = delete;
  ReplySender& operator=(const ReplySender&) = delete;

  // Sends the answer now, or keeps it for SendTimer; it belongs to the session
  // open now.
  void Send(PendingReply reply);
  // SendTimer's tick: drops what waited too long, then sends what the service
  // takes now.
  void SendTimerTimer();
  // A login completed under `account` (the bot's UIN): a new session. Answers
  // still waiting from another account are dropped first, with a log line:
  // their messages were sent to that account, not to this one.
  void SessionOpened(std::uint32_t account);
  // After a login: the answers kept from the last session go first.
  void SendWaiting();
  // The session ended: what waits is kept for the next, but for the answers
  // to stored messages the server will deliver again; nothing while `closing`.
  void SessionEnded(bool closing);
  // Closing: what waits is dropped, with a log line.
  void DropAll();

  std::size_t Waiting() const { return backlog_.Size(); }
  std::int64_t AnswersSent() const { return answersSent_; }
  DriverTimer& SendTimer() { return *sendTimer_; }

 private:
  void SendNow(const PendingReply& reply);
  void ArmSendTimer();
  // Logs the backlog's size when it is a new highest mark.
  void LogBacklogSize();
  // After answers left the backlog: forgets the marks once it is empty.
  void NoteBacklogEmptied();
  // BacklogChanged, when the size differs from the one told last.
  void TellBacklog();

  DriverClient& client_;
  DriverLog& log_;
  BotEvents& events_;
  std::unique_ptr<DriverTimer> sendTimer_;
  const icq::Clock& clock_;
  ReplyBacklog backlog_;
  // The highest backlog size logged since it was last empty.
  std::size_t backlogLogged_ = 0;
  std::size_t told_ = 0;
  // Logins so far; the one whose session is open, if any, and its account.
  std::uint64_t session_ = 0;
  std::uint32_t account_ = 0;
  bool sessionOpen_ = false;
  std::int64_t answersSent_ = 0;
};

}  // namespace pelnor
