/*
 * Text conversions built on iconv, with their own UTF-8 validator. Each public function opens a
 * fresh Converter for one direction and runs it over the whole input. On bad or unrepresentable
 * input the converter writes one replacement character, skips one unit and resets iconv's state.
 * CleanUtf8 and LooksUtf8 use only the validator and never use iconv.
 */
#include "support/oscar_text.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

namespace pelnor::testing::oscar {
namespace {

// Length of the well-formed UTF-8 sequence at the start of `s` (RFC 3629), 0 when there is none.
std::size_t Utf8Sequence(std::string_view s) {
  if (s.empty()) return 0;
  const auto b0 = static_cast<unsigned char>(s[0]);
  std::size_t length;
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 < 0x80) return 1;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3;
    // A lead byte E0 needs a second byte of at least A0, so the overlong E0 9F 80 gives 0.
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  // A sequence cut off at the end of the input counts as invalid, so "a\xC3" cleans to "a?".
  if (s.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < (i == 1 ? lo : 0x80) || b > (i == 1 ? hi : 0xBF)) return 0;
  }
  return length;
}

class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(::iconv_open(to, from)) {
    // iconv_open signals an unsupported pair with (iconv_t)-1, so a Converter that exists always
    // holds a usable descriptor.
    if (cd_ == reinterpret_cast<iconv_t>(-1)) {
      throw std::runtime_error(std::string("iconv cannot convert ") + from + " to " + to);
    }
  }
  ~Converter() { ::iconv_close(cd_); }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  // `unit` is the width of one input character to skip on bad input (0: a UTF-8 sequence, or
  // one byte of a broken one), `replacement` the target's question mark.
  std::string Run(std::string_view in, std::size_t unit, std::string_view replacement) {
    std::string out;
    std::string input(in);
    char* src = input.data();
    std::size_t srcLeft = input.size();
    char buffer[256];
    while (srcLeft > 0) {
      char* dst = buffer;
      std::size_t dstLeft = sizeof buffer;
      // iconv moves src, srcLeft, dst and dstLeft forward past what it converted, so the output
      // appended next is exactly the bytes written in this pass.
      const std::size_t rc = ::iconv(cd_, &src, &srcLeft, &dst, &dstLeft);
      out.append(buffer, static_cast<std::size_t>(dst - buffer));
      if (rc != static_cast<std::size_t>(-1)) continue;
      // The output buffer was full and has just been flushed, so the loop calls iconv again on the
      // rest.
      if (errno == E2BIG) continue;
      // EILSEQ or EINVAL (cut short at the end): skip one unit.
      std::size_t skip = unit;
      // For UTF-8 input, a well-formed character that the target lacks is skipped whole and gives
      // one '?', for example three bytes giving one mark, while a malformed byte is skipped alone.
      if (unit == 0) skip = std::max<std::size_t>(1, Utf8Sequence({src, srcLeft}));
      // This keeps a truncated unit at the end of the input from moving src past the buffer.
      if (skip > srcLeft) skip = srcLeft;
      src += skip;
      srcLeft -= skip;
      out += replacement;
      ::iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    }
    return out;
  }

 private:
  iconv_t cd_;
};

}  // namespace

std::string Cp1251ToUtf8(std::string_view text) {
  return Converter("UTF-8", "CP1251").Run(text, 1, "?");
}

std::string Utf8ToCp1251(std::string_view text) {
  return Converter("CP1251", "UTF-8").Run(text, 0, "?");
}

std::string Cp1251ToUcs2Be(std::string_view text) {
  // The replacement here is two bytes, a question mark in big-endian UCS-2.
  return Converter("UCS-2BE", "CP1251").Run(text, 1, std::string_view("\0?", 2));
}

std::string Ucs2BeToCp1251(std::string_view text) {
  return Converter("CP1251", "UCS-2BE").Run(text, 2, "?");
}

std::string Ucs2BeToUtf8(std::string_view text) {
  return Converter("UTF-8", "UCS-2BE").Run(text, 2, "?");
}

std::string CleanUtf8(std::string_view text) {
  std::string out;
  while (!text.empty()) {
    const std::size_t length = Utf8Sequence(text);
    if (length == 0) {
      out += '?';
      text.remove_prefix(1);
    } else {
      out.append(text.substr(0, length));
      text.remove_prefix(length);
    }
  }
  return out;
}

bool LooksUtf8(std::string_view text) {
  bool high = false;
  for (const char c : text) high = high || static_cast<unsigned char>(c) > 0x7F;
  // Pure ASCII returns false even though it is valid UTF-8.
  return high && CleanUtf8(text) == text;
}

}  // namespace pelnor::testing::oscar
