#pragma once
// What the bot driver needs from the main window or the headless mode besides
// its events: the edits of BotView, the connection settings at each connect,
// and the message box for an error of the operator's own action. Texts are
// Windows-1251.
//
// Threading: called on the main thread only.

#include <string>

#include "app/bot/bot_events.h"
#include "app/brain/bot_view.h"
#include "app/core/settings_file.h"

namespace pelnor {

class DriverView : public BotView, public BotEvents {
 public:
  // An error of an operator's action (message box; standard error without a
  // window).
  virtual void ShowError(const std::string& text) = 0;
  // The settings page's fields as they stand now (a settings file without a
  // window); read at every connect.
  virtual ConnectionSettings ConnectionFields() const = 0;
};

}  // namespace pelnor
