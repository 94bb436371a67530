#include "app/core/bot_error.h"

#include <cstdint>
#include <limits>

#include "app/core/ru_text.h"
#include "icq/codec/codepage.h"

namespace pelnor {

BotError ListIndexError(int index) {
  return BotError(Text("Строки номер ") + std::to_string(index) + Text(" в мозгах нет"));
}

BotError CannotOpenFile(const std::string& path) {
  return BotError(Text("Не удаётся открыть файл «") + icq::codepage::fromUtf8(path) + Text("»"));
}

BotError CannotCreateFile(const std::string& path) {
  return BotError(Text("Не удаётся записать файл «") + icq::codepage::fromUtf8(path) + Text("»"));
}

BotError NoLastAnswer() {
  return BotError(icq::codepage::fromUtf8(
      "Нет последнего ответа: мозги загружены или изменены после него. "
      "Кнопка сработает после следующего ответа."));
}

BotError QuestionWithoutAnswer(const std::string& questionLine) {
  return BotError(Text("у вопроса «") + questionLine + Text("» нет ответа"));
}

namespace {

std::string LinePart(std::size_t line) {
  if (line == 0) return {};
  return icq::codepage::fromUtf8("строка ") + std::to_string(line) + ": ";
}

}  // namespace

BrainFileError::BrainFileError(const std::string& fileName, std::size_t line,
                               const std::string& reason)
    : BotError(icq::codepage::fromUtf8("Мозги «") + fileName +
               icq::codepage::fromUtf8(line == 0 ? "»: " : "», ") + LinePart(line) + reason),
      reason_(LinePart(line) + reason) {}

BotError NotAnInteger(const std::string& text) {
  return BotError(Text("«") + text + Text("» — не целое число"));
}

namespace {

int DigitValue(char c, int base) {
  int v = -1;
  if (c >= '0' && c <= '9') v = c - '0';
  if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
  if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
  return v < base ? v : -1;
}

}  // namespace

int32_t StrToInt(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int base = 10;
  if (i < text.size() && text[i] == '$') {
    base = 16;
    ++i;
  } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  if (i == text.size()) throw NotAnInteger(text);
  // The magnitude may reach 2^31 only for a negative number.
  const int64_t limit = negative ? int64_t{1} << 31 : std::numeric_limits<int32_t>::max();
  int64_t value = 0;
  for (; i < text.size(); ++i) {
    const int d = DigitValue(text[i], base);
    if (d < 0) throw NotAnInteger(text);
    value = value * base + d;
    if (value > limit) throw NotAnInteger(text);
  }
  return static_cast<int32_t>(negative ? -value : value);
}

}  // namespace pelnor
