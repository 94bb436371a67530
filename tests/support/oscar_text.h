#pragma once
// Text conversions of the test OSCAR service, done with the C library's iconv so that they
// stay independent of the client's own code page module. A character that the target cannot
// hold, or input that is not valid in its source encoding, becomes '?' (one per bad byte, or per
// bad UCS-2 unit), as a re-encoding server does.

#include <string>
#include <string_view>

namespace pelnor::testing::oscar {

std::string Cp1251ToUtf8(std::string_view text);
std::string Utf8ToCp1251(std::string_view text);
std::string Cp1251ToUcs2Be(std::string_view text);
std::string Ucs2BeToCp1251(std::string_view text);
std::string Ucs2BeToUtf8(std::string_view text);
// The bytes read as UTF-8, every invalid byte replaced by '?'.
std::string CleanUtf8(std::string_view text);
// Valid UTF-8 with at least one byte above 0x7F.
bool LooksUtf8(std::string_view text);

}  // namespace pelnor::testing::oscar
