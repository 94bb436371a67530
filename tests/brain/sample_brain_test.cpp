/*
 * Loads the sample brain from the source tree's top and skips when PELNOR_SOURCE_DIR is unset. It
 * checks that the brain has more than 50 lines, that every line is a question or an answer, and
 * that each question is followed by at least two answers. A Cyrillic input and an English input
 * must each pick their expected question and get a reply.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "app/brain/brain_in_use.h"
#include "app/brain/brain_file.h"
#include "app/brain/line_kind.h"
#include "fake_view.h"

namespace pelnor {
namespace {

using testing::Cp;

TEST(SampleBrain, IsWellFormedAndAnswersInBothLanguages) {
  const char* top = std::getenv("PELNOR_SOURCE_DIR");
  if (top == nullptr) GTEST_SKIP() << "PELNOR_SOURCE_DIR not set";
  BrainInUse bot;
  bot.Load(std::string(top) + "/pelnorICQ.txt");
  const auto& lines = bot.brain().Lines();
  ASSERT_GT(lines.size(), 50u);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    ASSERT_TRUE(IsQuestionLine(lines[i]) || IsAnswerLine(lines[i])) << i;
    if (IsQuestionLine(lines[i])) {
      // i + 2 < size guards the reads of the two lines after the question.
      ASSERT_TRUE(i + 2 < lines.size() && IsAnswerLine(lines[i + 1]) && IsAnswerLine(lines[i + 2]))
          << "question " << i << " needs several answers";
    }
  }
  const Answer hello = bot.Respond(Cp("Привет!"));
  EXPECT_EQ(hello.questionLine, Cp("Q привет"));
  EXPECT_TRUE(hello.reply);
  const Answer joke = bot.Respond("Tell me a joke");
  EXPECT_EQ(joke.questionLine, "Q tell me a joke");
  EXPECT_TRUE(joke.reply);
}

}  // namespace
}  // namespace pelnor
