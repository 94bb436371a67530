/*
 * Gathers the console's figures from the bot's events into one ConsoleState and reads them back
 * for pages. The connection, refusal and rate handlers overwrite the latest values. The log and
 * the missed questions are bounded deques whose entries carry their own running numbers, so a page
 * can ask for lines after a number or pick a question by number. The counters only grow, and a
 * clock passed in at construction stamps every time.
 */
#include "app/console/console_state.h"

#include <algorithm>
#include <utility>

namespace pelnor::console {

// Gives each cause its figure label; the same label keys the Dropped() map.
std::string CauseName(NoReplyCause cause) {
  switch (cause) {
    case NoReplyCause::None: return "none";
    case NoReplyCause::RateLimit: return "rate_limit";
    case NoReplyCause::LoopGuard: return "loop_guard";
    case NoReplyCause::EmptyBrain: return "empty_brain";
    case NoReplyCause::NoAnswerLine: return "no_answer_line";
    case NoReplyCause::Failed: return "failed";
  }
  // Reached only for a value outside the listed causes, which is then counted as "failed".
  return "failed";
}

ConsoleState::ConsoleState(Clock clock) : clock_(std::move(clock)), since_(clock_()) {}

// Since() moves only when the state crosses between online and not online, so Connecting after a
// drop keeps the drop's time.
void ConsoleState::ConnectionChanged(const ConnectionState& state) {
  // Since when online, or not: a drop, its countdown and the next attempt are
  // one stretch offline.
  const bool online = state.phase == ConnectionPhase::Online;
  if (online != (connection_.phase == ConnectionPhase::Online)) {
    since_ = clock_();
    // Sessions counts each entry into Online, and a repeated Online state adds nothing.
    if (online) ++sessions_;
  }
  // An empty reason keeps the last one, so LastEnd() still names the previous ending while online.
  if (!state.reason.empty()) lastEnd_ = state.reason;
  if (state.phase == ConnectionPhase::Online) refusal_.clear();
  connection_ = state;
}

void ConsoleState::Logged(const LogRecord& record) {
  // Numbers start at 1, so LogAfter(0) returns every kept line.
  log_.push_back({++logNumber_, record});
  if (log_.size() > kLogLines) log_.pop_front();
}

void ConsoleState::Refused(const Refusal& refusal) {
  refusal_ = refusal.text;
}

void ConsoleState::MessageHandled(const MessageOutcome& outcome) {
  // Only messages without a reply are counted, and each is counted once under its cause's label.
  if (outcome.replied) return;
  ++unanswered_;
  ++dropped_[CauseName(outcome.cause)];
  // Held back by a limit, the message had its answer: only the brain's misses
  // are questions to train.
  if (outcome.answer && outcome.answer->reply) return;
  missed_.push_front({++missedNumber_, clock_(), outcome.uin, outcome.text});
  // Newest first, so trimming at the back drops the oldest question once there are more than
  // kMissed.
  if (missed_.size() > kMissed) missed_.pop_back();
}

void ConsoleState::RateNoticed(const ServerRateNotice& notice) {
  ++(notice.dropped ? rateDrops_ : rateWarnings_);
  lastRate_ = notice;
  lastRateAt_ = clock_();
}

void ConsoleState::BrainReloaded(bool ok) {
  ++reloads_;
  lastReload_ = clock_();
  lastReloadOk_ = ok;
}

void ConsoleState::Answered(std::uint64_t number) {
  // An unknown or already removed number changes nothing.
  std::erase_if(missed_, [&](const MissedQuestion& q) { return q.number == number; });
}

// A linear scan over at most kLogLines lines.
std::deque<NumberedLog> ConsoleState::LogAfter(std::uint64_t after) const {
  std::deque<NumberedLog> lines;
  for (const NumberedLog& line : log_) {
    if (line.number > after) lines.push_back(line);
  }
  return lines;
}

const MissedQuestion* ConsoleState::FindMissed(std::uint64_t number) const {
  const auto it = std::find_if(missed_.begin(), missed_.end(),
                               [&](const MissedQuestion& q) { return q.number == number; });
  // The pointer refers into missed_, so it should not be kept past the next change to that list.
  return it == missed_.end() ? nullptr : &*it;
}

}  // namespace pelnor::console
