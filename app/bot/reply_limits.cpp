/*
 * Decides per contact whether a message may be answered. OnMessage first forgets stale contacts,
 * then updates the loop-guard state, then checks the window of replies in the last minute. Replied
 * records each reply sent. All times are wrapping uint32 ticks compared only by subtraction.
 */
#include "app/bot/reply_limits.h"

#include "app/bot/operator_options.h"

#include <algorithm>

namespace pelnor {
namespace {

constexpr std::uint32_t kMinute = 60000;

std::uint32_t Since(std::uint32_t now, std::uint32_t then) {
  return now - then;  // wraps with the tick
}

std::uint32_t Ms(std::chrono::milliseconds d) {
  // Clamped to 0..2^31-1, so a negative duration counts as 0 and a huge one cannot wrap the tick
  // arithmetic.
  return static_cast<std::uint32_t>(std::clamp<std::int64_t>(d.count(), 0, 0x7FFFFFFF));
}

}  // namespace

std::string SecondsText(std::chrono::milliseconds duration) {
  const auto ms = duration.count();
  std::string text = std::to_string(ms / 1000);
  if (ms % 1000 != 0) {
    // For example, 500 ms gives "1500", cut to "500", trimmed to "5", so "0.5"; 1050 gives "1.05";
    // 20000 gives "20".
    std::string fraction = std::to_string(1000 + ms % 1000).substr(1);
    while (fraction.back() == '0') fraction.pop_back();
    text += "." + fraction;
  }
  return text;
}

ReplyLimits::Decision ReplyLimits::OnMessage(const std::string& uin, std::size_t length,
                                             std::uint32_t nowMs, bool offline) {
  Decision d;
  if (!options_.Any()) return d;
  // Forgets stale contacts on every 1,024th message, or once a minute of ticks has passed.
  if (++sinceForget_ >= 1024 || Since(nowMs, lastForget_) >= kMinute) Forget(nowMs);
  Contact& c = contacts_[uin];
  c.lastSeen = nowMs;

  const bool guard = options_.loopGuard.count() > 0;
  // For a 20-byte message: max(1000, 150*20) = 3000 ms; for 4 bytes: max(1000, 600) = 1000 ms.
  const auto typing = std::max<std::uint64_t>(
      Ms(kTypingLeast), std::uint64_t{Ms(kTypingPerChar)} * static_cast<std::uint64_t>(length));
  // The first message from a contact is never fast.
  const bool fast = c.heard && Since(nowMs, c.lastMessage) < typing;
  if (c.paused && Since(nowMs, c.pausedAt) >= Ms(options_.loopPause)) {
    if (guard && fast) {
      // Still machine-fast: the pause goes on. It stays just run out, so that
      // its start never falls a tick's wrap behind however long this lasts.
      c.pausedAt = nowMs - Ms(options_.loopPause);
    } else {
      c.paused = false;
    }
  }
  if (guard && !offline) {
    if (!fast || c.paused) {
      c.fastRun = false;
    } else {
      if (!c.fastRun) {
        c.fastRun = true;
        // The run starts at the previous message. With loopGuard at 20 s and messages every 500
        // ms, the pause starts once now - runStart passes 20000.
        c.runStart = c.lastMessage;
      }
      if (Since(nowMs, c.runStart) > Ms(options_.loopGuard)) {
        c.fastRun = false;
        c.paused = true;
        c.pausedAt = nowMs;
        d.pauseStarted = true;
      }
    }
    // Only live messages update lastMessage, so stored messages neither start nor break a run.
    c.heard = true;
    c.lastMessage = nowMs;
  }
  if (c.paused) {
    d.verdict = Verdict::kLoopGuard;
    return d;
  }

  if (options_.repliesPerMinute > 0) {
    while (!c.replies.empty() && Since(nowMs, c.replies.front()) >= kMinute) c.replies.pop_front();
    if (c.replies.size() >= static_cast<std::size_t>(options_.repliesPerMinute))
      d.verdict = Verdict::kRateLimited;
  }
  return d;
}

void ReplyLimits::Replied(const std::string& uin, std::uint32_t nowMs) {
  // With no limit set, no reply times are kept.
  if (options_.repliesPerMinute <= 0) return;
  Contact& c = contacts_[uin];
  c.lastSeen = nowMs;
  c.replies.push_back(nowMs);
}

void ReplyLimits::Age(std::uint32_t nowMs) {
  Forget(nowMs);
}

void ReplyLimits::Forget(std::uint32_t nowMs) {
  sinceForget_ = 0;
  lastForget_ = nowMs;
  // Nothing of a contact matters once every window and pause has passed.
  const std::uint32_t keep =
      std::max({kMinute, Ms(options_.loopGuard), Ms(options_.loopPause)}) + kMinute;
  for (auto it = contacts_.begin(); it != contacts_.end();) {
    if (Since(nowMs, it->second.lastSeen) > keep) {
      it = contacts_.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace pelnor
