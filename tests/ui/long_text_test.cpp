// Brain lines have no length limit: nothing may be cut on its way through a control.

#include "app/ui/qt_text.h"
#include "ui_fixture.h"

namespace pelnor::ui::testing {
namespace {

using Lines = std::vector<std::string>;

// 40,000 bytes of mixed Cyrillic and Latin text: longer than a Qt edit line's
// default limit of 32,767 characters.
std::string LongText(const char* seed) {
  const std::string pattern = Win1251(seed) + Win1251(": длинный ответ, long answer; ");
  std::string text;
  while (text.size() < 40000) text += pattern;
  text.resize(40000);
  return text;
}

// Comparing the sizes first keeps a failure's message short.
::testing::AssertionResult SameText(const std::string& actual, const std::string& expected) {
  if (actual.size() != expected.size()) {
    return ::testing::AssertionFailure()
           << actual.size() << " bytes where " << expected.size() << " were expected";
  }
  if (actual != expected) return ::testing::AssertionFailure() << "same size, other bytes";
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult SameLines(const Lines& actual, const Lines& expected) {
  if (actual.size() != expected.size()) {
    return ::testing::AssertionFailure()
           << actual.size() << " lines where " << expected.size() << " were expected";
  }
  for (std::size_t i = 0; i < actual.size(); ++i) {
    if (auto same = SameText(actual[i], expected[i]); !same) return same << " on line " << i;
  }
  return ::testing::AssertionSuccess();
}

void Enter(QLineEdit* edit, const QString& text) {
  edit->setText(text);
  QTest::keyClick(edit, Qt::Key_Return);
}

TEST_F(WindowTest, LongAnswerSurvivesCorrectionAndSaveByteForByte) {
  const std::string line = "A " + LongText("ответ");
  ASSERT_EQ(line.size(), 40002u);
  WriteDefaultBrain({"Q hi", line});
  Open();
  Chat(QStringLiteral("hi"));
  EXPECT_TRUE(SameText(FromQt(Text("Edit2")), line.substr(2)));

  Click("Button2");  // "Исправить ответ" writes Edit2 back over the answer used
  EXPECT_TRUE(SameLines(Brain(), {"Q hi", line}));

  dialogs_.answers = {Path(QStringLiteral("saved.txt"))};
  Click("Button9");
  const QByteArray saved = ReadFile(QStringLiteral("saved.txt"));
  EXPECT_TRUE(SameText(saved.toStdString(), BrainBytes({"Q hi", line}).toStdString()));
  EXPECT_TRUE(dialogs_.errors.isEmpty());
}

TEST_F(WindowTest, LongInputReachesTheQuestionFieldAndTheBrainWhole) {
  WriteDefaultBrain({"Q hi", "A hello"});
  Open();
  const std::string question = LongText("вопрос");
  Enter(Child<QLineEdit>("eOut"), ToQt(question));
  EXPECT_TRUE(SameText(FromQt(Text("eOut")), question));
  EXPECT_TRUE(SameText(FromQt(Text("Edit4")), question));

  Click("Button6");  // "Добавить вопрос и ответ-из-edita"
  EXPECT_TRUE(SameLines(Brain(), {"Q hi", "A hello", "Q " + question, "A hello"}));
}

TEST_F(WindowTest, EditorsFieldsPassLongTextsWhole) {
  Open();
  const std::string question = LongText("вопрос");
  const std::string answer = LongText("ответ");
  editor_->SetLines({"Q a"});
  editor_->findChild<QLineEdit*>(QStringLiteral("Edit4"))->setText(ToQt(question));
  editor_->findChild<QLineEdit*>(QStringLiteral("Edit2"))->setText(ToQt(answer));

  // Nothing selected: "Исправить ответ" appends, then "Добавить вопрос и ответ-из-edita".
  QTest::mouseClick(editor_->findChild<QPushButton*>(QStringLiteral("Button3")), Qt::LeftButton);
  QTest::mouseClick(editor_->findChild<QPushButton*>(QStringLiteral("Button6")), Qt::LeftButton);
  EXPECT_TRUE(SameLines(editor_->Lines(), {"Q a", "A " + answer, "Q " + question, "A " + answer}));
}

}  // namespace
}  // namespace pelnor::ui::testing
