// The indexed selection against the literal one on many random brains.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "app/brain/brain_in_use.h"
#include "app/core/bot_error.h"
#include "app/brain/editor_ops.h"
#include "app/brain/line_kind.h"
#include "app/brain/selection_fast.h"
#include "app/brain/selection_reference.h"
#include "app/brain/selection_steps.h"
#include "icq/codec/codepage.h"

namespace pelnor {
namespace {

using Lines = std::vector<std::string>;

// A deterministic source of texts, lines, brains and inputs, all drawn from one 64-bit seed.
class Random {
 public:
  explicit Random(uint64_t seed) : engine_(seed) {}
  // Returns 0 to n-1, so n must be positive.
  int Below(int n) { return static_cast<int>(engine_() % static_cast<uint64_t>(n)); }
  bool OneIn(int n) { return Below(n) == 0; }

  // Few distinct letters, so pieces repeat; upper and lower case of Latin and
  // Cyrillic letters, including the pairs outside the contiguous alphabet.
  std::string Text(int maxLen) {
    static const std::string kLetters =
        "aAbB qQ\xE0\xC0\xE1\xC1\xB8\xA8\xFF\xDF\xA2\xA1!";  // а А б Б ё Ё я Я ў Ў
    std::string s;
    // The length runs from 0 to maxLen inclusive.
    const int len = Below(maxLen + 1);
    for (int i = 0; i < len; ++i)
      s += kLetters[static_cast<std::size_t>(Below(static_cast<int>(kLetters.size())))];
    return s;
  }

  // Thirty percent of lines are questions and thirty percent answers. Ten percent are edge lines,
  // and the rest are unmarked text of up to six bytes.
  std::string Line() {
    switch (Below(10)) {
      case 0:
      case 1:
      case 2:
        return "Q " + Text(12);
      case 3:
      case 4:
      case 5:
        return "A " + Text(12);
      case 6: {
        // The edge lines are an empty line, markers without a blank or text, lower-case markers, a
        // leading blank, a doubled marker and a note.
        static const char* kOdd[] = {"",    "Q",   "A",    "Q ",   "A ",
                                     "q x", "a x", " Q x", "QQ x", "S note"};
        return kOdd[Below(10)];
      }
      default:
        return Text(6);
    }
  }

  // Builds 0 to maxLines lines. After the first line, one time in five it picks an earlier line.
  // If that line is a question, it repeats it, half the time with every byte after the marker
  // XORed with 0x20. If it is not a question, a fresh line is added instead.
  Lines Brain(int maxLines) {
    Lines lines;
    const int count = Below(maxLines + 1);
    for (int i = 0; i < count; ++i) {
      // Repeated questions, some in another case, make ties.
      if (!lines.empty() && OneIn(5)) {
        std::string copy = lines[static_cast<std::size_t>(Below(static_cast<int>(lines.size())))];
        if (IsQuestionLine(copy) && OneIn(2))
          for (std::size_t k = 2; k < copy.size(); ++k) copy[k] = static_cast<char>(copy[k] ^ 0x20);
        lines.push_back(IsQuestionLine(copy) ? copy : Line());
      } else {
        lines.push_back(Line());
      }
    }
    return lines;
  }

  // Inputs near the brain's questions, with their case changed, or noise.
  std::string Input(const Lines& lines) {
    std::vector<std::string> questions;
    for (const auto& l : lines)
      if (IsQuestionLine(l)) questions.push_back(l);
    if (questions.empty() || OneIn(3)) return Text(14);
    std::string s = questions[static_cast<std::size_t>(Below(static_cast<int>(questions.size())))];
    if (OneIn(2)) s = std::string(WithoutMarker(s));
    for (char& c : s)
      if (OneIn(4)) c = static_cast<char>(c ^ 0x20);  // flips the case of most letters
    if (OneIn(3) && !s.empty())
      s[static_cast<std::size_t>(Below(static_cast<int>(s.size())))] = 'b';
    return s;
  }

