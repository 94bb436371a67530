#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/ui/chat_presenter.h"
#include "app/core/bot_error.h"
#include "app/brain/brain_file.h"
#include "fake_chat_view.h"
#include "support/temp_dir.h"

namespace pelnor {
namespace {

using testing::Cp;
using testing::FakeView;
using Lines = std::vector<std::string>;

class ChatPresenterTest : public ::testing::Test {
 protected:
  void Load(Lines lines) { bot.brain().Assign(std::move(lines)); }
  // A message from the network, answered by the brain and shown by the window.
  void Message(const std::string& text) {
    bot.ShowMessageAnswer(text, bot.inUse().Respond(text), "");
  }
  FakeView view;
  ChatPresenter bot{view};
};

TEST_F(ChatPresenterTest, LocalChatWritesFourLinesAndFillsTheEdits) {
  Load({"Q hi", "A hello"});
  bot.LocalChat("hi");
  EXPECT_EQ(view.log, Lines({"hi", "Q hi", "hi", "hello"}));
  EXPECT_EQ(view.edit4, "hi");
  EXPECT_EQ(view.edit2, "hello");
  EXPECT_EQ(bot.state().InText, "hi");
  EXPECT_EQ(bot.state().ReplyText, "hello");
}

// A pasted line is answered from as much as any message can hold.
TEST_F(ChatPresenterTest, LocalChatTakesAtMostTheLongestMessage) {
  Load({"Q hi", "A hello"});
  const std::string text = "hi" + std::string(kMaxInputBytes, 'x');
  bot.LocalChat(text);
  EXPECT_EQ(bot.state().InText, text.substr(0, 65535));
  EXPECT_EQ(view.edit4, bot.state().InText);
  EXPECT_EQ(view.log.front(), bot.state().InText);
}

// Without a question to answer from, the bot says so where its answer would
// have been, in Russian, and raises nothing: the window would stop at every line.
TEST_F(ChatPresenterTest, WithoutAQuestionTheChatSaysSoInsteadOfAnswering) {
  for (const Lines& brain : {Lines{}, Lines{"A one", "A two", "", "q not a question"}}) {
    Load(brain);
    view.log.clear();
    EXPECT_NO_THROW(bot.LocalChat("hi"));
    EXPECT_EQ(view.log,
              Lines({"hi", Cp("Без ответа: в мозгах нет вопросов — загрузите мозги кнопкой "
                              "«Мозги из текста»")}));
    EXPECT_EQ(view.edit4, "hi");
    EXPECT_EQ(bot.state().InText, "hi");
    EXPECT_EQ(view.edit2, "");
  }
  // The message handler says the same words.
  EXPECT_EQ(bot.EmptyBrainText(),
            Cp("в мозгах нет вопросов — загрузите мозги кнопкой «Мозги из текста»"));
  // Each mode names its own way to a brain.
  bot.SetEmptyBrainHint(Cp("укажите файл"));
  bot.LocalChat("hi");
  EXPECT_EQ(view.log.back(), Cp("Без ответа: в мозгах нет вопросов — укажите файл"));
}

TEST_F(ChatPresenterTest, AMessageAnsweredFillsTheEditsAndTheButtonsActOnIt) {
  Load({"Q hi", "A hello", Cp("Q привет"), Cp("A здравствуй")});
  Message(Cp("ПРИВЕТ"));
  EXPECT_EQ(view.edit4, Cp("ПРИВЕТ"));
  EXPECT_EQ(view.edit2, Cp("здравствуй"));
  EXPECT_EQ(view.scores, std::vector<int>({81}));
  // The log is the message handler's.
  EXPECT_TRUE(view.log.empty());
  view.edit2 = Cp("добрый день");
  bot.FixAnswer();
  EXPECT_EQ(bot.brain().Lines(), Lines({"Q hi", "A hello", Cp("Q привет"), Cp("A добрый день")}));
}

TEST_F(ChatPresenterTest, TrainingButtonsEditTheBrainAndShowTheCount) {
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
  bot.DeleteAnswer();
  EXPECT_EQ(bot.brain().Lines(), Lines({"Q hi", "Q yo", "A two", "Q new q", "A new a", "A more"}));
  EXPECT_EQ(view.lineCounts, std::vector<int32_t>({4, 6, 7, 6}));
}

TEST_F(ChatPresenterTest, AddQuestionWithEmptyEditsAppendsBareMarkers) {
  bot.AddQuestionAndAnswer();
  EXPECT_EQ(bot.brain().Lines(), Lines({"Q ", "A "}));
}

// The training buttons act on the lines of the last answer, once: after a
// delete those positions name other lines, so the next press that needs them
// says there is no last answer and changes nothing.
TEST_F(ChatPresenterTest, PressSequencesNeverTouchAnotherQuestion) {
  const Lines brain = {"Q hi", "A hello", "Q bye", "A goodbye", "A ciao", "Q x", "A y"};
  const std::string none = Cp(
      "Нет последнего ответа: мозги загружены или изменены после него. Кнопка сработает после "
      "следующего ответа.");
  using Button = void (ChatPresenter::*)();
  const Button fix = &ChatPresenter::FixAnswer, delAnswer = &ChatPresenter::DeleteAnswer,
               delQuestion = &ChatPresenter::DeleteQuestion;
  const Lines withoutHi = {"Q bye", "A goodbye", "A ciao", "Q x", "A y"};
  const Lines withoutHello = {"Q hi", "Q bye", "A goodbye", "A ciao", "Q x", "A y"};
  struct Case {
    const char* name;
    std::vector<Button> presses;
    Lines after;
    std::vector<std::string> errors;  // per press, "" when it worked
  };
  const std::vector<Case> cases = {
      {"delete the question twice", {delQuestion, delQuestion}, withoutHi, {"", none}},
      {"delete the question, then fix", {delQuestion, fix}, withoutHi, {"", none}},
      {"delete the answer twice", {delAnswer, delAnswer}, withoutHello, {"", none}},
      {"delete the answer, then fix", {delAnswer, fix}, withoutHello, {"", none}},
      {"delete the answer, then the question", {delAnswer, delQuestion}, withoutHello, {"", none}},
      {"fix twice",
       {fix, fix},
       {"Q hi", "A new", "Q bye", "A goodbye", "A ciao", "Q x", "A y"},
       {"", ""}},
      {"fix, then delete the answer", {fix, delAnswer}, withoutHello, {"", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Load(brain);
    bot.LocalChat("hi");
    ASSERT_EQ(view.edit2, "hello");
    view.edit2 = "new";
    std::vector<std::string> errors;
    for (const Button press : c.presses) {
      try {
        (bot.*press)();
        errors.emplace_back();
      } catch (const BotError& e) {
        errors.emplace_back(e.what());
      }
    }
    EXPECT_EQ(bot.brain().Lines(), c.after);
    EXPECT_EQ(errors, c.errors);
  }
}

// The reply is an answer line of the chosen question or nothing: a question
// with no answer line in reach says so by name, and "Исправить ответ" then
// puts the answer under it.
TEST_F(ChatPresenterTest, AQuestionWithoutAnAnswerLineSaysSoAndFixAddsTheAnswerUnderIt) {
  struct Case {
    const char* name;
    Lines brain;
    Lines fixed;
  };
  const std::vector<Case> cases = {
      {"the next line is a question", {"Q hi", "Q bye", "A goodbye"},
       {"Q hi", "A new", "Q bye", "A goodbye"}},
      {"the last line", {"Q hi"}, {"Q hi", "A new"}},
      {"a note is picked", {"Q hi", "note", "A one"}, {"Q hi", "A new", "note", "A one"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Load(c.brain);
    view.log.clear();
    view.edit2 = "stale";
    bot.LocalChat("hi");
    EXPECT_EQ(view.log, Lines({"hi", "Q hi", "hi", Cp("Без ответа: у вопроса «Q hi» нет ответа")}));
    EXPECT_EQ(view.edit2, "");
    try {
      bot.DeleteAnswer();
      FAIL();
    } catch (const BotError& e) {
      EXPECT_EQ(std::string(e.what()), Cp("у вопроса «Q hi» нет ответа"));
    }
    EXPECT_EQ(bot.brain().Lines(), c.brain);

    // A message gets nothing, and the fix goes under the question as well.
    view.edit2 = "stale";
    Message("hi");
    EXPECT_EQ(view.edit4, "hi");
    EXPECT_EQ(view.edit2, "");

    view.edit2 = "new";
    bot.FixAnswer();
    EXPECT_EQ(bot.brain().Lines(), c.fixed);
    // The added line is the last answer now.
    view.edit2 = "newer";
    bot.FixAnswer();
    bot.LocalChat("hi");
    EXPECT_EQ(view.log.back(), "newer");
  }
}

TEST_F(ChatPresenterTest, AnswerButtonsRefusePositionsOfOtherLines) {
  // The lines changed behind the buttons' back: the positions name nothing now.
  Load({"Q hi", "A one", "A two"});
  bot.LocalChat("hi");
  Load({"Q x"});
  view.log.clear();
  for (auto button : {&ChatPresenter::FixAnswer, &ChatPresenter::DeleteAnswer, &ChatPresenter::DeleteQuestion}) {
    try {
      (bot.*button)();
      FAIL();
    } catch (const BotError& e) {
      EXPECT_EQ(std::string(e.what()), Cp("Нет последнего ответа: мозги загружены или изменены "
                                          "после него. Кнопка сработает после следующего ответа."));
    }
  }
  EXPECT_EQ(bot.brain().Lines(), Lines({"Q x"}));
  EXPECT_TRUE(view.lineCounts.empty());
  EXPECT_TRUE(view.log.empty());
}

TEST_F(ChatPresenterTest, DeleteQuestionRemovesTheBlockAndLogsIt) {
  Load({"Q a", "A 1", "A 2", "Q b", "A 3"});
  bot.SelectReply("a");
  ASSERT_EQ(bot.state().AnswerCount, 2);
  view.log.clear();
  bot.DeleteQuestion();
  EXPECT_EQ(bot.brain().Lines(), Lines({"Q b", "A 3"}));
  EXPECT_EQ(view.log, Lines({Cp("Удалено...{"), "Q a", "A 1", "A 2", Cp("}Удалено все...")}));
  EXPECT_EQ(view.lineCounts.back(), 2);

  // The answers go, wherever they stand before the next question; a line of
  // another kind stays, and no answer is left to join the question before.
  Load({"Q z", "A 0", "Q a", "note", "A 1", "S kept", "A 2", "Q b", "A 3"});
  bot.SelectReply("a");
  view.log.clear();
  bot.DeleteQuestion();
  EXPECT_EQ(bot.brain().Lines(), Lines({"Q z", "A 0", "note", "S kept", "Q b", "A 3"}));
  EXPECT_EQ(view.log, Lines({Cp("Удалено...{"), "Q a", "A 1", "A 2", Cp("}Удалено все...")}));
}

TEST_F(ChatPresenterTest, DeleteQuestionStopsAtTheEnd) {
  Load({"x", "Q a", "A 1", "A 2"});
  bot.SelectReply("a");
  bot.DeleteQuestion();
  EXPECT_EQ(bot.brain().Lines(), Lines({"x"}));
}

TEST_F(ChatPresenterTest, StartupAndLoading) {
  const testing::TempDir dir;
  const auto file = dir.File("brain.txt");
  testing::WriteBytes(file, "Q hi\r\nA hello\r\n");

  view.log = {"old"};
  bot.Startup(file);
  EXPECT_EQ(bot.brain().Count(), 2);
  EXPECT_EQ(view.lineCounts, std::vector<int32_t>({2}));
  EXPECT_TRUE(view.log.empty());

  // A brain that does not load is said, and the count and the log show the
  // empty brain the bot starts with.
  const auto missing = dir.File("missing.txt");
  view.log = {"old"};
  ChatPresenter fresh(view);
  try {
    fresh.Startup(missing);
    FAIL();
  } catch (const BotError& e) {
    EXPECT_EQ(std::string(e.what()), Cp("Мозги «") + missing + Cp("»: файла нет"));
  }
  EXPECT_EQ(fresh.brain().Count(), 0);
  EXPECT_EQ(view.lineCounts.back(), 0);
  EXPECT_TRUE(view.log.empty());

  // A load and an applied edit show the new count at once.
  bot.ApplyEdit({"Q a", "A 1", "A 2"});
  EXPECT_EQ(view.lineCounts.back(), 3);
  bot.LoadBrain(file);
  EXPECT_EQ(bot.brain().Count(), 2);
  EXPECT_EQ(view.lineCounts.back(), 2);
  bot.brain().Add("A 3");
  bot.PageChanged();
  EXPECT_EQ(view.lineCounts.back(), 3);
}

TEST_F(ChatPresenterTest, AFailedLoadKeepsTheBrainAndSaysSo) {
  const testing::TempDir dir;
  Load({"Q hi", "A hello", "Q yo"});
  for (const std::string& bad : {dir.File("missing.txt"), dir.path().string()}) {
    SCOPED_TRACE(bad);
    try {
      bot.LoadBrain(bad);
      FAIL();
    } catch (const BotError& e) {
      EXPECT_EQ(std::string(e.what()),
                Cp("Мозги «") + bad +
                    Cp(bad == dir.path().string() ? "»: это папка, а не файл" : "»: файла нет") +
                    "\n" + Cp("Мозги остались прежними, строк: 3"));
    }
    EXPECT_EQ(bot.brain().Lines(), Lines({"Q hi", "A hello", "Q yo"}));
    // The brain stays whole in the file it is saved to next.
    bot.SaveBrain(dir.File("saved.txt"));
    EXPECT_EQ(testing::ReadBytes(dir.File("saved.txt")), "Q hi\r\nA hello\r\nQ yo\r\n");
  }
}

// A message's own line breaks and zero bytes would split the trained line, or end
// the file at the next load, losing every line after it.
TEST_F(ChatPresenterTest, TrainingOnAMessageWithLineBreaksKeepsOneLineThroughSaveAndLoad) {
  const testing::TempDir dir;
  Load({"Q hi", "A hello"});
  Message("good morning\r\nhow are you");
  view.edit2 = "fine\nthanks";
  bot.AddQuestionAndAnswer();
  Message(std::string("nul\0here", 8));
  view.edit2 = std::string("a\0b", 3);
  bot.AddQuestionAndAnswer();
  bot.AddAnswer();
  bot.brain().Add("Q tail");
  const Lines expected = {"Q hi",     "A hello",  "Q good morning  how are you",
                          "A fine thanks", "Q nul here", "A a b",
                          "A a b",    "Q tail"};
  EXPECT_EQ(bot.brain().Lines(), expected);

  bot.SaveBrain(dir.File("brain.txt"));
  ChatPresenter again(view);
  again.LoadBrain(dir.File("brain.txt"));
  EXPECT_EQ(again.brain().Lines(), expected);
  again.LocalChat("good morning how are you");
  EXPECT_EQ(again.state().ReplyText, "fine thanks");
}

TEST_F(ChatPresenterTest, EveryWayIntoTheBrainTurnsBreaksIntoBlanks) {
  const std::string odd("x\ry\nz\0w", 7);
  Load({odd});
  bot.brain().Add(odd);
  bot.brain().Insert(0, odd);
  bot.brain().Put(1, odd);
  EXPECT_EQ(bot.brain().Lines(), Lines(3, "x y z w"));
  bot.ApplyEdit({odd, "Q " + odd, "A yes"});
  EXPECT_EQ(bot.brain().Lines(), Lines({"x y z w", "Q x y z w", "A yes"}));
  bot.LocalChat("x y z w");  // the selection's index holds the mended line
  EXPECT_EQ(bot.state().QuestionIndex, 1);
}

// After a load or an applied edit the last answer's positions point into another
// brain: the buttons that use them do nothing and say so, until the next answer.
TEST_F(ChatPresenterTest, TrainingButtonsForgetTheLastAnswerWhenTheBrainIsReplaced) {
  const testing::TempDir dir;
  const std::string file = dir.File("other.txt");
  const Lines other = {"Q a", "A 1", "Q b", "A 2", "A 3"};
  WriteBrainFile(file, other);
  using Button = void (ChatPresenter::*)();
  const std::vector<Button> buttons = {&ChatPresenter::FixAnswer, &ChatPresenter::DeleteAnswer, &ChatPresenter::DeleteQuestion};
  const std::vector<std::function<void()>> replacements = {[&] { bot.LoadBrain(file); },
                                                           [&] { bot.ApplyEdit(other); }};
  for (const auto& replace : replacements) {
    Load({"Q hi", "A one", "A two", "A three"});
    bot.LocalChat("hi");
    ASSERT_TRUE(bot.HasLastAnswer());
    replace();
    EXPECT_FALSE(bot.HasLastAnswer());
    view.log.clear();
    view.edit2 = "wrong";
    for (const Button button : buttons) {
      try {
        (bot.*button)();
        FAIL();
      } catch (const BotError& e) {
        EXPECT_EQ(std::string(e.what()),
                  Cp("Нет последнего ответа: мозги загружены или изменены после него. "
                     "Кнопка сработает после следующего ответа."));
      }
    }
    EXPECT_EQ(bot.brain().Lines(), other);
    EXPECT_TRUE(view.log.empty());
    // The next answer brings them back.
    bot.LocalChat("b");
    view.edit2 = "fixed";
    bot.FixAnswer();
    EXPECT_EQ(bot.brain().Get(bot.state().AnswerIndex), "A fixed");
  }
  // Nor is there a last answer right after start-up.
  ChatPresenter started(view);
  started.Startup(file);
  EXPECT_THROW(started.DeleteQuestion(), BotError);
  EXPECT_EQ(started.brain().Lines(), other);
}

// Whether the brain changed since it was loaded or saved decides whether the
// window asks before dropping it: training and an edit applied change it;
// answering, putting back the same text and applying the same lines do not.
TEST_F(ChatPresenterTest, TheBrainKnowsWhetherItChangedSinceItWasLoadedOrSaved) {
  const testing::TempDir dir;
  const std::string file = dir.File("brain.txt");
  WriteBrainFile(file, {"Q hi", "A one", "A two"});
  const std::vector<std::pair<const char*, std::function<void()>>> changes = {
      {"fix answer",
       [&] {
         view.edit2 = "three";
         bot.FixAnswer();
       }},
      {"add answer", [&] { bot.AddAnswer(); }},
      {"add question", [&] { bot.AddQuestionAndAnswer(); }},
      {"delete answer", [&] { bot.DeleteAnswer(); }},
      {"delete question", [&] { bot.DeleteQuestion(); }},
      {"apply an edit", [&] { bot.ApplyEdit({"Q hi"}); }},
  };
  for (const auto& [name, change] : changes) {
    SCOPED_TRACE(name);
    bot.LoadBrain(file);
    EXPECT_FALSE(bot.brain().Changed());
    bot.ApplyEdit(bot.brain().Lines());
    bot.LocalChat("hi");
    view.edit2 = bot.brain().Get(bot.state().AnswerIndex).substr(2);
    bot.FixAnswer();
    EXPECT_FALSE(bot.brain().Changed());
    change();
    EXPECT_TRUE(bot.brain().Changed());
    // Neither a failed save nor a failed load forgets it.
    EXPECT_THROW(bot.SaveBrain(dir.File("no/such/dir.txt")), BotError);
    EXPECT_THROW(bot.LoadBrain(dir.File("missing.txt")), BotError);
    EXPECT_TRUE(bot.brain().Changed());
    bot.SaveBrain(dir.File("saved.txt"));
    EXPECT_FALSE(bot.brain().Changed());
  }
}

TEST(Explain, TheBotSaysWhyAfterTheExchangeOnlyWhenAsked) {
  FakeView view;
  ChatPresenter bot(view);
  bot.brain().Assign(
      {"Q hi", "A hello", "Q him", "A he", "Q high", "A hey", "Q hit", "A ho", "Q zzz", "A z"});
  bot.LocalChat("hi");
  const Lines plain = view.log;
  EXPECT_EQ(plain.size(), 4u);

  struct ExplainView : FakeView {
    void ShowExplanation(const std::string& text) override { log.push_back("why: " + text); }
  } explaining;
  ChatPresenter asked(explaining);
  asked.brain().Assign(bot.brain().Lines());
  asked.SetExplain(true);
  asked.LocalChat("hi");
  ASSERT_EQ(explaining.log.size(), 5u);
  EXPECT_EQ(Lines(explaining.log.begin(), explaining.log.begin() + 4), plain);
  EXPECT_EQ(explaining.log[4],
            "why: " + Cp("Почему: 46 «Q hi»; затем 35 «Q him», 35 «Q hit», 33 «Q high»"));
  EXPECT_EQ(asked.state().QuestionIndex, bot.state().QuestionIndex);

  // Nothing scores: the question chosen before answers, and the line says so.
  const Answer kept = asked.inUse().Respond("");
  EXPECT_EQ(kept.reply, "hello");
  EXPECT_EQ(asked.inUse().Explain(kept),
            Cp("Почему: ни один вопрос не набрал больше 0, ответ из прежнего «Q hi»"));
  EXPECT_EQ(kept.score, 0);
}

}  // namespace
}  // namespace pelnor
