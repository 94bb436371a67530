#include "app/core/brain_file.h"

#include <cstring>

#include "app/core/bot_error.h"
#include "app/core/file_io.h"

namespace pelnor {

std::vector<std::string> SplitBrainText(std::string_view bytes) {
  // A byte 0 ends the text.
  if (const auto nul = bytes.find('\0'); nul != std::string_view::npos)
    bytes = bytes.substr(0, nul);
  std::vector<std::string> lines;
  lines.reserve(bytes.size() / 32 + 1);
  const char* p = bytes.data();
  const char* const end = p + bytes.size();
  while (p < end) {
    const char* stop = p;
    while (stop < end && *stop != '\r' && *stop != '\n') ++stop;
    lines.emplace_back(p, stop);
    p = stop;
    // CR LF is one break; a lone CR or LF is one break too.
    if (p < end && *p == '\r') ++p;
    if (p < end && *p == '\n') ++p;
  }
  return lines;
}

std::string JoinBrainText(const std::vector<std::string>& lines) {
  std::size_t size = 0;
  for (const auto& line : lines) size += line.size() + 2;
  std::string bytes;
  bytes.reserve(size);
  for (const auto& line : lines) {
    bytes += line;
    bytes += "\r\n";
  }
  return bytes;
}

std::vector<std::string> ReadBrainFile(const std::string& path) {
  auto bytes = ReadWholeFile(path);
  if (!bytes) throw CannotOpenFile(path);
  return SplitBrainText(*bytes);
}

void WriteBrainFile(const std::string& path, const std::vector<std::string>& lines) {
  if (!ReplaceFile(path, JoinBrainText(lines))) throw CannotCreateFile(path);
}

}  // namespace pelnor
