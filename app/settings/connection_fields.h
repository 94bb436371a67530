#pragma once
// The account and connection fields checked before a login starts: a UIN is a
// number from 1 to 4294967295, a port one from 1 to 65535, a proxy type one of
// the list's, and a proxy, when one is chosen, needs its host. The window's fields
// and a settings file's values go through the same check, so that neither a
// mistyped field nor an old file can log in as some other account or port.
//
// Numbers are written in decimal, or in hexadecimal after "$" or "0x", with an
// optional "+" and blanks or tabs around them.

#include <cstdint>
#include <string>

#include "app/core/bot_error.h"
#include "app/settings/settings_file.h"

namespace pelnor {

// A field that cannot be used. what() is the Russian text (Windows-1251) that
// names the field and the values it takes.
class FieldError : public BotError {
 public:
  FieldError(const std::string& text, int line) : BotError(text), line_(line) {}
  // Where the value stands in a settings file (1 = the first value).
  int Line() const { return line_; }

 private:
  int line_;
};

struct CheckedFields {
  std::uint32_t uin = 0;
  std::uint16_t icqPort = 0;
  // 0 when no proxy is chosen (its port is not checked then).
  std::uint16_t proxyPort = 0;
};

// Throws FieldError for the first field (UIN, ICQ port, a typed proxy
// type not in the list, and with a proxy chosen its host and port) that is empty or
// not a number in its range.
CheckedFields CheckConnectionFields(const ConnectionSettings& fields);

}  // namespace pelnor
