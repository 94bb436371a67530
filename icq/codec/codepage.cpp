/*
 * Converts between single-byte text and Unicode and folds case, all through tables fixed at
 * compile time. Bytes below 0x80 are their own code points and kHigh supplies the rest, so toUtf8
 * maps each byte through toUnicode and encodes it with appendUtf8. fromUtf8 decodes each UTF-8
 * sequence and finds its byte with fromUnicode, a linear search of kHigh. foldCase and
 * equalsIgnoreCase both read kFold, which makeFoldTable builds.
 */
#include "icq/codec/codepage.h"

#include <array>

namespace icq::codepage {
namespace {

// Code points of the bytes 0x80..0xFF.
constexpr std::array<char16_t, 128> kHigh = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039,
    0x040A, 0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0, 0x040E, 0x045E, 0x0408,
    0x00A4, 0x0490, 0x00A6, 0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB,
    0x0458, 0x0405, 0x0455, 0x0457, 0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F, 0x0420, 0x0421, 0x0422, 0x0423,
    0x0424, 0x0425, 0x0426, 0x0427, 0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437, 0x0438, 0x0439, 0x043A, 0x043B,
    0x043C, 0x043D, 0x043E, 0x043F, 0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F};

// Starts from the identity and overwrites only capitals, each with its small partner. ASCII and
// 0xC0..0xDF move up by 32, so 0xC0 folds to 0xE0 and 0xDF to 0xFF. Small letters keep their
// identity entry, so both letters of a pair fold to the same byte.
constexpr std::array<unsigned char, 256> makeFoldTable() {
  std::array<unsigned char, 256> t{};
  for (int i = 0; i < 256; ++i) t[i] = static_cast<unsigned char>(i);
  for (int c = 'A'; c <= 'Z'; ++c) t[c] = static_cast<unsigned char>(c + 32);
  for (int c = 0xC0; c <= 0xDF; ++c) t[c] = static_cast<unsigned char>(c + 32);
  // Upper/lower pairs outside the contiguous alphabets.
  constexpr unsigned char pairs[][2] = {{0x80, 0x90}, {0x81, 0x83}, {0x8A, 0x9A}, {0x8C, 0x9C},
                                        {0x8D, 0x9D}, {0x8E, 0x9E}, {0x8F, 0x9F}, {0xA1, 0xA2},
                                        {0xA3, 0xBC}, {0xA5, 0xB4}, {0xA8, 0xB8}, {0xAA, 0xBA},
                                        {0xAF, 0xBF}, {0xB2, 0xB3}, {0xBD, 0xBE}};
  // Only the first byte of each pair is rewritten: 0x80 becomes 0x90, while 0x90 keeps itself.
  for (const auto& p : pairs) t[p[0]] = p[1];
  return t;
}

constexpr std::array<unsigned char, 256> kFold = makeFoldTable();

// Three bytes at most suffice because every value passed here comes from toUnicode and fits in 16
// bits. For example, 0x0410 is below 0x800 and gives 0xD0 0x90.
void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

char32_t toUnicode(unsigned char byte) {
  return byte < 0x80 ? byte : kHigh[byte - 0x80];
}

// Scans the 128 entries of kHigh, and the first match gives the byte 0x80 plus its index. U+0098
// finds 0x98; any code point from 0x80 up that kHigh lacks gives `replacement`.
unsigned char fromUnicode(char32_t code, unsigned char replacement) {
  if (code < 0x80) return static_cast<unsigned char>(code);
  for (std::size_t i = 0; i < kHigh.size(); ++i)
    if (kHigh[i] == code) return static_cast<unsigned char>(0x80 + i);
  return replacement;
}

std::string toUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 2);
  for (char ch : text) appendUtf8(out, toUnicode(static_cast<unsigned char>(ch)));
  return out;
}

std::string fromUtf8(std::string_view utf8, unsigned char replacement) {
  std::string out;
  out.reserve(utf8.size());
  std::size_t i = 0;
  const std::size_t n = utf8.size();
  auto byteAt = [&](std::size_t k) { return static_cast<unsigned char>(utf8[k]); };
  while (i < n) {
    const unsigned char b = byteAt(i);
    int extra = 0;
    char32_t code = 0;
    char32_t min = 0;
    if (b < 0x80) {
      out += static_cast<char>(b);
      ++i;
      continue;
    } else if ((b & 0xE0) == 0xC0) {
      extra = 1, code = b & 0x1F, min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
      extra = 2, code = b & 0x0F, min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
      extra = 3, code = b & 0x07, min = 0x10000;
    } else {
      out += static_cast<char>(replacement);
      ++i;
      continue;
    }
    std::size_t k = 1;
    // Gathers at most `extra` continuation bytes and stops early at the end of the text or at a
    // byte that is not one. k ends one past the last byte read.
    for (; k <= static_cast<std::size_t>(extra) && i + k < n && (byteAt(i + k) & 0xC0) == 0x80; ++k)
      code = (code << 6) | (byteAt(i + k) & 0x3F);
    if (k <= static_cast<std::size_t>(extra) || code < min || code > 0x10FFFF) {
      // Truncated, overlong or out of range: one replacement for the bytes consumed.
      out += static_cast<char>(replacement);
      // Skips only the bytes read, so the byte that broke the sequence gets its own turn: "\xD0A"
      // yields the replacement and then 'A'.
      i += k;
      continue;
    }
    // Four-byte sequences pass the checks above but find no byte in kHigh, so they become the
    // replacement here.
    out += static_cast<char>(fromUnicode(code, replacement));
    i += k;
  }
  return out;
}

unsigned char foldCase(unsigned char byte) {
  return kFold[byte];
}

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (kFold[static_cast<unsigned char>(a[i])] != kFold[static_cast<unsigned char>(b[i])])
      return false;
  return true;
}

}  // namespace icq::codepage
