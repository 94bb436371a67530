// The bot driver's answers that wait for the service's rate class.
#include <algorithm>
#include <string>

#include "app/core/bot_driver.h"
#include "icq/codec/codepage.h"

namespace pelnor {
namespace {

std::string Text(const char* utf8) {
  return icq::codepage::fromUtf8(utf8);
}

// The log tells of the backlog when it starts and at every tenth answer more.
constexpr std::size_t kLogEvery = 10;

}  // namespace

void BotDriver::SendNow(const PendingReply& reply) {
  if (reply.form != icq::MF_8BIT) {
    client_->SendICQMessageInForm(reply.uin, reply.text, reply.form);
  } else {
    client_->SendICQMessage(reply.uin, reply.text);
  }
  ++answersSent_;
}

void BotDriver::SendReply(PendingReply reply) {
  if (backlog_.Empty() && client_->MessageSendDelay() == 0) {
    SendNow(reply);
    return;
  }
  const std::string uin = reply.uinText;
  if (!backlog_.Push(std::move(reply))) {
    Log(Text("Ответ для ") + uin + Text(" не отправлен: ждут уже ") +
        std::to_string(backlog_.Size()) + Text(" ответов"));
    return;
  }
  const std::size_t waiting = backlog_.Size();
  if (waiting == 1) {
    Log(Text("Ответы ждут отправки: 1 (сервер ограничивает частоту сообщений)"));
    ArmSendTimer();
  } else if (waiting % kLogEvery == 0) {
    Log(Text("Ответы ждут отправки: ") + std::to_string(waiting));
  }
}

void BotDriver::ArmSendTimer() {
  // Past the age bound, waiting longer only finds the answers expired; and a
  // timer cannot take every 32-bit delay.
  const std::uint32_t delay = std::min(client_->MessageSendDelay(), ReplyBacklog::kMaxAgeMs);
  SendTimer_->SetEnabled(false);
  SendTimer_->SetInterval(std::chrono::milliseconds(delay == 0 ? 1 : delay));
  SendTimer_->SetEnabled(true);
}

void BotDriver::SendTimerTimer() {
  AssertMainThread();
  SendTimer_->SetEnabled(false);
  for (const PendingReply& old : backlog_.TakeExpired(clock_.TickMs())) {
    Log(Text("Ответ для ") + old.uinText + Text(" не отправлен: ждал дольше ") +
        std::to_string(ReplyBacklog::kMaxAgeMs / 1000) + Text(" с"));
  }
  bool sent = false;
  while (!backlog_.Empty() && client_->LoggedIn() && client_->MessageSendDelay() == 0) {
    const PendingReply reply = backlog_.Front();
    backlog_.Pop();
    SendNow(reply);
    sent = true;
  }
  if (backlog_.Empty()) {
    if (sent) Log(Text("Все ждавшие ответы отправлены"));
    return;
  }
  ArmSendTimer();
}

void BotDriver::DropWaitingReplies() {
  SendTimer_->SetEnabled(false);
  const std::size_t dropped = backlog_.TakeAll().size();
  if (dropped == 0) return;
  Log(Text("Связь прервалась: не отправлено ждавших ответов: ") + std::to_string(dropped));
}

}  // namespace pelnor
