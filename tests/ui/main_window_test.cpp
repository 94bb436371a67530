/*
 * Drives the real main window through the WindowTest fixture. Each test writes brain or settings
 * files into the working folder, opens the window, types into line edits and clicks buttons by
 * object name. It then checks the brain's lines, the log, the captions and what was put to
 * dialogs_. dialogs_ answers the window's dialogs from the file names, confirmations and choices a
 * test queues, and keeps the errors, questions, filters, suffixes and suggested folders it was
 * given. Open may be called again within a test to start another window over the files the
 * previous one left.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QPlainTextEdit>
#include <QTabWidget>

#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "ui_fixture.h"

namespace pelnor::ui::testing {
namespace {

using Lines = std::vector<std::string>;

// A fresh window shows the settings page, an empty log and, in Label7, the brain's line count: two
// for the two lines written here, with no error since the default brain file exists.
TEST_F(WindowTest, OpensOnSettingsPageWithLoadedBrainAndEmptyLog) {
  WriteDefaultBrain({"Q hi", "A hello"});
  Open();
  EXPECT_TRUE(dialogs_.errors.isEmpty());
  EXPECT_EQ(window_->objectName(), QStringLiteral("frmMain"));
  EXPECT_EQ(window_->windowTitle(), QStringLiteral("ICQTuglin 03.07.2010"));
  EXPECT_EQ(Child<QTabWidget>("PageControl1")->currentWidget()->objectName(),
            QStringLiteral("TabSheet3"));
  EXPECT_EQ(Caption("Label7"), QStringLiteral("2"));
  EXPECT_EQ(Child<QPlainTextEdit>("OutWin")->toPlainText(), QString());
  EXPECT_EQ(Brain(), (Lines{"Q hi", "A hello"}));
}

// One exchange logs four lines in this order: the typed text, the brain's question line, the typed
// text again and the chosen answer; the question and answer are copied into Edit4 and Edit2, and
// eOut keeps what was typed.
TEST_F(WindowTest, EnterAnswersFromBrainAndLogsFourLines) {
  WriteDefaultBrain({"Q hi", "A hello"});
  Open();
  Chat(QStringLiteral("hi"));
  EXPECT_EQ(Log(), (QStringList{QStringLiteral("hi"), QStringLiteral("Q hi"), QStringLiteral("hi"),
                                QStringLiteral("hello")}));
  EXPECT_EQ(Text("Edit4"), QStringLiteral("hi"));
  EXPECT_EQ(Text("Edit2"), QStringLiteral("hello"));
  EXPECT_EQ(Text("eOut"), QStringLiteral("hi"));
  EXPECT_EQ(Caption("Label9"), QStringLiteral("46"));
  EXPECT_TRUE(dialogs_.errors.isEmpty());
}

// Tab, Escape, Space and Down are each pressed with eOut focused and holding text; only Enter may
// send it, so the log and Edit4 must stay empty.
TEST_F(WindowTest, KeysOtherThanEnterWriteNothing) {
  WriteDefaultBrain({"Q hi", "A hello"});
  Open();
  auto* eOut = Child<QLineEdit>("eOut");
  TypeInto(eOut, QStringLiteral("hi"));
  for (const auto key : {Qt::Key_Tab, Qt::Key_Escape, Qt::Key_Space, Qt::Key_Down}) {
    eOut->setFocus();
    QTest::keyClick(eOut, key);
  }
  EXPECT_EQ(Child<QPlainTextEdit>("OutWin")->toPlainText(), QString());
  EXPECT_EQ(Text("Edit4"), QString());
  EXPECT_TRUE(dialogs_.errors.isEmpty());
}

TEST_F(WindowTest, CyrillicBrainFileReadsAndAnswersInRussian) {
  // Brain files hold Windows-1251 bytes, so the lines are converted before writing; the typed text
  // differs in case from the brain's question and must still match it.
  WriteDefaultBrain({Win1251("Q привет"), Win1251("A Здравствуй, друг")});
  Open();
  Chat(QStringLiteral("Привет"));
  EXPECT_EQ(Log(), (QStringList{QStringLiteral("Привет"), QStringLiteral("Q привет"),
                                QStringLiteral("Привет"), QStringLiteral("Здравствуй, друг")}));
  EXPECT_EQ(Text("Edit2"), QStringLiteral("Здравствуй, друг"));
}

// Nowhere a brain, not even the sample: said once, and the window opens with
// an empty brain that says, at every line and without a message box, why it
// does not answer.
TEST_F(WindowTest, StartWithoutAnyBrainSaysSoOnceAndEachLineSaysWhy) {
  // No brain file is written, so the one error names the working folder, the home data folder and
  // the missing sample, and Label7 shows 0.
  Open();
  const QString home = home_->Home();
  EXPECT_EQ(dialogs_.errors,
            QStringList{QStringLiteral("Мозги не найдены: нет «pelnorICQ.txt» ни в рабочей папке, "
                                       "ни в «") +
                        home +
                        QStringLiteral("/.local/share/pelnor», и нет образца мозгов, который "
                                       "ставится с программой.\nЗагрузите мозги кнопкой «Мозги "
                                       "из текста».")});
  EXPECT_EQ(Caption("Label7"), QStringLiteral("0"));
  EXPECT_TRUE(Brain().empty());

  // Each typed line is followed by the marked no-answer note, and no further error box appears:
  // the count stays at the single start-up error.
  Chat(QStringLiteral("x"));
  Chat(QStringLiteral("y"));
  const QString none = QStringLiteral(
      "@ Без ответа: в мозгах нет вопросов — загрузите мозги кнопкой «Мозги из текста»");
  EXPECT_EQ(MarkedLog(), (QStringList{QStringLiteral("x"), none, QStringLiteral("y"), none}));
  EXPECT_EQ(Text("Edit4"), QStringLiteral("y"));
  EXPECT_EQ(dialogs_.errors.size(), 1);

  // No answer was given, so "Исправить ответ" has nothing to act on and says so.
  Click("Button2");
  EXPECT_EQ(dialogs_.errors.size(), 2);
  EXPECT_EQ(dialogs_.errors.last(),
            QStringLiteral("Нет последнего ответа: мозги загружены или изменены после него. "
                           "Кнопка сработает после следующего ответа."));
  EXPECT_TRUE(Brain().empty());
  // Finding no brain creates nothing: no data folder is made under the fake home.
  EXPECT_FALSE(QFile::exists(home + QStringLiteral("/.local")));
}

// Started from the desktop menu in the home folder: no brain there, so the
// first run copies the sample into the user's data folder and opens with it;
// saving proposes that folder, and the next start takes the copy.
TEST_F(WindowTest, TheFirstRunOpensWithACopyOfTheSampleAndLaterRunsUseTheCopy) {
  // The sample is read from the source tree, so without that location the test is skipped.
  const char* top = std::getenv("PELNOR_SOURCE_DIR");
  if (top == nullptr) GTEST_SKIP() << "PELNOR_SOURCE_DIR not set";
  QFile source(QString::fromLocal8Bit(top) + QStringLiteral("/pelnorICQ.txt"));
  ASSERT_TRUE(source.open(QIODevice::ReadOnly));
  const QByteArray sample = source.readAll();
  // The sample goes where the installed sample is looked for, under the fake share folder; the
  // copy is expected in the user's data folder under the fake home.
  const QString sampleFile = home_->Share() + QStringLiteral("/pelnor/pelnorICQ.txt");
  ASSERT_TRUE(QDir().mkpath(home_->Share() + QStringLiteral("/pelnor")));
  {
    QFile file(sampleFile);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(sample);
  }
  const QString folder = home_->Home() + QStringLiteral("/.local/share/pelnor");
  const QString copy = folder + QStringLiteral("/pelnorICQ.txt");

  Open();
  EXPECT_TRUE(dialogs_.errors.isEmpty()) << dialogs_.errors.join(QLatin1Char('\n')).toStdString();
  // Label7 must equal the number of line feeds in the sample, so the whole sample was loaded.
  EXPECT_EQ(Caption("Label7"), QString::number(sample.count('\n')));
  EXPECT_EQ(MarkedLog(),
            QStringList{QStringLiteral("@ Первый запуск: образец мозгов «") + sampleFile +
                        QStringLiteral("» скопирован в «") + copy + QStringLiteral("»")});
  QFile copied(copy);
  ASSERT_TRUE(copied.open(QIODevice::ReadOnly));
  EXPECT_EQ(copied.readAll(), sample);
  // Exactly one folder suggestion is made, for the brain files' filter, and it is the data folder.
  EXPECT_EQ(dialogs_.suggestedFolders,
            QStringList{QStringLiteral("Text files (*.txt);;All files (*) ") + folder});
  Chat(QStringLiteral("Привет!"));
  EXPECT_EQ(Log().at(2), QStringLiteral("Q привет"));

  // The copy is the user's now: the next start takes it, trained as it is.
  copied.close();
  // The copy is overwritten with a trained two-line brain; the next Open must load it rather than
  // copy the sample again, and still suggest the data folder.
  ASSERT_TRUE(copied.open(QIODevice::WriteOnly | QIODevice::Truncate));
  copied.write(BrainBytes({Win1251("Q привет"), Win1251("A обученный ответ")}));
  copied.close();
  dialogs_.suggestedFolders.clear();
  Open();
  EXPECT_TRUE(dialogs_.errors.isEmpty());
  EXPECT_EQ(Caption("Label7"), QStringLiteral("2"));
  EXPECT_EQ(MarkedLog(), QStringList{QStringLiteral("@ Мозги из «") + copy + QStringLiteral("»")});
  EXPECT_EQ(dialogs_.suggestedFolders,
            QStringList{QStringLiteral("Text files (*.txt);;All files (*) ") + folder});
  Chat(QStringLiteral("привет"));
  EXPECT_EQ(Log().last(), QStringLiteral("обученный ответ"));

  // A copy that is refused is said in a box, and the log does not claim it.
  ASSERT_TRUE(copied.open(QIODevice::WriteOnly | QIODevice::Truncate));
  // Truncated, the copy is an empty file: the next start shows one error box and the log gains no
  // line naming the copy.
  copied.close();
  Open();
  EXPECT_EQ(dialogs_.errors.size(), 1);
  EXPECT_EQ(Log(), QStringList{QString()});

  // A brain in the working folder comes first, as it always has.
  WriteDefaultBrain({"Q hi", "A hello"});
  // A brain in the working folder is taken instead, and no folder is suggested for it.
  dialogs_.suggestedFolders.clear();
  Open();
  EXPECT_EQ(Brain(), (Lines{"Q hi", "A hello"}));
  EXPECT_EQ(Log(), QStringList{QString()});
  EXPECT_TRUE(dialogs_.suggestedFolders.isEmpty());
}

// "Мозги из текста" refuses what the service refuses, and the brain stays. A
// text without questions is loaded only when the operator asks for it, to mark
// it in the editor.
TEST_F(WindowTest, LoadingAFileWithoutAQuestionIsRefusedUnlessAskedForAndTheBrainStays) {
  // The starting brain has three lines, the count each refusal message reports as kept.
  WriteDefaultBrain({"Q hi", "A hello", "A hey"});
  Open();
  const Lines old = {"Q hi", "A hello", "A hey"};
  WriteFile(QStringLiteral("empty.txt"), QByteArray());
  dialogs_.answers = {Path(QStringLiteral("empty.txt"))};
  // An empty file is refused without asking: one error and no question.
  Click("Button5");
  EXPECT_EQ(dialogs_.errors,
            QStringList{QStringLiteral("Мозги «") + Path(QStringLiteral("empty.txt")) +
                        QStringLiteral("»: файл пуст\nМозги остались прежними, строк: 3")});
  EXPECT_TRUE(dialogs_.questions.isEmpty());
  EXPECT_EQ(Brain(), old);

  const QString text = Path(QStringLiteral("missed.txt"));
  // These lines include none starting with a question, so the window asks whether to load anyway;
  // with confirm false the answer is no, and the refusal is also reported as an error.
  WriteFile(QStringLiteral("missed.txt"),
            QByteArray("S 03.07.2010 14:05:09 123\r\nhow are you\r\n"));
  dialogs_.errors.clear();
  dialogs_.confirm = false;
  dialogs_.answers = {text};
  Click("Button5");
  EXPECT_EQ(dialogs_.questions,
            QStringList{QStringLiteral("Мозги «") + text +
                        QStringLiteral("»: в файле нет ни одной строки вопроса «Q ...»: с такими "
                                       "мозгами бот никому не ответит.\nЗагрузить файл всё "
                                       "равно, чтобы разметить вопросы и ответы в «Правка "
                                       "мозга»?")});
  EXPECT_EQ(dialogs_.errors,
            QStringList{QStringLiteral("Мозги «") + text +
                        QStringLiteral("»: в файле нет ни одной строки вопроса «Q ...»\nМозги "
                                       "остались прежними, строк: 3")});
  EXPECT_EQ(Brain(), old);

  // Asked for: the text is the brain, which answers nobody and says so.
  dialogs_.errors.clear();
  // Answered yes, the two lines become the brain unchanged, with no error.
  dialogs_.confirm = true;
  dialogs_.answers = {text};
  Click("Button5");
  EXPECT_TRUE(dialogs_.errors.isEmpty());
  EXPECT_EQ(Brain(), (Lines{"S 03.07.2010 14:05:09 123", "how are you"}));
  Child<QTabWidget>("PageControl1")->setCurrentIndex(0);
  // With no question lines, the chat gets the marked no-answer note instead of a reply.
  Chat(QStringLiteral("hi"));
  EXPECT_EQ(MarkedLog().last(), QStringLiteral("@ Без ответа: в мозгах нет вопросов — загрузите "
                                               "мозги кнопкой «Мозги из текста»"));
}

TEST_F(WindowTest, ControlsCarryTheLayoutsNamesAndTexts) {
  Open();  // no brain: Label7 shows it
  // Each row gives a control's object name, its text and the group or page that holds it; Label7
  // reads 0 because no brain was written.
  ExpectControls(window_.get(),
                 {
                     {"EditName", QStringLiteral("Tuglin"), "GroupBox2"},
                     {"Button1", QStringLiteral("Подключится"), "GroupBox2"},
                     {"GroupBox2", QStringLiteral("Подключение"), "TabSheet3"},
                     {"GroupBox3", QStringLiteral("Proxy"), "TabSheet3"},
                     {"EditICQPort", QStringLiteral("443"), "GroupBox3"},
                     {"EditICQServer", QString(), "GroupBox3"},
                     {"EditPHost", QStringLiteral("EditPHost"), "GroupBox3"},
                     {"EditPPort", QStringLiteral("EditPPort"), "GroupBox3"},
                     {"CheckBox3", QStringLiteral("Secured"), "GroupBox3"},
                     {"EditPUser", QStringLiteral("EditPUser"), "GroupBox3"},
                     {"EditPPass", QStringLiteral("EditPPass"), "GroupBox3"},
                     {"Button10", QStringLiteral("Сохранить настройки"), "GroupBox3"},
                     {"Button11", QStringLiteral("Загрузить"), "GroupBox3"},
                     {"eOut", QString(), "Panel2"},
                     {"Label9", QStringLiteral("Label9"), "Panel2"},
                     {"GroupBox1", QStringLiteral("Обучение и контроль на ходу"), "Panel2"},
                     {"Edit4", QString(), "GroupBox1"},
                     {"Edit2", QString(), "GroupBox1"},
                     {"Button2", QStringLiteral("Исправить ответ"), "GroupBox1"},
                     {"Button4", QStringLiteral("Добавить ответ"), "GroupBox1"},
                     {"Button6", QStringLiteral("Добавить вопрос и ответ-из-edita"), "GroupBox1"},
                     {"Button3", QStringLiteral("Удалить вопрос и все его ответы"), "GroupBox1"},
                     {"Button7", QStringLiteral("Удалить текущий ответ"), "GroupBox1"},
                     {"Button9", QStringLiteral("Мозги в текст"), "Panel2"},
                     {"Button5", QStringLiteral("Мозги из текста"), "Panel2"},
                     {"Button8", QStringLiteral("Правка мозга"), "Panel2"},
                     {"Label7", QStringLiteral("0"), "Panel2"},
                 });
  // Exactly two pages, found by object name, and the proxy list's five items in order, with the
  // first selected and the secure box cleared.
  auto* pages = Child<QTabWidget>("PageControl1");
  ASSERT_EQ(pages->count(), 2);
  EXPECT_EQ(pages->tabText(pages->indexOf(Child<QWidget>("TabSheet1"))), QStringLiteral("ICQ Лог"));
  EXPECT_EQ(pages->tabText(pages->indexOf(Child<QWidget>("TabSheet3"))),
            QStringLiteral("Настройки подключения"));
  auto* proxy = Child<QComboBox>("ComboBox1");
  QStringList items;
  for (int i = 0; i < proxy->count(); ++i) items << proxy->itemText(i);
  EXPECT_EQ(items,
            (QStringList{QStringLiteral("NONE"), QStringLiteral("SOCKS4"), QStringLiteral("SOCKS5"),
                         QStringLiteral("HTTPS"), QStringLiteral("HTTP")}));
  EXPECT_EQ(proxy->currentIndex(), 0);
  EXPECT_FALSE(Child<QCheckBox>("CheckBox3")->isChecked());
}

TEST_F(WindowTest, TrainingButtonsChangeTheBrain) {
  WriteDefaultBrain({"Q a", "A 1", "A 2", "Q b", "A 3"});
  Open();
  Chat(QStringLiteral("a"));  // question 0 with two answers; the first draw picks "A 1"
  ASSERT_EQ(Text("Edit2"), QStringLiteral("1"));

  auto* edit2 = Child<QLineEdit>("Edit2");
  edit2->clear();
  TypeInto(edit2, QStringLiteral("один"));
  Click("Button2");
  EXPECT_EQ(Brain(), (Lines{"Q a", Win1251("A один"), "A 2", "Q b", "A 3"}));

  // Button4 appends Edit2's answer as a new last line, so five lines become six.
  Click("Button4");
  EXPECT_EQ(Brain().back(), Win1251("A один"));
  EXPECT_EQ(Caption("Label7"), QStringLiteral("6"));

  auto* edit4 = Child<QLineEdit>("Edit4");
  edit4->clear();
  TypeInto(edit4, QStringLiteral("кот"));
  edit2->clear();
  TypeInto(edit2, QStringLiteral("мяу"));
  // Button6 appends Edit4 as a question and Edit2 as its answer, two lines at the end.
  Click("Button6");
  const Lines brain = Brain();
  const Lines added(brain.end() - 2, brain.end());
  EXPECT_EQ(added, (Lines{"Q \xEA\xEE\xF2", "A \xEC\xFF\xF3"}));  // Windows-1251 bytes

  Click("Button7");  // the answer used last, line 1
  EXPECT_EQ(Brain()[1], "A 2");

  // The lines moved up: the question used last is no longer known, and the
  // next question's lines stay as they are.
  EXPECT_TRUE(dialogs_.errors.isEmpty());
  // Button3 refuses with one error and deletes nothing: Q b is still at index 2 of the seven
  // lines.
  Click("Button3");
  EXPECT_EQ(dialogs_.errors,
            QStringList{QStringLiteral("Нет последнего ответа: мозги загружены или изменены после "
                                       "него. Кнопка сработает после следующего ответа.")});
  EXPECT_EQ(Brain()[2], "Q b");
  dialogs_.errors.clear();

  // A fresh answer to a, now only A 2, makes the question known again; Button3 removes Q a with A
  // 2, leaving five lines, and logs the removed lines between two marked lines.
  Chat(QStringLiteral("a"));
  Click("Button3");  // the question and its answer
  EXPECT_EQ(Brain(), (Lines{"Q b", "A 3", Win1251("A один"), Win1251("Q кот"), Win1251("A мяу")}));
  const QStringList log = MarkedLog();
  EXPECT_EQ(log.mid(log.size() - 4),
            (QStringList{QStringLiteral("@ Удалено...{"), QStringLiteral("Q a"),
                         QStringLiteral("A 2"), QStringLiteral("@ }Удалено все...")}));
  EXPECT_EQ(Caption("Label7"), QStringLiteral("5"));
  EXPECT_TRUE(dialogs_.errors.isEmpty());
}

// Training is never lost by one click: closing asks first when the brain changed
// since it was loaded or saved, and only then.
TEST_F(WindowTest, ClosingAsksBeforeDroppingAChangedBrain) {
  const QString question =
      QStringLiteral("Мозги изменены и не сохранены. Сохранить их перед выходом?");
  // The trained brain is the loaded one with the question and answer appended once more, as
  // Button6 adds them from the chat.
  const QByteArray loaded = BrainBytes({"Q hi", "A hello"});
  const QByteArray trained = BrainBytes({"Q hi", "A hello", "Q hi", "A hello"});
  WriteDefaultBrain({"Q hi", "A hello"});
  Open();
  Chat(QStringLiteral("hi"));  // answering changes nothing
  EXPECT_TRUE(window_->close());
  EXPECT_TRUE(dialogs_.questions.isEmpty());

  Open();
  Chat(QStringLiteral("hi"));
  Click("Button6");
  // Button6 with Edit4 hi and Edit2 hello makes four lines, not yet saved.
  ASSERT_EQ(Caption("Label7"), QStringLiteral("4"));
  // "Отмена", Esc, or "Сохранить" with the save dialog cancelled: the window stays
  // with its training.
  for (const QString& answer : {QStringLiteral("Отмена"), QString(), QStringLiteral("Сохранить")}) {
    // Сохранить here meets no queued file name, so its save dialog is cancelled; each attempt asks
    // the question once.
    dialogs_.choices = {answer};
    EXPECT_FALSE(window_->close());
    EXPECT_TRUE(window_->isVisible());
    EXPECT_EQ(Brain().size(), 4u);
  }
  // The last question offered these three answers in this order.
  EXPECT_EQ(dialogs_.choicesOffered.back(),
            (QStringList{QStringLiteral("Сохранить"), QStringLiteral("Не сохранять"),
                         QStringLiteral("Отмена")}));
  // A save that fails keeps the window open too.
  dialogs_.choices = {QStringLiteral("Сохранить")};
  // A path inside a folder that does not exist makes the save fail; the failure is reported once
  // and the close is refused.
  dialogs_.answers = {Path(QStringLiteral("no/such/dir.txt"))};
  EXPECT_FALSE(window_->close());
  EXPECT_EQ(dialogs_.errors.size(), 1);
  // Saved: the window closes.
  dialogs_.choices = {QStringLiteral("Сохранить")};
  dialogs_.answers = {Path(QStringLiteral("trained.txt"))};
  EXPECT_TRUE(window_->close());
  EXPECT_EQ(ReadFile(QStringLiteral("trained.txt")), trained);
  // Five questions in all: three refused closes, the failed save and the successful one.
  EXPECT_EQ(dialogs_.questions, QStringList(5, question));

  // "Не сохранять" drops the training, as asked.
  Open();
  Chat(QStringLiteral("hi"));
  Click("Button6");
  dialogs_.questions.clear();
  // Не сохранять closes after one question and leaves the default brain file as it was loaded.
  dialogs_.choices = {QStringLiteral("Не сохранять")};
  EXPECT_TRUE(window_->close());
  EXPECT_EQ(dialogs_.questions, QStringList{question});
  EXPECT_EQ(ReadFile(QString::fromLatin1(kDefaultBrainFile)), loaded);

  // Saved with "Мозги в текст": nothing left to ask.
  Open();
  Chat(QStringLiteral("hi"));
  Click("Button6");
  dialogs_.questions.clear();
  // Saving through Button9 counts as saved, so the next close asks nothing.
  dialogs_.answers = {Path(QStringLiteral("again.txt"))};
  Click("Button9");
  EXPECT_TRUE(window_->close());
  EXPECT_TRUE(dialogs_.questions.isEmpty());
}

// "Мозги из текста" replaces the brain: over a changed one it asks first.
TEST_F(WindowTest, LoadingOverAChangedBrainAsksFirst) {
  const QString question =
      QStringLiteral("Мозги изменены и не сохранены. Сохранить их перед загрузкой других?");
  WriteDefaultBrain({"Q hi", "A hello"});
  WriteFile(QStringLiteral("other.txt"), QByteArray("Q x\r\nA y\r\n"));
  Open();
  dialogs_.answers = {Path(QStringLiteral("other.txt"))};
  // The first load goes ahead without a question because the brain has not changed since Open.
  Click("Button5");
  EXPECT_EQ(Brain(), (Lines{"Q x", "A y"}));
  EXPECT_TRUE(dialogs_.questions.isEmpty());

  Chat(QStringLiteral("x"));
  Click("Button4");  // trained: three lines
  dialogs_.choices = {QStringLiteral("Отмена")};
  dialogs_.answers = {Path(QStringLiteral("other.txt"))};
  Click("Button5");
  EXPECT_EQ(Brain(), (Lines{"Q x", "A y", "A y"}));
  EXPECT_EQ(dialogs_.answers.size(), 1);  // no file was asked for

  dialogs_.choices = {QStringLiteral("Сохранить")};
  // The first queued name answers the save dialog and the second the open dialog, so the trained
  // brain is written before other.txt replaces it.
  dialogs_.answers = {Path(QStringLiteral("trained.txt")), Path(QStringLiteral("other.txt"))};
  Click("Button5");
  EXPECT_EQ(ReadFile(QStringLiteral("trained.txt")), BrainBytes({"Q x", "A y", "A y"}));
  EXPECT_EQ(Brain(), (Lines{"Q x", "A y"}));
  EXPECT_EQ(Caption("Label7"), QStringLiteral("2"));

  Chat(QStringLiteral("x"));
  Click("Button4");
  dialogs_.choices = {QStringLiteral("Не сохранять")};
  dialogs_.answers = {Path(QStringLiteral("other.txt"))};
  Click("Button5");
  EXPECT_EQ(Brain(), (Lines{"Q x", "A y"}));
  // Three questions: one for each load over a trained brain, whatever the answer; the first load
  // asked none.
  EXPECT_EQ(dialogs_.questions, QStringList(3, question));
}

// One wrong click in the file list must not destroy another file: both save
// buttons ask before replacing one, and "Не заменять" goes back to the dialog.
TEST_F(WindowTest, SavingAsksBeforeReplacingAFile) {
  WriteDefaultBrain({"Q hi", "A hello"});
  Open();
  const QByteArray old("old\r\n");
  // The same steps run for the brain's save button and the settings' save button, each from a
  // freshly written old.txt and no new.txt.
  for (const char* button : {"Button9", "Button10"}) {
    SCOPED_TRACE(button);
    WriteFile(QStringLiteral("old.txt"), old);
    QFile::remove(Path(QStringLiteral("new.txt")));
    dialogs_.questions.clear();
    // Not replaced, then the dialog cancelled: nothing is written.
    dialogs_.confirm = false;
    // With confirm false the replace is refused, the dialog comes back and, with no name left, is
    // cancelled.
    dialogs_.answers = {Path(QStringLiteral("old.txt"))};
    Click(button);
    EXPECT_EQ(ReadFile(QStringLiteral("old.txt")), old);
    // Not replaced, then another name chosen: written there, asked nothing more.
    dialogs_.answers = {Path(QStringLiteral("old.txt")), Path(QStringLiteral("new.txt"))};
    Click(button);
    EXPECT_EQ(ReadFile(QStringLiteral("old.txt")), old);
    EXPECT_TRUE(QFile::exists(Path(QStringLiteral("new.txt"))));
    // Two questions, one for each click that chose old.txt; choosing new.txt, which does not
    // exist, asks nothing.
    EXPECT_EQ(dialogs_.questions,
              QStringList(2, QStringLiteral("Файл «old.txt» уже есть. Заменить его?")));
    // Replaced when the operator says so.
    dialogs_.confirm = true;
    dialogs_.answers = {Path(QStringLiteral("old.txt"))};
    Click(button);
    // Replacing writes the same content the same button wrote to new.txt.
    EXPECT_EQ(ReadFile(QStringLiteral("old.txt")), ReadFile(QStringLiteral("new.txt")));
  }
  // Button10 ran last, so old.txt holds settings, whose first line is EditName's default.
  EXPECT_EQ(ReadFile(QStringLiteral("old.txt")).left(6), QByteArray("Tuglin"));
  EXPECT_TRUE(dialogs_.errors.isEmpty());
}

// A brain keeps its line ends: loaded and saved unchanged, an LF file is the same
// file byte for byte.
TEST_F(WindowTest, ABrainWithLineFeedsAloneIsSavedWithThem) {
  // An LF-only brain with an empty line; saved untouched, it must come back identical, blank line
  // included.
  const QByteArray lf("Q hi\nA hello\n\nQ \xEA\xF2\xEE \xF2\xFB\nA bot\n");
  WriteFile(QString::fromLatin1(kDefaultBrainFile), lf);
  Open();
  dialogs_.answers = {Path(QStringLiteral("saved.txt"))};
  Click("Button9");
  EXPECT_EQ(ReadFile(QStringLiteral("saved.txt")), lf);
  // Trained, it keeps them too.
  Chat(QStringLiteral("hi"));
  // Button4 after answering hi appends A hello, written with the same LF ending.
  Click("Button4");
  dialogs_.answers = {Path(QStringLiteral("trained.txt"))};
  Click("Button9");
  EXPECT_EQ(ReadFile(QStringLiteral("trained.txt")), lf + "A hello\n");
}

TEST_F(WindowTest, PageChangeShowsLineCount) {
  WriteDefaultBrain({"Q a", "A 1"});
  Open();
  window_->bot().brain().Add("A 2");  // a change the window is not told of
  // Label7 is not refreshed by a direct change; only the page change in the next step shows the
  // third line.
  EXPECT_EQ(Caption("Label7"), QStringLiteral("2"));
  Child<QTabWidget>("PageControl1")->setCurrentIndex(0);
  EXPECT_EQ(Caption("Label7"), QStringLiteral("3"));
}

TEST_F(WindowTest, BrainSavesAndLoadsThroughTheFileDialogs) {
  WriteDefaultBrain({Win1251("Q как дела"), Win1251("A хорошо")});
  Open();
  dialogs_.answers = {Path(QStringLiteral("saved.txt"))};
  Click("Button9");
  EXPECT_EQ(ReadFile(QStringLiteral("saved.txt")),
            BrainBytes({Win1251("Q как дела"), Win1251("A хорошо")}));
  // The brain save dialog is asked with the text-file filter and txt as its default suffix.
  EXPECT_EQ(dialogs_.filtersAsked.back(), QStringLiteral("Text files (*.txt);;All files (*)"));
  EXPECT_EQ(dialogs_.suffixesAsked.back(), QStringLiteral("txt"));

  // A lone CR, a lone LF and no final line end each still end a line, giving three lines.
  WriteFile(QStringLiteral("другой.txt"), QByteArray("Q x\rA y\nA z"));
  dialogs_.answers = {Path(QStringLiteral("другой.txt"))};
  Click("Button5");
  EXPECT_EQ(Brain(), (Lines{"Q x", "A y", "A z"}));
  EXPECT_EQ(Caption("Label7"), QStringLiteral("3"));

  // No file name is queued, so the dialog is cancelled.
  Click("Button5");  // cancelled: nothing changes
  EXPECT_EQ(Brain().size(), 3u);

  const QString missing = Path(QStringLiteral("нет.txt"));
  dialogs_.answers = {missing};
  Click("Button5");
  EXPECT_EQ(Brain(), (Lines{"Q x", "A y", "A z"}));  // a failed load keeps the brain
  EXPECT_EQ(dialogs_.errors, QStringList{QStringLiteral("Мозги «") + missing +
                                         QStringLiteral("»: файла нет\nМозги остались прежними, "
                                                        "строк: 3")});
}

// A UTF-8 brain comes in as Windows-1251 and goes out as it came; a character
// the bot cannot hold refuses the load with its line.
TEST_F(WindowTest, Utf8BrainLoadsAndSavesInItsOwnEncoding) {
  WriteDefaultBrain({"Q hi", "A hello"});
  Open();
  // Saved after loading, saved.txt must equal this input exactly, its leading bytes included.
  const QByteArray utf8("\xEF\xBB\xBFQ как дела\r\nA хорошо\r\n");
  WriteFile(QStringLiteral("utf8.txt"), utf8);
  dialogs_.answers = {Path(QStringLiteral("utf8.txt"))};
  Click("Button5");
  EXPECT_EQ(Brain(), (Lines{Win1251("Q как дела"), Win1251("A хорошо")}));
  dialogs_.answers = {Path(QStringLiteral("saved.txt"))};
  Click("Button9");
  EXPECT_EQ(ReadFile(QStringLiteral("saved.txt")), utf8);

  // A character with no Windows-1251 form refuses the whole file: the earlier brain stays and the
  // error names the line and the code point.
  WriteFile(QStringLiteral("emoji.txt"), QByteArray("Q hi\r\nA 😀\r\n"));
  dialogs_.answers = {Path(QStringLiteral("emoji.txt"))};
  Click("Button5");
  EXPECT_EQ(Brain(), (Lines{Win1251("Q как дела"), Win1251("A хорошо")}));
  ASSERT_FALSE(dialogs_.errors.isEmpty());
  EXPECT_TRUE(dialogs_.errors.back().contains(QStringLiteral("строка 2: символ U+1F600")))
      << dialogs_.errors.back().toStdString();
}

// Each settings test starts with a default brain on disk, so opening raises no missing-brain
// error.
class SettingsTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    WriteDefaultBrain({"Q hi", "A hello"});
  }
};

// Ten values and the login server host, empty for the default.
TEST_F(SettingsTest, FreshPageSavesTenValuesAndTheDefaultHost) {
  Open();
  dialogs_.answers = {Path(QStringLiteral("a.cfg"))};
  Click("Button10");
  // Each value ends in CRLF, and the empty last line is the default host; the fifth value is the
  // proxy list's index and the tenth the secure box as 0 or 1.
  EXPECT_EQ(ReadFile(QStringLiteral("a.cfg")),
            QByteArray("Tuglin\r\npassword\r\n123456789\r\n443\r\n0\r\nEditPHost\r\nEditPPort\r\n"
                       "EditPUser\r\nEditPPass\r\n0\r\n\r\n"));
  // Settings files get their own filter and the cfg suffix.
  EXPECT_EQ(dialogs_.filtersAsked.back(), QStringLiteral("cfg files (*.cfg);;All files (*)"));
  EXPECT_EQ(dialogs_.suffixesAsked.back(), QStringLiteral("cfg"));
}

TEST_F(SettingsTest, SavedValuesLoadBackIntoEveryControl) {
  Open();
  SetEdit("EditName", QStringLiteral("Бот"));
  SetEdit("EditPHost", QStringLiteral("my host"));
  SetEdit("EditPUser", QString());
  SetEdit("EditICQServer", QStringLiteral("icq.example.org"));
  Child<QComboBox>("ComboBox1")->setCurrentIndex(2);
  Child<QCheckBox>("CheckBox3")->setChecked(true);
  dialogs_.answers = {Path(QStringLiteral("b.cfg"))};
  Click("Button10");
  // The changed values land in their places: combo index 2, an empty line for the cleared user,
  // the checkbox as 1 and the host last.
  EXPECT_EQ(
      ReadFile(QStringLiteral("b.cfg")),
      QByteArray("\xC1\xEE\xF2\r\npassword\r\n123456789\r\n443\r\n2\r\nmy host\r\nEditPPort\r\n"
                 "\r\nEditPPass\r\n1\r\nicq.example.org\r\n"));

  // A new window reads the file back, so each control shows the saved value rather than its
  // default.
  Open();
  dialogs_.answers = {Path(QStringLiteral("b.cfg"))};
  Click("Button11");
  EXPECT_EQ(Text("EditName"), QStringLiteral("Бот"));
  EXPECT_EQ(Text("EditPHost"), QStringLiteral("my host"));
  EXPECT_EQ(Text("EditPPort"), QStringLiteral("EditPPort"));
  EXPECT_EQ(Text("EditPUser"), QString());
  EXPECT_EQ(Text("EditPPass"), QStringLiteral("EditPPass"));
  EXPECT_EQ(Child<QComboBox>("ComboBox1")->currentText(), QStringLiteral("SOCKS5"));
  EXPECT_TRUE(Child<QCheckBox>("CheckBox3")->isChecked());
  EXPECT_EQ(Text("EditICQServer"), QStringLiteral("icq.example.org"));
  EXPECT_TRUE(dialogs_.errors.isEmpty());

  // A file written before the host existed loads the default host: an empty field.
  WriteFile(QStringLiteral("old.cfg"),
            "Tuglin\r\npassword\r\n1\r\n443\r\n0\r\nh\r\np\r\nu\r\npp\r\n0\r\n");
  // Ten values without the host line still load, the third going to EditUIN.
  dialogs_.answers = {Path(QStringLiteral("old.cfg"))};
  Click("Button11");
  EXPECT_EQ(Text("EditUIN"), QStringLiteral("1"));
  EXPECT_EQ(Text("EditICQServer"), QString());
}

TEST_F(SettingsTest, TypedProxyTypeThatIsNoItemSavesMinusOne) {
  Open();
  auto* combo = Child<QComboBox>("ComboBox1");
  combo->lineEdit()->clear();
  TypeInto(combo->lineEdit(), QStringLiteral("SOCKS9"));
  dialogs_.answers = {Path(QStringLiteral("c.cfg"))};
  Click("Button10");
  // The fifth value is -1; splitting on LF leaves each line's CR behind.
  EXPECT_EQ(ReadFile(QStringLiteral("c.cfg")).split('\n').at(4), QByteArray("-1\r"));
}

TEST_F(SettingsTest, FailuresAreReportedAndLeaveThePageAlone) {
  Open();
  // Writing into a missing folder fails and the error names the file.
  const QString unwritable = Path(QStringLiteral("no/such/dir.cfg"));
  dialogs_.answers = {unwritable};
  Click("Button10");
  EXPECT_EQ(dialogs_.errors,
            QStringList{QStringLiteral("Не удаётся записать файл «") + unwritable + QStringLiteral("»")});

  // A file that cannot be read is named with the reason; the page stays.
  ASSERT_TRUE(QDir().mkpath(Path(QStringLiteral("folder.cfg"))));
  // A folder named like a settings file and a file its owner may write but not read give two more
  // failures, each with its own reason.
  WriteFile(QStringLiteral("private.cfg"), "Bot\r\n");
  ASSERT_TRUE(QFile::setPermissions(Path(QStringLiteral("private.cfg")), QFileDevice::WriteOwner));
  struct Row {
    QString file, reason;
  };
  std::vector<Row> rows = {{QStringLiteral("missing.cfg"), QStringLiteral("файла нет")},
                           {QStringLiteral("folder.cfg"), QStringLiteral("это папка, а не файл")}};
  // Root reads any file.
  if (::geteuid() != 0)
    rows.push_back({QStringLiteral("private.cfg"), QStringLiteral("нет прав на чтение файла")});
  for (const Row& row : rows) {
    SCOPED_TRACE(row.file.toStdString());
    dialogs_.errors.clear();
    dialogs_.answers = {Path(row.file)};
    Click("Button11");
    // Each failure gives exactly one error naming the file and the reason, and EditName keeps its
    // default.
    EXPECT_EQ(dialogs_.errors, QStringList{QStringLiteral("Не удаётся прочитать файл настроек «") +
                                           Path(row.file) + QStringLiteral("»: ") + row.reason});
    EXPECT_EQ(Text("EditName"), QStringLiteral("Tuglin"));
  }
}

}  // namespace
}  // namespace pelnor::ui::testing
