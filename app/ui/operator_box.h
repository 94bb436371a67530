#pragma once
// The operator's group on the settings page, under "Подключение": why an answer
// was chosen, answers in the sender's form, the file of unanswered questions
// with its threshold, replies per minute and the loop guard. Everything starts
// off; the window applies a change at once.

#include <QString>

#include "app/bot/operator_options.h"

class QCheckBox;
class QGroupBox;
class QLineEdit;
class QSpinBox;
class QWidget;

namespace pelnor::ui {

struct OperatorBox {
  QGroupBox* group = nullptr;            // "GroupBoxOperator", caption "Оператор"
  QCheckBox* explain = nullptr;          // "CheckExplain"
  QCheckBox* senderForm = nullptr;       // "CheckSenderForm"
  QLineEdit* missedFile = nullptr;       // "EditMissed": empty, no file
  QSpinBox* threshold = nullptr;         // "SpinThreshold": 1..100
  QSpinBox* repliesPerMinute = nullptr;  // "SpinRepliesPerMinute": 0 is no limit
  QSpinBox* loopGuard = nullptr;         // "SpinLoopGuard": seconds, 0 is off
  QSpinBox* loopPause = nullptr;         // "SpinLoopPause": seconds

  pelnor::OperatorOptions Read() const;
  // Fills the controls without raising their change signals.
  void Write(const pelnor::OperatorOptions& options);
};

OperatorBox BuildOperatorBox(QWidget* parent);

}  // namespace pelnor::ui
