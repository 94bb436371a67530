// The console's edits act on the brain that answers, refuse what the page no
// longer shows, and save the file in its own encoding and line ends.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "app/brain/brain_in_use.h"
#include "app/console/console_brain.h"
#include "support/temp_dir.h"

namespace pelnor::console {
namespace {

// Each test gets a new temp folder and writes the four-line brain to brain.txt before loading it.
// The members are built in declaration order: dir comes before path, and inUse before brain, which
// holds inUse and path.
class ConsoleBrainTest : public ::testing::Test {
 protected:
  // A UTF-8 brain with LF line ends: "Q привет" / "A здравствуй" / "Q hi" / "A hello".
  void SetUp() override {
    // The file is written before Load, so the loaded brain and the file on disk start out the same
    // and Unsaved() starts out false.
    testing::WriteBytes(path, "Q привет\nA здравствуй\nQ hi\nA hello\n");
    inUse.Load(path);
  }
  std::string Answer(const std::string& input) {
    // A missing reply becomes "", so a question with no answer never equals an expected answer
    // text.
    return inUse.Respond(input).reply.value_or("");
  }

  testing::TempDir dir;
  const std::string path = dir.File("brain.txt");
  BrainInUse inUse;
  int reloads = 0;
  // Stands in for the bot's own reload: it counts each call and reports success.
  ConsoleBrain brain{inUse, path, [this] {
                       ++reloads;
                       return true;
                     }};
};

// The question is typed in UTF-8, yet a message in the network's encoding matches it and gets the
// answer back in that encoding. The file only changes on Save.
TEST_F(ConsoleBrainTest, AnAddedQuestionIsAnsweredAtOnceAndSavedInTheFilesForm) {
  EXPECT_FALSE(brain.Unsaved());
  // Every ConsoleBrain edit returns "" on success or a refusal text to show on the page.
  EXPECT_EQ(brain.AddQuestionAndAnswer("как дела", "хорошо"), "");
  EXPECT_TRUE(brain.Unsaved());
  // "как дела" in Windows-1251, as the network brings it.
  EXPECT_EQ(Answer("\xEA\xE0\xEA \xE4\xE5\xEB\xE0"), "\xF5\xEE\xF0\xEE\xF8\xEE");
  // The file on disk is unchanged until Save.
  EXPECT_EQ(testing::ReadBytes(path), "Q привет\nA здравствуй\nQ hi\nA hello\n");

  EXPECT_EQ(brain.Save(), "");
  EXPECT_FALSE(brain.Unsaved());
  // Save appends the new pair in the file's own UTF-8 with LF line ends.
  EXPECT_EQ(testing::ReadBytes(path),
            "Q привет\nA здравствуй\nQ hi\nA hello\nQ как дела\nA хорошо\n");
}

TEST_F(ConsoleBrainTest, ChangesAndDeletesActOnlyOnTheLineThePageShowed) {
  const auto lines = brain.Search("hel", 10);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].index, 3);
  EXPECT_EQ(lines[0].text, "A hello");

  // Typed without its marker, an answer stays an answer.
  EXPECT_EQ(brain.ChangeLine(3, "A hello", "hey <b>you</b>"), "");
  // The reply keeps the markup exactly as typed.
  EXPECT_EQ(Answer("hi"), "hey <b>you</b>");
  // The page still shows the old text: refused, nothing changes.
  const std::string stale = "Мозги изменились, пока страница была открыта: найдите строку заново.";
  EXPECT_EQ(brain.ChangeLine(3, "A hello", "x"), stale);
  EXPECT_EQ(brain.DeleteLine(3, "A hello"), stale);
  // An index past the four lines gets the same stale-page refusal, not a range error.
  EXPECT_EQ(brain.DeleteLine(9, "A hello"), stale);
  // A replacement made only of spaces is refused; deleting the line is the only way to remove it.
  EXPECT_EQ(brain.ChangeLine(3, "A hey <b>you</b>", "  "),
            "Пустую строку не записать: чтобы убрать строку, удалите её.");
  // None of the refused edits changed the count.
  EXPECT_EQ(brain.Count(), 4);

  // Deleting "Q hi" leaves three lines, and the changed answer moves up to index 2.
  EXPECT_EQ(brain.DeleteLine(2, "Q hi"), "");
  // An empty pattern matches every line, up to the limit of 10.
  EXPECT_EQ(brain.Search("", 10).size(), 3u);
  EXPECT_EQ(brain.Search("", 10)[2].text, "A hey <b>you</b>");
}

