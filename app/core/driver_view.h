#pragma once
// What the bot driver shows and reads: the main window, or the headless mode's
// standard output, standard error and settings file. Besides the log and the
// edits of BotView: the window caption, Button1's caption, the errors that the
// window shows in a message box, and the connection settings at each connect.
// Texts are Windows-1251.
//
// Threading: called on the main thread only.

#include <string>

#include "app/core/bot_view.h"
#include "app/core/settings_file.h"

namespace pelnor {

class DriverView : public BotView {
 public:
  virtual void SetCaption(const std::string& text) = 0;
  virtual void SetButton1Caption(const std::string& text) = 0;
  // An error of an operator's action or of a reconnect (message box; standard
  // error without a window).
  virtual void ShowError(const std::string& text) = 0;
  // The settings page's fields as they stand now (a settings file without a
  // window); read at every connect.
  virtual ConnectionSettings ConnectionFields() const = 0;
};

}  // namespace pelnor
