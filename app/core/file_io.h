#pragma once
// Whole-file reads and crash-safe whole-file replacement on POSIX.

#include <optional>
#include <string>
#include <string_view>

namespace pelnor {

// The file's bytes, or nothing when it cannot be opened or read.
std::optional<std::string> ReadWholeFile(const std::string& path);

// Writes `bytes` to a temporary file in the same directory, flushes it to disk
// and renames it over `path`. On any failure the temporary file is removed, an
// existing file stays as it was, and false is returned.
bool ReplaceFile(const std::string& path, std::string_view bytes);

}  // namespace pelnor
