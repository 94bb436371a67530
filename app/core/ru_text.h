#pragma once
// Russian text written in the source (UTF-8) as the system keeps it: 8-bit
// Windows-1251. For the fixed texts of messages and logs; the result is a new
// string the caller owns.

#include <string>

#include "icq/codec/codepage.h"

namespace pelnor {

inline std::string Text(const char* utf8) {
  return icq::codepage::fromUtf8(utf8);
}

}  // namespace pelnor
