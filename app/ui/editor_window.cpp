/*
 * Builds the brain editor dialog over a LinesModel and connects its list, context menu and
 * training buttons to the line operations. Every edit goes through EditLines, which reads the
 * selected row, runs the change under RunGuarded so an error is shown rather than escaping, and
 * then restores or clears the selection. Closing compares the lines with original_, which is
 * either the caller's vector or ownOriginal_. done points it back at the emptied own copy.
 */
#include "app/ui/editor_window.h"

#include <QAction>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/brain/brain_file.h"
#include "app/brain/editor_ops.h"
#include "app/ui/guarded.h"
#include "app/ui/lines_model.h"
#include "app/ui/named_widgets.h"
#include "app/ui/operator_dialogs.h"
#include "app/ui/qt_text.h"
#include "app/ui/training_box.h"
#include "app/ui/window_font.h"

namespace pelnor::ui {
namespace {

// Adds the caption to the menu as an action and gives it the object name, returning the action so
// that Connect can use it.
QAction* Item(const char* name, const QString& caption, QMenu* menu) {
  return Named(menu->addAction(caption), name);
}

}  // namespace

TForm1::TForm1(OperatorDialogs& dialogs, QWidget* parent) : QDialog(parent), dialogs_(dialogs) {
  BuildLayout();
  Connect();
}

void TForm1::BuildLayout() {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QStringLiteral("Мозгобаза"));
  setModal(true);
  setFont(WindowFont());
  resize(757, 496);

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);

  // The model is a child of the dialog. The list shows one selected line at a time and cannot be
  // edited in place, so lines change only through the menu and the buttons.
  lines_ = new LinesModel(this);
  ListBox1 = Named(new QListView(this), "ListBox1");
  ListBox1->setModel(lines_);
  ListBox1->setSelectionMode(QAbstractItemView::SingleSelection);
  ListBox1->setUniformItemSizes(true);
  ListBox1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  outer->addWidget(ListBox1, 1);

  auto* Panel3 = Named(new QFrame(this), "Panel3");
  Panel3->setFrameShape(QFrame::StyledPanel);
  Panel3->setFixedHeight(132);
  outer->addWidget(Panel3);
  auto* panel = new QHBoxLayout(Panel3);
  panel->setContentsMargins(4, 3, 4, 4);

  training_ = BuildTrainingBox(QStringLiteral("Изменене"), QStringLiteral("Edit4"),
                               {"Button3", "Button4", "Button6", "Button5", "Button7"}, Panel3);
  panel->addWidget(training_.group, 1);

  auto* side = new QVBoxLayout;
  Label8 = Named(new QLabel(Panel3), "Label8");
  Button10 = Button("Button10", QStringLiteral("Сохранить в файл"), Panel3);
  Button1 = Button("Button1", QStringLiteral("Применить"), Panel3);
  Button2 = Button("Button2", QStringLiteral("Не применять"), Panel3);
  side->addWidget(Label8);
  side->addWidget(Button10);
  side->addStretch(1);
  auto* closeRow = new QHBoxLayout;
  closeRow->addWidget(Button2);
  closeRow->addWidget(Button1);
  side->addLayout(closeRow);
  panel->addLayout(side);

  PopupMenu1 = Named(new QMenu(this), "PopupMenu1");
  N1 = Item("N1", QStringLiteral("Пометить вопросом"), PopupMenu1);
  N2 = Item("N2", QStringLiteral("Пометить ответом"), PopupMenu1);
  N3 = Item("N3", QStringLiteral("Удалить"), PopupMenu1);
  ListMenu = Item("ListMenu", QStringLiteral("Снять разметку везде"), PopupMenu1);
  Q1 = Item("Q1", QStringLiteral("Пометить все что не Q как А"), PopupMenu1);
  Q2 = Item("Q2", QStringLiteral("Удалить вопр. и все ответы"), PopupMenu1);
  // Both the dialog and the list ask for custom menus; each maps the point from its own
  // coordinates in the connections below, the list's from its viewport.
  setContextMenuPolicy(Qt::CustomContextMenu);
  ListBox1->setContextMenuPolicy(Qt::CustomContextMenu);
}

