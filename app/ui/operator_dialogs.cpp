/*
 * Implements the operator dialogs with modal QMessageBox and QFileDialog, and adds the
 * replace-or-retry loop for saving. ChooseOpenFile and ChooseSaveFile share ChooseFile, which
 * opens in the folder stored in lastFolder_ under the kind's filter string and stores the folder
 * of each accepted file. SuggestFolder writes to the same map.
 */
#include "app/ui/operator_dialogs.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>

namespace pelnor::ui {

void QtDialogs::ShowError(QWidget* parent, const QString& text) {
  QMessageBox::critical(parent, QCoreApplication::applicationName(), text);
}

bool QtDialogs::Confirm(QWidget* parent, const QString& question, const QString& yes,
                        const QString& no) {
  QMessageBox box(QMessageBox::Question, QCoreApplication::applicationName(), question,
                  QMessageBox::NoButton, parent);
  QPushButton* yesButton = box.addButton(yes, QMessageBox::AcceptRole);
  QPushButton* noButton = box.addButton(no, QMessageBox::RejectRole);
  // The no button is both the default and the escape button. Enter, Esc and closing the box all
  // return false unless yes was clicked.
  box.setDefaultButton(noButton);
  box.setEscapeButton(noButton);
  box.exec();
  return box.clickedButton() == yesButton;
}

void QtDialogs::SuggestFolder(const FileKind& kind, const QString& folder) {
  // Kinds with the same filter string share one remembered folder.
  lastFolder_.insert(QString::fromLatin1(kind.filter), folder);
}

int QtDialogs::Choose(QWidget* parent, const QString& question, const QStringList& answers) {
  QMessageBox box(QMessageBox::Question, QCoreApplication::applicationName(), question,
                  QMessageBox::NoButton, parent);
  // An empty answer list returns -1 without showing anything.
  if (answers.isEmpty()) return -1;
  QList<QAbstractButton*> buttons;
  for (qsizetype i = 0; i < answers.size(); ++i) {
    const bool last = i + 1 == answers.size();
    // The first answer accepts, the last rejects, and any answer between them is destructive; a
    // single answer gets the accept role. With {Save, Discard, Cancel}, Cancel is the escape
    // button, and Esc or closing the box returns 2.
    QPushButton* button = box.addButton(answers[i], i == 0  ? QMessageBox::AcceptRole
                                                    : last ? QMessageBox::RejectRole
                                                           : QMessageBox::DestructiveRole);
    if (i == 0) box.setDefaultButton(button);
    buttons.push_back(button);
  }
  box.setEscapeButton(buttons.back());
  box.exec();
  const qsizetype chosen = buttons.indexOf(box.clickedButton());
  // A click that matches no button counts as the last answer.
  return static_cast<int>(chosen < 0 ? buttons.size() - 1 : chosen);
}

std::optional<QString> ChooseFileToWrite(OperatorDialogs& dialogs, QWidget* parent,
                                         const FileKind& kind) {
  // Each round is the operator's own choice, so this ends when they do.
  for (;;) {
    std::optional<QString> file = dialogs.ChooseSaveFile(parent, kind);
    // Cancelling, or naming a file that does not exist yet, ends the loop at once. Only an
    // existing file leads to the question.
    if (!file || !QFileInfo::exists(*file)) return file;
    if (dialogs.Confirm(parent,
                        QStringLiteral("Файл «") + QFileInfo(*file).fileName() +
                            QStringLiteral("» уже есть. Заменить его?"),
                        QStringLiteral("Заменить"), QStringLiteral("Не заменять"))) {
      return file;
    }
  }
}

std::optional<QString> QtDialogs::ChooseOpenFile(QWidget* parent, const FileKind& kind) {
  return ChooseFile(parent, kind, false);
}

std::optional<QString> QtDialogs::ChooseSaveFile(QWidget* parent, const FileKind& kind) {
  return ChooseFile(parent, kind, true);
}

std::optional<QString> QtDialogs::ChooseFile(QWidget* parent, const FileKind& kind, bool save) {
  const QString filter = QString::fromLatin1(kind.filter);
  QFileDialog dialog(parent);
  dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  dialog.setNameFilter(filter);
  // A filter not seen before starts in the current working directory.
  dialog.setDirectory(lastFolder_.value(filter, QDir::currentPath()));
  if (save) {
    dialog.setDefaultSuffix(QString::fromLatin1(kind.defaultSuffix));
    // ChooseFileToWrite asks before an existing file is replaced, in the
    // windows' own words; the core writes beside it and renames, so the old file
    // survives any failure.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
  }
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  const QString file = dialog.selectedFiles().front();
  // The folder is stored as an absolute path, so a later dialog of this kind reopens there.
  lastFolder_.insert(filter, QFileInfo(file).absolutePath());
  return file;
}

}  // namespace pelnor::ui
