#pragma once
// TSendPacer: the queue in front of one server connection that keeps the
// server's rate classes. Every FLAP of the connection passes through it:
// - channel 2 (SNACs) leaves in the order it came, each as soon as its class
//   allows (TRateClasses), later ones waiting behind it;
// - channels 1, 4 and 5 (login, goodbye, keep-alive) are never held.
// A connection whose server announced no classes is not paced at all.
//
// The FLAP sequence numbers are stamped again as packets leave, so that the
// server sees them rising even when a keep-alive overtakes waiting SNACs;
// while nothing waits they are exactly the ones the packets were built with.
//
// The queue is bounded (kMaxQueued packets); a packet that finds it full is
// not sent, and OnOverflow tells of it.
//
// Threading: one thread (the client's). The sink may destroy the pacer (its
// owner) or reset it: it answers false then, and the pacer touches nothing
// further. Arm is asked to call Release after the given delay, replacing any
// earlier request; Disarm cancels it.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "icq/client/rate_classes.h"
#include "icq/codec/clock.h"

namespace icq {

class TSendPacer {
 public:
  // Sends one whole FLAP on the connection; false when the pacer must stop
  // at once (it, or the session, is gone).
  using TSink = std::function<bool(const std::uint8_t* Data, std::size_t Length)>;
  using TArm = std::function<void(std::uint32_t DelayMs)>;
  using TDisarm = std::function<void()>;
  // Blocks for about that long (log-off only); tests pass one that moves a
  // hand-driven clock.
  using TWait = std::function<void(std::uint32_t DelayMs)>;

  static constexpr std::size_t kMaxQueued = 2000;

  TSendPacer(const Clock& clock, TSink sink, TArm arm, TDisarm disarm, TWait wait);
  TSendPacer(const TSendPacer&) = delete;
  TSendPacer& operator=(const TSendPacer&) = delete;

  enum class TResult { Sent, Queued, Dropped, Stopped };
  // Sends or queues one whole FLAP (at least its 6-byte header). Stopped: the
  // sink said stop.
  TResult Send(const std::uint8_t* Data, std::size_t Length);
  // Sends what may go now, then asks to be called again when the next may.
  // False when the sink said stop.
  bool Release();
  // Leaving: sends what is queued as the classes allow, waiting at most
  // `BoundMs` in all, and forgets the rest. Answers how many were forgotten
  // (0 also when the sink said stop).
  std::size_t Flush(std::uint32_t BoundMs);

  // A new connection: no classes, an empty queue, sequence numbers as built.
  // Answers how many queued packets were forgotten.
  std::size_t Reset();
  // The server's announcements.
  void SetRates(const TRateInfo& Info);
  // True when the change shows a real limit (TRateClasses::Update).
  bool ChangeRate(const TRateChange& Change);

  // Another clock and wait, before the connection's classes are known (the
  // clock must outlive the pacer).
  void SetClock(const Clock& clock, TWait wait) {
    clock_ = &clock;
    wait_ = std::move(wait);
  }

  std::size_t Queued() const { return queue_.size(); }
  bool Paced() const { return !classes_.Empty(); }
  // Milliseconds until a new SNAC of that family and subtype would leave if
  // sent now: the head's wait while anything is queued, else its class's.
  std::uint32_t DelayFor(std::uint16_t Family, std::uint16_t Subtype) const;
  const TRateClasses& Classes() const { return classes_; }

  // The queue was full: a packet of that family and subtype was not sent.
  std::function<void(std::uint16_t Family, std::uint16_t Subtype)> OnOverflow;

 private:
  struct TItem {
    std::string Bytes;
    std::optional<std::uint16_t> Class;
  };
  // Restamps and hands one packet to the sink.
  bool Emit(std::string& Bytes, const std::optional<std::uint16_t>& Class);
  std::uint32_t HeadWait(std::uint32_t now) const;

  const Clock* clock_;
  TSink sink_;
  TArm arm_;
  TDisarm disarm_;
  TWait wait_;
  TRateClasses classes_;
  std::deque<TItem> queue_;
  std::optional<std::uint16_t> nextSeq_;
};

}  // namespace icq