void TForm1::Connect() {
  connect(ListBox1, &QListView::clicked, this, &TForm1::ListBox1Click);
  // Clicks and selection changes, including keyboard moves, both reach ListBox1Click, and Select
  // suppresses the ones it causes itself.
  connect(ListBox1->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          &TForm1::ListBox1Click);
  connect(N1, &QAction::triggered, this, &TForm1::N1Click);
  connect(N2, &QAction::triggered, this, &TForm1::N2Click);
  connect(N3, &QAction::triggered, this, &TForm1::N3Click);
  connect(ListMenu, &QAction::triggered, this, &TForm1::ListMenuClick);
  connect(Q1, &QAction::triggered, this, &TForm1::Q1Click);
  connect(Q2, &QAction::triggered, this, &TForm1::Q2Click);
  connect(training_.fixAnswer, &QPushButton::clicked, this, &TForm1::Button3Click);
  connect(training_.addAnswer, &QPushButton::clicked, this, &TForm1::Button4Click);
  connect(training_.addQuestion, &QPushButton::clicked, this, &TForm1::Button6Click);
  // The two delete buttons (Button5, Button7) do what their captions say, as the
  // menu's items do.
  connect(training_.deleteQuestion, &QPushButton::clicked, this, &TForm1::Q2Click);
  connect(training_.deleteAnswer, &QPushButton::clicked, this, &TForm1::N3Click);
  connect(Button10, &QPushButton::clicked, this, &TForm1::Button10Click);
  // accept bypasses the overridden reject, so applying closes the dialog without asking.
  connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
  // "Не применять" is the explicit way to drop the changes: no question.
  connect(Button2, &QPushButton::clicked, this, [this] { QDialog::reject(); });
  connect(this, &QWidget::customContextMenuRequested, this, &TForm1::PopupMenu1Show);
  connect(ListBox1, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { PopupMenu1->popup(ListBox1->viewport()->mapToGlobal(at)); });
}

const std::vector<std::string>& TForm1::Lines() const {
  return lines_->Lines();
}

void TForm1::SetLines(std::vector<std::string> lines, const std::vector<std::string>* original) {
  // With a caller's original, the own copy is released (the swap with an empty vector frees its
  // storage) and original_ points at the caller's vector.
  if (original != nullptr) {
    std::vector<std::string>().swap(ownOriginal_);
    original_ = original;
  } else {
    // Without a caller's original, the own copy is taken before the lines are moved into the
    // model, so Changed is false until the first edit.
    ownOriginal_ = lines;
    original_ = &ownOriginal_;
  }
  lines_->Edit([&](std::vector<std::string>& mine) { mine = std::move(lines); });
}

bool TForm1::Changed() const {
  // Any difference in count, order or bytes of the lines counts as a change.
  return Lines() != *original_;
}

void TForm1::reject() {
  if (Changed() &&
      !dialogs_.Confirm(this, QStringLiteral("Изменения в «Мозгобазе» не применены. Закрыть без них?"),
                        QStringLiteral("Закрыть без изменений"),
                        QStringLiteral("Вернуться к правке"))) {
    return;
  }
  QDialog::reject();
}

void TForm1::done(int result) {
  // The base done runs first; then the own copy is freed and original_ points back at it, so no
  // caller's vector is used after closing.
  QDialog::done(result);
  std::vector<std::string>().swap(ownOriginal_);
  original_ = &ownOriginal_;
}

int TForm1::Selected() const {
  // Gives the row of the selected line, or -1 when nothing is selected; single selection allows at
  // most one.
  const QModelIndexList rows = ListBox1->selectionModel()->selectedRows();
  return rows.isEmpty() ? -1 : rows.front().row();
}

