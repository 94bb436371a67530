#pragma once
// The brain editor `Form1` ("Мозгобаза"): works on its own copy of the lines, which
// replaces the brain only when the operator leaves with "Применить". "Не
// применять" drops the changes; Esc and the window's close button ask first
// when the copy differs from what it was given.

#include <QDialog>

#include <string>
#include <vector>

#include "app/brain/brain_encoding.h"
#include "app/brain/brain_text.h"
#include "app/ui/training_box.h"

class QAction;
class QLabel;
class QListView;
class QMenu;
class QPushButton;

namespace pelnor::ui {

class LinesModel;
class OperatorDialogs;

class TForm1 final : public QDialog {
  Q_OBJECT
 public:
  explicit TForm1(OperatorDialogs& dialogs, QWidget* parent = nullptr);

  // The copy to edit. `original` is what it is compared with on closing: it must
  // stay alive and unchanged until the window closes (the main window passes its
  // brain, which nothing changes meanwhile); null: a copy of `lines`.
  void SetLines(std::vector<std::string> lines,
                const std::vector<std::string>* original = nullptr);
  const std::vector<std::string>& Lines() const;
  // The encoding and line ends "Сохранить в файл" writes in: the brain's file's.
  void SetEncoding(BrainEncoding encoding) { encoding_ = encoding; }
  void SetLineEnds(LineEnd ends) { lineEnds_ = ends; }
  // True when the copy differs from the original.
  bool Changed() const;

 public Q_SLOTS:
  // Esc and the close button: asks before dropping changes.
  void reject() override;
  // Every way out: the original given is forgotten, so none is kept dangling.
  void done(int result) override;

 private Q_SLOTS:
  void ListBox1Click();
  void N1Click();
  void N2Click();
  void N3Click();
  void ListMenuClick();
  void Q1Click();
  void Q2Click();
  void Button3Click();
  void Button4Click();
  void Button6Click();
  void Button10Click();
  void PopupMenu1Show(const QPoint& at);

 private:
  void BuildLayout();
  void Connect();
  int Selected() const;
  void Select(int row);
  // Runs an edit of the lines; the selection stays on its row when `keep` is set.
  template <class Change>
  void EditLines(Change&& change, bool keep);

  OperatorDialogs& dialogs_;
  LinesModel* lines_ = nullptr;
  BrainEncoding encoding_ = BrainEncoding::kWindows1251;
  LineEnd lineEnds_ = LineEnd::kCrLf;
  std::vector<std::string> ownOriginal_;
  const std::vector<std::string>* original_ = &ownOriginal_;
  bool selecting_ = false;

  QListView* ListBox1 = nullptr;
  // GroupBox1 "Изменене": Edit4, Edit2, Button3, Button4, Button6, Button5, Button7.
  TrainingBox training_;
  QLabel* Label8 = nullptr;
  QPushButton* Button10 = nullptr;
  QPushButton* Button1 = nullptr;
  QPushButton* Button2 = nullptr;
  QMenu* PopupMenu1 = nullptr;
  QAction* N1 = nullptr;
  QAction* N2 = nullptr;
  QAction* N3 = nullptr;
  QAction* ListMenu = nullptr;
  QAction* Q1 = nullptr;
  QAction* Q2 = nullptr;
};

}  // namespace pelnor::ui
