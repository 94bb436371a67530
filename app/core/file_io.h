#pragma once
// Whole-file reads and crash-safe whole-file replacement on POSIX.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace pelnor {

// The file's bytes, or nothing when it cannot be opened or read.
std::optional<std::string> ReadWholeFile(const std::string& path);

// Why a file could not be opened or read, looked up after the fact, in
// Russian (Windows-1251): "файла нет", "нет прав на чтение файла", ...
std::string OpenFailure(const std::string& path);

// Hands the file to `sink` piece by piece, with the file's size as a hint;
// `sink` returns false to stop early. False when the file cannot be opened or
// read.
bool ReadFileInChunks(const std::string& path,
                      const std::function<bool(std::string_view chunk, uint64_t fileSize)>& sink);

// The steps of ReplaceFile, in order: the temporary file exists, half of the
// bytes are in it, all of them, they are on disk and the file closed, and it
// has been renamed over the old one.
enum class ReplaceStep { kTempCreated, kHalfWritten, kWritten, kSynced, kRenamed };

// Writes `bytes` to a temporary file in the same directory, flushes it to disk
// and renames it over `path`. On any failure the temporary file is removed, an
// existing file stays as it was, and false is returned. The file keeps the old
// file's permission bits (a new one: 0666 less the umask), cut down to
// `modeMask`: 0600 keeps a file private whatever it was before. `step`, if
// given, is called after each step that succeeds (tests stop a save there).
bool ReplaceFile(const std::string& path, std::string_view bytes, unsigned modeMask = 07777,
                 const std::function<void(ReplaceStep)>& step = {});

}  // namespace pelnor
