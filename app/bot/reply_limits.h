#pragma once
// Per-contact limits on the bot's replies, both off by default:
// - at most N replies to one contact within any 60 seconds;
// - a loop guard: a contact whose messages keep coming faster than a person
//   types (less than kTypingPerChar per character, and less than kTypingLeast
//   for any message, after its previous one) for longer than a set time is not
//   answered for a set pause, and the pause goes on while its messages stay
//   that fast. Two bots answering each other stop that way.
// The caller logs what is suppressed; this only decides.
//
// Time is a millisecond tick that may wrap (icq::Clock::TickMs), so tests step
// it by hand. Threading: one thread, the driver's. Memory: contacts not heard
// from for longer than every window and pause are forgotten, every 1,024
// messages and every minute of ticks; the owner calls Age regularly (the driver
// every 30 s) so that this happens while no message comes too, and no time kept
// falls a wrap (49.7 days) behind, where it would look recent again.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <unordered_map>

namespace pelnor {

struct ReplyLimitOptions {
  // Replies to one contact within 60 s; 0: no limit.
  int repliesPerMinute = 0;
  // How long machine-fast messages may go on before the contact is paused; 0: off.
  std::chrono::milliseconds loopGuard{0};
  // How long a paused contact is not answered.
  std::chrono::milliseconds loopPause{std::chrono::minutes(10)};

  bool Any() const { return repliesPerMinute > 0 || loopGuard.count() > 0; }
  bool operator==(const ReplyLimitOptions&) const = default;
};

// The fastest a person is taken to type.
inline constexpr std::chrono::milliseconds kTypingPerChar{150};
inline constexpr std::chrono::milliseconds kTypingLeast{1000};

class ReplyLimits {
 public:
  enum class Verdict {
    kAnswer,
    kRateLimited,  // repliesPerMinute replies within the last 60 s
    kLoopGuard,    // the contact is paused
  };
  struct Decision {
    Verdict verdict = Verdict::kAnswer;
    // This message started the pause (log it once, with its reason).
    bool pauseStarted = false;
  };

  explicit ReplyLimits(ReplyLimitOptions options = {}) : options_(options) {}
  const ReplyLimitOptions& Options() const { return options_; }

  // A message of `length` bytes from `uin` at `nowMs`. Stored messages come at
  // the service's pace, not the sender's, so they (offline) do not feed the loop
  // guard; a paused contact stays unanswered for them too.
  Decision OnMessage(const std::string& uin, std::size_t length, std::uint32_t nowMs, bool offline);
  // A reply was sent to `uin` at `nowMs`.
  void Replied(const std::string& uin, std::uint32_t nowMs);
  // Forgets the contacts not heard from for longer than every window and pause.
  void Age(std::uint32_t nowMs);

  std::size_t ContactsKept() const { return contacts_.size(); }

 private:
  struct Contact {
    std::uint32_t lastMessage = 0;
    bool heard = false;
    bool fastRun = false;
    std::uint32_t runStart = 0;
    bool paused = false;
    std::uint32_t pausedAt = 0;
    std::deque<std::uint32_t> replies;  // within the last 60 s
    std::uint32_t lastSeen = 0;
  };

  void Forget(std::uint32_t nowMs);

  ReplyLimitOptions options_;
  std::unordered_map<std::string, Contact> contacts_;
  std::size_t sinceForget_ = 0;
  std::uint32_t lastForget_ = 0;
};

}  // namespace pelnor
