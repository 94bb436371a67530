/*
 * Keeps the pending replies in a deque in the order they were pushed. Push refuses a reply once
 * kMaxWaiting are held, and the Take methods move matching replies out to the caller.
 */
#include "app/bot/reply_backlog.h"

#include <utility>

namespace pelnor {

bool ReplyBacklog::Push(PendingReply reply) {
  // When full, the newest reply is refused and the waiting ones keep their place.
  if (waiting_.size() >= kMaxWaiting) return false;
  waiting_.push_back(std::move(reply));
  return true;
}

std::vector<PendingReply> ReplyBacklog::TakeExpired(std::uint32_t now) {
  std::vector<PendingReply> out;
  // Oldest first: the first one young enough ends the search.
  while (!waiting_.empty() && now - waiting_.front().queuedAt > kMaxAgeMs) {
    out.push_back(std::move(waiting_.front()));
    waiting_.pop_front();
  }
  return out;
}

std::vector<PendingReply> ReplyBacklog::TakeAll() {
  std::vector<PendingReply> out(std::make_move_iterator(waiting_.begin()),
                                std::make_move_iterator(waiting_.end()));
  waiting_.clear();
  return out;
}

std::vector<PendingReply> ReplyBacklog::TakeIf(
    const std::function<bool(const PendingReply&)>& take) {
  std::vector<PendingReply> out;
  std::deque<PendingReply> kept;
  // Moves every reply out into one of two deques, and both keep the original order.
  for (PendingReply& reply : waiting_) {
    if (take(reply)) {
      out.push_back(std::move(reply));
    } else {
      kept.push_back(std::move(reply));
    }
  }
  waiting_ = std::move(kept);
  return out;
}

std::vector<PendingReply> ReplyBacklog::TakeStoredOf(std::uint64_t session) {
  return TakeIf([session](const PendingReply& r) { return r.stored && r.session == session; });
}

std::vector<PendingReply> ReplyBacklog::TakeNotFor(std::uint32_t account) {
  return TakeIf([account](const PendingReply& r) { return r.account != account; });
}

}  // namespace pelnor
