/*
 * Sits between the client and one connection: Send decides for each FLAP whether it leaves now,
 * waits in the queue or is dropped, and Release, called by the timer that arm_ schedules, sends
 * queued heads while their class's wait is zero. Emit is the one way out to the sink; it restamps
 * the sequence number and charges the class at that moment. Flush drains the queue within a time
 * bound using wait_ instead of the timer, then Reset clears the queue, the classes and the
 * sequence counter together. SetRates and ChangeRate rearm the timer because they change how long
 * the head must wait.
 */
#include "icq/client/send_pacer.h"

#include <algorithm>

namespace icq {
namespace {

constexpr std::size_t kFlapHeader = 6;
constexpr std::size_t kSnacHeader = 10;

std::uint16_t Be16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] << 8 | p[1]);
}

}  // namespace

TSendPacer::TSendPacer(const Clock& clock, TSink sink, TArm arm, TDisarm disarm, TWait wait)
    : clock_(&clock),
      sink_(std::move(sink)),
      arm_(std::move(arm)),
      disarm_(std::move(disarm)),
      wait_(std::move(wait)) {}

bool TSendPacer::Emit(std::string& Bytes, const std::optional<std::uint16_t>& Class) {
  auto* data = reinterpret_cast<std::uint8_t*>(Bytes.data());
  // The first packet out after construction or Reset seeds the counter with its own sequence
  // number; e.g. one built with 0x1234 leaves unchanged, and the next is stamped 0x1235 whatever
  // it was built with. The counter wraps at 16 bits.
  if (!nextSeq_) nextSeq_ = Be16(data + 2);
  data[2] = static_cast<std::uint8_t>(*nextSeq_ >> 8);
  data[3] = static_cast<std::uint8_t>(*nextSeq_);
  ++*nextSeq_;
  // The class is charged when the packet leaves, not when Send gets it, so a queued packet counts
  // only once it is really sent.
  if (Class) classes_.Sent(*Class, clock_->TickMs());
  // A copy: the sink may destroy this pacer.
  const TSink sink = sink_;
  return sink(data, Bytes.size());
}

TSendPacer::TResult TSendPacer::Send(const std::uint8_t* Data, std::size_t Length) {
  if (Length < kFlapHeader) return TResult::Dropped;
  std::string bytes(reinterpret_cast<const char*>(Data), Length);
  std::optional<std::uint16_t> cls;
  const bool snac = Data[1] == 2 && Length >= kFlapHeader + kSnacHeader;
  if (snac) cls = classes_.ClassOf(Be16(Data + 6), Be16(Data + 8));
  if (!snac && Data[1] != 2) {
    // Login, goodbye and keep-alive go at once, whatever waits.
    return Emit(bytes, std::nullopt) ? TResult::Sent : TResult::Stopped;
  }
  // A packet goes at once only when nothing waits, so a class that is free now never lets a later
  // SNAC pass an earlier one.
  if (queue_.empty() && (!cls || classes_.WaitMs(*cls, clock_->TickMs()) == 0)) {
    return Emit(bytes, cls) ? TResult::Sent : TResult::Stopped;
  }
  if (queue_.size() >= kMaxQueued) {
    if (OnOverflow) OnOverflow(snac ? Be16(Data + 6) : 0, snac ? Be16(Data + 8) : 0);
    return TResult::Dropped;
  }
  queue_.push_back({std::move(bytes), cls});
  // Only the first queued item arms the timer; later items wait behind it, and Release rearms for
  // each new head.
  if (queue_.size() == 1) arm_(HeadWait(clock_->TickMs()));
  return TResult::Queued;
}

std::uint32_t TSendPacer::HeadWait(std::uint32_t now) const {
  if (queue_.empty() || !queue_.front().Class) return 0;
  return classes_.WaitMs(*queue_.front().Class, now);
}

bool TSendPacer::Release() {
  while (!queue_.empty()) {
    const std::uint32_t wait = HeadWait(clock_->TickMs());
    if (wait > 0) {
      arm_(wait);
      return true;
    }
    TItem item = std::move(queue_.front());
    queue_.pop_front();
    if (!Emit(item.Bytes, item.Class)) return false;
  }
  disarm_();
  return true;
}

std::size_t TSendPacer::Flush(std::uint32_t BoundMs) {
  const std::uint32_t start = clock_->TickMs();
  while (!queue_.empty()) {
    const std::uint32_t now = clock_->TickMs();
    const std::uint32_t spent = now - start;
    const std::uint32_t wait = HeadWait(now);
    if (wait > 0) {
      // Stops once the head's wait would run past the bound; e.g. with BoundMs 500, 300 ms spent
      // and a wait of 250, only 200 remain, so the loop ends and the rest is forgotten.
      if (spent >= BoundMs || wait > BoundMs - spent) break;
      wait_(wait);
      continue;
    }
    TItem item = std::move(queue_.front());
    queue_.pop_front();
    if (!Emit(item.Bytes, item.Class)) return 0;
  }
  return Reset();
}

std::size_t TSendPacer::Reset() {
  const std::size_t forgotten = queue_.size();
  queue_.clear();
  classes_ = TRateClasses();
  nextSeq_.reset();
  disarm_();
  return forgotten;
}

void TSendPacer::SetRates(const TRateInfo& Info) {
  classes_.Reset(Info, clock_->TickMs());
  if (!queue_.empty()) arm_(HeadWait(clock_->TickMs()));
}

bool TSendPacer::ChangeRate(const TRateChange& Change) {
  const bool limit = classes_.Update(Change, clock_->TickMs());
  if (!queue_.empty()) arm_(HeadWait(clock_->TickMs()));
  return limit;
}

std::uint32_t TSendPacer::DelayFor(std::uint16_t Family, std::uint16_t Subtype) const {
  const std::uint32_t now = clock_->TickMs();
  // While anything is queued a new SNAC would go behind it, so at least 1 ms is reported even when
  // the head could leave now.
  if (!queue_.empty()) return std::max<std::uint32_t>(HeadWait(now), 1);
  const std::optional<std::uint16_t> cls = classes_.ClassOf(Family, Subtype);
  return cls ? classes_.WaitMs(*cls, now) : 0;
}

}  // namespace icq
