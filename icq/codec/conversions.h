#pragma once
// Text conversions between the system's 8-bit code page (Windows-1251), UTF-8,
// UCS-2 big-endian and rich text, and the Unix time conversion. Every function
// accepts any bytes and cannot fail.

#include <cstdint>
#include <string>
#include <string_view>

namespace icq {

// 8-bit text to UTF-8.
std::string StrToUTF8(std::string_view text);

// UTF-8 to 8-bit text. Characters the code page lacks and malformed bytes become
// "?"; nothing is dropped.
std::string UTF8ToStr(std::string_view utf8);

// Whether bytes that arrived as text were most plausibly meant as UTF-8 rather
// than as 8-bit text. Many short 8-bit texts are well-formed UTF-8 too (a
// capital letter followed by "Ё", "«", "»", "—", "№" ...), so well-formedness
// alone does not decide: both readings are weighed by how odd they look as
// writing (characters the code page lacks, letters rare in Russian texts,
// punctuation inside words, a capital right after a small letter), and UTF-8
// wins only when its reading is the less odd one. A tie keeps the bytes.
bool IsProbablyUTF8(std::string_view bytes);

// UTF-8 to 8-bit text when IsProbablyUTF8(text); any other text is returned
// unchanged.
std::string MyUTF8Decode(std::string_view text);

// Decodes the UTF-8 sequences in a text that may mix them with 8-bit characters.
// Bytes that do not form a UTF-8 sequence stay as they are; a UTF-8 sequence cut
// off by the end of the text is dropped.
std::string UTF8ToStrSmart(std::string_view text);

// Big-endian UTF-16 code units to 8-bit text, one character per unit; a trailing
// odd byte is ignored.
std::string UCS2BEToStr(std::string_view bytes);

// One UTF-16 code unit as a one-character 8-bit text ("?" when the code page
// lacks it).
std::string UnicodeCharCode2ANSIString(std::uint16_t code);

// Heuristic: whether `bytes` look like UTF-16 big-endian text rather than 8-bit
// text. False for an empty or odd-length input.
bool IsStringProbablyUCS2BE(std::string_view bytes);

// Rich text ("{\rtf...") to plain text. Anything that does not begin with "{\rtf"
// or whose braces do not balance is returned unchanged.
std::string RTF2Plain(std::string_view text);

// The characters between the first "<tag>" and the first "</tag>" after it;
// empty when either is missing.
std::string GetXMLEntry(std::string_view tag, std::string_view text);

// Seconds since 1970-01-01 to a date-time (days since 1899-12-30).
double UnixDateTimeToDateTime(std::uint32_t seconds);

}  // namespace icq
