#pragma once
// Errors of the bot's handlers. what() is the text the operator sees in the
// message box, 8-bit Windows-1251 like every text of the system.

#include <cstdint>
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
// "«%s» — не целое число"; the text is Windows-1251 already.
BotError NotAnInteger(const std::string& text);

// Whole-number text to integer: leading blanks, an optional sign, then decimal
// digits, or hexadecimal digits after "$" or "0x". The value must fit a signed
// 32-bit integer and nothing may follow it; otherwise throws NotAnInteger.
int32_t StrToInt(const std::string& text);

}  // namespace pelnor