void TForm1::Select(int row) {
  // Only the operator's choice of a line counts as a click.
  selecting_ = true;
  const QModelIndex at = lines_->index(row);
  // An invalid index, such as -1 or a row past the end after a deletion, clears the selection
  // instead.
  if (at.isValid()) {
    ListBox1->selectionModel()->setCurrentIndex(at, QItemSelectionModel::ClearAndSelect);
    ListBox1->scrollTo(at);
  } else {
    ListBox1->selectionModel()->clearSelection();
  }
  // Cleared only after the selection model has emitted selectionChanged, which reaches
  // ListBox1Click directly while the flag is still set.
  selecting_ = false;
}

template <class Change>
void TForm1::EditLines(Change&& change, bool keep) {
  // The row is read before the change, which may shift or remove it, and each edit function gets
  // it as its second argument.
  const int row = Selected();
  RunGuarded(dialogs_, this,
             [&] { lines_->Edit([&](std::vector<std::string>& lines) { change(lines, row); }); });
  // Also runs after a change whose error RunGuarded has shown, so the row is restored or cleared
  // in that case too.
  Select(keep ? row : -1);
}

void TForm1::ListBox1Click() {
  if (selecting_) return;
  const int row = Selected();
  if (row < 0) return;
  // SelectedText derives the question field's text from the whole list and the selected row.
  training_.question->setText(ToQt(pelnor::editor::SelectedText(Lines(), row)));
}

void TForm1::N1Click() {
  EditLines(pelnor::editor::MarkQuestion, true);
}

void TForm1::N2Click() {
  EditLines(pelnor::editor::MarkAnswer, true);
}

void TForm1::ListMenuClick() {
  EditLines(pelnor::editor::Unmark, true);
}

void TForm1::Q1Click() {
  // MarkRestAsAnswers ignores the row; the lambda adapts it to the (lines, row) form that
  // EditLines calls.
  EditLines([](std::vector<std::string>& lines, int) { pelnor::editor::MarkRestAsAnswers(lines); },
            true);
}

// A deleted line takes its selection with it.
void TForm1::N3Click() {
  EditLines(pelnor::editor::DeleteLine, false);
}

void TForm1::Q2Click() {
  EditLines(pelnor::editor::DeleteBlock, false);
}

void TForm1::Button3Click() {
  // The answer is read before the edit and captured by reference; this is sound because the lambda
  // runs inside EditLines, while the answer is still alive.
  const std::string answer = FromQt(training_.answer->text());
  EditLines([&](std::vector<std::string>& lines,
                int row) { pelnor::editor::FixAnswer(lines, row, answer); },
            true);
}

void TForm1::Button4Click() {
  const std::string answer = FromQt(training_.answer->text());
  EditLines([&](std::vector<std::string>& lines,
                int row) { pelnor::editor::AddAnswer(lines, row, answer); },
            true);
}

void TForm1::Button6Click() {
  const std::string question = FromQt(training_.question->text());
  const std::string answer = FromQt(training_.answer->text());
  EditLines([&](std::vector<std::string>& lines,
                int) { pelnor::editor::AddQuestionAndAnswer(lines, question, answer); },
            true);
}

void TForm1::Button10Click() {
  // A cancelled choice writes nothing. The file is written in the encoding and line ends set
  // through SetEncoding and SetLineEnds, by default Windows-1251 and CR LF.
  const auto file = ChooseFileToWrite(dialogs_, this, kBrainFiles);
  if (!file) return;
  RunGuarded(dialogs_, this,
             [&] { pelnor::WriteBrainFile(NativePath(*file), Lines(), encoding_, lineEnds_); });
}

void TForm1::PopupMenu1Show(const QPoint& at) {
  PopupMenu1->popup(mapToGlobal(at));
}

}  // namespace pelnor::ui
