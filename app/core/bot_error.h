#pragma once
// Errors of the bot's handlers. what() is the text the operator sees in the
// message box, 8-bit Windows-1251 like every text of the system.

#include <stdexcept>
#include <string>

namespace pelnor {

class BotError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// "Не удаётся открыть файл «%s»" / "Не удаётся записать файл «%s»". The
// argument is the native (UTF-8) file path; the message carries it converted to
// Windows-1251.
BotError CannotOpenFile(const std::string& path);
BotError CannotCreateFile(const std::string& path);

}  // namespace pelnor
