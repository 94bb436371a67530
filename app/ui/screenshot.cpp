/*
 * Renders the main window and the editor to PNG files with nobody at the keyboard.
 * UnattendedDialogs answers every dialog, and TakeScreenshots drives the windows through a short
 * typed chat. Save grabs each window once pending events have run.
 */
#include "app/ui/screenshot.h"

#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QPixmap>
#include <QTabWidget>

#include <cstdio>

#include "app/ui/editor_window.h"
#include "app/ui/main_window.h"
#include "app/ui/operator_dialogs.h"

namespace pelnor::ui {
namespace {

// Nobody is there to answer a dialog.
class UnattendedDialogs final : public OperatorDialogs {
 public:
  void ShowError(QWidget*, const QString& text) override {
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
  }
  std::optional<QString> ChooseOpenFile(QWidget*, const FileKind&) override { return {}; }
  std::optional<QString> ChooseSaveFile(QWidget*, const FileKind&) override { return {}; }
  // Confirm always says yes, the file choices cancel, and Choose picks the last answer, the one
  // the interface keeps for changing nothing.
  bool Confirm(QWidget*, const QString&, const QString&, const QString&) override { return true; }
  int Choose(QWidget*, const QString&, const QStringList& answers) override {
    return static_cast<int>(answers.size()) - 1;
  }
  void SuggestFolder(const FileKind&, const QString&) override {}
};

void Type(QLineEdit* edit, const QString& text) {
  edit->setText(text);
  // After setText, the Return key press goes through the edit's own key handling, as real typing
  // would.
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
  QCoreApplication::sendEvent(edit, &press);
}

bool Save(QWidget* window, const QString& file) {
  // Pending events run first, so layout and painting are up to date before the grab.
  QCoreApplication::processEvents();
  if (window->grab().save(file, "PNG")) return true;
  std::fprintf(stderr, "Cannot write %s\n", QFile::encodeName(file).constData());
  return false;
}

}  // namespace

int TakeScreenshots(const QString& dir) {
  if (!QDir().mkpath(dir)) {
    std::fprintf(stderr, "Cannot create %s\n", QFile::encodeName(dir).constData());
    return 1;
  }
  UnattendedDialogs dialogs;
  TfrmMain frmMain(dialogs);
  TForm1 Form1(dialogs, &frmMain);
  frmMain.SetEditor(&Form1);
  frmMain.show();
  bool ok = Save(&frmMain, QDir(dir).filePath(QStringLiteral("settings.png")));

  frmMain.findChild<QTabWidget*>(QStringLiteral("PageControl1"))->setCurrentIndex(0);
  auto* eOut = frmMain.findChild<QLineEdit*>(QStringLiteral("eOut"));
  Type(eOut, QStringLiteral("привет"));
  Type(eOut, QStringLiteral("hi"));
  // Save runs before `&& ok` is checked, so every picture is attempted even after an earlier one
  // fails.
  ok = Save(&frmMain, QDir(dir).filePath(QStringLiteral("main.png"))) && ok;

  // The editor gets the lines of the bot's brain before it is shown.
  Form1.SetLines(frmMain.bot().brain().Lines());
  Form1.show();
  auto* list = Form1.findChild<QListView*>(QStringLiteral("ListBox1"));
  list->setCurrentIndex(list->model()->index(0, 0));
  ok = Save(&Form1, QDir(dir).filePath(QStringLiteral("editor.png"))) && ok;
  Form1.hide();
  return ok ? 0 : 1;
}

}  // namespace pelnor::ui
