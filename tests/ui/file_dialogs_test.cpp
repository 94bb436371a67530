// The real file dialogs, answered while they are shown.

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QTimer>

#include "ui_fixture.h"

namespace pelnor::ui::testing {
namespace {

class FileDialogsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    oldDir_ = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir_.path()));
    for (const char* sub : {"мозги", "настройки"}) {
      ASSERT_TRUE(QDir().mkdir(QString::fromUtf8(sub)));
    }
  }
  void TearDown() override { QDir::setCurrent(oldDir_); }

  // The working directory, as the dialogs spell it.
  QString Top() const { return QDir(dir_.path()).canonicalPath(); }

  // Shows the dialog, notes the folder it opened in, and chooses `file` (nothing
  // to cancel).
  std::optional<QString> Choose(QtDialogs& dialogs, const FileKind& kind, bool save,
                                const QString& file) {
    openedIn_.clear();
    QTimer::singleShot(0, [&] {
      QFileDialog* shown = nullptr;
      for (QWidget* top : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<QFileDialog*>(top); dialog && dialog->isVisible()) {
          shown = dialog;
        }
      }
      if (shown == nullptr) {
        ADD_FAILURE() << "no file dialog is shown";
        return;
      }
      openedIn_ = shown->directory().canonicalPath();
      if (file.isEmpty()) {
        shown->reject();
      } else {
        shown->selectFile(file);
        static_cast<QDialog*>(shown)->accept();  // QFileDialog hides its override
      }
    });
    return save ? dialogs.ChooseSaveFile(nullptr, kind) : dialogs.ChooseOpenFile(nullptr, kind);
  }

  QString openedIn_;

 private:
  QTemporaryDir dir_;
  QString oldDir_;
};

TEST_F(FileDialogsTest, EachKindOfFileOpensWhereItsLastFileWasChosen) {
  const QString top = Top();
  const QString brains = top + QStringLiteral("/мозги");
  const QString settings = top + QStringLiteral("/настройки");
  QFile(brains + QStringLiteral("/old.txt")).open(QIODevice::WriteOnly);
  QFile(settings + QStringLiteral("/bot.cfg")).open(QIODevice::WriteOnly);

  QtDialogs dialogs;
  EXPECT_EQ(Choose(dialogs, kBrainFiles, true, brains + QStringLiteral("/new.txt")),
            brains + QStringLiteral("/new.txt"));
  EXPECT_EQ(openedIn_, top);

  EXPECT_EQ(Choose(dialogs, kBrainFiles, false, brains + QStringLiteral("/old.txt")),
            brains + QStringLiteral("/old.txt"));
  EXPECT_EQ(openedIn_, brains);

  // Settings have a folder of their own.
  EXPECT_EQ(Choose(dialogs, kSettingsFiles, false, settings + QStringLiteral("/bot.cfg")),
            settings + QStringLiteral("/bot.cfg"));
  EXPECT_EQ(openedIn_, top);
  EXPECT_EQ(Choose(dialogs, kSettingsFiles, true, QString()), std::nullopt);
  EXPECT_EQ(openedIn_, settings);

  // A cancelled dialog leaves the folder as it was.
  EXPECT_EQ(Choose(dialogs, kBrainFiles, true, QString()), std::nullopt);
  EXPECT_EQ(openedIn_, brains);
  Choose(dialogs, kBrainFiles, false, QString());
  EXPECT_EQ(openedIn_, brains);

  // Remembered for the life of the windows' dialogs only.
  QtDialogs later;
  Choose(later, kBrainFiles, false, QString());
  EXPECT_EQ(openedIn_, top);
}

// The real question with three answers: the one clicked is chosen; Esc chooses
// the last, which changes nothing.
TEST(QuestionDialogTest, TheAnswerClickedIsChosenAndEscChoosesTheLast) {
  const QStringList answers = {QStringLiteral("Сохранить"), QStringLiteral("Не сохранять"),
                               QStringLiteral("Отмена")};
  QtDialogs dialogs;
  for (int pick = -1; pick < 3; ++pick) {
    SCOPED_TRACE(pick);
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box == nullptr) {
        ADD_FAILURE() << "no question is shown";
        return;
      }
      EXPECT_EQ(box->text(), QStringLiteral("Мозги изменены?"));
      if (pick < 0) {
        QTest::keyClick(box, Qt::Key_Escape);
        return;
      }
      for (QAbstractButton* button : box->buttons()) {
        if (button->text() == answers[pick]) button->click();
      }
    });
    EXPECT_EQ(dialogs.Choose(nullptr, QStringLiteral("Мозги изменены?"), answers),
              pick < 0 ? 2 : pick);
  }
}

// Where the brain came from (the user's data folder) is where its dialogs open
// until another file is chosen; the settings' dialogs are not moved.
TEST_F(FileDialogsTest, ASuggestedFolderIsWhereThatKindOfFileOpens) {
  const QString top = Top();
  const QString brains = top + QStringLiteral("/мозги");
  QtDialogs dialogs;
  dialogs.SuggestFolder(kBrainFiles, brains);
  Choose(dialogs, kBrainFiles, true, QString());
  EXPECT_EQ(openedIn_, brains);
  Choose(dialogs, kSettingsFiles, false, QString());
  EXPECT_EQ(openedIn_, top);
  Choose(dialogs, kBrainFiles, true, top + QStringLiteral("/new.txt"));
  Choose(dialogs, kBrainFiles, false, QString());
  EXPECT_EQ(openedIn_, top);
}

}  // namespace
}  // namespace pelnor::ui::testing
