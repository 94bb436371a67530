#pragma once
// Runs one handler the operator started. An error ends it where it arose (steps
// already done stay done), its text is shown, and the program goes on.

#include <QString>

#include <exception>
#include <utility>

#include "app/core/bot_error.h"
#include "app/ui/operator_dialogs.h"
#include "app/ui/qt_text.h"

class QWidget;

namespace pelnor::ui {

template <class Handler>
void RunGuarded(OperatorDialogs& dialogs, QWidget* parent, Handler&& handler) {
  try {
    std::forward<Handler>(handler)();
  } catch (const BotError& e) {
    dialogs.ShowError(parent, ToQt(e.what()));
  } catch (const std::exception& e) {
    dialogs.ShowError(parent, QString::fromLocal8Bit(e.what()));
  }
}

}  // namespace pelnor::ui
