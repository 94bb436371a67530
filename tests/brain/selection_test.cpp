#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/brain/brain_in_use.h"
#include "app/core/bot_error.h"
#include "app/brain/selection.h"
#include "fake_view.h"

namespace pelnor {
namespace {

using testing::Cp;
using Lines = std::vector<std::string>;

struct ScoreCase {
  std::string a, b;
  int score;
};

TEST(MatchScore, KnownScoresAndSymmetry) {
  const std::vector<ScoreCase> cases = {
      {"hi", "Q hi", 46},
      {"hello", "Q hello", 77},
      {"Hello", "Q hello", 77},
      {"hi", "hi", 100},
      {"abc", "Q xyz", 0},
      {"q", "Q z", 28},
      {"", "Q hi", 0},
      {"hi", "", 0},
      {Cp("ПРИВЕТ"), Cp("Q привет"), 81},  // Cyrillic folds too: 36 of 44
      {Cp("Ёж"), Cp("ёЖ"), 100},
      {"dcebceachbghdd", "Q achbghbcgahd", 52},  // 53 of 100, rounded down
      {"dcebceachbghdd", "Q dabhbghdce", 53},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MatchScore(4, c.a, c.b), c.score) << c.a << " / " << c.b;
    EXPECT_EQ(MatchScore(4, c.b, c.a), c.score) << c.b << " / " << c.a;
  }
  EXPECT_EQ(MatchScore(0, "hi", "hi"), 0);
}

TEST(MatchScore, CountsEveryPositionOfRepeatedPieces) {
  // 'aa' has two 1-pieces and both are found; 'ab' has one 2-piece, not found.
  EXPECT_EQ(CountCommonGrams("aa", "xa", 1).matched, 2);
  EXPECT_EQ(CountCommonGrams("aa", "xa", 1).total, 2);
  EXPECT_EQ(CountCommonGrams("ab", "abc", 3).total, 0);
  EXPECT_EQ(CountCommonGrams("hi", "Q hi", 2).matched, 1);
  EXPECT_EQ(CountCommonGrams("Q hi", "hi", 1).matched, 2);
}

TEST(MatchScore, RoundsLikeTheExtendedFormat) {
  EXPECT_EQ(ScoreFromCounts(53, 100), 52);
  EXPECT_EQ(ScoreFromCounts(59, 100), 58);
  EXPECT_EQ(ScoreFromCounts(6, 13), 46);
  EXPECT_EQ(ScoreFromCounts(100, 100), 100);
  EXPECT_EQ(ScoreFromCounts(50, 100), 50);
  EXPECT_EQ(ScoreFromCounts(0, 0), 0);
}

TEST(ReplyGenerator, FirstValuesAndZero) {
  ReplyGenerator g;
  EXPECT_EQ(g.RandomBelow(0), 0);
  EXPECT_EQ(g.state, 1u);  // no draw for 0
  const int32_t big = 0x7FFFFFFF;
  EXPECT_EQ(g.RandomBelow(big), 346);
  EXPECT_EQ(g.RandomBelow(big), 13854878);
  EXPECT_EQ(g.RandomBelow(big), 1621890440);
  EXPECT_EQ(g.RandomBelow(big), 816282396);
}

class SelectionTest : public ::testing::Test {
 protected:
  void Load(Lines lines) { inUse.brain().Assign(std::move(lines)); }
  // The line picked, marker and all, whatever its kind; empty past the end.
  std::string Reply(const std::string& input) {
    answer = inUse.Respond(input);
    chosen.push_back(answer.questionLine);
    const Brain& b = inUse.brain();
    picked = answer.at.answer < b.Count() ? b.Get(answer.at.answer) : std::string();
    return picked;
  }
  BrainInUse inUse;
  Answer answer;  // the last one
  Lines chosen;   // the question line of each answer, in order
  std::string picked;  // the last line picked
};

TEST_F(SelectionTest, DrawsAmongAnswersWithTheFixedSequence) {
  Load({"Q hi", "A one", "A two", "A three"});
  EXPECT_EQ(Reply("hi"), "A two");
  EXPECT_EQ(Reply("hi"), "A three");
  EXPECT_EQ(Reply("hi"), "A three");
  EXPECT_EQ(answer.at.count, 3);
  EXPECT_EQ(answer.at.answer, 3);
  EXPECT_EQ(chosen, Lines({"Q hi", "Q hi", "Q hi"}));
  EXPECT_EQ(inUse.LastScore(), 46);
}

TEST_F(SelectionTest, AnswerOnTheLastLineCounts) {
  Load({"Q hi", "A one", "A two"});
  Reply("hi");
  EXPECT_EQ(answer.at.count, 2);
  EXPECT_EQ(picked, "A one");  // 346 mod 2 = 0: offset 1
}

TEST_F(SelectionTest, EarliestOfEqualScoresWins) {
  Load({"Q abc", "A first", "Q abc", "A second", "Q zzz", "A third"});
  EXPECT_EQ(Reply("abc"), "A first");
  EXPECT_EQ(answer.at.question, 0);
  EXPECT_EQ(inUse.LastScore(), 0);  // the score of the last question compared
}

TEST_F(SelectionTest, RoundedScoresDecideAndShow) {
  // Exactly 53 beats 53-of-100, which rounds to 52; exact arithmetic would tie
  // and keep the earlier question.
  Load({"Q achbghbcgahd", "A rounded", "Q dabhbghdce", "A exact", "x"});
  EXPECT_EQ(Reply("dcebceachbghdd"), "A exact");
  EXPECT_EQ(inUse.LastScore(), 53);
  Load({"Q dabhbghdce", "A exact", "Q achbghbcgahd", "A rounded", "x"});
  EXPECT_EQ(Reply("dcebceachbghdd"), "A exact");
  EXPECT_EQ(inUse.LastScore(), 52);
}

TEST_F(SelectionTest, ZeroScoreKeepsThePreviousQuestion) {
  Load({"Q hi", "A one", "Q yo", "A two", "A three"});
  EXPECT_EQ(Reply("yo"), "A two");
  const int32_t before = answer.at.question;
  EXPECT_EQ(before, 2);
  Reply("");
  EXPECT_EQ(answer.at.question, before);
  Reply("\x01\x02");
  EXPECT_EQ(answer.at.question, before);
  EXPECT_EQ(chosen, Lines({"Q yo", "Q yo", "Q yo"}));
}

TEST_F(SelectionTest, BeforeAnySelectionZeroScoreRepliesFromLineZero) {
  Load({"hello", "there", "Q x", "A y"});
  EXPECT_EQ(Reply("#"), "there");
  EXPECT_EQ(answer.at.question, 0);
  EXPECT_EQ(answer.at.count, 0);
}

TEST_F(SelectionTest, QuestionFollowedByQuestionRepliesWithIt) {
  Load({"Q hi", "Q there", "A x"});
  EXPECT_EQ(Reply("hi"), "Q there");
  EXPECT_EQ(answer.at.count, 0);
  EXPECT_EQ(answer.at.answer, 1);
}

TEST_F(SelectionTest, LastLineQuestionIsNeverCompared) {
  Load({"A x", "A y", "Q hi"});
  EXPECT_EQ(Reply("hi"), "A y");  // from the stored position 0
  EXPECT_EQ(inUse.LastScore(), -1);  // none compared
}

TEST_F(SelectionTest, NeitherKindLineIsPickedByOffset) {
  Load({"Q hi", "note", "A one", "A two"});
  Reply("hi");  // 346 mod 2 = 0: offset 1, the note line
  EXPECT_EQ(picked, "note");
  EXPECT_EQ(answer.at.count, 2);
}

TEST_F(SelectionTest, IndexErrors) {
  try {
    Reply("hi");
    FAIL() << "empty brain";
  } catch (const BotError& e) {
    EXPECT_EQ(std::string(e.what()), Cp("Строки номер 0 в мозгах нет"));
  }
  EXPECT_TRUE(chosen.empty());

  // A lone question has no line after it: the pick passes the end, and no
  // reply line is read there.
  Load({"Q hi"});
  EXPECT_NO_THROW(Reply("hi"));
  EXPECT_EQ(chosen, Lines({"Q hi"}));
  EXPECT_EQ(answer.at.answer, 1);
  EXPECT_EQ(picked, "");

  Load({"x", "y", "Q a", "A b", "Q c", "A d"});
  Reply("c");
  ASSERT_EQ(answer.at.question, 4);
  Load({"Q zz", "A z"});  // shrank; nothing scores above 0
  try {
    Reply("c");
    FAIL() << "stale position";
  } catch (const BotError& e) {
    EXPECT_EQ(std::string(e.what()), Cp("Строки номер 4 в мозгах нет"));
  }
}

}  // namespace
}  // namespace pelnor
