/*
 * Finds a brain file to load when none is named. UserBrainPlaces builds the candidate places from
 * the environment and from the executable's location. FindStartBrain tries them in order: the
 * working file, the copy in the data folder, then the first sample. When it falls back to a sample
 * it writes the copy with ReplaceFile. Each outcome carries a Windows-1251 note, and file-system
 * errors go into error codes instead of exceptions.
 */
#include "app/core/start_brain.h"

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>

#include "app/core/file_io.h"
#include "app/core/ru_text.h"
#include "icq/codec/codepage.h"

namespace pelnor {

namespace {

namespace fs = std::filesystem;

std::string Quoted(const std::string& path) {
  // Converts the UTF-8 path to Windows-1251 and wraps it in guillemets.
  return Text("«") + icq::codepage::fromUtf8(path) + Text("»");
}

// An absolute path from the environment, or nothing: a relative data folder
// is ignored, as desktops do.
std::optional<std::string> AbsoluteEnv(const char* name) {
  const char* value = std::getenv(name);
  // An empty value is rejected here too, since its first character is '\0' and not '/'.
  if (value == nullptr || *value != '/') return std::nullopt;
  return std::string(value);
}

bool Exists(const std::string& path) {
  std::error_code ec;
  // An error such as a refused permission counts as the file not existing.
  return fs::exists(path, ec);
}

bool IsFile(const std::string& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

}  // namespace

BrainPlaces UserBrainPlaces(const std::string& fileName) {
  BrainPlaces places;
  places.workingFile = fileName;
  if (const auto data = AbsoluteEnv("XDG_DATA_HOME")) {
    places.dataFolder = (fs::path(*data) / "pelnor").string();
  } else if (const auto home = AbsoluteEnv("HOME")) {
    places.dataFolder = (fs::path(*home) / ".local/share/pelnor").string();
  }
  std::error_code ec;
  // /proc/self/exe names the running executable, so /usr/bin/pelnor leads to
  // /usr/share/pelnor/<fileName>.
  const fs::path executable = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    places.samples.push_back(
        (executable.parent_path().parent_path() / "share/pelnor" / fileName).string());
  }
  const char* dirs = std::getenv("XDG_DATA_DIRS");
  const std::string_view list =
      dirs != nullptr && *dirs != '\0' ? dirs : "/usr/local/share:/usr/share";
  // The `<=` takes the entry after the last colon. Empty and relative entries are skipped:
  // "/a::b:/c" gives /a and /c.
  for (std::size_t start = 0; start <= list.size();) {
    std::size_t end = list.find(':', start);
    if (end == std::string_view::npos) end = list.size();
    const std::string_view dir = list.substr(start, end - start);
    if (!dir.empty() && dir.front() == '/')
      places.samples.push_back((fs::path(dir) / "pelnor" / fileName).string());
    start = end + 1;
  }
  return places;
}

StartBrain FindStartBrain(const BrainPlaces& places) {
  // The note and folder are left empty, so saving goes back to the working file.
  if (Exists(places.workingFile)) return {places.workingFile, "", ""};
  const std::string copy =
      places.dataFolder.empty()
          ? ""
          : (fs::path(places.dataFolder) / fs::path(places.workingFile).filename()).string();
  if (!copy.empty() && Exists(copy)) {
    return {copy, places.dataFolder, Text("Мозги из ") + Quoted(copy)};
  }
  std::string sample;
  for (const std::string& candidate : places.samples) {
    // IsFile, unlike Exists, skips a folder that has the sample's name.
    if (IsFile(candidate)) {
      sample = candidate;
      break;
    }
  }
  if (sample.empty()) {
    std::string where = Text("Мозги не найдены: нет ") + Quoted(places.workingFile) +
                        Text(" ни в рабочей папке");
    if (!places.dataFolder.empty()) where += Text(", ни в ") + Quoted(places.dataFolder);
    return {"", "", where + Text(", и нет образца мозгов, который ставится с программой")};
  }
  if (copy.empty()) {
    return {sample, "",
            Text("Мозги из образца ") + Quoted(sample) +
                Text(": папки для своей копии нет (не задан HOME)")};
  }
  std::error_code ec;
  // The error from create_directories is checked below, together with the read and the write.
  fs::create_directories(places.dataFolder, ec);
  const std::optional<std::string> bytes = ReadWholeFile(sample);
  // Any failure falls back to the sample itself with no folder, so the sample is never saved over.
  if (ec || !bytes || !ReplaceFile(copy, *bytes)) {
    return {sample, "",
            Text("Мозги из образца ") + Quoted(sample) + Text(": копию в ") +
                Quoted(places.dataFolder) + Text(" записать не удалось")};
  }
  return {copy, places.dataFolder,
          Text("Первый запуск: образец мозгов ") + Quoted(sample) + Text(" скопирован в ") +
              Quoted(copy)};
}

}  // namespace pelnor
