#include "app/ui/operator_dialogs.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QMessageBox>

namespace pelnor::ui {
namespace {

std::optional<QString> RunFileDialog(QWidget* parent, const FileKind& kind,
                                     QFileDialog::AcceptMode mode) {
  QFileDialog dialog(parent);
  dialog.setAcceptMode(mode);
  dialog.setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile
                                                     : QFileDialog::AnyFile);
  dialog.setNameFilter(QString::fromLatin1(kind.filter));
  if (mode == QFileDialog::AcceptSave) {
    dialog.setDefaultSuffix(QString::fromLatin1(kind.defaultSuffix));
    // Saving replaces an existing file; the core writes beside it and renames, so
    // the old file survives any failure.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
  }
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return dialog.selectedFiles().front();
}

}  // namespace

void QtDialogs::ShowError(QWidget* parent, const QString& text) {
  QMessageBox::critical(parent, QCoreApplication::applicationName(), text);
}

std::optional<QString> QtDialogs::ChooseOpenFile(QWidget* parent, const FileKind& kind) {
  return RunFileDialog(parent, kind, QFileDialog::AcceptOpen);
}

std::optional<QString> QtDialogs::ChooseSaveFile(QWidget* parent, const FileKind& kind) {
  return RunFileDialog(parent, kind, QFileDialog::AcceptSave);
}

}  // namespace pelnor::ui
