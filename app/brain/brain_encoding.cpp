#include "app/brain/brain_encoding.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>

#include "app/brain/brain_error.h"
#include "app/core/ru_text.h"
#include "icq/codec/codepage.h"
#include "icq/codec/conversions.h"

namespace pelnor {

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

// Every line of a file is looked at, so eight bytes at a time.
bool HasNonAscii(std::string_view s) {
  std::size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, s.data() + i, sizeof word);
    if ((word & 0x8080808080808080u) != 0) return true;
  }
  return std::any_of(s.begin() + static_cast<std::ptrdiff_t>(i), s.end(),
                     [](char c) { return static_cast<unsigned char>(c) > 0x7F; });
}

// The code point of the well-formed UTF-8 sequence at `i` and its length, or
// nothing (overlong forms, surrogates and values past U+10FFFF are malformed).
std::optional<std::pair<char32_t, std::size_t>> CodeAt(std::string_view s, std::size_t i) {
  const auto at = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char b = at(i);
  if (b < 0x80) return std::pair<char32_t, std::size_t>{b, 1};
  std::size_t len = 0;
  char32_t code = 0;
  char32_t least = 0;
  if (b >= 0xC2 && b <= 0xDF) {
    len = 2, code = b & 0x1F, least = 0x80;
  } else if (b >= 0xE0 && b <= 0xEF) {
    len = 3, code = b & 0x0F, least = 0x800;
  } else if (b >= 0xF0 && b <= 0xF4) {
    len = 4, code = b & 0x07, least = 0x10000;
  } else {
    return std::nullopt;
  }
  if (s.size() - i < len) return std::nullopt;
  for (std::size_t k = 1; k < len; ++k) {
    if ((at(i + k) & 0xC0) != 0x80) return std::nullopt;
    code = (code << 6) | (at(i + k) & 0x3F);
  }
  if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return std::nullopt;
  return std::pair<char32_t, std::size_t>{code, len};
}

bool IsWellFormed(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto c = CodeAt(s, i);
    if (!c) return false;
    i += c->second;
  }
  return true;
}

BrainFileError LineError(const std::string& fileName, std::size_t line, const std::string& what) {
  return BrainFileError(fileName, line, what);
}

// Whether a line that is not well-formed UTF-8 is UTF-8 all the same but for a
// flaw (a stray byte, a character cut short): more of its non-ASCII
// characters are well-formed than not. Real Windows-1251 text gives up after a
// few bytes, as nearly every letter pair of it is malformed.
bool MostlyUtf8(std::string_view s) {
  std::size_t good = 0;
  std::size_t bad = 0;
  for (std::size_t i = 0; i < s.size();) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    if (const auto c = CodeAt(s, i)) {
      ++good;
      i += c->second;
    } else {
      if (++bad > good + 3) return false;
      ++i;
    }
  }
  return good > bad;
}

}  // namespace

void BrainEncodingGuess::Line(std::string_view raw) {
  if (first_) {
    first_ = false;
    if (raw.substr(0, kBom.size()) == kBom) {
      bom_ = true;
      raw.remove_prefix(kBom.size());
    }
  }
  if (bom_ || !HasNonAscii(raw)) return;
  ++nonAscii_;
  if (!IsWellFormed(raw)) {
    ++malformed_;
    if (MostlyUtf8(raw)) ++flawedUtf8_;
    return;
  }
  if (icq::IsProbablyUTF8(raw)) ++readsAsUtf8_;
}

BrainEncoding BrainEncodingGuess::Result() const {
  if (bom_) return BrainEncoding::kUtf8Bom;
  if (malformed_ == 0)
    return 2 * readsAsUtf8_ > nonAscii_ ? BrainEncoding::kUtf8 : BrainEncoding::kWindows1251;
  // UTF-8 but for a few lines: taken as UTF-8, so that decoding refuses the
  // first flawed line instead of every other line turning into nonsense. Half
  // is enough here, since either reading has a line it cannot show.
  const std::size_t utf8 = readsAsUtf8_ + flawedUtf8_;
  return utf8 > 0 && 2 * utf8 >= nonAscii_ ? BrainEncoding::kUtf8 : BrainEncoding::kWindows1251;
}

void DecodeBrainLines(std::vector<std::string>& lines, BrainEncoding encoding,
                      const std::string& fileName) {
  if (encoding == BrainEncoding::kWindows1251) return;
  if (encoding == BrainEncoding::kUtf8Bom && !lines.empty() &&
      std::string_view(lines[0]).substr(0, kBom.size()) == kBom)
    lines[0].erase(0, kBom.size());
  for (std::size_t n = 0; n < lines.size(); ++n) {
    std::string& line = lines[n];
    if (!HasNonAscii(line)) continue;
    std::string out;
    out.reserve(line.size());
    for (std::size_t i = 0; i < line.size();) {
      const auto c = CodeAt(line, i);
      if (!c) {
        throw LineError(fileName, n + 1,
                        encoding == BrainEncoding::kUtf8Bom
                            ? Text("байты не в UTF-8, хотя файл начинается с метки UTF-8; "
                                   "сохраните файл в UTF-8 целиком")
                            : Text("байты не в UTF-8, хотя остальной файл в UTF-8; "
                                   "сохраните файл целиком в UTF-8 или целиком в Windows-1251"));
      }
      // U+0098 stands for the one undefined byte and comes back as it.
      const unsigned char b = icq::codepage::fromUnicode(c->first, 0);
      if (b == 0 && c->first != 0) {
        char code[16];
        std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c->first));
        throw LineError(fileName, n + 1,
                        Text("символ ") + code +
                            Text(" нельзя записать в Windows-1251; замените или удалите его "
                                 "и загрузите мозги снова"));
      }
      out += static_cast<char>(b);
      i += c->second;
    }
    line = std::move(out);
  }
}

std::string EncodeBrainText(std::string_view text, BrainEncoding encoding) {
  if (encoding == BrainEncoding::kWindows1251) return std::string(text);
  return icq::codepage::toUtf8(text);
}

std::string_view BrainFileStart(BrainEncoding encoding) {
  return encoding == BrainEncoding::kUtf8Bom ? kBom : std::string_view();
}

}  // namespace pelnor
