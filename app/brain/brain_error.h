#pragma once
// Errors only the brain raises. Each is a BotError (app/core/bot_error.h), so
// a handler shows what() like any other: the text the operator reads, 8-bit
// Windows-1251.

#include <cstddef>
#include <string>

#include "app/core/bot_error.h"

namespace pelnor {

// "Строки номер %d в мозгах нет"
BotError ListIndexError(int index);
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
