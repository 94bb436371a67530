#pragma once
// Errors of the bot's handlers. what() is the text the operator sees in the
// message box, 8-bit Windows-1251 like every text of the system.

#include <cstddef>
#include <stdexcept>
#include <string>

namespace pelnor {

class BotError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// "Строки номер %d в мозгах нет"
BotError ListIndexError(int index);
// "Не удаётся открыть файл «%s»" / "Не удаётся записать файл «%s»". The
// argument is the native (UTF-8) file path; the message carries it converted to
// Windows-1251.
BotError CannotOpenFile(const std::string& path);
BotError CannotCreateFile(const std::string& path);
// A training button that needs the last answer's positions while none are
// known (before the first answer, or after the brain was replaced).
BotError NoLastAnswer();
// The question chosen last has no answer line to reply with (it is the last
// line, or the line picked after it is another question or no answer):
// "у вопроса «Q hi» нет ответа", the question line as it stands (Windows-1251).
BotError QuestionWithoutAnswer(const std::string& questionLine);
// A brain file that cannot become the brain. what() names the file and, where
// one line is to blame, the line: "Мозги «name», строка 3: reason"; Reason()
// is what follows the file's name ("строка 3: reason"), for messages that name
// the file themselves. Texts are Windows-1251.
class BrainFileError : public BotError {
 public:
  // `fileName` and `reason` in Windows-1251; `line` from 1, or 0 for none.
  BrainFileError(const std::string& fileName, std::size_t line, const std::string& reason);
  const std::string& Reason() const { return reason_; }

 private:
  std::string reason_;
};

}  // namespace pelnor
