#pragma once
// The encoding of a brain file. Inside, the brain is 8-bit Windows-1251 text;
// on disk it may also be UTF-8, with or without a byte-order mark, as editors
// write it today. A file is saved in the encoding it was read in, so a brain
// loaded and saved unchanged gives the same bytes back.
//
// How a file is taken as UTF-8: a byte-order mark decides at once. Without one
// the whole file must be well-formed UTF-8, hold non-ASCII text, and most of
// its non-ASCII lines must read better as UTF-8 than as 8-bit text
// (icq::IsProbablyUTF8 per line). Real Windows-1251 text is almost never
// well-formed UTF-8 (a small letter followed by another is not), and the
// per-line weighing keeps the short cases that are ("ЕЁ" is C5 A8, a valid
// UTF-8 "Ũ") as Windows-1251. A file that is UTF-8 but for a few lines (a
// stray Windows-1251 line, a character cut short at the end) is not guessed
// either way: at least half of its non-ASCII lines read as UTF-8 (well-formed
// and better as UTF-8, or malformed in a few bytes only), so it is taken as
// UTF-8 and decoding refuses it at its first malformed line, as it refuses a
// malformed line after a byte-order mark. Everything else is read as
// Windows-1251, byte for byte, as always.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace pelnor {

enum class BrainEncoding { kWindows1251, kUtf8, kUtf8Bom };

// Decides the encoding of a file from its lines, as split from the raw bytes
// (the first line still carrying any byte-order mark). Not thread-safe; one
// per file.
class BrainEncodingGuess {
 public:
  void Line(std::string_view raw);
  BrainEncoding Result() const;

 private:
  bool first_ = true;
  bool bom_ = false;
  std::size_t nonAscii_ = 0;     // lines with a byte above 0x7F
  std::size_t readsAsUtf8_ = 0;  // ... well-formed UTF-8 that reads better as UTF-8
  std::size_t malformed_ = 0;    // ... not well-formed UTF-8
  std::size_t flawedUtf8_ = 0;   // ... of which UTF-8 with a few bad bytes
};

// Converts the lines of a file read in `encoding` to Windows-1251 in place
// (dropping the byte-order mark of the first line). A character Windows-1251
// cannot show, or bytes that are not UTF-8, throw a BrainFileError naming
// `fileName` (Windows-1251) and the first such line (from 1), and leave
// `lines` partly converted: the caller discards them. Nothing becomes "?".
void DecodeBrainLines(std::vector<std::string>& lines, BrainEncoding encoding,
                      const std::string& fileName);

// The bytes of a Windows-1251 text in `encoding`, without any byte-order mark
// (for appending to a file in that encoding).
std::string EncodeBrainText(std::string_view text, BrainEncoding encoding);

// What a whole file in `encoding` starts with: the mark, or nothing.
std::string_view BrainFileStart(BrainEncoding encoding);

}  // namespace pelnor
