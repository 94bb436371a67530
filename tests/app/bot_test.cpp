/*
 * Tests the bot's chat and training actions against a FakeView that records log lines, both edit
 * fields and every line count shown. Each test loads a brain of "Q " question lines and "A "
 * answer lines, drives Bot through its public actions and checks what the view and the brain hold,
 * including after a BotError thrown part way through.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/core/bot.h"
#include "app/core/bot_error.h"
#include "fake_view.h"

namespace pelnor {
namespace {

using testing::Cp;
using testing::FakeView;
using Lines = std::vector<std::string>;

class BotTest : public ::testing::Test {
 protected:
  // Replaces the brain's lines directly, with no file involved and no line count shown on the
  // view.
  void Load(Lines lines) { bot.brain().Assign(std::move(lines)); }
  FakeView view;
  Bot bot{view};
};

TEST_F(BotTest, LocalChatWritesFourLinesAndFillsTheEdits) {
  Load({"Q hi", "A hello"});
  bot.LocalChat("hi");
  // The log gets the input, the matched question line, the input again and the answer, in that
  // order.
  EXPECT_EQ(view.log, Lines({"hi", "Q hi", "hi", "hello"}));
  EXPECT_EQ(view.edit4, "hi");
  EXPECT_EQ(view.edit2, "hello");
  EXPECT_EQ(bot.state().InText, "hi");
  EXPECT_EQ(bot.state().ReplyText, "hello");
}

TEST_F(BotTest, LocalChatOnAnEmptyBrainStopsAfterStepThree) {
  try {
    bot.LocalChat("hi");
    FAIL();
  } catch (const BotError& e) {
    EXPECT_STREQ(e.what(), "List index out of bounds (0)");
  }
  EXPECT_EQ(view.log, Lines({"hi"}));
  EXPECT_EQ(view.edit4, "hi");
  EXPECT_EQ(bot.state().InText, "hi");
  EXPECT_EQ(view.edit2, "");
}

TEST_F(BotTest, MessagesAreLoggedWithSenderAndMarker) {
  Load({"Q hi", "A hello", Cp("Q привет"), Cp("A здравствуй")});
  // Each message logs the question line, the sender joined to the text, and the answer line. The
  // offline flag adds "offline" after the UIN, and the upper-case text still matches the
  // lower-case question.
  bot.AnswerMessage("hi", "123", false);
  EXPECT_EQ(bot.state().ReplyText, "hello");
  bot.AnswerMessage(Cp("ПРИВЕТ"), "123456789", true);
  EXPECT_EQ(view.log, Lines({"Q hi", "123 hi", "A hello", Cp("Q привет"),
                             Cp("123456789offline ПРИВЕТ"), Cp("A здравствуй")}));
  EXPECT_EQ(view.edit4, Cp("ПРИВЕТ"));
  EXPECT_EQ(view.edit2, Cp("здравствуй"));
}

TEST_F(BotTest, MessageWithBadUinChangesNothing) {
  Load({"Q hi", "A hello"});
  try {
    // The UIN is rejected before anything is logged or stored.
    bot.AnswerMessage("hi", "12x", false);
    FAIL();
  } catch (const BotError& e) {
    EXPECT_STREQ(e.what(), "'12x' is not a valid integer value");
  }
  EXPECT_TRUE(view.log.empty());
  EXPECT_EQ(bot.state().InText, "");
}

TEST_F(BotTest, TrainingButtonsEditTheBrainAndShowTheCount) {
  Load({"Q hi", "A one", "Q yo", "A two"});
  bot.LocalChat("hi");  // QuestionIndex 0, AnswerIndex 1
  view.edit2 = "fixed";
  bot.FixAnswer();
  EXPECT_EQ(bot.brain().Get(1), "A fixed");
  view.edit4 = "new q";
  view.edit2 = "new a";
  bot.AddQuestionAndAnswer();
  view.edit2 = "more";
  bot.AddAnswer();
  EXPECT_EQ(bot.brain().Lines(),
            Lines({"Q hi", "A fixed", "Q yo", "A two", "Q new q", "A new a", "A more"}));
  bot.DeleteAnswer();  // line 1 again, then what moved into it
  bot.DeleteAnswer();
  EXPECT_EQ(bot.brain().Lines(), Lines({"Q hi", "A two", "Q new q", "A new a", "A more"}));
  // Each button shows the new count: the fix keeps 4, the pair makes 6, the extra answer 7, and
  // the two deletions 6 and 5.
  EXPECT_EQ(view.lineCounts, std::vector<int32_t>({4, 6, 7, 6, 5}));
}

TEST_F(BotTest, AddQuestionWithEmptyEditsAppendsBareMarkers) {
  bot.AddQuestionAndAnswer();
  EXPECT_EQ(bot.brain().Lines(), Lines({"Q ", "A "}));
}

TEST_F(BotTest, FixAnswerOfAQuestionWithoutAnswersOverwritesTheNextLine) {
  Load({"Q hi", "Q yo", "A x"});
  // The question has no answer, so its answer position points at "Q yo", which FixAnswer then
  // overwrites.
  bot.LocalChat("hi");
  view.edit2 = "new";
  bot.FixAnswer();
  EXPECT_EQ(bot.brain().Lines(), Lines({"Q hi", "A new", "A x"}));
}

TEST_F(BotTest, AnswerButtonsReportStalePositions) {
  Load({"Q hi", "A one", "A two"});
  bot.LocalChat("hi");
  // The brain shrinks under the saved positions, so position 1 now lies past its end.
  Load({"Q x"});
  for (auto button : {&Bot::FixAnswer, &Bot::DeleteAnswer}) {
    try {
      (bot.*button)();
      FAIL();
    } catch (const BotError& e) {
      EXPECT_STREQ(e.what(), "List index out of bounds (1)");
    }
  }
  EXPECT_EQ(bot.brain().Lines(), Lines({"Q x"}));
  // A button that fails shows no line count.
  EXPECT_TRUE(view.lineCounts.empty());
}

TEST_F(BotTest, DeleteQuestionRemovesTheBlockAndLogsIt) {
  Load({"Q a", "A 1", "A 2", "Q b", "A 3"});
  bot.SelectReply("a");
  ASSERT_EQ(bot.state().AnswerCount, 2);
  view.log.clear();
  bot.DeleteQuestion();
  EXPECT_EQ(bot.brain().Lines(), Lines({"Q b", "A 3"}));
  EXPECT_EQ(view.log, Lines({Cp("Удалено...{"), "Q a", "A 1", "A 2", Cp("}Удалено все...")}));
  EXPECT_EQ(view.lineCounts.back(), 2);

  // A stale position deletes nothing but still logs both lines.
  view.log.clear();
  // With an empty brain the saved question position is stale.
  Load({});
  bot.DeleteQuestion();
  EXPECT_EQ(view.log, Lines({Cp("Удалено...{"), Cp("}Удалено все...")}));
}

TEST_F(BotTest, DeleteQuestionStopsAtTheEnd) {
  Load({"x", "Q a", "A 1", "A 2"});
  bot.SelectReply("a");
  // The block now ends at the brain's end; the deletion stops there instead of reading past it.
  Load({"x", "Q a"});
  bot.DeleteQuestion();
  EXPECT_EQ(bot.brain().Lines(), Lines({"x"}));
}

TEST_F(BotTest, StartupAndLoading) {
  const auto dir = std::filesystem::path(::testing::TempDir()) / "bot_test_startup";
  std::filesystem::create_directories(dir);
  const auto file = (dir / "brain.txt").string();
  // CRLF endings give two lines, with no empty line after the last one.
  std::ofstream(file, std::ios::binary) << "Q hi\r\nA hello\r\n";

  view.log = {"old"};
  bot.Startup(file);
  EXPECT_EQ(bot.brain().Count(), 2);
  EXPECT_EQ(view.lineCounts, std::vector<int32_t>({2}));
  EXPECT_TRUE(view.log.empty());

  const auto missing = (dir / "missing.txt").string();
  view.log = {"old"};
  try {
    bot.Startup(missing);
    FAIL();
  } catch (const BotError& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot open file " + missing);
  }
  EXPECT_EQ(bot.brain().Count(), 0);
  EXPECT_EQ(view.log, Lines({"old"}));  // later steps skipped

  bot.LoadBrain(file);
  EXPECT_EQ(bot.brain().Count(), 2);
  EXPECT_THROW(bot.LoadBrain(missing), BotError);
  EXPECT_EQ(bot.brain().Count(), 0);  // cleared first
  // PageChanged shows the current count, here 0 after the failed load.
  bot.PageChanged();
  EXPECT_EQ(view.lineCounts.back(), 0);
}

}  // namespace
}  // namespace pelnor
