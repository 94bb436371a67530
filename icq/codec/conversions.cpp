#include "icq/codec/conversions.h"

#include <algorithm>
#include <array>

#include "icq/codec/codepage.h"

namespace icq {
namespace {

unsigned char byteAt(std::string_view s, std::size_t i) {
  return static_cast<unsigned char>(s[i]);
}

bool isContinuation(unsigned char b) {
  return (b & 0xC0) == 0x80;
}

// Total length of the sequence a lead byte announces, counting the obsolete 5- and
// 6-byte forms; 0 for a byte that cannot start a sequence.
std::size_t sequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead < 0xC0) return 0;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  if (lead < 0xF8) return 4;
  if (lead < 0xFC) return 5;
  return 6;
}

// Length of the well-formed UTF-8 sequence at `i` (RFC 3629: no overlong forms,
// no surrogates, nothing above U+10FFFF), or 0.
std::size_t validSequenceAt(std::string_view s, std::size_t i) {
  const unsigned char lead = byteAt(s, i);
  const std::size_t len = sequenceLength(lead);
  if (len == 1) return 1;
  if (len < 2 || len > 4 || s.size() - i < len) return 0;
  char32_t code = lead & (0x7F >> len);
  for (std::size_t k = 1; k < len; ++k) {
    const unsigned char b = byteAt(s, i + k);
    if (!isContinuation(b)) return 0;
    code = (code << 6) | (b & 0x3F);
  }
  static constexpr std::array<char32_t, 5> kMin = {0, 0, 0x80, 0x800, 0x10000};
  if (code < kMin[len] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return len;
}

bool isValidUtf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t len = validSequenceAt(s, i);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

// Classes of the Windows-1251 bytes for judging a text as writing.
enum : unsigned char { kOther, kUpper, kLower, kRare, kRareUpper, kRareLower, kMark };

constexpr std::array<unsigned char, 256> makeTextClasses() {
  std::array<unsigned char, 256> t{};
  for (int c = 'A'; c <= 'Z'; ++c) t[c] = kUpper;
  for (int c = 'a'; c <= 'z'; ++c) t[c] = kLower;
  for (int c = 0xC0; c <= 0xDF; ++c) t[c] = kUpper;
  for (int c = 0xE0; c <= 0xFF; ++c) t[c] = kLower;
  t[0xA8] = kUpper;  // Ё
  t[0xB8] = kLower;  // ё
  // Letters of other Cyrillic alphabets, seldom in the texts this system meets.
  for (int c : {0x80, 0x81, 0x8A, 0x8C, 0x8D, 0x8E, 0x8F, 0xA1, 0xA3, 0xA5, 0xAA, 0xAF, 0xB2, 0xBD})
    t[c] = kRareUpper;
  for (int c : {0x83, 0x90, 0x9A, 0x9C, 0x9D, 0x9E, 0x9F, 0xA2, 0xB3, 0xB4, 0xBA, 0xBC, 0xBE, 0xBF})
    t[c] = kRareLower;
  // Seldom-used signs, and the one undefined byte.
  for (int c : {0x86, 0x87, 0x89, 0x8B, 0x98, 0x9B, 0xA4, 0xA6, 0xAC, 0xAD, 0xB5, 0xB6, 0xB7})
    t[c] = kRare;
  // Common punctuation of the upper half: quotes, dashes, ellipsis, number sign...
  for (int c : {0x82, 0x84, 0x85, 0x88, 0x91, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x99, 0xA0,
                0xA7, 0xA9, 0xAB, 0xAE, 0xB0, 0xB1, 0xB9, 0xBB})
    t[c] = kMark;
  return t;
}

constexpr std::array<unsigned char, 256> kTextClass = makeTextClasses();

bool isUpperClass(unsigned char c) {
  return c == kUpper || c == kRareUpper;
}
bool isLowerClass(unsigned char c) {
  return c == kLower || c == kRareLower;
}
bool isLetterClass(unsigned char c) {
  return isUpperClass(c) || isLowerClass(c);
}

// Whether Russian writing puts the sign `b` of the upper half right after a
// letter, given the text before it: an ellipsis, and a closing quote or
// apostrophe whose opening one came before. Dashes, bullets, opening quotes,
// degrees, numero and section signs, and the like never stand there; the 8-bit
// reading of a lone UTF-8 Cyrillic letter is a capital and one of these.
bool gluedAfterLetter(unsigned char b, std::string_view before) {
  const auto opened = [&](char opener) { return before.find(opener) != std::string_view::npos; };
  switch (b) {
    case 0x85:  // …
      return true;
    case 0xBB:  // »
      return opened('\xAB');
    case 0x94:  // ”
      return opened('\x93');
    case 0x93:  // “ closes a quote opened with „
      return opened('\x84');
    case 0x92:  // ’
      return opened('\x91');
    default:
      return false;
  }
}

// How odd a Windows-1251 text looks as writing: rare characters, punctuation of
// the upper half glued between two letters or glued after a letter where
// Russian writing never puts it, and a capital right after a small letter each
// count one. The 8-bit reading of UTF-8 Cyrillic is full of these.
int oddness(std::string_view text) {
  int odd = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = kTextClass[byteAt(text, i)];
    if (c == kRare || c == kRareUpper || c == kRareLower) ++odd;
    if (i == 0) continue;
    const unsigned char before = kTextClass[byteAt(text, i - 1)];
    if (isUpperClass(c) && isLowerClass(before)) ++odd;
    const bool letterNext = i + 1 < text.size() && isLetterClass(kTextClass[byteAt(text, i + 1)]);
    const unsigned char b = byteAt(text, i);
    if (c == kMark && isLetterClass(before) &&
        (letterNext || !gluedAfterLetter(b, text.substr(0, i)))) {
      ++odd;
    }
  }
  return odd;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool isLower(char c) {
  return c >= 'a' && c <= 'z';
}
bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// Index of the "}" that closes the group `from` lies in (escapes honoured), or the
// end of the text.
std::size_t closingBrace(std::string_view s, std::size_t from) {
  int depth = 0;
  for (std::size_t i = from; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '\\') {
      ++i;
    } else if (c == '{') {
      ++depth;
    } else if (c == '}') {
      if (depth == 0) return i;
      --depth;
    }
  }
  return s.size();
}

