/*
 * Tests BrainInUse, which answers inputs from a brain and returns, with each answer, the positions
 * that the training buttons act on. The fixture replaces the lines through ApplyEdit.
 * ExpectRefused checks that an operation throws BotError with a given text and leaves the lines
 * unchanged. Any change to the lines makes older positions stale, even a reload that restores the
 * same text, while the buttons' own edits return positions that stay usable. Failed loads change
 * nothing.
 */
#include "app/brain/brain_in_use.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/brain/brain_error.h"
#include "fake_view.h"
#include "support/temp_dir.h"

namespace pelnor {
namespace {

using testing::Cp;
using Lines = std::vector<std::string>;

// The default refusal text, written in UTF-8 and converted by Cp when compared.
const char kNoLastAnswer[] =
    "Нет последнего ответа: мозги загружены или изменены после него. "
    "Кнопка сработает после следующего ответа.";

class BrainInUseTest : public ::testing::Test {
 protected:
  // Replaces the lines through ApplyEdit, not from a file.
  void Load(Lines lines) { brain.ApplyEdit(std::move(lines)); }
  template <typename Op>
  void ExpectRefused(Op op, const char* text = kNoLastAnswer) {
    const Lines before = brain.brain().Lines();
    try {
      op();
      ADD_FAILURE() << "not refused";
    } catch (const BotError& e) {
      EXPECT_EQ(std::string(e.what()), Cp(text));
    }
    EXPECT_EQ(brain.brain().Lines(), before);
  }
  BrainInUse brain;
};

TEST_F(BrainInUseTest, AnswersWithAValue) {
  Load({"Q hi", "A one", "A two", "Q yo", "A three", "Q lone"});
  const Answer a = brain.Respond("hi");
  EXPECT_EQ(a.input, "hi");
  EXPECT_EQ(a.questionLine, "Q hi");
  EXPECT_EQ(a.reply, "one");  // 346 mod 2 = 0: offset 1
  EXPECT_EQ(a.score, 46);
  EXPECT_FALSE(a.kept);
  // The positions give the question line (0), the chosen answer line (1) and the number of answers
  // (2). The generation ties them to the brain state at the time of the answer.
  EXPECT_EQ(a.at.question, 0);
  EXPECT_EQ(a.at.answer, 1);
  EXPECT_EQ(a.at.count, 2);
  EXPECT_TRUE(a.at.answered);
  EXPECT_EQ(a.at.generation, brain.brain().Generation());

  // Nothing scores: the question chosen before answers, and says it kept it.
  const Answer kept = brain.Respond("#");
  EXPECT_TRUE(kept.kept);
  EXPECT_EQ(kept.score, 0);
  EXPECT_EQ(kept.questionLine, "Q hi");

  // A picked line that is no answer gives no reply.
  Load({"Q hi", "note", "A x"});
  const Answer none = brain.Respond("hi");
  EXPECT_FALSE(none.reply.has_value());
  EXPECT_FALSE(none.at.answered);
  EXPECT_EQ(brain.NoAnswerText(none), Cp("у вопроса «Q hi» нет ответа"));

  // The longest input taken.
  EXPECT_EQ(brain.Respond(std::string(70000, 'h')).input.size(), kMaxInputBytes);
}

// Each change runs on freshly applied lines, and afterwards all three buttons must refuse the
// positions taken before it. Reapplying or reloading identical lines counts as a change. So does a
// button's delete on newer positions.
TEST_F(BrainInUseTest, PositionsOfOtherLinesAreRefused) {
  const testing::TempDir dir;
  const auto file = dir.File("brain.txt");
  testing::WriteBytes(file, "Q hi\r\nA one\r\n");
  // Each pair holds a trace label and the change it makes.
  const std::vector<std::pair<const char*, std::function<void()>>> changes = {
      {"a line changed directly", [&] { brain.brain().Put(1, "A other"); }},
      {"the same lines applied", [&] { Load({"Q hi", "A one"}); }},
      {"the same lines loaded", [&] { brain.Load(file); }},
      {"the answer deleted", [&] { brain.DeleteAnswer(brain.Respond("hi").at); }},
      {"a question deleted", [&] { brain.DeleteQuestion(brain.Respond("hi").at); }},
  };
  for (const auto& [what, change] : changes) {
    SCOPED_TRACE(what);
    Load({"Q hi", "A one"});
    const AnswerPositions at = brain.Respond("hi").at;
    change();
    ExpectRefused([&] { brain.FixAnswer(at, "new"); });
    ExpectRefused([&] { brain.DeleteAnswer(at); });
    ExpectRefused([&] { brain.DeleteQuestion(at); });
  }
  // Before any answer, and once forgotten.
  ExpectRefused([&] { brain.FixAnswer(AnswerPositions{}, "new"); });
}

TEST_F(BrainInUseTest, TrainingKeepsItsOwnPositionsUsable) {
  Load({"Q hi", "note", "A x", "Q yo", "A y"});
  AnswerPositions at = brain.Respond("hi").at;
  ASSERT_FALSE(at.answered);
  // No answer to replace: the first fix goes under the question, the next
  // replaces it.
  at = brain.FixAnswer(at, "one");
  at = brain.FixAnswer(at, "two");
  EXPECT_EQ(brain.brain().Lines(), Lines({"Q hi", "A two", "note", "A x", "Q yo", "A y"}));
  // Appending moves no line: the positions stay the answer's.
  at = brain.AddAnswer(at, "added");
  at = brain.AddQuestionAndAnswer(at, "q", "a");
  at = brain.FixAnswer(at, "three");
  EXPECT_EQ(brain.brain().Lines(),
            Lines({"Q hi", "A three", "note", "A x", "Q yo", "A y", "A added", "Q q", "A a"}));
  // Stale positions stay stale through an append.
  const AnswerPositions stale = brain.AddAnswer(AnswerPositions{}, "more");
  ExpectRefused([&] { brain.FixAnswer(stale, "x"); });

  // DeleteAnswer refuses with the no-answer text when the question's picked line is not an answer
  // line.
  Load({"Q hi", "note", "A x"});
  ExpectRefused([&] { brain.DeleteAnswer(brain.Respond("hi").at); },
                "у вопроса «Q hi» нет ответа");
}

// DeleteQuestion removes the question line and the A lines up to the next question, and returns
// them. Plain and S lines inside that block stay.
TEST_F(BrainInUseTest, DeletingTheQuestionTakesItsAnswersAndForgets) {
  Load({"Q z", "A 0", "Q a", "note", "A 1", "S kept", "A 2", "Q b", "A 3"});
  brain.Respond("a");
  const Lines gone = brain.DeleteQuestion(brain.Respond("a").at);
  EXPECT_EQ(gone, Lines({"Q a", "A 1", "A 2"}));
  EXPECT_EQ(brain.brain().Lines(), Lines({"Q z", "A 0", "note", "S kept", "Q b", "A 3"}));
  // Forgotten: an input that scores 0 is answered from the first line.
  EXPECT_EQ(brain.CarriedQuestion(), 0);
  EXPECT_EQ(brain.Respond("#").questionLine, "Q z");
}

// A file with an unanswered question and a missing file both throw BrainFileError. The four lines
// and carried question 2 stay, and so does the validity of the earlier positions.
TEST_F(BrainInUseTest, ALoadThatFailsChangesNothing) {
  const testing::TempDir dir;
  const auto good = dir.File("good.txt");
  const auto missed = dir.File("missed.txt");
  testing::WriteBytes(good, "Q hi\r\nA hello\r\nQ yo\r\nA there\r\n");
  testing::WriteBytes(missed, "Q unanswered\r\n");
  brain.Load(good);
  const AnswerPositions at = brain.Respond("yo").at;
  for (const auto& path : {missed, dir.File("none.txt")}) {
    EXPECT_THROW(brain.Load(path), BrainFileError);
    EXPECT_EQ(brain.brain().Count(), 4);
    EXPECT_EQ(brain.CarriedQuestion(), 2);
  }
  EXPECT_NO_THROW(brain.FixAnswer(at, "fixed"));

  // Taken for editing when the caller says so; told why it cannot answer.
  std::string told;
  // The callback receives the reason the brain cannot answer. Returning true takes the file
  // anyway, and the carried question resets to 0.
  brain.Load(missed, [&](const std::string& reason) {
    told = reason;
    return true;
  });
  EXPECT_EQ(brain.brain().Lines(), Lines({"Q unanswered"}));
  EXPECT_FALSE(told.empty());
  EXPECT_EQ(brain.CarriedQuestion(), 0);
}

// Explain gives the top score and the next one: "hi" scores 46 on "Q hi" and 33 on "Q high". It
// returns an empty string for an answer that is no longer the latest, or once the lines have
// changed after it.
TEST_F(BrainInUseTest, ExplainsOnlyTheLastAnswerOnTheSameLines) {
  Load({"Q hi", "A one", "Q high", "A two"});
  const Answer first = brain.Respond("hi");
  EXPECT_EQ(brain.Explain(first), Cp("Почему: 46 «Q hi»; затем 33 «Q high»"));
  const Answer second = brain.Respond("high");
  EXPECT_EQ(brain.Explain(first), "");
  brain.AddAnswer(second.at, "x");
  EXPECT_EQ(brain.Explain(second), "");
}

}  // namespace
}  // namespace pelnor
