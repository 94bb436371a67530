/*
 * Tests the brain editor dialog ("Мозгобаза"): its menu items and buttons change an edited copy of
 * the lines, clicking a row fills the edits, applying replaces the window's brain while leaving
 * keeps it, leaving with unapplied changes asks first, and saving writes the copy with the brain's
 * encoding and line ends. EditorTest builds on WindowTest: SetUp writes a two-line brain and opens
 * the window, and the helpers find the editor's children by object name, click rows, trigger items
 * or buttons and type into edits. WhileEditing opens the editor modally from the main window and
 * runs the test body from inside that modal loop.
 */
#include <QAction>
#include <QListView>
#include <QMenu>
#include <QTimer>

#include <functional>

#include "ui_fixture.h"

namespace pelnor::ui::testing {
namespace {

using Lines = std::vector<std::string>;

class EditorTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    // This brain is what the editor opened by WhileEditing starts with, as the first apply test
    // checks.
    WriteDefaultBrain({"Q hi", "A hello"});
    Open();
  }

  template <class W>
  W* Part(const char* name) const {
    // A missing widget records a failure naming it, and null is still returned to the caller.
    auto* widget = editor_->findChild<W*>(QString::fromLatin1(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
  }
  QListView* List() const { return Part<QListView>("ListBox1"); }

  // Shows the editor on its own with these lines, as "Правка мозга" fills it.
  void Show(const Lines& lines) const {
    editor_->SetLines(lines);
    editor_->show();
  }
  void ClickRow(int row) const {
    // Clicking the row's centre on the viewport goes through the list's own mouse handling, so
    // selection and the copy into Edit4 happen as for the operator.
    const QRect where = List()->visualRect(List()->model()->index(row, 0));
    QTest::mouseClick(List()->viewport(), Qt::LeftButton, {}, where.center());
  }
  int SelectedRow() const {
    const QModelIndexList rows = List()->selectionModel()->selectedRows();
    // -1 stands for no selection, the same convention MenuCase uses for click and selectedAfter.
    return rows.isEmpty() ? -1 : rows.front().row();
  }
  void Do(const char* actionOrButton) const {
    // Menu items are QActions and are triggered directly without opening the popup; only a name
    // with no action is taken as a button, so an action would win over a button of the same name.
    if (auto* action = editor_->findChild<QAction*>(QString::fromLatin1(actionOrButton))) {
      action->trigger();
    } else {
      QTest::mouseClick(Part<QPushButton>(actionOrButton), Qt::LeftButton);
    }
  }
  void SetEdit(const char* name, const QString& text) const {
    auto* edit = Part<QLineEdit>(name);
    // Cleared first so the typed text replaces the old one rather than being appended to it.
    edit->clear();
    TypeInto(edit, text);
  }

  // Presses "Правка мозга" and runs `inside` while the editor is shown modally;
  // `inside` closes it. Should it not, the editor is cancelled so the test ends.
  void WhileEditing(const std::function<void()>& inside) {
    bool ran = false;
    // The zero-delay timer fires only once Button8's modal loop is running, which is what lets the
    // body act on a shown, modal editor instead of blocking before it opens.
    QTimer::singleShot(0, editor_.get(), [&] {
      ran = true;
      EXPECT_TRUE(editor_->isVisible() && editor_->isModal());
      inside();
      if (editor_->isVisible()) {
        ADD_FAILURE() << "the editor is still open";
        // Rejecting ends the modal loop, so Click returns and later cases still run.
        editor_->reject();
      }
    });
    Click("Button8");
    // Fails when Button8 did not open the editor, since then the timer never ran inside the test.
    EXPECT_TRUE(ran);
  }
};

struct MenuCase {
  const char* what;
  Lines before;
  // Also used for selectedAfter: -1 means no row is selected afterwards.
  int click;  // -1: no line selected
  Lines after;
  int selectedAfter;
};

TEST_F(EditorTest, MenuItemsAndDeleteButtonsChangeTheSelectedLine) {
  // N1 on "A hi" gives "Q hi", on "hi" adds "Q ", on "Q hi" changes nothing and with no selection
  // does nothing; N3 and Button7 delete the row and clear the selection. Q1 marks "there" after "Q
  // hi" as "A there" but leaves "hello", which comes before any question. Q2 and Button5 remove
  // the selected question with its answers up to the next question or the end.
  const std::vector<MenuCase> cases = {
      {"N1", {"x", "A hi"}, 1, {"x", "Q hi"}, 1},
      {"N1", {"hi"}, 0, {"Q hi"}, 0},
      {"N1", {"Q hi"}, 0, {"Q hi"}, 0},
      {"N1", {"hi"}, -1, {"hi"}, -1},
      {"N2", {"Q hi", "x"}, 0, {"A hi", "x"}, 0},
      {"N3", {"a", "b", "c"}, 1, {"a", "c"}, -1},
      {"Button7", {"a", "b", "c"}, 1, {"a", "c"}, -1},
      {"ListMenu", {"Q hi", "A yo"}, 0, {"hi", "A yo"}, 0},
      {"Q1",
       {"hello", "Q hi", "there", "S note", "A yes"},
       -1,
       {"hello", "Q hi", "A there", "S note", "A yes"},
       -1},
      {"Q2", {"Q a", "A 1", "A 2", "Q b"}, 0, {"Q b"}, -1},
      {"Q2", {"Q a", "A 1", "Q b", "A 2", "A 3"}, 2, {"Q a", "A 1"}, -1},
      {"Button5", {"Q a", "A 1", "A 2", "Q b"}, 0, {"Q b"}, -1},
  };
  // One editor serves every case: Show replaces its lines, so a case's leftover selection or edits
  // must not affect the next.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.what) + " on row " + std::to_string(c.click));
    Show(c.before);
    if (c.click >= 0) ClickRow(c.click);
    Do(c.what);
    EXPECT_EQ(editor_->Lines(), c.after);
    EXPECT_EQ(SelectedRow(), c.selectedAfter);
  }
  // None of these actions may raise an error dialog, not even the ones that change nothing.
  EXPECT_TRUE(dialogs_.errors.isEmpty());
}

TEST_F(EditorTest, ControlsCarryTheLayoutsNamesAndTexts) {
  EXPECT_EQ(editor_->objectName(), QStringLiteral("Form1"));
  EXPECT_EQ(editor_->windowTitle(), QStringLiteral("Мозгобаза"));
  ExpectControls(editor_.get(),
                 {
                     {"GroupBox1", QStringLiteral("Изменене"), "Panel3"},
                     {"Edit4", QStringLiteral("Edit4"), "GroupBox1"},
                     {"Edit2", QString(), "GroupBox1"},
                     {"Button3", QStringLiteral("Исправить ответ"), "GroupBox1"},
                     {"Button4", QStringLiteral("Добавить ответ"), "GroupBox1"},
                     {"Button6", QStringLiteral("Добавить вопрос и ответ-из-edita"), "GroupBox1"},
                     {"Button5", QStringLiteral("Удалить вопрос и все его ответы"), "GroupBox1"},
                     {"Button7", QStringLiteral("Удалить текущий ответ"), "GroupBox1"},
                     {"Label8", QString(), "Panel3"},
                     {"Button10", QStringLiteral("Сохранить в файл"), "Panel3"},
                     {"Button1", QStringLiteral("Применить"), "Panel3"},
                     {"Button2", QStringLiteral("Не применять"), "Panel3"},
                     {"N1", QStringLiteral("Пометить вопросом"), "PopupMenu1"},
                     {"N2", QStringLiteral("Пометить ответом"), "PopupMenu1"},
                     {"N3", QStringLiteral("Удалить"), "PopupMenu1"},
                     {"ListMenu", QStringLiteral("Снять разметку везде"), "PopupMenu1"},
                     {"Q1", QStringLiteral("Пометить все что не Q как А"), "PopupMenu1"},
                     {"Q2", QStringLiteral("Удалить вопр. и все ответы"), "PopupMenu1"},
                 });
  // The popup's item order is checked separately, since ExpectControls only checks names, texts
  // and parents.
  const auto actions = Part<QMenu>("PopupMenu1")->actions();
  QStringList order;
  for (const QAction* action : actions) order << action->objectName();
  EXPECT_EQ(order,
            (QStringList{QStringLiteral("N1"), QStringLiteral("N2"), QStringLiteral("N3"),
                         QStringLiteral("ListMenu"), QStringLiteral("Q1"), QStringLiteral("Q2")}));
}

TEST_F(EditorTest, ClickingALineCopiesItWithoutItsFirstTwoCharacters) {
  Show({"Q hi", "xyz", Win1251("A привет")});
  // Before any click Edit4 still holds its layout text.
  EXPECT_EQ(Part<QLineEdit>("Edit4")->text(), QStringLiteral("Edit4"));
  ClickRow(0);
  EXPECT_EQ(Part<QLineEdit>("Edit4")->text(), QStringLiteral("hi"));
  ClickRow(1);
  // The first two characters are dropped whatever they are: "xyz" gives "z", not "xyz".
  EXPECT_EQ(Part<QLineEdit>("Edit4")->text(), QStringLiteral("z"));
  ClickRow(2);
  EXPECT_EQ(Part<QLineEdit>("Edit4")->text(), QStringLiteral("привет"));
  // The list shows the Win1251 bytes decoded, while the line itself keeps its bytes.
  EXPECT_EQ(List()->model()->index(2, 0).data().toString(), QStringLiteral("A привет"));
}

TEST_F(EditorTest, AnswerButtonsUseTheEditLines) {
  Show({"Q a", "A 1"});
  SetEdit("Edit2", QStringLiteral("два"));
  // With no selection Button3 appends; after a row is clicked it replaces that row, as the next
  // check shows.
  Do("Button3");  // nothing selected: appended
  EXPECT_EQ(editor_->Lines(), (Lines{"Q a", "A 1", Win1251("A два")}));
  ClickRow(1);
  Do("Button3");
  EXPECT_EQ(editor_->Lines(), (Lines{"Q a", Win1251("A два"), Win1251("A два")}));
  SetEdit("Edit2", QStringLiteral("3"));
  Do("Button4");  // right after the selected line, which stays selected
  EXPECT_EQ(editor_->Lines()[2], "A 3");
  EXPECT_EQ(SelectedRow(), 1);
  SetEdit("Edit4", QStringLiteral("вопрос"));
  // Button6 appends a question from Edit4 followed by an answer from Edit2, which still holds "3".
  Do("Button6");
  const Lines lines = editor_->Lines();
  EXPECT_EQ(Lines(lines.end() - 2, lines.end()), (Lines{Win1251("Q вопрос"), "A 3"}));
}

TEST_F(EditorTest, ApplyReplacesTheBrainAndCancelKeepsIt) {
  WhileEditing([&] {
    EXPECT_EQ(editor_->Lines(), (Lines{"Q hi", "A hello"}));
    ClickRow(1);
    Do("N3");
    SetEdit("Edit2", QStringLiteral("kept"));
    Do("Button1");
  });
  // Only applying carries the deletion back; Edit2's "kept" is not a brain line.
  EXPECT_EQ(Brain(), Lines{"Q hi"});
  EXPECT_EQ(Caption("Label7"), QStringLiteral("1"));  // applying shows the new count

  for (const char* leave : {"Button2", "frame", "Esc"}) {
    SCOPED_TRACE(leave);
    WhileEditing([&] {
      // The edits keep their text across openings of the editor.
      EXPECT_EQ(Part<QLineEdit>("Edit2")->text(), QStringLiteral("kept"));
      Do("Q1");
      Do("Button6");
      if (std::string(leave) == "frame") {
        editor_->close();
      } else if (std::string(leave) == "Esc") {
        QTest::keyClick(List(), Qt::Key_Escape);
      } else {
        Do(leave);
      }
    });
    EXPECT_EQ(Brain(), Lines{"Q hi"});
  }
  // "Не применять" drops without asking; the frame and Esc asked, and were told yes.
  EXPECT_EQ(dialogs_.questions.size(), 2);
}

// Esc or the window's close button must not throw edits away unasked.
TEST_F(EditorTest, EscAndTheFrameAskBeforeDroppingChanges) {
  const QString question = QStringLiteral("Изменения в «Мозгобазе» не применены. Закрыть без них?");
  const std::vector<std::function<void()>> leaves = {
      [&] { QTest::keyClick(List(), Qt::Key_Escape); }, [&] { editor_->close(); }};
  for (const auto& leave : leaves) {
    dialogs_.questions.clear();
    WhileEditing([&] {
      ClickRow(1);
      Do("N3");
      // Refusing keeps the editor open with its changes; the second leave, confirmed, closes it.
      dialogs_.confirm = false;  // "Вернуться к правке"
      leave();
      EXPECT_TRUE(editor_->isVisible());
      EXPECT_EQ(editor_->Lines(), Lines{"Q hi"});
      dialogs_.confirm = true;  // "Закрыть без изменений"
      leave();
      EXPECT_FALSE(editor_->isVisible());
    });
    // Each leave asked once per refusal and once per confirmation, so two identical questions.
    EXPECT_EQ(dialogs_.questions, QStringList({question, question}));
    EXPECT_EQ(Brain(), (Lines{"Q hi", "A hello"}));

    // Nothing changed: nothing to ask.
    dialogs_.questions.clear();
    WhileEditing([&] {
      // Q1 finds no unmarked line after a question in "Q hi"/"A hello", so the copy is unchanged
      // and leaving asks nothing.
      Do("Q1");  // marks nothing here
      leave();
    });
    EXPECT_TRUE(dialogs_.questions.isEmpty());
  }
}

// A brain of line feeds alone keeps them through "Мозги из текста" over one of
// CR LF, through an applied edit and in the editor's own save: the files the
// operator writes have the line ends the brain came with.
TEST_F(EditorTest, ReloadAndAppliedEditKeepLineFeedsAlone) {
  WriteFile(QStringLiteral("lf.txt"), QByteArray("Q hi\nA hello\nA bye\n"));
  // The file dialog's answer is queued before Button5 loads the LF-only brain; Button9 then saves
  // it to show the line ends survived the load.
  dialogs_.answers = {Path(QStringLiteral("lf.txt"))};
  Click("Button5");
  dialogs_.answers = {Path(QStringLiteral("reloaded.txt"))};
  Click("Button9");
  EXPECT_EQ(ReadFile(QStringLiteral("reloaded.txt")), QByteArray("Q hi\nA hello\nA bye\n"));

  WhileEditing([&] {
    // Row 2 is "A bye"; removing it and applying must still keep LF endings in the next
    // main-window save.
    ClickRow(2);
    Do("N3");
    Do("Button1");
  });
  ASSERT_EQ(Brain(), (Lines{"Q hi", "A hello"}));
  dialogs_.answers = {Path(QStringLiteral("applied.txt"))};
  Click("Button9");
  EXPECT_EQ(ReadFile(QStringLiteral("applied.txt")), QByteArray("Q hi\nA hello\n"));

  WhileEditing([&] {
    // The editor's own save inside the modal loop, then Button2 leaves without applying.
    dialogs_.answers = {Path(QStringLiteral("from_editor.txt"))};
    Do("Button10");
    Do("Button2");
  });
  EXPECT_EQ(ReadFile(QStringLiteral("from_editor.txt")), QByteArray("Q hi\nA hello\n"));
  EXPECT_TRUE(dialogs_.errors.isEmpty());
}

TEST_F(EditorTest, SaveWritesTheEditedCopy) {
  Show({Win1251("Q кто ты"), "A bot"});
  ClickRow(1);
  // N1 turns the selected "A bot" into "Q bot"; the save writes this edited copy, not the window's
  // brain.
  Do("N1");
  dialogs_.answers = {Path(QStringLiteral("edited.txt"))};
  Do("Button10");
  EXPECT_EQ(ReadFile(QStringLiteral("edited.txt")), BrainBytes({Win1251("Q кто ты"), "Q bot"}));
  EXPECT_EQ(dialogs_.suffixesAsked.back(), QStringLiteral("txt"));

  const QString unwritable = Path(QStringLiteral("no/such/dir.txt"));
  dialogs_.answers = {unwritable};
  Do("Button10");
  // A failed write is reported by path and leaves the edited lines as they were.
  EXPECT_EQ(dialogs_.errors,
            QStringList{QStringLiteral("Не удаётся записать файл «") + unwritable + QStringLiteral("»")});
  EXPECT_EQ(editor_->Lines(), (Lines{Win1251("Q кто ты"), "Q bot"}));

  // A brain read from UTF-8 is saved in UTF-8.
  editor_->SetEncoding(BrainEncoding::kUtf8);
  dialogs_.answers = {Path(QStringLiteral("utf8.txt"))};
  Do("Button10");
  EXPECT_EQ(ReadFile(QStringLiteral("utf8.txt")), QByteArray("Q кто ты\r\nQ bot\r\n"));
  // And one read with line feeds alone keeps them.
  editor_->SetLineEnds(LineEnd::kLf);
  dialogs_.answers = {Path(QStringLiteral("lf.txt"))};
  Do("Button10");
  EXPECT_EQ(ReadFile(QStringLiteral("lf.txt")), QByteArray("Q кто ты\nQ bot\n"));

  // An existing file is replaced only when the operator says so.
  const QByteArray before = ReadFile(QStringLiteral("edited.txt"));
  dialogs_.questions.clear();
  // Refused: the file keeps its earlier bytes; confirmed: it is overwritten with the current
  // UTF-8, LF copy.
  dialogs_.confirm = false;
  dialogs_.answers = {Path(QStringLiteral("edited.txt"))};
  Do("Button10");
  EXPECT_EQ(dialogs_.questions,
            QStringList{QStringLiteral("Файл «edited.txt» уже есть. Заменить его?")});
  EXPECT_EQ(ReadFile(QStringLiteral("edited.txt")), before);
  dialogs_.confirm = true;
  dialogs_.answers = {Path(QStringLiteral("edited.txt"))};
  Do("Button10");
  EXPECT_EQ(ReadFile(QStringLiteral("edited.txt")), QByteArray("Q кто ты\nQ bot\n"));
}

}  // namespace
}  // namespace pelnor::ui::testing
