#pragma once
// Every message box and file dialog of the windows goes through this interface, so
// that tests can answer them without a modal loop.

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

class QWidget;

namespace pelnor::ui {

// A file dialog's choices in Qt's filter syntax and the suffix added to a bare name.
struct FileKind {
  const char* filter;
  const char* defaultSuffix;
};

inline constexpr FileKind kBrainFiles{"Text files (*.txt);;All files (*)", "txt"};
inline constexpr FileKind kSettingsFiles{"cfg files (*.cfg);;All files (*)", "cfg"};

class OperatorDialogs {
 public:
  virtual ~OperatorDialogs() = default;
  virtual void ShowError(QWidget* parent, const QString& text) = 0;
  // The chosen file, or nothing when the operator cancels.
  virtual std::optional<QString> ChooseOpenFile(QWidget* parent, const FileKind& kind) = 0;
  virtual std::optional<QString> ChooseSaveFile(QWidget* parent, const FileKind& kind) = 0;
  // Asks `question` with two answers; true for `yes`. Closing the question, and
  // Esc, answer `no`.
  virtual bool Confirm(QWidget* parent, const QString& question, const QString& yes,
                       const QString& no) = 0;
  // Asks `question` with the `answers` given, in order, the first being the
  // default; the index of the one chosen. Closing the question, and Esc, choose
  // the last, which must be the answer that changes nothing.
  virtual int Choose(QWidget* parent, const QString& question, const QStringList& answers) = 0;
  // The folder the file dialogs of `kind` open in until one of them is used.
  virtual void SuggestFolder(const FileKind& kind, const QString& folder) = 0;
};

// The save dialog, then, for a file that exists already, the question whether
// to replace it; "Не заменять" shows the dialog again. The file to write, or
// nothing when the operator cancels.
std::optional<QString> ChooseFileToWrite(OperatorDialogs& dialogs, QWidget* parent,
                                         const FileKind& kind);

// The real thing: QMessageBox and QFileDialog, modal, on the main thread. A file
// dialog opens in the folder of the file last chosen for the same kind of file
// (brains, settings), for as long as this object lives; the first one opens in
// the working directory.
class QtDialogs final : public OperatorDialogs {
 public:
  void ShowError(QWidget* parent, const QString& text) override;
  std::optional<QString> ChooseOpenFile(QWidget* parent, const FileKind& kind) override;
  std::optional<QString> ChooseSaveFile(QWidget* parent, const FileKind& kind) override;
  bool Confirm(QWidget* parent, const QString& question, const QString& yes,
               const QString& no) override;
  int Choose(QWidget* parent, const QString& question, const QStringList& answers) override;
  void SuggestFolder(const FileKind& kind, const QString& folder) override;

 private:
  std::optional<QString> ChooseFile(QWidget* parent, const FileKind& kind, bool save);

  QHash<QString, QString> lastFolder_;  // by the kind's filter
};

}  // namespace pelnor::ui
