#pragma once
// The system's single-byte code page (Windows-1251) and its conversions.
// Texts stay 8-bit inside the system; these are the only ways in and out.

#include <string>
#include <string_view>

namespace icq::codepage {

// Unicode code point of one Windows-1251 byte. The one undefined byte, 0x98,
// maps to U+0098 so that every byte survives a round trip.
char32_t toUnicode(unsigned char byte);

// Windows-1251 byte for a code point, or `replacement` when it has none.
unsigned char fromUnicode(char32_t code, unsigned char replacement = '?');

// Windows-1251 text to UTF-8 and back. Malformed UTF-8 and characters the code
// page lacks become `replacement`; nothing is dropped silently.
std::string toUtf8(std::string_view text);
std::string fromUtf8(std::string_view utf8, unsigned char replacement = '?');

// Lower-case form of a Windows-1251 byte: ASCII and every Cyrillic letter pair
// (А/а ... Я/я, Ё/ё, Є/є, Ї/ї, І/і, Ў/ў ...) fold together; other bytes stay.
unsigned char foldCase(unsigned char byte);

// Case-insensitive equality of two equally long Windows-1251 texts.
bool equalsIgnoreCase(std::string_view a, std::string_view b);

}  // namespace icq::codepage