// The copy without CR and LF, or nothing when the braces do not balance. A line
// break that ends a control word ("\\par" CR LF "text") becomes its delimiter blank;
// dropping it would glue the next line onto the word and lose both.
bool balancedCopy(std::string_view text, std::string& copy) {
  copy.reserve(text.size());
  int depth = 0;
  bool escaped = false;
  bool inWord = false;
  for (const char c : text) {
    if (c == '\r' || c == '\n') {
      if (inWord) copy += ' ';
      inWord = false;
      continue;
    }
    copy += c;
    inWord = (escaped && isLower(c)) || (inWord && (isLower(c) || isDigit(c) || c == '-'));
    if (escaped) {
      escaped = false;
    } else if (c == '\\') {
      escaped = true;
    } else if (c == '{') {
      ++depth;
    } else if (c == '}') {
      if (--depth < 0) return false;
    }
  }
  return depth == 0;
}

// Reads one control word starting at the letter after the backslash and appends
// what it stands for; returns the index after everything it consumed.
std::size_t controlWord(std::string_view s, std::size_t i, std::string& out) {
  const std::size_t n = s.size();
  const std::size_t wordStart = i;
  while (i < n && isLower(s[i])) ++i;
  const std::string_view word = s.substr(wordStart, i - wordStart);

  bool negative = false;
  if (i < n && s[i] == '-') {
    negative = true;
    ++i;
  }
  long param = 0;
  while (i < n && isDigit(s[i])) {
    param = std::min(param * 10 + (s[i] - '0'), 1000000L);  // bounded, whatever the input
    ++i;
  }
  if (negative) param = -param;

  if (i < n && s[i] == '{') i = std::min(closingBrace(s, i + 1) + 1, n);  // e.g. font tables
  if (i < n && !(s[i] == '\\' || s[i] == '}' || (s[i] >= 'a' && s[i] <= '{'))) ++i;  // delimiter

  const std::size_t textStart = i;
  while (i < n && s[i] != '\\' && s[i] != '{' && s[i] != '}') ++i;
  const std::string_view wordText = s.substr(textStart, i - textStart);

  if (word == "line" || word == "par") {
    out += "\r\n";
  } else if (word == "tab") {
    out += '\t';
  } else if (word == "u") {
    // Negative parameters stand for code units above 32767.
    out += UnicodeCharCode2ANSIString(static_cast<std::uint16_t>(param & 0xFFFF));
  }
  // Table entries such as "Arial;" just before the group's end are not text.
  const bool tableEntry = !wordText.empty() && wordText.back() == ';' && i < n && s[i] == '}';
  if (word != "colortbl" && !tableEntry) out += wordText;
  return i;
}

