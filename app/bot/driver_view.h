#pragma once
// What the bot driver shows and reads: the main window, or the headless mode's
// standard output, standard error and settings file. Besides the log and the
// edits of BotView: the window caption, Button1's caption, the errors that the
// window shows in a message box, and the connection settings at each connect.
// Texts are Windows-1251.
//
// Threading: called on the main thread only.

#include <string>

#include "app/brain/bot_view.h"
#include "app/settings/settings_file.h"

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
  // A line of the connection's story (a login attempt, the login, a failure and
  // the wait before the next attempt, a stop), stamped with the time: the log.
  virtual void AppendConnectionLog(const std::string& line) { AppendLog(line); }
  // A reason the client or the server gave for a failure, stamped with the time:
  // the log in the window, standard error without one.
  virtual void AppendErrorLog(const std::string& line) { AppendLog(line); }
  // The login was refused in a way no retry can mend (a wrong UIN or password):
  // no countdown follows. `text` says why and what to fix. The window shows it
  // once the handler has returned; without a window the bot stops.
  virtual void LoginRefused(const std::string& text) { ShowError(text); }
  // The account is used elsewhere (another bot here holds it, or the server
  // said another login took it): no countdown follows, the operator decides.
  // As LoginRefused, shown once the handler has returned; without a window the
  // bot stops.
  virtual void AccountInUse(const std::string& text) { ShowError(text); }
  // A login attempt has come to an end: logged in, or failed with the next
  // attempt on its way (not after a refusal that ends the retries). A service
  // manager hears from here that the bot has started.
  virtual void LoginSettled() {}
};

}  // namespace pelnor
