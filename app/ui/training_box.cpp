/*
 * Builds the question-and-answer training group: two labelled edit lines over two rows of buttons.
 * The button object names come from the caller's TrainingButtonNames, and every widget is parented
 * to the group.
 */
#include "app/ui/training_box.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "app/ui/named_widgets.h"

namespace pelnor::ui {

TrainingBox BuildTrainingBox(const QString& caption, const QString& questionText,
                             const TrainingButtonNames& names, QWidget* parent) {
  TrainingBox box;
  box.group = Named(new QGroupBox(caption, parent), "GroupBox1");
  QGroupBox* group = box.group;
  auto* grid = new QGridLayout(group);
  grid->setContentsMargins(4, 2, 4, 2);
  grid->setHorizontalSpacing(4);
  grid->setVerticalSpacing(1);
  box.question = EditLine("Edit4", questionText, group);
  box.answer = EditLine("Edit2", QString(), group);
  grid->addWidget(new QLabel(QStringLiteral("Вопрос"), group), 0, 0);
  grid->addWidget(box.question, 0, 1);
  grid->addWidget(new QLabel(QStringLiteral("Ответ"), group), 1, 0);
  grid->addWidget(box.answer, 1, 1);
  // Only column 1 stretches, so the edit lines widen with the group while the labels keep their
  // width.
  grid->setColumnStretch(1, 1);

  box.fixAnswer = Button(names.fixAnswer, QStringLiteral("Исправить ответ"), group);
  box.addAnswer = Button(names.addAnswer, QStringLiteral("Добавить ответ"), group);
  box.addQuestion =
      Button(names.addQuestion, QStringLiteral("Добавить вопрос и ответ-из-edita"), group);
  box.deleteQuestion =
      Button(names.deleteQuestion, QStringLiteral("Удалить вопрос и все его ответы"), group);
  box.deleteAnswer = Button(names.deleteAnswer, QStringLiteral("Удалить текущий ответ"), group);
  auto* addRow = new QHBoxLayout;
  addRow->addWidget(box.fixAnswer);
  addRow->addWidget(box.addAnswer);
  addRow->addWidget(box.addQuestion);
  // Both button rows span the two grid columns under the edit lines.
  grid->addLayout(addRow, 2, 0, 1, 2);
  auto* deleteRow = new QHBoxLayout;
  deleteRow->addWidget(box.deleteQuestion);
  deleteRow->addWidget(box.deleteAnswer);
  // The stretch after the two delete buttons keeps them at the left instead of spreading them
  // across the row.
  deleteRow->addStretch(1);
  grid->addLayout(deleteRow, 3, 0, 1, 2);
  return box;
}

}  // namespace pelnor::ui
