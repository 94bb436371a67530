/*
 * Builds the brain's error messages as BotErrors, turning the UTF-8 literals into Windows-1251
 * through Text or codepage::fromUtf8. BrainFileError puts the file's name and an optional line
 * number in front of a reason, and keeps that same text without the name for Reason().
 */
#include "app/brain/brain_error.h"

#include "app/core/ru_text.h"
#include "icq/codec/codepage.h"

namespace pelnor {

BotError ListIndexError(int index) {
  return BotError(Text("Строки номер ") + std::to_string(index) + Text(" в мозгах нет"));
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

}  // namespace pelnor
