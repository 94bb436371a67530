#pragma once
// Hex texts of bytes, for bytes written by hand and for failure messages.

#include <string>
#include <string_view>

namespace pelnor::testing {

// Bytes -> "2a 01 00 ff": lowercase pairs, one blank between.
std::string HexOf(std::string_view bytes);
// "2A 01 00ff" -> the bytes; blanks and line breaks may stand anywhere. Anything
// else, or an odd number of digits, fails the test.
std::string Unhex(std::string_view hex);

}  // namespace pelnor::testing
