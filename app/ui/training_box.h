#pragma once
// The training group both windows show: the question and answer edit lines over
// a row of three buttons (correct, add an answer, add a question and answer) and
// a row of two (delete the question with its answers, delete the answer). The
// windows name the buttons differently, so the names are the caller's.

#include <QString>

class QGroupBox;
class QLineEdit;
class QPushButton;
class QWidget;

namespace pelnor::ui {

struct TrainingBox {
  QGroupBox* group = nullptr;
  QLineEdit* question = nullptr;  // Edit4, label "Вопрос"
  QLineEdit* answer = nullptr;    // Edit2, label "Ответ"
  QPushButton* fixAnswer = nullptr;
  QPushButton* addAnswer = nullptr;
  QPushButton* addQuestion = nullptr;
  QPushButton* deleteQuestion = nullptr;
  QPushButton* deleteAnswer = nullptr;
};

// Object names of the five buttons, in the order of TrainingBox.
struct TrainingButtonNames {
  const char* fixAnswer;
  const char* addAnswer;
  const char* addQuestion;
  const char* deleteQuestion;
  const char* deleteAnswer;
};

// The group "GroupBox1" with `caption`; Edit4 starts with `questionText`.
TrainingBox BuildTrainingBox(const QString& caption, const QString& questionText,
                             const TrainingButtonNames& names, QWidget* parent);

}  // namespace pelnor::ui