 private:
  std::mt19937_64 engine_;
};

// Everything the two selections must agree on: the error text if one was thrown, the selection
// state, the generator state afterwards, the chosen question line and the last score, when one
// exists.
struct Outcome {
  std::optional<std::string> error;
  SelectionState state;
  uint64_t generator = 0;
  Lines log;
  std::optional<int> lastScore;
};

// Only the four listed SelectionState fields take part in the comparison.
bool operator==(const Outcome& a, const Outcome& b) {
  return a.error == b.error && a.state.QuestionIndex == b.state.QuestionIndex &&
         a.state.AnswerCount == b.state.AnswerCount && a.state.AnswerIndex == b.state.AnswerIndex &&
         a.state.ReplyText == b.state.ReplyText && a.generator == b.generator && a.log == b.log &&
         a.lastScore == b.lastScore;
}

// The literal selection on a copy of `state` and `generator`.
Outcome Reference(const Lines& lines, const std::string& input, SelectionState state,
                  ReplyGenerator generator) {
  Outcome out;
  // ScanReference scores every question literally, and a negative lastScore means there is no
  // score. CompleteSelection then advances the copies of the state and generator and returns the
  // question line, which goes into the log.
  const QuestionScan scan = ScanReference(lines, input);
  if (scan.lastScore >= 0) out.lastScore = scan.lastScore;
  try {
    out.log.push_back(CompleteSelection(lines, scan, state, generator));
  } catch (const BotError& e) {
    out.error = e.what();
  }
  // The state and generator are recorded even after an error, so the fast path must leave them
  // exactly as the reference does.
  out.state = state;
  out.generator = generator.state;
  return out;
}

// The brain in use and the positions of its last answer, which training acts on.
struct Answering {
  // Keeps the positions of the last answer so that later training steps can act on them.
  BrainInUse inUse;
  AnswerPositions last;
};

// One answer of the brain in use, checked against the literal selection on a
// copy of the same state.
void CheckSelection(Answering& bot, const std::string& input) {
  BrainInUse& inUse = bot.inUse;
  // Only the carried question is copied into the reference state. Its other fields start at their
  // defaults and are filled in by the reference.
  SelectionState before;
  before.QuestionIndex = inUse.CarriedQuestion();
  // The reference runs first, on copies, because Respond changes the generator and the carried
  // question.
  const Outcome expected = Reference(inUse.brain().Lines(), input, before, inUse.generator());
  Outcome actual;
  try {
    const Answer answer = inUse.Respond(input);
    bot.last = answer.at;
    actual.state.AnswerCount = answer.at.count;
    actual.state.AnswerIndex = answer.at.answer;
    const Brain& b = inUse.brain();
    // The reply text is read from the brain at the answer line, and an answer index at or past
    // Count gives "".
    actual.state.ReplyText = answer.at.answer < b.Count() ? b.Get(answer.at.answer) : "";
    actual.log.push_back(answer.questionLine);
  } catch (const BotError& e) {
    actual.error = e.what();
  }
  // These are read after the try, so a Respond that throws still reports its state.
  actual.state.QuestionIndex = inUse.CarriedQuestion();
  actual.generator = inUse.generator().state;
  if (inUse.LastScore() >= 0) actual.lastScore = inUse.LastScore();
  // A failed ASSERT in this void helper only returns from the helper. The callers check
  // HasFatalFailure to stop the test.
  ASSERT_TRUE(actual == expected) << "input '" << input << "' on " << inUse.brain().Count()
                                  << " lines; question " << actual.state.QuestionIndex << " vs "
                                  << expected.state.QuestionIndex;
}

// Compares only the question line numbers against a fresh scan.
void CheckIndex(const Brain& brain) {
  std::vector<int32_t> questions;
  for (int32_t i = 0; i < brain.Count(); ++i)
    if (IsQuestionLine(brain.Get(i))) questions.push_back(i);
  ASSERT_EQ(brain.QuestionLines(), questions);
}

// The selector prepared with a must report, as Matched, the sum of CountCommonGrams in both
// directions for gram lengths 1 to 4. MatchedBound must never be lower than that sum. Every other
// round uses short texts of up to 4 bytes.
TEST(FastSelection, MatchedCountsEqualTheLiteralCounts) {
  Random rnd(7);
  ReplySelector selector;
  for (int round = 0; round < 3000; ++round) {
    const std::string a = rnd.Text(round % 2 ? 4 : 16);
    const std::string b = rnd.OneIn(3) ? a : rnd.Text(16);
    int64_t matched = 0;
    for (int n = 1; n <= 4; ++n)
      matched += CountCommonGrams(a, b, n).matched + CountCommonGrams(b, a, n).matched;
    selector.Prepare(a);
    ASSERT_EQ(selector.Matched(b), matched) << "'" << a << "' / '" << b << "'";
    ASSERT_GE(selector.MatchedBound(b), matched) << "'" << a << "' / '" << b << "'";
  }
}

// 400 random brains of up to 24 lines get eight inputs each. The state carries from one input to
// the next on the same bot.
TEST(FastSelection, SameChoicesAsTheLiteralSelection) {
  Random rnd(20240611);
  for (int brainNo = 0; brainNo < 400; ++brainNo) {
    Answering bot;
    bot.inUse.brain().Assign(rnd.Brain(24));
    for (int k = 0; k < 8; ++k) {
      CheckSelection(bot, rnd.Input(bot.inUse.brain().Lines()));
      // Stops the whole test at the first mismatch.
      if (::testing::Test::HasFatalFailure()) return;
    }
  }
}

// Mixes training buttons, editor edits applied with Assign, and direct Insert, Put and Delete
// whose indices may be one past the end. After each step it checks the index and one selection.
TEST(FastSelection, StaysExactAcrossTrainingAndEditing) {
  Random rnd(99);
  for (int session = 0; session < 60; ++session) {
    Answering bot;
    BrainInUse& inUse = bot.inUse;
    inUse.brain().Assign(rnd.Brain(16));
    for (int step = 0; step < 60; ++step) {
      const std::string questionText = rnd.Text(8);
      const std::string answerText = rnd.Text(8);
      try {
        switch (rnd.Below(12)) {
          case 0:
            bot.last = inUse.FixAnswer(bot.last, answerText);
            break;
          case 1:
            bot.last = inUse.AddAnswer(bot.last, answerText);
            break;
          case 2:
            bot.last = inUse.AddQuestionAndAnswer(bot.last, questionText, answerText);
            break;
          case 3:
            inUse.DeleteAnswer(bot.last);
            bot.last = AnswerPositions{};
            break;
          case 4:
            inUse.DeleteQuestion(bot.last);
            bot.last = AnswerPositions{};
            break;
          case 5: {  // the editor's copy, edited and applied
            Lines copy = inUse.brain().Lines();
            const int sel = copy.empty() ? -1 : rnd.Below(static_cast<int>(copy.size()));
            editor::MarkQuestion(copy, sel);
            // Below(size + 1) - 1 gives -1 to size-1, so there may be no selection.
            editor::DeleteBlock(copy, rnd.Below(static_cast<int>(copy.size()) + 1) - 1);
            if (rnd.OneIn(3)) editor::MarkRestAsAnswers(copy);
            inUse.brain().Assign(copy);
            break;
          }
          case 6:
            inUse.brain().Insert(rnd.Below(inUse.brain().Count() + 1), rnd.Line());
            break;
          case 7:
            // Put and Delete at Count() are out of range and throw; the catch below absorbs the
            // error.
            inUse.brain().Put(rnd.Below(inUse.brain().Count() + 1), rnd.Line());
            break;
          case 8:
            inUse.brain().Delete(rnd.Below(inUse.brain().Count() + 1));
            break;
          default:
            break;
        }
      } catch (const BotError&) {
        // Index errors of the training buttons on stale positions.
      }
      CheckIndex(inUse.brain());
      CheckSelection(bot, rnd.Input(inUse.brain().Lines()));
      if (::testing::Test::HasFatalFailure()) return;
    }
    inUse.brain().Clear();
    CheckIndex(inUse.brain());
  }
}

TEST(FastSelection, LongerTextsAndCloseScores) {
  // Longer lines over two letters give many equal and near-equal scores.
  std::mt19937_64 engine(5);
  for (int round = 0; round < 60; ++round) {
    Lines lines;
    for (int i = 0; i < 30; ++i) {
      std::string s = i % 3 == 0 ? "Q " : "A ";
      const auto len = engine() % 60;
      for (uint64_t k = 0; k < len; ++k) s += "ab"[engine() % 2];
      lines.push_back(s);
    }
    Answering bot;
    bot.inUse.brain().Assign(lines);
    for (int k = 0; k < 5; ++k) {
      std::string input;
      const auto len = engine() % 80;
      for (uint64_t i = 0; i < len; ++i) input += "abAB"[engine() % 4];
      CheckSelection(bot, input);
      if (::testing::Test::HasFatalFailure()) return;
    }
  }
}

TEST(FastSelection, AnyBytesLongLinesShortLinesAndEdgeEdits) {
  // Every byte value (NUL, CR and the upper half, which folds in pairs), lines
  // of one to four bytes, lines of hundreds of bytes, inputs longer than any
  // question, a question on the last line, and edits at both ends.
  std::mt19937_64 engine(31337);
  // Returns 0 to n-1.
  auto below = [&](uint64_t n) { return static_cast<int>(engine() % n); };
  for (int round = 0; round < 60; ++round) {
    std::string alphabet;
    // Each round's alphabet holds 2 to 7 random bytes. Each comes with its foldCase image and its
    // 0x20 flip, so that folding partners appear together.
    const int letters = 2 + below(6);
    for (int i = 0; i < letters; ++i) {
      const auto c = static_cast<unsigned char>(below(256));
      alphabet += static_cast<char>(c);
      alphabet += static_cast<char>(icq::codepage::foldCase(c));
      alphabet += static_cast<char>(c ^ 0x20);
    }
    auto text = [&](int len) {
      std::string s;
      for (int i = 0; i < len; ++i) s += alphabet[static_cast<std::size_t>(below(alphabet.size()))];
      return s;
    };
    // Line lengths are mostly short, but they reach up to 799 bytes.
    auto length = [&] {
      switch (below(8)) {
        case 0:
        case 1:
          return below(5);
        case 2:
        case 3:
        case 4:
          return below(40);
        case 5:
        case 6:
          return below(300);
        default:
          return 300 + below(500);
      }
    };
    auto line = [&] {
      switch (below(3)) {
        case 0:
          return "Q " + text(length());
        case 1:
          return "A " + text(length());
        default:
          return text(below(5));
      }
    };
    Answering bot;
    Lines lines;
    const int count = below(30);
    for (int i = 0; i < count; ++i) lines.push_back(line());
    // Half the brains end with a question line.
    if (below(2) == 0) lines.push_back("Q " + text(length()));
    bot.inUse.brain().Assign(lines);
    for (int step = 0; step < 8; ++step) {
      Brain& brain = bot.inUse.brain();
      try {
        // Cases 2 to 5 throw on an empty brain, and the catch lets the round go on.
        switch (below(7)) {
          case 0:
            brain.Insert(0, line());
            break;
          case 1:
            brain.Insert(brain.Count(), line());
            break;
          case 2:
            brain.Delete(0);
            break;
          case 3:
            brain.Delete(brain.Count() - 1);
            break;
          case 4:
            brain.Put(0, line());
            break;
          case 5:
            brain.Put(brain.Count() - 1, line());
            break;
          default:
            break;
        }
      } catch (const BotError&) {
      }
      CheckIndex(brain);
      std::string input;
      // The input is short text, or text of 300 to 899 bytes, or a brain line whose bytes are
      // case-flipped one time in three.
      switch (below(6)) {
        case 0:
        case 1:
          input = text(below(5));
          break;
        case 2:
          input = text(300 + below(600));
          break;
        default: {
          const int32_t n = brain.Count();
          input = n == 0 ? text(4) : brain.Get(below(static_cast<uint64_t>(n)));
          for (char& c : input)
            if (below(3) == 0) c = static_cast<char>(c ^ 0x20);
        }
      }
      CheckSelection(bot, input);
      if (::testing::Test::HasFatalFailure()) return;
    }
  }
}

}  // namespace
}  // namespace pelnor
