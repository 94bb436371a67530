/*
 * Builds the two file errors: the UTF-8 path is converted to Windows-1251 and set between
 * guillemets in the message.
 */
#include "app/core/bot_error.h"

#include "app/core/ru_text.h"
#include "icq/codec/codepage.h"

namespace pelnor {

BotError CannotOpenFile(const std::string& path) {
  return BotError(Text("Не удаётся открыть файл «") + icq::codepage::fromUtf8(path) + Text("»"));
}

BotError CannotCreateFile(const std::string& path) {
  return BotError(Text("Не удаётся записать файл «") + icq::codepage::fromUtf8(path) + Text("»"));
}

}  // namespace pelnor
