/*
 * Tests that Brain keeps its question index, the line numbers of its question lines and their
 * case-folded text, in step with every kind of edit. Out-of-range indices must throw BotError and
 * change nothing.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "app/core/bot_error.h"
#include "app/brain/brain.h"
#include "app/brain/line_kind.h"
#include "icq/codec/codepage.h"

namespace pelnor {
namespace {

// The index must describe exactly the brain's question lines, folded.
void ExpectIndexMatches(const Brain& brain) {
  // Rebuilds the expected index by scanning every line with IsQuestionLine, then compares the
  // folded text of each entry byte by byte.
  std::vector<int32_t> questions;
  for (int32_t i = 0; i < brain.Count(); ++i)
    if (IsQuestionLine(brain.Get(i))) questions.push_back(i);
  ASSERT_EQ(brain.QuestionLines(), questions);
  for (std::size_t k = 0; k < questions.size(); ++k) {
    std::string folded;
    for (char c : brain.Get(questions[k]))
      folded += static_cast<char>(icq::codepage::foldCase(static_cast<unsigned char>(c)));
    ASSERT_EQ(brain.Questions().Folded(k), folded) << k;
  }
}

// The random lines mix proper markers with lower-case, unmarked and marker-only lines, so edits
// keep turning questions into other lines and back.
TEST(Brain, IndexFollowsEveryKindOfEdit) {
  std::mt19937 rng(11);
  auto line = [&] {
    static const char* kinds[] = {"Q ", "A ", "q ", "", "Q"};
    std::string s = kinds[rng() % 5];
    const auto len = rng() % 40;
    for (unsigned k = 0; k < len; ++k) s += "aB\xC0\xE0 "[rng() % 5];
    return s;
  };
  Brain brain;
  for (int i = 0; i < 20; ++i) brain.Add(line());
  // Thousands of replaced questions pile up stale bytes, so the packed
  // question text is compacted several times along the way.
  for (int step = 0; step < 6000; ++step) {
    const int32_t count = brain.Count();
    // Cases 3 to 5 all replace a line, so half the steps are replacements, which leave stale
    // question bytes behind.
    switch (rng() % 6) {
      case 0:
        brain.Insert(static_cast<int32_t>(rng() % (count + 1)), line());
        break;
      case 1:
        // Deleting only above 10 lines keeps the brain from emptying.
        if (count > 10) brain.Delete(static_cast<int32_t>(rng() % count));
        break;
      case 2:
        brain.Add(line());
        break;
      default:
        if (count > 0) brain.Put(static_cast<int32_t>(rng() % count), line());
    }
    // Checking every 500 steps limits the cost of the full comparison.
    if (step % 500 == 0) ExpectIndexMatches(brain);
  }
  ExpectIndexMatches(brain);
  brain.Assign({"Q x", "A y", "Q z"});
  ExpectIndexMatches(brain);
  brain.Clear();
  ExpectIndexMatches(brain);
}

// Insert accepts Count() as an index and then appends, but nothing beyond it. Get, Put and Delete
// accept only 0 to Count()-1.
TEST(Brain, IndexErrorsChangeNothing) {
  Brain brain;
  brain.Assign({"Q a", "A b"});
  EXPECT_THROW(brain.Get(2), BotError);
  EXPECT_THROW(brain.Get(-1), BotError);
  EXPECT_THROW(brain.Put(2, "Q c"), BotError);
  EXPECT_THROW(brain.Delete(2), BotError);
  EXPECT_THROW(brain.Insert(3, "Q c"), BotError);
  brain.Insert(2, "Q c");
  EXPECT_EQ(brain.Lines(), std::vector<std::string>({"Q a", "A b", "Q c"}));
  ExpectIndexMatches(brain);
}

}  // namespace
}  // namespace pelnor