// Plain text of the group opening at `s[0]`. Nested groups append their text in
// place, so one pass with a depth count does what a recursive descent would,
// without a stack that deep input could exhaust.
std::string plainText(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  const std::size_t n = s.size();
  int depth = 1;
  std::size_t i = 1;
  while (i < n && depth > 0) {
    const char c = s[i];
    if (c == '{') {
      ++depth;
      ++i;
    } else if (c == '}') {
      --depth;
      ++i;
    } else if (c != '\\') {
      out += c;
      ++i;
    } else if (i + 1 >= n) {
      break;
    } else {
      const char next = s[i + 1];
      if (next == '\'') {
        const int hi = i + 2 < n ? hexValue(s[i + 2]) : -1;
        const int lo = i + 3 < n ? hexValue(s[i + 3]) : -1;
        if (hi >= 0 && lo >= 0) {
          out += static_cast<char>(hi * 16 + lo);
          i += 4;
        } else {
          out += '\'';
          i += 2;
        }
      } else if (next == '*') {
        i = closingBrace(s, i + 2);  // the "}" there ends this group
      } else if (isLower(next)) {
        i = controlWord(s, i + 1, out);
      } else {
        out += next == '~' ? ' ' : next;
        i += 2;
      }
    }
  }
  return out;
}

}  // namespace

std::string StrToUTF8(std::string_view text) {
  return codepage::toUtf8(text);
}

std::string UTF8ToStr(std::string_view utf8) {
  return codepage::fromUtf8(utf8);
}

std::string MyUTF8Decode(std::string_view text) {
  return IsProbablyUTF8(text) ? UTF8ToStr(text) : std::string(text);
}

bool IsProbablyUTF8(std::string_view bytes) {
  if (!isValidUtf8(bytes)) return false;
  std::string reading;
  int foreign = 0;  // characters the code page lacks
  bool wide = false;
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t len = validSequenceAt(bytes, i);
    if (len == 1) {
      reading += bytes[i];
      ++i;
      continue;
    }
    wide = true;
    char32_t code = byteAt(bytes, i) & (0x7F >> len);
    for (std::size_t k = 1; k < len; ++k) code = (code << 6) | (byteAt(bytes, i + k) & 0x3F);
    const unsigned char b = codepage::fromUnicode(code, 0);
    if (b == 0 || b == 0x98) {
      ++foreign;
      reading += '?';
    } else {
      reading += static_cast<char>(b);
    }
    i += len;
  }
  if (!wide) return false;
  // A character the code page lacks weighs more than one rare one: an 8-bit
  // reading of a UTF-8 character outside the code page holds one or two.
  return 2 * foreign + oddness(reading) < oddness(bytes);
}

