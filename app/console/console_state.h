#pragma once
// What the console shows, gathered from the bot's events: the connection's
// phase and since when, the reason the last session ended, the latest log
// lines (numbered, so that a page asks only for the new ones), the questions
// left without an answer (newest first) and the counters for monitoring.
// Figures the driver keeps itself (online, answers sent, waiting) are read when
// a page asks, through `Figures`.
//
// Texts are kept as the bot gives them (Windows-1251); pages convert them.
// Threading: the main thread, as every BotEvents.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>

#include "app/bot/bot_events.h"

namespace pelnor::console {

struct Figures {
  bool online = false;
  std::int64_t answersSent = 0;
  std::size_t waiting = 0;
  std::int64_t brainLines = 0;
  std::string brainPath;  // as given on the command line
};

struct NumberedLog {
  std::uint64_t number = 0;  // from 1, one more for each line
  LogRecord record;
};

struct MissedQuestion {
  std::uint64_t number = 0;
  std::chrono::system_clock::time_point when;
  std::string uin;
  std::string text;
};

// The label a figure gives a kind of reason: "rate_limit", "loop_guard",
// "empty_brain", "no_answer_line", "failed".
std::string CauseName(NoReplyCause cause);

class ConsoleState final : public BotEvents {
 public:
  using Clock = std::function<std::chrono::system_clock::time_point()>;
  static constexpr std::size_t kLogLines = 500;
  static constexpr std::size_t kMissed = 200;

  explicit ConsoleState(Clock clock = [] { return std::chrono::system_clock::now(); });

  void ConnectionChanged(const ConnectionState& state) override;
  void Logged(const LogRecord& record) override;
  void Refused(const Refusal& refusal) override;
  void MessageHandled(const MessageOutcome& outcome) override;
  void BacklogChanged(std::size_t waiting) override { waiting_ = waiting; }
  void RateNoticed(const ServerRateNotice& notice) override;

  // The brain's doors report here: a reload from the file (or a refusal).
  void BrainReloaded(bool ok);
  // A missed question answered from the page goes off the list.
  void Answered(std::uint64_t number);

  const ConnectionState& Connection() const { return connection_; }
  // The server's rate notices: warnings and drops since the start, and the
  // last one with its time (none: classId 0 and no time).
  std::int64_t RateWarnings() const { return rateWarnings_; }
  std::int64_t RateDrops() const { return rateDrops_; }
  const ServerRateNotice& LastRateNotice() const { return lastRate_; }
  std::chrono::system_clock::time_point LastRateNoticeAt() const { return lastRateAt_; }
  // When the bot last went online or off; the start of the console until then.
  std::chrono::system_clock::time_point Since() const { return since_; }
  // The reason the last session or attempt ended (kept while online).
  const std::string& LastEnd() const { return lastEnd_; }
  const std::string& LastRefusal() const { return refusal_; }
  // Log lines numbered above `after`, oldest first.
  std::deque<NumberedLog> LogAfter(std::uint64_t after) const;
  const std::deque<MissedQuestion>& Missed() const { return missed_; }  // newest first
  const MissedQuestion* FindMissed(std::uint64_t number) const;

  std::int64_t Sessions() const { return sessions_; }
  std::int64_t Unanswered() const { return unanswered_; }
  // Messages without a reply, by the kind of their reason (CauseName).
  const std::map<std::string, std::int64_t>& Dropped() const { return dropped_; }
  std::int64_t Reloads() const { return reloads_; }
  std::chrono::system_clock::time_point LastReload() const { return lastReload_; }
  bool LastReloadOk() const { return lastReloadOk_; }

 private:
  Clock clock_;
  ConnectionState connection_;
  std::chrono::system_clock::time_point since_;
  std::string lastEnd_, refusal_;
  std::deque<NumberedLog> log_;
  std::uint64_t logNumber_ = 0;
  std::deque<MissedQuestion> missed_;
  std::uint64_t missedNumber_ = 0;
  std::size_t waiting_ = 0;
  std::int64_t sessions_ = 0, unanswered_ = 0, reloads_ = 0;
  std::map<std::string, std::int64_t> dropped_;
  std::int64_t rateWarnings_ = 0, rateDrops_ = 0;
  ServerRateNotice lastRate_;
  std::chrono::system_clock::time_point lastRateAt_{};
  std::chrono::system_clock::time_point lastReload_{};
  bool lastReloadOk_ = false;
};

}  // namespace pelnor::console
