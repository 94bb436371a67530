#include "icq/direct/file_name.h"

namespace icq {

std::string SafeFileName(std::string_view raw) {
  // Whoever reads the name as a C string stops at a zero; so does the reduction,
  // or "..\0x" would pass here and open as "..".
  raw = raw.substr(0, raw.find('\0'));
  const std::size_t cut = raw.find_last_of("/\\:");
  std::string name(cut == std::string_view::npos ? raw : raw.substr(cut + 1));
  if (name.empty() || name == "." || name == "..") return "file";
  return name;
}

}  // namespace icq
