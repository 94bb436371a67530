/*
 * Sends the bot's answers at once when nothing waits and the client reports no send delay;
 * otherwise it queues them in a ReplyBacklog and drains them on the send timer's tick. Send stamps
 * each answer with the current session and account. SessionOpened, SessionEnded and DropAll use
 * those stamps to drop answers by account, by session, or all at once. Every path that takes
 * answers out calls NoteBacklogEmptied and then TellBacklog, so the log's high mark resets only
 * once the backlog is empty. BacklogChanged fires only when the size differs from the one last
 * told.
 */
#include "app/bot/reply_sender.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <utility>

#include "app/core/ru_text.h"

namespace pelnor {

namespace {

// The log tells of the backlog when it starts and at every tenth answer more.
constexpr std::size_t kLogEvery = 10;

}  // namespace

ReplySender::ReplySender(DriverClient& client, DriverLog& log, BotEvents& events,
                         std::unique_ptr<DriverTimer> sendTimer, const icq::Clock& clock)
    : client_(client),
      log_(log),
      events_(events),
      sendTimer_(std::move(sendTimer)),
      clock_(clock) {
  // The timer only runs once ArmSendTimer turns it on.
  sendTimer_->SetEnabled(false);
}

void ReplySender::SendNow(const PendingReply& reply) {
  // MF_8BIT answers use the plain send call; every other form goes through the form-taking call.
  if (reply.form != icq::MF_8BIT) {
    client_.SendICQMessageInForm(reply.uin, reply.text, reply.form);
  } else {
    client_.SendICQMessage(reply.uin, reply.text);
  }
  ++answersSent_;
}

void ReplySender::Send(PendingReply reply) {
  // The stamps let SessionEnded pick this session's stored-message answers and SessionOpened drop
  // answers from another account.
  reply.session = session_;
  reply.account = account_;
  // A direct send happens only when nothing waits, so a new answer never overtakes older ones.
  if (backlog_.Empty() && client_.MessageSendDelay() == 0) {
    SendNow(reply);
    return;
  }
  // Copied because `reply` is moved into the backlog, and the failure log still needs the UIN.
  const std::string uin = reply.uinText;
  if (!backlog_.Push(std::move(reply))) {
    log_.Line(Text("Ответ для ") + uin + Text(" не отправлен: ждут уже ") +
              std::to_string(backlog_.Size()) + Text(" ответов"));
    return;
  }
  LogBacklogSize();
  TellBacklog();
  // Only the push that makes the backlog non-empty arms the timer; later pushes leave the interval
  // already running.
  if (backlog_.Size() == 1) ArmSendTimer();
}

void ReplySender::TellBacklog() {
  // Repeated calls with an unchanged size raise no event.
  if (backlog_.Size() == told_) return;
  told_ = backlog_.Size();
  events_.BacklogChanged(told_);
}

void ReplySender::LogBacklogSize() {
  // A backlog that hovers around a mark is told once, not at each recrossing.
  const std::size_t waiting = backlog_.Size();
  // For example, sizes 1 through 10 log at 1 and at 10; falling to 9 and rising to 10 again logs
  // nothing, since 10 is not above the mark.
  if (waiting <= backlogLogged_) return;
  if (waiting == 1) {
    log_.Line(Text("Ответы ждут отправки: 1 (сервер ограничивает частоту сообщений)"));
  } else if (waiting % kLogEvery == 0) {
    log_.Line(Text("Ответы ждут отправки: ") + std::to_string(waiting));
  } else {
    return;
  }
  backlogLogged_ = waiting;
}

void ReplySender::NoteBacklogEmptied() {
  // A partial drain keeps the mark, so only an empty backlog lets size 1 be logged again.
  if (backlog_.Empty()) backlogLogged_ = 0;
}

void ReplySender::ArmSendTimer() {
  // Past the age bound, waiting longer only finds the answers expired; and a
  // timer cannot take every 32-bit delay.
  const std::uint32_t delay = std::min(client_.MessageSendDelay(), ReplyBacklog::kMaxAgeMs);
  sendTimer_->SetEnabled(false);
  // A zero delay becomes 1 ms, so the tick still comes.
  sendTimer_->SetInterval(std::chrono::milliseconds(delay == 0 ? 1 : delay));
  sendTimer_->SetEnabled(true);
}

void ReplySender::SendTimerTimer() {
  // Each tick turns the timer off first; only the re-arm at the end starts it again.
  sendTimer_->SetEnabled(false);
  // Expired answers are removed before any send, so none of them goes out late.
  for (const PendingReply& old : backlog_.TakeExpired(clock_.TickMs())) {
    log_.Line(Text("Ответ для ") + old.uinText + Text(" не отправлен: ждал дольше ") +
              std::to_string(ReplyBacklog::kMaxAgeMs / 1000) + Text(" с"));
  }
  // Offline, what waits waits for the login, which starts the timer again.
  if (!client_.LoggedIn()) {
    // Dropping expired answers may have emptied the backlog even while offline.
    NoteBacklogEmptied();
    TellBacklog();
    return;
  }
  bool sent = false;
  // The delay is checked again before each send, because a send may raise it; draining stops at
  // the first non-zero delay.
  while (!backlog_.Empty() && client_.LoggedIn() && client_.MessageSendDelay() == 0) {
    // Copied before Pop removes the front element.
    const PendingReply reply = backlog_.Front();
    backlog_.Pop();
    SendNow(reply);
    sent = true;
  }
  if (backlog_.Empty()) {
    if (sent) log_.Line(Text("Все ждавшие ответы отправлены"));
    NoteBacklogEmptied();
    TellBacklog();
    return;
  }
  TellBacklog();
  if (client_.LoggedIn()) ArmSendTimer();
}

void ReplySender::SessionOpened(std::uint32_t account) {
  // Each login gets a higher number than any before, so answers stamped under an earlier session
  // differ from new ones.
  ++session_;
  sessionOpen_ = true;
  if (account != account_) {
    const std::size_t dropped = backlog_.TakeNotFor(account).size();
    if (dropped > 0) {
      log_.Line(Text("Вход под другим UIN (") + std::to_string(account) +
                Text("): ответы, ждавшие отправки от UIN ") + std::to_string(account_) +
                Text(", не отправлены: ") + std::to_string(dropped));
    }
    NoteBacklogEmptied();
    TellBacklog();
  }
  // Set after the comparison, which needs the previous account for its log line.
  account_ = account;
}

void ReplySender::SendWaiting() {
  if (!backlog_.Empty()) ArmSendTimer();
}

void ReplySender::SessionEnded(bool closing) {
  sendTimer_->SetEnabled(false);
  // The timer stops in every case; a repeated end, or one while closing, changes nothing else.
  if (!sessionOpen_ || closing) return;
  sessionOpen_ = false;
  if (!client_.OfflineMessagesDeleted()) {
    // The server delivers this session's stored messages again after the next
    // login: their answers go then, not twice.
    const std::size_t again = backlog_.TakeStoredOf(session_).size();
    if (again > 0) {
      log_.Line(Text("Ответы на сохранённые сообщения не отправлены: ") + std::to_string(again) +
                Text("; сервер доставит эти сообщения снова после входа"));
    }
  }
  NoteBacklogEmptied();
  TellBacklog();
  if (backlog_.Empty()) return;
  log_.Line(Text("Не в сети: ответов ждут отправки: ") + std::to_string(backlog_.Size()) +
            Text("; они уйдут первыми после входа"));
}

void ReplySender::DropAll() {
  sendTimer_->SetEnabled(false);
  const std::size_t dropped = backlog_.TakeAll().size();
  NoteBacklogEmptied();
  TellBacklog();
  if (dropped == 0) return;
  log_.Line(Text("Бот остановлен: не отправлено ждавших ответов: ") + std::to_string(dropped));
}

}  // namespace pelnor
