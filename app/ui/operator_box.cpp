/*
 * Builds the operator's settings group and converts between its controls and OperatorOptions.
 * BuildOperatorBox creates named controls, lays them out on a four-column grid and returns their
 * pointers, which the group owns through Qt parenting. Read then maps the controls to options, and
 * Write maps options back to the controls with their signals blocked.
 */
#include "app/ui/operator_box.h"

#include <QCheckBox>
#include <QFile>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QSpinBox>

#include "app/ui/named_widgets.h"
#include "app/ui/qt_text.h"

namespace pelnor::ui {
namespace {

// Creates a named spin box under `parent`. The range is set before the value, so a value such as
// 600 is not first clamped to QSpinBox's default 0..99 range.
QSpinBox* Spin(const char* name, int low, int high, int value, QWidget* parent) {
  auto* spin = Named(new QSpinBox(parent), name);
  spin->setRange(low, high);
  spin->setValue(value);
  return spin;
}

constexpr int kDefaultThreshold = 30;
constexpr int kDefaultPauseSeconds = 600;

}  // namespace

OperatorBox BuildOperatorBox(QWidget* parent) {
  OperatorBox box;
  box.group = Named(new QGroupBox(QStringLiteral("Оператор"), parent), "GroupBoxOperator");
  QGroupBox* group = box.group;
  auto* grid = new QGridLayout(group);
  grid->setContentsMargins(6, 2, 6, 4);
  grid->setVerticalSpacing(2);

  box.explain =
      Named(new QCheckBox(QStringLiteral("Показывать, почему такой ответ"), group), "CheckExplain");
  box.senderForm = Named(new QCheckBox(QStringLiteral("Отвечать в кодировке собеседника"), group),
                         "CheckSenderForm");
  box.missedFile = EditLine("EditMissed", QString(), group);
  box.missedFile->setPlaceholderText(QStringLiteral("файл неотвеченных"));
  box.threshold = Spin("SpinThreshold", 1, 100, kDefaultThreshold, group);
  box.threshold->setToolTip(QStringLiteral("Записывать сообщения, набравшие меньше"));
  // At its minimum of 0 this spin box shows the special text instead of a number, and 0 means no
  // limit. The loop guard below works the same way.
  box.repliesPerMinute = Spin("SpinRepliesPerMinute", 0, 100000, 0, group);
  box.repliesPerMinute->setSpecialValueText(QStringLiteral("без предела"));
  box.loopGuard = Spin("SpinLoopGuard", 0, 86400, 0, group);
  box.loopGuard->setSpecialValueText(QStringLiteral("выкл."));
  box.loopGuard->setSuffix(QStringLiteral(" с"));
  box.loopGuard->setToolTip(
      QStringLiteral("Молчать, если контакт пишет быстрее человека дольше этого"));
  box.loopPause = Spin("SpinLoopPause", 1, 86400, kDefaultPauseSeconds, group);
  box.loopPause->setSuffix(QStringLiteral(" с"));
  box.loopPause->setToolTip(QStringLiteral("Сколько молчать"));

  grid->addWidget(box.explain, 0, 0, 1, 4);
  grid->addWidget(box.senderForm, 1, 0, 1, 4);
  grid->addWidget(box.missedFile, 2, 0, 1, 2);
  grid->addWidget(new QLabel(QStringLiteral("ниже"), group), 2, 2);
  grid->addWidget(box.threshold, 2, 3);
  grid->addWidget(new QLabel(QStringLiteral("Ответов в минуту"), group), 3, 0, 1, 3);
  grid->addWidget(box.repliesPerMinute, 3, 3);
  grid->addWidget(new QLabel(QStringLiteral("Петля"), group), 4, 0);
  grid->addWidget(box.loopGuard, 4, 1);
  grid->addWidget(new QLabel(QStringLiteral("пауза"), group), 4, 2);
  grid->addWidget(box.loopPause, 4, 3);
  // Only column 1 stretches, so the missed-file edit and the loop guard spin box take any spare
  // width. The labels and the right-hand spin boxes keep their size.
  grid->setColumnStretch(1, 1);
  return box;
}

pelnor::OperatorOptions OperatorBox::Read() const {
  pelnor::OperatorOptions o;
  o.explain = explain->isChecked();
  o.replyInSenderForm = senderForm->isChecked();
  // The path is trimmed and converted to the system's file-name encoding. When it ends up empty,
  // missedThreshold keeps the OperatorOptions default rather than the spin value.
  o.missedPath = NativePath(missedFile->text().trimmed());
  if (!o.missedPath.empty()) o.missedThreshold = threshold->value();
  o.limits.repliesPerMinute = repliesPerMinute->value();
  o.limits.loopGuard = std::chrono::seconds(loopGuard->value());
  o.limits.loopPause = std::chrono::seconds(loopPause->value());
  return o;
}

void OperatorBox::Write(const pelnor::OperatorOptions& o) {
  const QSignalBlocker b1(explain), b2(senderForm), b3(missedFile), b4(threshold),
      b5(repliesPerMinute), b6(loopGuard), b7(loopPause);
  explain->setChecked(o.explain);
  senderForm->setChecked(o.replyInSenderForm);
  // The stored path is decoded from the file-name encoding, which reverses NativePath in Read.
  missedFile->setText(QFile::decodeName(QByteArray::fromStdString(o.missedPath)));
  if (!o.missedPath.empty()) threshold->setValue(o.missedThreshold);
  repliesPerMinute->setValue(o.limits.repliesPerMinute);
  // The stored counts are divided by 1000, with truncation, for the seconds spin boxes. A count of
  // 600000 shows as 600, and one of 1500 shows as 1.
  loopGuard->setValue(static_cast<int>(o.limits.loopGuard.count() / 1000));
  loopPause->setValue(static_cast<int>(o.limits.loopPause.count() / 1000));
}

}  // namespace pelnor::ui
