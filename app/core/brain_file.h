#pragma once
// The knowledge-base text file: one line per entry. Reading takes CR, LF and
// CR LF each as one break and a zero byte as a blank; writing ends every line
// with CR LF. Bytes are taken as they are (Windows-1251), no conversion.

#include <string>
#include <string_view>
#include <vector>

#include "app/core/brain.h"

namespace pelnor {

// Paths are native file-system paths (UTF-8 on Linux).
std::vector<std::string> ReadBrainFile(const std::string& path);  // throws CannotOpenFile(path)
// Replaces the lines of `brain` by the file's, building the selection's index
// on the way. The brain is replaced only once the whole file has been read:
// throws CannotOpenFile(path), leaving `brain` as it was.
void LoadBrainFile(const std::string& path, Brain& brain);
// Replaces the file through a temporary file beside it, so a failure never
// loses the old file; throws CannotCreateFile(path).
void WriteBrainFile(const std::string& path, const std::vector<std::string>& lines);

// The same format on bytes in memory.
std::vector<std::string> SplitBrainText(std::string_view bytes);
std::string JoinBrainText(const std::vector<std::string>& lines);

}  // namespace pelnor
