// What the console keeps of the bot's events.
#include <gtest/gtest.h>

#include <chrono>

#include "app/console/console_state.h"

namespace pelnor::console {
namespace {

using std::chrono::seconds;
using std::chrono::system_clock;

// With hadReply, the outcome was rate-limited even though an answer existed; otherwise it had no
// answer line. Both cases count as unanswered.
MessageOutcome Unanswered(const std::string& text, bool hadReply = false) {
  MessageOutcome outcome;
  outcome.uin = "1002";
  outcome.text = text;
  outcome.reason = "why";
  outcome.cause = hadReply ? NoReplyCause::RateLimit : NoReplyCause::NoAnswerLine;
  if (hadReply) {
    outcome.answer = Answer{};
    outcome.answer->reply = "held back";
  }
  return outcome;
}

// Only outcomes with no answer at all and no reply go to Missed. Unanswered counts "first",
// "limited" and "second" but not the replied one.
TEST(ConsoleStateTest, MissedQuestionsComeNewestFirstAndAnsweredOnesGo) {
  ConsoleState state;
  state.MessageHandled(Unanswered("first"));
  state.MessageHandled(Unanswered("limited", true));  // had its answer: nothing to train
  MessageOutcome replied = Unanswered("replied");
  replied.replied = true;
  state.MessageHandled(replied);
  state.MessageHandled(Unanswered("second"));
  ASSERT_EQ(state.Missed().size(), 2u);
  EXPECT_EQ(state.Missed()[0].text, "second");
  EXPECT_EQ(state.Missed()[1].text, "first");
  EXPECT_EQ(state.Unanswered(), 3);
  // Counted by kind: the reasons' texts name their senders.
  EXPECT_EQ(state.Dropped().at("no_answer_line"), 2);
  // Dropped has one key per cause, so "no_answer_line" holds 2 and "rate_limit" holds 1.
  EXPECT_EQ(state.Dropped().at("rate_limit"), 1);
  EXPECT_EQ(state.Dropped().size(), 2u);

  // Answered removes an entry by its number. After it, the list holds only "second" and
  // FindMissed(1) finds nothing.
  state.Answered(state.Missed()[1].number);
  ASSERT_EQ(state.Missed().size(), 1u);
  EXPECT_EQ(state.Missed()[0].text, "second");
  EXPECT_EQ(state.FindMissed(1), nullptr);
}

TEST(ConsoleStateTest, TheListsKeepTheirNewestWithinTheirBounds) {
  ConsoleState state;
  // Each list overflows its bound by 5, and the oldest entries are dropped.
  for (std::size_t i = 0; i < ConsoleState::kMissed + 5; ++i)
    state.MessageHandled(Unanswered(std::to_string(i)));
  for (std::size_t i = 0; i < ConsoleState::kLogLines + 5; ++i)
    state.Logged({LogKind::Own, std::to_string(i)});
  EXPECT_EQ(state.Missed().size(), ConsoleState::kMissed);
  EXPECT_EQ(state.Missed().front().text, std::to_string(ConsoleState::kMissed + 4));
  // LogAfter(0) returns every kept line, oldest first, so back() is the newest.
  const auto log = state.LogAfter(0);
  ASSERT_EQ(log.size(), ConsoleState::kLogLines);
  EXPECT_EQ(log.back().record.text, std::to_string(ConsoleState::kLogLines + 4));
  // A page that has line n asks for what follows it.
  EXPECT_EQ(state.LogAfter(log.back().number - 2).size(), 2u);
  // Asking after the newest line returns nothing.
  EXPECT_TRUE(state.LogAfter(log.back().number).empty());
}

// The injected clock sets Since to the construction time, then to each move online or offline.
// Countdown ticks do not move it.
TEST(ConsoleStateTest, TheConnectionsStoryKeepsWhenAndWhyItLastEnded) {
  system_clock::time_point now{seconds(1000)};
  ConsoleState state([&] { return now; });
  EXPECT_EQ(state.Since(), now);
  now += seconds(5);
  state.ConnectionChanged({ConnectionPhase::Online, 0, ""});
  EXPECT_EQ(state.Since(), system_clock::time_point{seconds(1005)});
  now += seconds(5);
  // Offline since the drop, through the countdown's ticks and the next attempt.
  state.ConnectionChanged({ConnectionPhase::Dropped, 30, "server closed"});
  // Countdown ticks keep Since at 1010, the moment of the drop.
  now += seconds(2);
  state.ConnectionChanged({ConnectionPhase::Countdown, 28, "server closed"});
  now += seconds(28);
  state.ConnectionChanged({ConnectionPhase::Countdown, 0, "server closed"});
  EXPECT_EQ(state.Since(), system_clock::time_point{seconds(1010)});
  // The second move online is the second session; LastEnd keeps the reason from the drop.
  state.ConnectionChanged({ConnectionPhase::Online, 0, ""});
  EXPECT_EQ(state.LastEnd(), "server closed");
  EXPECT_EQ(state.Sessions(), 2);
}

}  // namespace
}  // namespace pelnor::console