std::string UTF8ToStrSmart(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    const unsigned char b = byteAt(text, i);
    if (b < 0xC0) {
      out += static_cast<char>(b);
      ++i;
      continue;
    }
    const std::size_t len = sequenceLength(b);
    if (validSequenceAt(text, i) == len) {
      out += UTF8ToStr(text.substr(i, len));
      i += len;
      continue;
    }
    // A lead byte with continuation bytes up to the end is a sequence cut short.
    const bool cutShort =
        n - i >= 2 && n - i < len &&
        std::all_of(text.begin() + static_cast<std::ptrdiff_t>(i + 1), text.end(),
                    [](char c) { return isContinuation(static_cast<unsigned char>(c)); });
    if (cutShort) break;
    // Not UTF-8: an 8-bit character, kept rather than lost.
    out += static_cast<char>(b);
    ++i;
  }
  return out;
}

std::string UCS2BEToStr(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() / 2);
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
    out += UnicodeCharCode2ANSIString(
        static_cast<std::uint16_t>(byteAt(bytes, i) << 8 | byteAt(bytes, i + 1)));
  return out;
}

std::string UnicodeCharCode2ANSIString(std::uint16_t code) {
  return std::string(1, static_cast<char>(codepage::fromUnicode(code)));
}

bool IsStringProbablyUCS2BE(std::string_view bytes) {
  if (bytes.empty() || bytes.size() % 2 != 0) return false;
  const std::size_t units = bytes.size() / 2;
  std::array<std::size_t, 256> highCount{};
  bool allPrintableAscii = true;
  for (std::size_t u = 0; u < units; ++u) {
    const unsigned char hi = byteAt(bytes, 2 * u);
    const unsigned char lo = byteAt(bytes, 2 * u + 1);
    const unsigned code = static_cast<unsigned>(hi << 8 | lo);
    const bool last = u + 1 == units;
    // Control characters, private use and non-characters do not occur in text.
    if (code < 0x20 && code != '\t' && code != '\n' && code != '\r' && !(code == 0 && last))
      return false;
    if ((code >= 0x7F && code <= 0x9F) || (code >= 0xE000 && code <= 0xF8FF) || code >= 0xFFFE)
      return false;
    if (code >= 0xD800 && code <= 0xDBFF) {  // a high surrogate needs a low one next
      const unsigned char nextHi = last ? 0 : byteAt(bytes, 2 * u + 2);
      if (nextHi < 0xDC || nextHi > 0xDF) return false;
      ++u;  // the pair is one character outside the basic plane
      allPrintableAscii = false;
      continue;
    }
    if (code >= 0xDC00 && code <= 0xDFFF) return false;
    if (code == 0) continue;  // the terminator
    ++highCount[hi];
    for (unsigned char b : {hi, lo}) allPrintableAscii = allPrintableAscii && b >= 0x20 && b < 0x7F;
  }
  // Alphabetic text keeps to one 256-character block (Latin, Greek, Cyrillic, Hebrew,
  // Arabic, Thai, punctuation); 8-bit text read as pairs scatters. Pairs of plain
  // ASCII letters would pass as ideographs, so those count as 8-bit.
  const auto dominant = std::max_element(highCount.begin(), highCount.end());
  const auto block = dominant - highCount.begin();
  const bool alphabeticBlock = block <= 0x06 || block == 0x0E || block == 0x20;
  if (alphabeticBlock && *dominant * 2 >= units) return true;
  return !allPrintableAscii;
}

std::string RTF2Plain(std::string_view text) {
  if (text.substr(0, 5) != "{\\rtf") return std::string(text);
  std::string copy;
  if (!balancedCopy(text, copy)) return std::string(text);
  return plainText(copy);
}

std::string GetXMLEntry(std::string_view tag, std::string_view text) {
  // Built by appending: GCC 12 warns falsely on `"<" + std::string(...)` at -O3.
  std::string open = "<";
  open.append(tag).append(">");
  std::string close = "</";
  close.append(tag).append(">");
  const std::size_t start = text.find(open);
  if (start == std::string_view::npos) return {};
  const std::size_t from = start + open.size();
  const std::size_t end = text.find(close, from);
  if (end == std::string_view::npos) return {};
  return std::string(text.substr(from, end - from));
}

double UnixDateTimeToDateTime(std::uint32_t seconds) {
  return seconds / 86400.0 + 25569.0;
}

}  // namespace icq
