#pragma once
// ReplyBacklog: the bot's answers that wait for the service's rate class, in
// the order they were made, across lost connections. Bounded in count
// (kMaxWaiting: a newer answer finds it full and is refused) and in age (an
// answer waiting longer than kMaxAgeMs is taken out by TakeExpired instead of
// going minutes late).
//
// Pure logic on a tick count (ms, wrapping at 2^32); one thread.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "icq/client/message_form.h"

namespace pelnor {

struct PendingReply {
  std::uint32_t uin = 0;
  std::string uinText;  // as the sender's message named it, for the log
  std::string text;
  icq::TMessageForm form = icq::MF_8BIT;
  std::uint32_t queuedAt = 0;
  // An answer to a stored message, and the session that delivered the message.
  bool stored = false;
  std::uint64_t session = 0;
  // The bot's own UIN in that session: the account the message was sent to,
  // and the only one the answer may leave from.
  std::uint32_t account = 0;
};

class ReplyBacklog {
 public:
  static constexpr std::size_t kMaxWaiting = 500;
  // Long enough for a crowd or a login's stored messages at today's limits
  // (about seventy answers: seven at once, then one every four seconds), short
  // enough that nobody gets an answer a quarter of an hour late.
  static constexpr std::uint32_t kMaxAgeMs = 300000;

  // False (nothing kept) when kMaxWaiting answers wait already.
  bool Push(PendingReply reply);
  bool Empty() const { return waiting_.empty(); }
  std::size_t Size() const { return waiting_.size(); }
  const PendingReply& Front() const { return waiting_.front(); }
  void Pop() { waiting_.pop_front(); }
  // The answers older than kMaxAgeMs at `now`, oldest first, taken out.
  std::vector<PendingReply> TakeExpired(std::uint32_t now);
  // Everything, taken out.
  std::vector<PendingReply> TakeAll();
  // The answers to stored messages of that session, taken out; the others
  // keep their order.
  std::vector<PendingReply> TakeStoredOf(std::uint64_t session);
  // The answers received by any account but `account`, taken out; the others
  // keep their order.
  std::vector<PendingReply> TakeNotFor(std::uint32_t account);

 private:
  std::vector<PendingReply> TakeIf(const std::function<bool(const PendingReply&)>& take);

  std::deque<PendingReply> waiting_;
};

}  // namespace pelnor