// When the question is already present with no answer, the answer goes under it instead of a
// second copy of the question.
TEST_F(ConsoleBrainTest, AQuestionAlreadyThereGetsTheAnswerUnderIt) {
  testing::WriteBytes(path, "Q what is love\nQ hi\nA hello\n");
  inUse.Load(path);
  EXPECT_EQ(brain.AddQuestionAndAnswer("what is love", "baby"), "");
  EXPECT_EQ(Answer("what is love"), "baby");
  EXPECT_EQ(brain.Save(), "");
  // "A baby" lands at index 1, right after its question; the rest of the file keeps its order.
  EXPECT_EQ(testing::ReadBytes(path), "Q what is love\nA baby\nQ hi\nA hello\n");
}

// The two-line file has exactly one question followed by an answer.
TEST_F(ConsoleBrainTest, AnEditThatLeavesNothingToAnswerWithIsRefused) {
  testing::WriteBytes(path, "Q hi\nA hello\n");
  inUse.Load(path);
  const std::string refusal =
      "После этой правки мозгам нечем было бы отвечать (не осталось вопроса с ответом): "
      "правка не сделана.";
  // Without "A hello" no question would have an answer, so the delete is refused.
  EXPECT_EQ(brain.DeleteLine(1, "A hello"), refusal);
  EXPECT_EQ(brain.ChangeLine(0, "Q hi", "note"), "");  // keeps its marker: still a question
  // Turning the only question into an answer would leave no question at all, so the change is
  // refused.
  EXPECT_EQ(brain.ChangeLine(0, "Q note", "A hi"), refusal);
  EXPECT_EQ(brain.Search("", 5).size(), 2u);
  EXPECT_EQ(brain.Search("", 5)[0].text, "Q note");
  // The file still holds "Q note" and "A hello", and the test expects "hello" as the reply to
  // "hi".
  EXPECT_EQ(Answer("hi"), "hello");
}

TEST_F(ConsoleBrainTest, BlankQuestionsAndAnswersAreRefused) {
  // A question made only of spaces counts as blank; an empty answer is refused as well.
  EXPECT_EQ(brain.AddQuestionAndAnswer(" ", "x"), "Впишите вопрос: пустой вопрос не добавлен.");
  EXPECT_EQ(brain.AddQuestionAndAnswer("x", ""), "Впишите ответ: вопрос без ответа не добавлен.");
  EXPECT_EQ(brain.Count(), 4);
  // Refused adds leave the brain with nothing to save.
  EXPECT_FALSE(brain.Unsaved());
}

TEST_F(ConsoleBrainTest, ExplainNamesTheChosenQuestionAndLeavesTheBotAsItWas) {
  // A snapshot of the generator taken before Explain, to show it draws no random numbers.
  const std::uint64_t draws = inUse.generator().state;
  const std::string explanation = brain.Explain("hi");
  // rfind with position 0 tests for a prefix.
  EXPECT_EQ(explanation.rfind("Почему: ", 0), 0u) << explanation;
  EXPECT_NE(explanation.find("«Q hi»"), std::string::npos) << explanation;
  EXPECT_EQ(inUse.generator().state, draws);
  // Explain leaves no carried question behind.
  EXPECT_EQ(inUse.CarriedQuestion(), 0);
}

// Reload runs the callback given to ConsoleBrain, but refuses while edits are unsaved unless the
// caller agrees to drop them.
TEST_F(ConsoleBrainTest, ReloadGoesThroughTheBotsOwnDoorAndDropsNoEditUnasked) {
  EXPECT_EQ(brain.Reload(false), "");
  EXPECT_EQ(reloads, 1);
  ASSERT_EQ(brain.AddQuestionAndAnswer("q", "a"), "");
  // The refusal comes before the callback, so reloads stays at 1.
  EXPECT_EQ(brain.Reload(false),
            "В мозгах есть несохранённые изменения: сохраните их или отметьте «отбросить их» "
            "и перечитайте снова.");
  EXPECT_EQ(reloads, 1);
  // Passing true drops the unsaved edit and reloads anyway.
  EXPECT_EQ(brain.Reload(true), "");
  EXPECT_EQ(reloads, 2);
}

}  // namespace
}  // namespace pelnor::console
